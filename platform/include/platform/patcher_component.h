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
#pragma once

/*
 * The patcher component's interface, shared by the front end and by the component. Its table
 * keeps the slot order of the patcher's interface: the three counting slots, the four
 * automation slots (which the component may answer with PLAT_E_NOTIMPL), then the patcher's
 * own slots. Strings are UTF-8; a NULL string stands for "no string".
 *
 * The component reports to the tray's callback window (class "wndClassOstrelTrayCallback",
 * title "wndOstrelTrayCallback_<game id>") with the registered message
 * PLAT_PATCHER_RESULT_MESSAGE and wParam PLAT_PATCHER_DONE, _CANCELLED or _EXIT; it holds the
 * marker "YEB_PATCHER" while a run goes on.
 */

#include "platform/component.h"

G_BEGIN_DECLS

/* The module's name (libostrel-patcher.so), its class and its interface. */
#define PLAT_PATCHER_MODULE_NAME "ostrel-patcher"
#define PLAT_PATCHER_CLASS_ID "QuobixLib.ClientPatcher"
#define PLAT_PATCHER_IID "QuobixLib.IClientPatcher"

#define PLAT_PATCHER_RESULT_MESSAGE "msgOstrelTrayPatcher"
#define PLAT_PATCHER_MARKER "YEB_PATCHER"
#define PLAT_PATCHER_CALLBACK_CLASS "wndClassOstrelTrayCallback"
#define PLAT_PATCHER_CALLBACK_TITLE_FORMAT "wndOstrelTrayCallback_%d"

enum {
    PLAT_PATCHER_DONE = 0,
    PLAT_PATCHER_CANCELLED = 1,
    PLAT_PATCHER_EXIT = 2
};

typedef struct _PlatClientPatcher PlatClientPatcher;

typedef struct {
    /* counting */
    PlatHResult (*QueryInterface)(PlatClientPatcher *self, const gchar *iid, gpointer *out);
    guint32 (*AddRef)(PlatClientPatcher *self);
    guint32 (*Release)(PlatClientPatcher *self);
    /* automation */
    PlatHResult (*GetTypeInfoCount)(PlatClientPatcher *self, guint32 *out);
    PlatHResult (*GetTypeInfo)(PlatClientPatcher *self, guint32 index, guint32 locale, gpointer *out);
    PlatHResult (*GetIDsOfNames)(PlatClientPatcher *self, const gchar *const *names, guint32 count,
                                 guint32 locale, gint32 *ids);
    PlatHResult (*Invoke)(PlatClientPatcher *self, gint32 id, guint32 locale, guint16 flags,
                          gpointer params, gpointer result, gpointer exception, guint32 *arg_error);
    /* the patcher */
    PlatHResult (*PatchAndPlay)(PlatClientPatcher *self, glong game_id, const gchar *a,
                                const gchar *b, const gchar *c, const gchar *d, glong flags);
    PlatHResult (*Cancel)(PlatClientPatcher *self);
    PlatHResult (*GuiPatchAndPlay)(PlatClientPatcher *self, glong game_id, const gchar *a,
                                   const gchar *b, const gchar *c, const gchar *d);
    PlatHResult (*Version)(PlatClientPatcher *self, glong *out);
    PlatHResult (*LaunchPatcher)(PlatClientPatcher *self, glong game_id, const gchar *a,
                                 const gchar *b, const gchar *c);
    /* game id, world address, an empty string, the e-mail, the patch URL (or NULL) */
    PlatHResult (*LaunchPatcherWithPatchUrl)(PlatClientPatcher *self, glong game_id,
                                             const gchar *world_url, const gchar *reserved,
                                             const gchar *email, const gchar *patch_url);
} PlatClientPatcherVtbl;

struct _PlatClientPatcher {
    const PlatClientPatcherVtbl *vtbl;
};

G_END_DECLS
