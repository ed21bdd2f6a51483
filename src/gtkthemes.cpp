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
#include "gtkthemes.h"

#include <cstring>

extern "C" {

struct smiley_theme *current_smiley_theme = nullptr;
GSList *smiley_themes = nullptr;

void moxtel_themes_smiley_themeize(GtkWidget *imhtml)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    if (current_smiley_theme == nullptr)
        return;
    GtkIMHtml *view = GTK_IMHTML(imhtml);
    gtk_imhtml_remove_smileys(view);
    for (struct smiley_list *list = current_smiley_theme->list; list != nullptr; list = list->next) {
        const char *key = strcmp(list->sml, "default") == 0 ? nullptr : list->sml;
        for (GSList *l = list->smileys; l != nullptr; l = l->next)
            gtk_imhtml_associate_smiley(view, key, static_cast<GtkIMHtmlSmiley *>(l->data));
    }
}

/* The custom smileys join these once the member can have custom smileys. */
void moxtel_themes_smiley_themeize_custom(GtkWidget *imhtml)
{
    moxtel_themes_smiley_themeize(imhtml);
}

gboolean moxtel_themes_smileys_disabled(void)
{
    return current_smiley_theme == nullptr || g_strcmp0(current_smiley_theme->name, "none") == 0;
}

} // extern "C"
