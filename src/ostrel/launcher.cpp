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
#include "launcher.h"

#include "config.h"

#include <corvax/debug.h>
#include <platform/procsem.h>

/*
 * What the world layer needs of the launcher today: whether the 3D client runs and the
 * patch address override. Starting the client and the patcher, and the progress window,
 * are not part of this build: they report that nothing was started.
 */

namespace {

constexpr const char *kCat = "ostrel";
gchar *patch_url_override = nullptr;

} // namespace

extern "C" {

gboolean ostrel_isClientRunning(void)
{
    gchar *name = g_strdup_printf("GAME_ENGINE_%d", ostrel_getGameId());
    gboolean running = plat_procsem_is_held(name);
    g_free(name);
    return running;
}

void setPatchUrlOverride(const gchar *url)
{
    gchar *copy = g_strdup(url);
    g_free(patch_url_override);
    patch_url_override = copy;
}

const gchar *getPatchUrlOverride(void) { return patch_url_override; }

gboolean launch3DClient(const gchar *try_on, const gchar *goto_url)
{
    corvax_debug_error(kCat, "launch3DClient: the client launcher is not available in this build\n");
    return FALSE;
}

gboolean launchPatcher(const gchar *goto_url)
{
    corvax_debug_error(kCat, "launchPatcher: the patcher launcher is not available in this build\n");
    return FALSE;
}

void createPatcherWindow(void) {}
void ostrel_setPatcherWindowStatus(const gchar *title, const gchar *text, int frame) {}
void ostrel_showPatcherWindow(void) {}
void ostrel_hidePatcherWindow(void) {}

} // extern "C"
