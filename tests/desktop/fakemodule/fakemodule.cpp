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

// Stands in for the optional modules of an installation, the crash-report module and the
// spell checker: it keeps what it is handed, and the test asks it afterwards.

#include <cstdlib>
#include <cstdio>
#include <string>

namespace {

std::string log_file;
std::string attached_lang;
int marker;
void *attached_view = nullptr;
int detached = 0, rechecked = 0;

} // namespace

extern "C" {

__attribute__((visibility("default"))) void SetLogFile(const char *path) { log_file = path != nullptr ? path : ""; }

__attribute__((visibility("default"))) void *gtkspell_new_attach(void *view, const char *lang, void **)
{
    attached_view = view;
    attached_lang = lang != nullptr ? lang : "";
    return &marker;
}

__attribute__((visibility("default"))) void *gtkspell_get_from_text_view(void *view)
{
    return view == attached_view ? &marker : nullptr;
}

__attribute__((visibility("default"))) void gtkspell_detach(void *) { detached++; }

__attribute__((visibility("default"))) int gtkspell_set_language(void *, const char *lang, void **)
{
    attached_lang = lang != nullptr ? lang : "";
    return 1;
}

__attribute__((visibility("default"))) void gtkspell_recheck_all(void *) { rechecked++; }

// What the test reads back.
__attribute__((visibility("default"))) const char *fake_log_file() { return log_file.c_str(); }
__attribute__((visibility("default"))) const char *fake_spell_lang() { return attached_lang.c_str(); }
__attribute__((visibility("default"))) int fake_spell_detached() { return detached; }
__attribute__((visibility("default"))) int fake_spell_rechecked() { return rechecked; }
}
