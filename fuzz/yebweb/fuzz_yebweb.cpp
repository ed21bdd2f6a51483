/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The world's web-service replies as the web client parses them. The first byte picks the
// request; the rest, cut at NUL bytes, are the replies to the fetches it makes in turn (the
// sign-in check's headers and body first for the requests that need it). The executable's
// own fetch takes the place of the core's: it keeps the request and hands over the reply.

#include "oaccount.h"
#include "ostrel.h"
#include "yebweb.h"

#include <corvax/util.h>
#include <platform/clock.h>

#include <glib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_userdir.h"

namespace {

struct Pending {
    CorvaxUtilFetchUrlCallback callback = nullptr;
    gpointer data = nullptr;
    bool live = false;
} pending;

// Stands for the handle of the one fetch under way.
int fetch_handle;

void take(int, gpointer, gpointer) {}
void take_text(int, const gchar *, gpointer) {}
void take_list(int, GList *names, gpointer) { g_list_free_full(names, g_free); }
void take_result(int, gpointer) {}
void take_error(const gchar *, gpointer) {}

void settle()
{
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
}

} // namespace

extern "C" CorvaxUtilFetchUrlData *corvax_util_fetch_url_request_len(const gchar *, gboolean, const gchar *,
                                                                     gboolean, const gchar *, gboolean, gssize,
                                                                     CorvaxUtilFetchUrlCallback callback,
                                                                     gpointer data)
{
    pending = {callback, data, true};
    return reinterpret_cast<CorvaxUtilFetchUrlData *>(&fetch_handle);
}

extern "C" CorvaxUtilFetchUrlData *corvax_util_fetch_url_request(const gchar *url, gboolean full,
                                                                 const gchar *user_agent, gboolean http11,
                                                                 const gchar *request, gboolean include_headers,
                                                                 CorvaxUtilFetchUrlCallback callback, gpointer data)
{
    return corvax_util_fetch_url_request_len(url, full, user_agent, http11, request, include_headers, -1, callback,
                                             data);
}

extern "C" void corvax_util_fetch_url_cancel(CorvaxUtilFetchUrlData *) { pending.live = false; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static OstrelAccount *account = [] {
        ostrel_fuzz::private_settings();
        corvax_util_set_user_dir(ostrel_fuzz::user_dir().c_str());
        plat_clock_install_virtual(1000);
        OstrelAccount *a = ostrel_accountNew();
        ostrel_accountSetEmail(a, "bob@example.com");
        ostrel_accountSetUserName(a, "bob");
        ostrel_accountSetPassword(a, "bobpass");
        ostrel_setAccount(a);
        return a;
    }();
    (void)account;
    if (size == 0)
        return 0;
    std::vector<std::string> replies;
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    for (size_t at = 0;;) {
        size_t nul = rest.find('\0', at);
        replies.push_back(rest.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
        if (nul == std::string::npos)
            break;
        at = nul + 1;
    }

    pending = {};
    switch (data[0] % 9) {
    case 0: ostrel_requestUserIdAndName("bob@example.com", take, take_error, nullptr); break;
    case 1: ostrel_requestProfileImageUrl("bob", take_text, take_error, nullptr); break;
    case 2: ostrel_requestUserBalance(12345, take, take_error, nullptr); break;
    case 3: ostrel_requestFameInfo(12345, take, take_error, nullptr); break;
    case 4: ostrel_requestPatchUrl(3296, take_text, take_error, nullptr); break;
    case 5: ostrel_getBlockedUsers(take_list, take_error, nullptr); break;
    case 6: ostrel_getPlayerUrl("ann", take_text, take_error, nullptr); break;
    case 7: ostrel_addFriend("ann", take_result, take_error, nullptr); break;
    default: ostrel_blockUser("ann", take_result, take_error, nullptr); break;
    }
    for (const std::string &reply : replies) {
        settle();
        if (!pending.live)
            break;
        Pending now = pending;
        pending.live = false;
        now.callback(reinterpret_cast<CorvaxUtilFetchUrlData *>(&fetch_handle), now.data, reply.c_str(),
                     reply.size(), nullptr);
    }
    settle();
    // Retries still waiting and replies not given end with the web client.
    ostrel_yebweb_uninit();
    ostrel_yebweb_reset_for_testing();
    return 0;
}
