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
#include "winmoxtel_spell.h"

#include <dlfcn.h>

#include <initializer_list>

#include "corvax/debug.h"
#include "corvax/util.h"

#ifndef OSTREL_SYSTEM_GTKSPELL
#define OSTREL_SYSTEM_GTKSPELL "/usr/lib/libgtkspell.so.0"
#endif

namespace {

void *spell_module = nullptr;
gchar *system_spell_library = nullptr;
GtkSpell *(*wmoxtelspell_new_attach_proxy)(GtkTextView *, const gchar *, GError **) = nullptr;

GtkSpell *wgtkspell_new_attach(GtkTextView *view, const gchar *lang, GError **error)
{
    return wmoxtelspell_new_attach_proxy != nullptr ? wmoxtelspell_new_attach_proxy(view, lang, error)
                                                    : nullptr;
}
GtkSpell *wgtkspell_get_from_text_view(GtkTextView *) { return nullptr; }
void wgtkspell_detach(GtkSpell *) {}
gboolean wgtkspell_set_language(GtkSpell *, const gchar *, GError **) { return FALSE; }
void wgtkspell_recheck_all(GtkSpell *) {}

template <typename F> void take(void *module, const char *name, F *slot)
{
    if (void *sym = dlsym(module, name))
        *slot = reinterpret_cast<F>(sym);
}

} // namespace

extern "C" {

GtkSpell *(*wmoxtelspell_new_attach)(GtkTextView *, const gchar *, GError **) = wgtkspell_new_attach;
GtkSpell *(*wmoxtelspell_get_from_text_view)(GtkTextView *) = wgtkspell_get_from_text_view;
void (*wmoxtelspell_detach)(GtkSpell *) = wgtkspell_detach;
gboolean (*wmoxtelspell_set_language)(GtkSpell *, const gchar *, GError **) = wgtkspell_set_language;
void (*wmoxtelspell_recheck_all)(GtkSpell *) = wgtkspell_recheck_all;

void winmoxtel_spell_set_system_library_for_testing(const char *path)
{
    g_free(system_spell_library);
    system_spell_library = g_strdup(path);
}

// Both places are absolute paths: neither the library search path nor the environment
// decides which code is loaded, and nothing of the environment is changed.
void winmoxtel_spell_init(void)
{
    if (spell_module != nullptr)
        return;
    gchar *local = g_build_filename(wcorvax_install_dir(), "spellcheck", "libgtkspell.so.0", nullptr);
    const char *system = system_spell_library != nullptr ? system_spell_library : OSTREL_SYSTEM_GTKSPELL;
    void *module = nullptr;
    void *attach = nullptr;
    for (const char *path : {static_cast<const char *>(local), system}) {
        if (*path != '/' || !g_file_test(path, G_FILE_TEST_IS_REGULAR))
            continue;
        module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        attach = module != nullptr ? dlsym(module, "gtkspell_new_attach") : nullptr;
        if (attach != nullptr)
            break;
        if (module != nullptr)
            dlclose(module);
        module = nullptr;
    }
    if (attach == nullptr) {
        corvax_debug_warning("wspell", "Couldn't load gtkspell (%s) \n", local);
        g_free(local);
        return;
    }
    g_free(local);
    spell_module = module;
    wmoxtelspell_new_attach_proxy = reinterpret_cast<GtkSpell *(*)(GtkTextView *, const gchar *, GError **)>(attach);
    take(module, "gtkspell_get_from_text_view", &wmoxtelspell_get_from_text_view);
    take(module, "gtkspell_detach", &wmoxtelspell_detach);
    take(module, "gtkspell_set_language", &wmoxtelspell_set_language);
    take(module, "gtkspell_recheck_all", &wmoxtelspell_recheck_all);
}

} // extern "C"
