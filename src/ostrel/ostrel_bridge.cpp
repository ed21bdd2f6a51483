/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 *
 * Ostrel is free software: you can redistribute it and/or modify it under the
 * terms of the GNU General Public License as published by the Free Software
 * Foundation, either version 3 of the License, or (at your option) any later
 * version. It is distributed WITHOUT ANY WARRANTY; see the LICENSE file.
 *
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "ostrel_bridge.h"

#include "config.h"
#include "ostrel.h"

#include <corvax/debug.h>
#include <platform/hwnd.h>

#include <cstring>
#include <set>

namespace {

// Connects the tray to two outside parties: the 3D client, through window messages, and the
// patcher, through a loaded component. Incoming messages reach the window procedure, which sorts
// them and passes them to handlers of the world layer; outgoing texts leave asynchronously and are
// tracked until answered or forgotten. The two halves are opened and closed separately, and each
// keeps its state in file-level variables where zero or null means closed.
constexpr const char *kCat = "ostrel";

// Doubles as the open flag of the bridge: nonzero exactly while the window exists for callers.
PlatHwnd callback_window = 0;
PlatHwnd client_window = 0;
guint msg_notification = 0;
guint msg_patcher = 0;

// Registered messages have numbers known only at run time, so they are compared with the stored
// ids and handed on under their names. What is not recognised goes to the default procedure.
PlatLResult clientCallbackWindowProc(PlatHwnd hwnd, guint msg, PlatWParam wparam, PlatLParam lparam, gpointer)
{
    // The ids are still 0 while the window is being created, so without the zero test a message
    // numbered 0 would be taken for a notification.
    if (msg != 0 && msg == msg_notification)
        return ostrel_bridgeRegisteredMessage(OSTREL_MSG_3D_NOTIFICATION, static_cast<gulong>(wparam),
                                              static_cast<glong>(lparam));
    if (msg != 0 && msg == msg_patcher)
        return ostrel_bridgeRegisteredMessage(OSTREL_MSG_PATCHER, static_cast<gulong>(wparam),
                                              static_cast<glong>(lparam));
    if (msg == PLAT_WM_COPYDATA) {
        auto *cd = reinterpret_cast<const PlatCopyData *>(lparam);
        // The text must end within the bytes sent; anything else counts as no text.
        const gchar *text = nullptr;
        // For example "-chatBob" sent as 9 bytes includes its zero and is accepted; the same text
        // sent as 8 bytes is passed on as null. The pointer is borrowed from the message, not
        // copied.
        if (cd != nullptr && cd->lpData != nullptr && cd->cbData > 0 &&
            memchr(cd->lpData, '\0', cd->cbData) != nullptr)
            text = static_cast<const gchar *>(cd->lpData);
        return ostrel_bridgeCopyData(wparam, cd != nullptr ? static_cast<gulong>(cd->dwData) : 0, text);
    }
    return plat_hwnd_def_window_proc(hwnd, msg, wparam, lparam);
}

// Texts sent to the client whose answer has not come yet.
struct Outgoing {
    guint id;
    OstrelBridgeAnswer done;
};
// Each entry is owned here from the send until answered() or forget_outgoing() deletes it.
std::set<Outgoing *> outgoing;

void answered(gboolean delivered, PlatLResult result, const GError *error, gpointer data)
{
    auto *out = static_cast<Outgoing *>(data);
    // Taken out before the callback runs, so a callback that closes the bridge cannot make
    // forget_outgoing() delete this entry a second time.
    outgoing.erase(out);
    if (out->done != nullptr)
        out->done(delivered, static_cast<glong>(result), error != nullptr ? error->code : 0);
    delete out;
}

// Drops the waiting sends without calling their callbacks. Each send is cancelled before its entry
// is freed, because the entry is the data pointer answered() would receive.
void forget_outgoing()
{
    for (Outgoing *out : outgoing) {
        plat_hwnd_cancel_send(out->id);
        delete out;
    }
    outgoing.clear();
}

} // namespace

extern "C" {

gboolean ostrel_bridge_open(void)
{
    if (callback_window != 0)
        return TRUE;
    if (!plat_hwnd_register_class(OSTREL_CALLBACK_CLASS, clientCallbackWindowProc)) {
        corvax_debug_error(kCat, "Init: Registering window class failed\n");
        return FALSE;
    }
    gchar *title = g_strdup_printf("wndOstrelTrayCallback_%d", ostrel_getGameId());
    GError *error = nullptr;
    callback_window = plat_hwnd_create(OSTREL_CALLBACK_CLASS, title, nullptr, &error);
    g_free(title);
    if (callback_window == 0) {
        // Without its window the bridge stays closed rather than half set up.
        corvax_debug_error(kCat, "Init: Creating callback window failed\n");
        if (error != nullptr)
            g_error_free(error);
        // Undoes the registration so that a later open can start from the beginning.
        plat_hwnd_unregister_class(OSTREL_CALLBACK_CLASS);
        return FALSE;
    }
    corvax_debug_info(kCat, "Init: Created callback window, handle=%d\n", static_cast<int>(callback_window));
    msg_patcher = plat_register_window_message(OSTREL_MSG_PATCHER);
    msg_notification = plat_register_window_message(OSTREL_MSG_3D_NOTIFICATION);
    return TRUE;
}

void ostrel_bridge_close(void)
{
    if (callback_window == 0)
        return;
    // Done while the callback window still exists, since the pending sends name it as their
    // sender.
    forget_outgoing();
    plat_hwnd_destroy(callback_window);
    plat_hwnd_unregister_class(OSTREL_CALLBACK_CLASS);
    callback_window = 0;
    client_window = 0;
}

gboolean ostrel_bridge_is_open(void) { return callback_window != 0; }
guint64 ostrel_bridge_window(void) { return callback_window; }
gboolean ostrel_bridge_client_known(void) { return client_window != 0; }
guint64 ostrel_bridge_client(void) { return client_window; }
void ostrel_bridge_set_client(guint64 window) { client_window = window; }
guint64 ostrel_bridge_find_client(void) { return plat_hwnd_find(OSTREL_CLIENT_CLASS, nullptr); }

void ostrel_bridge_send(const gchar *text, OstrelBridgeAnswer done)
{
    auto *out = new Outgoing{0, done};
    // The length counts the closing zero, which the receiving side of this protocol also looks
    // for: "-chatBob" goes out as 9 bytes. The text must not be null.
    out->id = plat_hwnd_send_copydata_async(client_window, callback_window, callback_window, text, strlen(text) + 1,
                                            answered, out);
    outgoing.insert(out);
}

} // extern "C"

/* The patcher component */

#include <platform/patcher_component.h>

namespace {

// Acquired in this order, module, object, interface, and given back in reverse.
PlatComponent *patcher_module = nullptr;
PlatUnknown *patcher_unknown = nullptr;
PlatClientPatcher *patcher = nullptr;

// The component lives in the patcher's folder; a development tree may point elsewhere.
PlatComponent *load_patcher(GError **error)
{
    const gchar *dirs[] = {getPatcherDir(), g_getenv("OSTREL_PATCHER_DIR")};
    for (const gchar *dir : dirs) {
        if (dir == nullptr || *dir == '\0')
            continue;
        // Clears the failure of the previous folder, as a GError must be empty before it is set
        // again. The caller thus sees the error of the last folder tried.
        g_clear_error(error);
        PlatComponent *c = plat_component_load_from(dir, PLAT_PATCHER_MODULE_NAME, error);
        if (c != nullptr)
            return c;
    }
    // Reached with no error set when, for instance, both folders are null or empty and no load was
    // attempted.
    if (error != nullptr && *error == nullptr)
        g_set_error_literal(error, PLAT_COMPONENT_ERROR, PLAT_COMPONENT_ERROR_LOAD, "no patcher folder");
    return nullptr;
}

} // namespace

extern "C" {

gboolean ostrel_patcher_open(void)
{
    if (patcher != nullptr)
        return TRUE;
    GError *error = nullptr;
    patcher_module = load_patcher(&error);
    if (patcher_module == nullptr) {
        // The hr is a fixed value; the loader's actual reason is in the info line that follows.
        corvax_debug_error(kCat, "Init: CoInitialize failed, hr=0x%08x\n", static_cast<guint>(PLAT_HR_FAIL));
        corvax_debug_info(kCat, "patcher component: %s\n", error != nullptr ? error->message : "");
        g_clear_error(&error);
        return FALSE;
    }
    patcher_unknown = static_cast<PlatUnknown *>(
        plat_component_create(patcher_module, PLAT_PATCHER_CLASS_ID, PLAT_IID_UNKNOWN, &error));
    if (patcher_unknown == nullptr) {
        corvax_debug_error(kCat, "Init: CoCreateInstance failed, hr=0x%08x\n",
                           static_cast<guint>(PLAT_CLASS_E_CLASSNOTAVAILABLE));
        g_clear_error(&error);
        plat_component_unload(patcher_module);
        patcher_module = nullptr;
        return FALSE;
    }
    patcher = static_cast<PlatClientPatcher *>(plat_component_query(patcher_unknown, PLAT_PATCHER_IID, &error));
    if (patcher == nullptr) {
        corvax_debug_error(kCat, "Init: IUnknown::QueryInterface failed, hr=0x%08x\n",
                           static_cast<guint>(PLAT_E_NOINTERFACE));
        g_clear_error(&error);
        // The module and the object are both held by now, so the full close is used to give them
        // back.
        ostrel_patcher_close();
        return FALSE;
    }
    return TRUE;
}

void ostrel_patcher_close(void)
{
    // Objects go before the module, because the code that releases them lives in it. Clearing the
    // pointers lets a later open start afresh.
    plat_component_release_object(patcher);
    patcher = nullptr;
    plat_component_release_object(patcher_unknown);
    patcher_unknown = nullptr;
    if (patcher_module != nullptr)
        plat_component_unload(patcher_module);
    patcher_module = nullptr;
}

gboolean ostrel_patcher_available(void) { return patcher != nullptr; }

void ostrel_patcher_cancel(void)
{
    if (patcher != nullptr)
        patcher->vtbl->Cancel(patcher);
}

gint32 ostrel_patcher_launch(int game_id, const gchar *world_url, const gchar *email, const gchar *patch_url)
{
    // Without a component the caller gets an error code in the same form as the component's own
    // results.
    if (patcher == nullptr)
        return PLAT_E_POINTER;
    return patcher->vtbl->LaunchPatcherWithPatchUrl(patcher, game_id, world_url, "", email, patch_url);
}

} // extern "C"
