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
 * Text search over text-buffer iterators that can ignore case the Unicode way (case folding
 * and canonical decomposition), as the rich-text view's search needs.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

typedef enum {
    GTK_SOURCE_SEARCH_VISIBLE_ONLY = 1 << 0,    /* hidden text is skipped */
    GTK_SOURCE_SEARCH_TEXT_ONLY = 1 << 1,       /* child anchors and pictures are skipped */
    GTK_SOURCE_SEARCH_CASE_INSENSITIVE = 1 << 2 /* compare case-folded, decomposed text */
} GtkSourceSearchFlags;

/* match_start, match_end and limit may be NULL. */
gboolean gtk_source_iter_forward_search(const GtkTextIter *iter, const gchar *str,
                                        GtkSourceSearchFlags flags, GtkTextIter *match_start,
                                        GtkTextIter *match_end, const GtkTextIter *limit);
gboolean gtk_source_iter_backward_search(const GtkTextIter *iter, const gchar *str,
                                         GtkSourceSearchFlags flags, GtkTextIter *match_start,
                                         GtkTextIter *match_end, const GtkTextIter *limit);

G_END_DECLS
