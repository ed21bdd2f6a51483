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

/* What the rich-text view's source files share among themselves. */

#include <string>
#include <string_view>

#include "gtkimhtml.h"

struct _GtkIMHtmlLink {
    GtkIMHtml *imhtml; /* referenced */
    gchar *url;
    GtkTextTag *tag; /* referenced, or NULL */
};

struct GtkIMHtmlProtocol {
    char *name;
    int length;
    GtkIMHtmlProtocolActivate activate;
    GtkIMHtmlProtocolContextMenu context_menu;
};

/* State of a view that callers do not see. */
struct GtkIMHtmlPrivate {
    gulong mark_set_handler;
    gulong backspace_handler;
    gchar *tip_text; /* what the pending or shown tooltip says */
    gboolean populate_primary;
    GHashTable *link_tags;   /* URL -> its link tag, made on first use */
    GSList *spare_link_tags; /* link tags no text carries, for new addresses */
};

/* An embedded object and where it stands; a stored image whose reference the view holds. */
struct ImhtmlScalableRecord {
    GtkIMHtmlScalable *scalable;
    GtkTextMark *mark;
};
struct ImhtmlImageRecord {
    int id;
    GtkTextMark *mark;
};

enum {
    IMHTML_URL_CLICKED,
    IMHTML_BUTTONS_UPDATE,
    IMHTML_TOGGLE_FORMAT,
    IMHTML_CLEAR_FORMAT,
    IMHTML_UPDATE_FORMAT,
    IMHTML_MESSAGE_SEND,
    IMHTML_PASTE,
    IMHTML_UNDO,
    IMHTML_REDO,
    IMHTML_LAST_SIGNAL
};
extern guint imhtml_signals[IMHTML_LAST_SIGNAL];

GtkIMHtmlPrivate *imhtml_priv(GtkIMHtml *imhtml);
/* The ordered range from start to end, NULL standing for the buffer's start respectively end. */
void imhtml_range(GtkIMHtml *imhtml, const GtkTextIter *start, const GtkTextIter *end, GtkTextIter *s,
                  GtkTextIter *e);
/* Takes the link tooltip away and stops waiting to show one. */
void imhtml_destroy_tip(GtkIMHtml *imhtml);
GtkIMHtmlClass *imhtml_class(void);

/* Paragraphs that hold a very long word wrap between characters only: wrapping at words
 * with characters as a fallback costs the toolkit quadratic time in the word's length. */
#define IMHTML_WRAP_CHAR_TAG "gtkimhtml-wrap-char"
#define IMHTML_LONG_WORD 1000

/* Object data of the view: smileys shown by this insertion and in the whole view. */
#define IMHTML_SMILEYS_THISMSG "gtkimhtml_numsmileys_thismsg"
#define IMHTML_SMILEYS_TOTAL "gtkimhtml_numsmileys_total"
/* Object data of a smiley's anchor that counts towards the view's total. */
#define IMHTML_COUNTED_SMILEY "gtkimhtml-counted"

/* ---- formatting (gtkimhtml_format.cpp) ---- */

/* Connects the buffer's insertion and deletion hooks that apply the editing state. */
void imhtml_connect_edit_hooks(GtkIMHtml *imhtml);
void imhtml_toggle_format_default(GtkIMHtml *imhtml, GtkIMHtmlButtons buttons);
void imhtml_clear_format_default(GtkIMHtml *imhtml);
/* "#rrggbb" for a colour text, else "#" and its first six characters when that parses, else
 * fallback (a colour name). */
std::string imhtml_color_text(const char *value, const char *fallback);
/* Removes the tags whose names begin with prefix over [start, end); with start_only only
 * those present at start count. */
void imhtml_remove_tags_by_prefix(GtkIMHtml *imhtml, const GtkTextIter *start,
                                  const GtkTextIter *end, const char *prefix, bool start_only);

/* ---- links and embedded objects (gtkimhtml_images.cpp) ---- */

/* The link tag of a URL: one per URL and view, and tags whose text went are used again, so
 * that a long history does not fill the tag table, whose cost grows with every tag. */
GtkTextTag *imhtml_link_tag_new(GtkIMHtml *imhtml, const char *url);
/* The link tags of [start, end); after the range is deleted, those that no text carries any
 * more wait for new addresses. */
GSList *imhtml_link_tags_in(GtkIMHtml *imhtml, const GtkTextIter *start, const GtkTextIter *end);
void imhtml_forget_unused_link_tags(GtkIMHtml *imhtml, GSList *tags);
/* Unvisited or visited colour of a link tag. */
void imhtml_link_tag_set_color(GtkIMHtml *imhtml, GtkTextTag *tag);
void imhtml_activate_tag(GtkIMHtml *imhtml, GtkTextTag *tag);
/* Records an object at iter, adds it to the view and scales it to the visible area. */
void imhtml_scalable_insert(GtkIMHtml *imhtml, GtkIMHtmlScalable *scalable, GtkTextIter *iter);
void imhtml_scalables_rescale(GtkIMHtml *imhtml);
/* Frees the object and its record (with its mark while the buffer lives). */
void imhtml_free_scalable_record(ImhtmlScalableRecord *record);
void imhtml_url_clicked_default(GtkIMHtml *imhtml, const gchar *url);
/* Widgets of a stored image or a rule at an anchor that takes the place of a deleted one. */
bool imhtml_rebuild_object(GtkIMHtml *imhtml, GtkTextIter *iter, const char *html);
/* The menu of an embedded picture (save it, make it a custom smiley). */
gboolean imhtml_image_menu(GtkWidget *widget, GdkEvent *event, GtkIMHtmlImageSave *save);
/* Picture dimensions a view decodes at most. */
void imhtml_bound_picture_size(GdkPixbufLoader *loader, int width, int height, gpointer data);

/* ---- smileys (gtkimhtml_smiley.cpp) ---- */

GtkSmileyTree *imhtml_smiley_tree_new(void);
void imhtml_smiley_tree_destroy(GtkSmileyTree *tree);
/* The trie for a key: the keyed one when it exists, else the default one. */
GtkSmileyTree *imhtml_smiley_tree_for(GtkIMHtml *imhtml, const char *key);
/* Bytes of the smiley at the start of text (entities count whole), 0 when none. */
size_t imhtml_smiley_match(GtkSmileyTree *tree, const char *text, size_t len);
/* A new anchor at iter showing the smiley whose plain shortcut is plain, without counting
 * it; NULL when the smiley is unknown. */
GtkTextChildAnchor *imhtml_smiley_rebuild(GtkIMHtml *imhtml, GtkTextIter *iter, const char *plain);

/* ---- markup out (gtkimhtml_serialize.cpp) ---- */

/* Appends text with &, <, > and " escaped. */
void imhtml_escape_append(std::string &out, std::string_view text);
std::string imhtml_escape(std::string_view text);

/* ---- clipboard, menu and drops (gtkimhtml_clipboard.cpp) ---- */

void imhtml_clipboard_setup(GtkIMHtml *imhtml);
gboolean imhtml_drag_motion(GtkWidget *widget, GdkDragContext *context, gint x, gint y,
                            guint time);
void imhtml_populate_popup(GtkTextView *view, GtkMenu *menu, gpointer data);

/* ---- scrolling (gtkimhtml.cpp) ---- */

/* Whether the end of the buffer lies more than a line below the visible area. */
bool imhtml_end_is_below(GtkIMHtml *imhtml);
/* One step of a running smooth scroll. */
void imhtml_smooth_scroll_step(GtkIMHtml *imhtml);
