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
/*
 * The patcher stand-in component. LaunchPatcherWithPatchUrl starts a "patch run" that holds
 * "YEB_PATCHER" and, after a while, reports to the tray's callback window of that game id.
 *
 * Environment:
 *   OSTREL_PATCHER_RESULT    done (default), cancel, exit, or fail (the launch itself fails)
 *   OSTREL_PATCHER_DELAY_MS  how long a run takes (200; on the time seam's clock)
 *   OSTREL_PATCHER_LOG       file that gets one line per call and report
 *   OSTREL_PATCHER_START_CLIENT  a 3D client program started after "done", with
 *                            -gu<address> -u<e-mail> -ew<tray window> -k<patch URL>
 * After "exit" the run keeps the marker until Cancel (the member stayed) or unloading.
 */
#include "platform/clock.h"
#include "platform/hwnd.h"
#include "platform/patcher_component.h"
#include "platform/procsem.h"
#include "platform/spawn.h"

#include <gmodule.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

struct Patcher {
    PlatClientPatcher base;
    guint32 refs;
    PlatProcSem *marker;
    guint timer;
    glong game_id;
    std::string world_url, email, patch_url;
};

void log_line(const std::string &line)
{
    const char *file = g_getenv("OSTREL_PATCHER_LOG");
    if (file == nullptr || *file == '\0')
        return;
    FILE *f = fopen(file, "a");
    if (f == nullptr)
        return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

std::string env_or(const char *name, const char *fallback)
{
    const char *v = g_getenv(name);
    return v != nullptr && *v != '\0' ? v : fallback;
}

PlatHwnd tray_window(glong game_id)
{
    gchar *title = g_strdup_printf(PLAT_PATCHER_CALLBACK_TITLE_FORMAT, int(game_id));
    PlatHwnd h = plat_hwnd_find(PLAT_PATCHER_CALLBACK_CLASS, title);
    g_free(title);
    return h;
}

void end_run(Patcher *p)
{
    if (p->timer) {
        plat_clock_source_remove(p->timer);
        p->timer = 0;
    }
    plat_procsem_release(p->marker);
    p->marker = nullptr;
}

bool report(Patcher *p, int result)
{
    PlatHwnd tray = tray_window(p->game_id);
    guint msg = plat_register_window_message(PLAT_PATCHER_RESULT_MESSAGE);
    PlatLResult answer = 0;
    GError *error = nullptr;
    bool sent = tray != 0 && plat_hwnd_send_message(tray, msg, PlatWParam(result), 0, &answer, &error);
    log_line("report " + std::to_string(result) + " " +
             (sent ? std::to_string(answer) : std::string("unsent ") + (error ? error->message : "no tray window")));
    g_clear_error(&error);
    return sent;
}

void start_client(Patcher *p)
{
    std::string program = env_or("OSTREL_PATCHER_START_CLIENT", "");
    if (program.empty())
        return;
    std::string gu = "-gu" + p->world_url, u = "-u" + p->email, k = "-k" + p->patch_url;
    std::string ew = "-ew" + std::to_string(tray_window(p->game_id));
    const gchar *argv[] = {program.c_str(), gu.c_str(), u.c_str(), ew.c_str(), k.c_str(), nullptr};
    gchar *dir = g_path_get_dirname(program.c_str());
    GError *error = nullptr;
    if (!plat_spawn(dir, argv, nullptr, nullptr, nullptr, nullptr, &error)) {
        log_line(std::string("client failed ") + error->message);
        g_error_free(error);
    } else {
        log_line("client started");
    }
    g_free(dir);
}

gboolean run_finished(gpointer data)
{
    auto *p = static_cast<Patcher *>(data);
    p->timer = 0;
    std::string mode = env_or("OSTREL_PATCHER_RESULT", "done");
    if (mode == "exit") {
        report(p, PLAT_PATCHER_EXIT); // the run waits for the tray to quit or to cancel
        return G_SOURCE_REMOVE;
    }
    int result = mode == "cancel" ? PLAT_PATCHER_CANCELLED : PLAT_PATCHER_DONE;
    end_run(p);
    report(p, result);
    if (result == PLAT_PATCHER_DONE)
        start_client(p);
    return G_SOURCE_REMOVE;
}

Patcher *self_of(PlatClientPatcher *s) { return reinterpret_cast<Patcher *>(s); }

PlatHResult query_interface(PlatClientPatcher *s, const gchar *iid, gpointer *out)
{
    if (out == nullptr)
        return PLAT_E_POINTER;
    *out = nullptr;
    if (iid == nullptr || (strcmp(iid, PLAT_IID_UNKNOWN) != 0 && strcmp(iid, PLAT_PATCHER_IID) != 0))
        return PLAT_E_NOINTERFACE;
    self_of(s)->refs++;
    *out = s;
    return PLAT_S_OK;
}

guint32 add_ref(PlatClientPatcher *s) { return ++self_of(s)->refs; }

guint32 release(PlatClientPatcher *s)
{
    Patcher *p = self_of(s);
    guint32 left = --p->refs;
    if (left == 0) {
        end_run(p); // nothing of ours may run once the module is gone
        delete p;
    }
    return left;
}

PlatHResult not_impl_count(PlatClientPatcher *, guint32 *) { return PLAT_E_NOTIMPL; }
PlatHResult not_impl_info(PlatClientPatcher *, guint32, guint32, gpointer *) { return PLAT_E_NOTIMPL; }
PlatHResult not_impl_ids(PlatClientPatcher *, const gchar *const *, guint32, guint32, gint32 *) { return PLAT_E_NOTIMPL; }
PlatHResult not_impl_invoke(PlatClientPatcher *, gint32, guint32, guint16, gpointer, gpointer, gpointer, guint32 *)
{
    return PLAT_E_NOTIMPL;
}
PlatHResult not_impl_pap(PlatClientPatcher *, glong, const gchar *, const gchar *, const gchar *, const gchar *, glong)
{
    return PLAT_E_NOTIMPL;
}
PlatHResult not_impl_gpap(PlatClientPatcher *, glong, const gchar *, const gchar *, const gchar *, const gchar *)
{
    return PLAT_E_NOTIMPL;
}
PlatHResult not_impl_launch(PlatClientPatcher *, glong, const gchar *, const gchar *, const gchar *)
{
    return PLAT_E_NOTIMPL;
}

PlatHResult cancel(PlatClientPatcher *s)
{
    Patcher *p = self_of(s);
    log_line("cancel");
    if (p->marker == nullptr)
        return PLAT_S_OK;
    bool reporting = p->timer != 0; // a run still patching says it was cancelled
    end_run(p);
    if (reporting)
        report(p, PLAT_PATCHER_CANCELLED);
    return PLAT_S_OK;
}

PlatHResult version(PlatClientPatcher *, glong *out)
{
    if (out == nullptr)
        return PLAT_E_POINTER;
    *out = 1;
    return PLAT_S_OK;
}

PlatHResult launch_with_url(PlatClientPatcher *s, glong game_id, const gchar *world_url, const gchar *reserved,
                            const gchar *email, const gchar *patch_url)
{
    Patcher *p = self_of(s);
    log_line("launch " + std::to_string(game_id) + " " + (world_url ? world_url : "(null)") + " [" +
             (reserved ? reserved : "(null)") + "] " + (email ? email : "(null)") + " " +
             (patch_url ? patch_url : "(null)"));
    if (env_or("OSTREL_PATCHER_RESULT", "done") == "fail")
        return PLAT_HR_FAIL;
    if (p->marker != nullptr)
        return PLAT_HR_FAIL; // one run at a time
    GError *error = nullptr;
    p->marker = plat_procsem_acquire(PLAT_PATCHER_MARKER, &error);
    if (p->marker == nullptr) {
        log_line(std::string("busy ") + error->message);
        g_error_free(error);
        return PLAT_HR_FAIL;
    }
    p->game_id = game_id;
    p->world_url = world_url ? world_url : "";
    p->email = email ? email : "";
    p->patch_url = patch_url ? patch_url : "";
    guint delay = guint(g_ascii_strtoull(env_or("OSTREL_PATCHER_DELAY_MS", "200").c_str(), nullptr, 10));
    p->timer = plat_clock_timeout_add(delay, run_finished, p);
    return PLAT_S_OK;
}

const PlatClientPatcherVtbl vtbl = {
    query_interface, add_ref,         release,  not_impl_count, not_impl_info,   not_impl_ids,
    not_impl_invoke, not_impl_pap,    cancel,   not_impl_gpap,  version,         not_impl_launch,
    launch_with_url,
};

} // namespace

extern "C" G_MODULE_EXPORT PlatHResult plat_component_create_instance(const gchar *class_id, const gchar *iid,
                                                                      gpointer *out)
{
    if (out == nullptr)
        return PLAT_E_POINTER;
    *out = nullptr;
    if (class_id == nullptr || strcmp(class_id, PLAT_PATCHER_CLASS_ID) != 0)
        return PLAT_CLASS_E_CLASSNOTAVAILABLE;
    auto *p = new Patcher{{&vtbl}, 1, nullptr, 0, 0, {}, {}, {}};
    PlatHResult hr = query_interface(&p->base, iid, out);
    release(&p->base);
    return hr;
}
