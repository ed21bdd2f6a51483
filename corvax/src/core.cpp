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
#include <corvax/cmds.h>
#include <corvax/core.h>
#include <corvax/sound.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/idle.h>
#include <corvax/notify.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core-private.h"
#include "model-private.h"

#ifndef CORVAX_VERSION
#define CORVAX_VERSION "0.0.0"
#endif

struct CorvaxCore {
    char *ui;
    void *reserved;
};

namespace {

CorvaxCore *core = nullptr;
CorvaxCoreUiOps *core_ui_ops = nullptr;
gboolean migrate_result = TRUE;
int instance_lock_fd = -1;

} // namespace

extern "C" {

void corvax_core_register_signals(void *core_handle)
{
    corvax_signal_register(core_handle, "quitting", corvax_marshal_VOID, nullptr, 0);
    // (protocol, command, parameters as a GHashTable); a handler that takes the URI
    // returns TRUE.
    corvax_signal_register(core_handle, "uri-handler", corvax_marshal_BOOLEAN__POINTER_POINTER_POINTER,
                           corvax_value_new(CORVAX_TYPE_BOOLEAN), 3, corvax_value_new(CORVAX_TYPE_STRING),
                           corvax_value_new(CORVAX_TYPE_STRING), corvax_value_new(CORVAX_TYPE_BOXED, "GHashTable *"));
}

void corvax_core_set_ui_ops(CorvaxCoreUiOps *ops) { core_ui_ops = ops; }
CorvaxCoreUiOps *corvax_core_get_ui_ops(void) { return core_ui_ops; }

gboolean corvax_core_init(const char *ui)
{
    g_return_val_if_fail(ui != NULL, FALSE);
    g_return_val_if_fail(corvax_get_core() == NULL, FALSE);

    core = g_new0(CorvaxCore, 1);
    core->ui = g_strdup(ui);

    corvax_signals_init();
    corvax_core_register_signals(core);

    // The stored values come first so that every registration below sees them.
    corvax_prefs_load();
    corvax_prefs_init();
    corvax_debug_init();

    CorvaxCoreUiOps *ops = core_ui_ops;
    if (ops != nullptr && ops->ui_prefs_init != nullptr)
        ops->ui_prefs_init();
    ops = core_ui_ops;
    if (ops != nullptr && ops->debug_ui_init != nullptr)
        ops->debug_ui_init();

    corvax_requests_init();
    corvax_notify_init();
    // Protocol plug-ins register their commands as they load.
    corvax_cmds_init();
    corvax_plugins_init();
    corvax_plugins_probe(G_MODULE_SUFFIX);

    /* area inits */
    corvax_model_init();

    corvax_idle_init();

    ops = core_ui_ops;
    if (ops != nullptr && ops->ui_init != nullptr)
        ops->ui_init();
    return TRUE;
}

void corvax_core_quit(void)
{
    g_return_if_fail(core != NULL);

    corvax_signal_emit(core, "quitting");

    CorvaxCoreUiOps *ops = core_ui_ops;
    if (ops != nullptr && ops->quit != nullptr)
        ops->quit();

    corvax_sound_uninit();
    corvax_idle_uninit();

    /* area uninits */
    corvax_model_uninit();

    corvax_plugins_unload_all();
    corvax_cmds_uninit();
    corvax_notify_uninit();
    corvax_requests_uninit();
    corvax_prefs_uninit();
    corvax_plugins_destroy_all();
    corvax_plugins_uninit();
    corvax_signals_uninit();

    g_free(core->ui);
    g_free(core);
    core = nullptr;
}

gboolean corvax_core_quit_cb(gpointer)
{
    corvax_core_quit();
    return FALSE;
}

const char *corvax_core_get_version(void) { return CORVAX_VERSION; }

const char *corvax_core_get_ui(void)
{
    g_return_val_if_fail(core != NULL, NULL);
    return core->ui;
}

CorvaxCore *corvax_get_core(void) { return core; }

GHashTable *corvax_core_get_ui_info(void)
{
    CorvaxCoreUiOps *ops = core_ui_ops;
    return ops != nullptr && ops->get_ui_info != nullptr ? ops->get_ui_info() : nullptr;
}

gboolean corvax_core_migrate(void) { return migrate_result; }

void corvax_core_set_migrate_result_for_testing(gboolean result) { migrate_result = result; }

gboolean corvax_core_ensure_single_instance(void)
{
    if (instance_lock_fd >= 0)
        return TRUE;
    const char *dir = corvax_user_dir();
    if (corvax_build_dir(dir, S_IRWXU) != 0) {
        corvax_debug_error("core", "Cannot create the user folder %s: %s\n", dir, g_strerror(errno));
        return TRUE; // nothing to guard: this instance cannot store anything either
    }
    gchar *path = g_build_filename(dir, "instance.lock", nullptr);
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        corvax_debug_error("core", "Cannot open %s: %s\n", path, g_strerror(errno));
        g_free(path);
        return TRUE;
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The kernel drops the lock when the holder dies, so a crash leaves no stale lock.
    if (fcntl(fd, F_SETLK, &lock) != 0) {
        int err = errno;
        close(fd);
        if (err == EACCES || err == EAGAIN) {
            corvax_debug_info("core", "Another instance holds %s\n", path);
            g_free(path);
            return FALSE;
        }
        corvax_debug_error("core", "Cannot lock %s: %s\n", path, g_strerror(err));
        g_free(path);
        return TRUE;
    }
    g_free(path);
    instance_lock_fd = fd;
    return TRUE;
}

} // extern "C"
