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
 * The rich-text view every message, notice, log and multi-line input is shown and edited in.
 * It reads and writes the program's HTML subset (bold, italic, underline, strike, fonts, sizes,
 * colours, links, rules, smileys and stored images), keeps an editing state that typed text
 * takes, copies and pastes as markup and as text, searches, and undoes.
 */

#include <gtk/gtk.h>

#include <corvax/connection.h>

#include "gtksourceundomanager.h"

G_BEGIN_DECLS

#define GTK_TYPE_IMHTML (gtk_imhtml_get_type())
#define GTK_IMHTML(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), GTK_TYPE_IMHTML, GtkIMHtml))
#define GTK_IMHTML_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), GTK_TYPE_IMHTML, GtkIMHtmlClass))
#define GTK_IS_IMHTML(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), GTK_TYPE_IMHTML))
#define GTK_IS_IMHTML_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), GTK_TYPE_IMHTML))
#define GTK_IMHTML_GET_CLASS(obj) \
    (G_TYPE_INSTANCE_GET_CLASS((obj), GTK_TYPE_IMHTML, GtkIMHtmlClass))
#define GTK_IMHTML_SCALABLE(obj) ((GtkIMHtmlScalable *)(obj))
#define GTK_IMHTML_IMAGE(obj) ((GtkIMHtmlImage *)(obj))
#define GTK_IMHTML_ANIMATION(obj) ((GtkIMHtmlAnimation *)(obj))
#define GTK_IMHTML_HR(obj) ((GtkIMHtmlHr *)(obj))

typedef struct _GtkIMHtml GtkIMHtml;
typedef struct _GtkIMHtmlClass GtkIMHtmlClass;
typedef struct _GtkIMHtmlFontDetail GtkIMHtmlFontDetail;
typedef struct _GtkSmileyTree GtkSmileyTree;
typedef struct _GtkIMHtmlSmiley GtkIMHtmlSmiley;
typedef struct _GtkIMHtmlScalable GtkIMHtmlScalable;
typedef struct _GtkIMHtmlImage GtkIMHtmlImage;
typedef struct _GtkIMHtmlAnimation GtkIMHtmlAnimation;
typedef struct _GtkIMHtmlHr GtkIMHtmlHr;
typedef struct _GtkIMHtmlImageSave GtkIMHtmlImageSave;
typedef struct _GtkIMHtmlFuncs GtkIMHtmlFuncs;
typedef struct _GtkIMHtmlLink GtkIMHtmlLink;

/* The formatting functions a view allows. */
typedef enum {
    GTK_IMHTML_BOLD = 1 << 0,
    GTK_IMHTML_ITALIC = 1 << 1,
    GTK_IMHTML_UNDERLINE = 1 << 2,
    GTK_IMHTML_GROW = 1 << 3,
    GTK_IMHTML_SHRINK = 1 << 4,
    GTK_IMHTML_FACE = 1 << 5,
    GTK_IMHTML_FORECOLOR = 1 << 6,
    GTK_IMHTML_BACKCOLOR = 1 << 7,
    GTK_IMHTML_BACKGROUND = 1 << 8,
    GTK_IMHTML_LINK = 1 << 9,
    GTK_IMHTML_IMAGE = 1 << 10,
    GTK_IMHTML_SMILEY = 1 << 11,
    GTK_IMHTML_LINKDESC = 1 << 12,
    GTK_IMHTML_STRIKE = 1 << 13,
    GTK_IMHTML_CUSTOM_SMILEY = 1 << 14,
    GTK_IMHTML_ALL = -1
} GtkIMHtmlButtons;

typedef enum { GTK_IMHTML_SMILEY_CUSTOM = 1 << 0 } GtkIMHtmlSmileyFlags;

/* Flags of one insertion of markup. */
typedef enum {
    GTK_IMHTML_NO_COLOURS = 1 << 0,
    GTK_IMHTML_NO_FONTS = 1 << 1,
    GTK_IMHTML_NO_COMMENTS = 1 << 2,
    GTK_IMHTML_NO_TITLE = 1 << 3,
    GTK_IMHTML_NO_NEWLINE = 1 << 4,
    GTK_IMHTML_NO_SIZES = 1 << 5,
    GTK_IMHTML_NO_SCROLL = 1 << 6,
    GTK_IMHTML_RETURN_LOG = 1 << 7,     /* for callers; the view ignores it */
    GTK_IMHTML_USE_POINTSIZE = 1 << 8,  /* for callers; the view ignores it */
    GTK_IMHTML_NO_FORMATTING = 1 << 9,
    GTK_IMHTML_USE_SMOOTHSCROLLING = 1 << 10,
    GTK_IMHTML_NO_SMILEY = 1 << 11
} GtkIMHtmlOptions;

/* The drop targets a view accepts, numbered. */
enum {
    GTK_IMHTML_DRAG_URL = 0,
    GTK_IMHTML_DRAG_HTML,
    GTK_IMHTML_DRAG_UTF8_STRING,
    GTK_IMHTML_DRAG_COMPOUND_TEXT,
    GTK_IMHTML_DRAG_STRING,
    GTK_IMHTML_DRAG_TEXT,
    GTK_IMHTML_DRAG_NUM
};

/* The image store a view shows stored images from (the core's, handed in by the factory). */
typedef gpointer (*GtkIMHtmlGetImageFunc)(int id);
typedef gconstpointer (*GtkIMHtmlGetImageDataFunc)(gpointer image);
typedef size_t (*GtkIMHtmlGetImageSizeFunc)(gpointer image);
typedef const char *(*GtkIMHtmlGetImageFilenameFunc)(gpointer image);
typedef void (*GtkIMHtmlImageRefFunc)(int id);
typedef void (*GtkIMHtmlImageUnrefFunc)(int id);

struct _GtkIMHtmlFuncs {
    GtkIMHtmlGetImageFunc image_get;
    GtkIMHtmlGetImageDataFunc image_get_data;
    GtkIMHtmlGetImageSizeFunc image_get_size;
    GtkIMHtmlGetImageFilenameFunc image_get_filename;
    GtkIMHtmlImageRefFunc image_ref;
    GtkIMHtmlImageUnrefFunc image_unref;
};

struct _GtkIMHtml {
    GtkTextView text_view;
    GtkTextBuffer *text_buffer;
    GdkCursor *hand_cursor;
    GdkCursor *arrow_cursor;
    GdkCursor *text_cursor;
    GHashTable *smiley_data; /* key -> GtkSmileyTree */
    GtkSmileyTree *default_smilies;
    char *protocol_name;
    guint scroll_src;
    GTimer *scroll_time;
    GQueue *animations;
    int num_animations;
    gboolean show_comments;

    GtkWidget *tip_window;
    char *tip; /* identifies the hovered text; not owned */
    guint tip_timer;
    GtkTextTag *prelit_tag;

    GList *scalables;
    GdkRectangle old_rect;

    gchar *search_string;

    gboolean editable;
    GtkIMHtmlButtons format_functions;
    gboolean wbfo; /* formatting applies to the whole buffer */
    gint insert_offset;

    struct {
        guint bold : 1;
        guint italic : 1;
        guint underline : 1;
        guint strike : 1;
        gchar *forecolor;
        gchar *backcolor;
        gchar *background;
        gchar *fontface;
        int fontsize;
        GtkTextTag *link;
    } edit;

    GList *im_images; /* stored images shown, whose references the view holds */
    GtkIMHtmlFuncs *funcs;
    GtkSourceUndoManager *undo_manager;
};

struct _GtkIMHtmlClass {
    GtkTextViewClass parent_class;

    void (*url_clicked)(GtkIMHtml *imhtml, const gchar *url);
    void (*buttons_update)(GtkIMHtml *imhtml, GtkIMHtmlButtons buttons);
    void (*toggle_format)(GtkIMHtml *imhtml, GtkIMHtmlButtons button);
    void (*clear_format)(GtkIMHtml *imhtml);
    void (*update_format)(GtkIMHtml *imhtml);
    gboolean (*message_send)(GtkIMHtml *imhtml);
    void (*undo)(GtkIMHtml *imhtml);
    void (*redo)(GtkIMHtml *imhtml);
    GList *protocols; /* the registered URL protocols, newest first */
};

/* One level of the parser's font stack. */
struct _GtkIMHtmlFontDetail {
    gushort size;
    gchar *face;
    gchar *fore;
    gchar *back;
    gchar *sml;
    gboolean underline;
    gshort bold;
};

/* A node of a smiley trie. */
struct _GtkSmileyTree {
    GString *values;         /* the bytes that have children, or NULL for a leaf */
    GtkSmileyTree **children;
    GtkIMHtmlSmiley *image;  /* the smiley whose shortcut ends here */
};

struct _GtkIMHtmlSmiley {
    gchar *smile;              /* the shortcut as plain text */
    gchar *file;               /* picture file, or NULL for a smiley made from data */
    GdkPixbufAnimation *icon;  /* the loaded picture, or NULL */
    gboolean hidden;           /* not offered in choosers */
    GdkPixbufLoader *loader;   /* takes the picture bytes of a smiley made from data */
    GSList *anchors;           /* anchors waiting for the picture */
    GtkIMHtmlSmileyFlags flags;
    GtkIMHtml *imhtml;         /* the view last associated with, or NULL */
    gpointer data;             /* raw picture bytes when known, for saving */
    gsize datasize;
    /* private */
    guint refcount;
    gboolean destroyed;
};

/* An object embedded in a view: an image, an animation or a rule. */
struct _GtkIMHtmlScalable {
    void (*scale)(struct _GtkIMHtmlScalable *scale, int width, int height);
    void (*add_to)(struct _GtkIMHtmlScalable *scale, GtkIMHtml *imhtml, GtkTextIter *iter);
    void (*free)(struct _GtkIMHtmlScalable *scale);
};

struct _GtkIMHtmlImage {
    GtkIMHtmlScalable scalable;
    GtkImage *image;
    GdkPixbuf *pixbuf; /* full size */
    gchar *filename;
    int width;
    int height;
    int id;
    GtkWidget *filesel;
};

struct _GtkIMHtmlAnimation {
    GtkIMHtmlImage imhtmlimage;
    GdkPixbufAnimation *anim;
    GdkPixbufAnimationIter *iter;
    guint timer;
};

struct _GtkIMHtmlHr {
    GtkIMHtmlScalable scalable;
    GtkWidget *sep;
};

struct _GtkIMHtmlImageSave {
    GtkIMHtmlImage *image;
    gpointer data;
    gsize datasize;
};

/* ---- The widget ---- */

GType gtk_imhtml_get_type(void);
/* Both arguments are ignored. */
GtkWidget *gtk_imhtml_new(void *a, void *b);

void gtk_imhtml_show_comments(GtkIMHtml *imhtml, gboolean show);
const char *gtk_imhtml_get_protocol_name(GtkIMHtml *imhtml);
void gtk_imhtml_set_protocol_name(GtkIMHtml *imhtml, const gchar *protocol_name);
/* Deletes a range, releasing what is embedded in it; NULL stands for the buffer's start
 * respectively end. */
void gtk_imhtml_delete(GtkIMHtml *imhtml, GtkTextIter *start, GtkTextIter *end);
void gtk_imhtml_page_up(GtkIMHtml *imhtml);
void gtk_imhtml_page_down(GtkIMHtml *imhtml);
void gtk_imhtml_scroll_to_end(GtkIMHtml *imhtml, gboolean smooth);

/* ---- Markup in ---- */

void gtk_imhtml_insert_html_at_iter(GtkIMHtml *imhtml, const gchar *text,
                                    GtkIMHtmlOptions options, GtkTextIter *iter);
/* Appends at the end and keeps a reader who scrolled up where they are; unused is ignored. */
void gtk_imhtml_append_text_with_images(GtkIMHtml *imhtml, const gchar *text,
                                        GtkIMHtmlOptions options, GSList *unused);
#define gtk_imhtml_append_text(imhtml, text, options) \
    gtk_imhtml_append_text_with_images(imhtml, text, options, NULL)
/* Ends every open formatting of the editing state. */
void gtk_imhtml_close_tags(GtkIMHtml *imhtml, GtkTextIter *iter);

/* ---- Formatting state and editing ---- */

void gtk_imhtml_set_editable(GtkIMHtml *imhtml, gboolean editable);
gboolean gtk_imhtml_get_editable(GtkIMHtml *imhtml);
void gtk_imhtml_set_whole_buffer_formatting_only(GtkIMHtml *imhtml, gboolean wbfo);
void gtk_imhtml_set_format_functions(GtkIMHtml *imhtml, GtkIMHtmlButtons buttons);
GtkIMHtmlButtons gtk_imhtml_get_format_functions(GtkIMHtml *imhtml);
void gtk_imhtml_get_current_format(GtkIMHtml *imhtml, gboolean *bold, gboolean *italic,
                                   gboolean *underline);
/* New copies, or NULL. */
char *gtk_imhtml_get_current_fontface(GtkIMHtml *imhtml);
char *gtk_imhtml_get_current_forecolor(GtkIMHtml *imhtml);
char *gtk_imhtml_get_current_backcolor(GtkIMHtml *imhtml);
char *gtk_imhtml_get_current_background(GtkIMHtml *imhtml);
gint gtk_imhtml_get_current_fontsize(GtkIMHtml *imhtml);

void gtk_imhtml_toggle_bold(GtkIMHtml *imhtml);
void gtk_imhtml_toggle_italic(GtkIMHtml *imhtml);
void gtk_imhtml_toggle_underline(GtkIMHtml *imhtml);
void gtk_imhtml_toggle_strike(GtkIMHtml *imhtml);
void gtk_imhtml_font_set_size(GtkIMHtml *imhtml, gint size);
void gtk_imhtml_font_grow(GtkIMHtml *imhtml);
void gtk_imhtml_font_shrink(GtkIMHtml *imhtml);
/* NULL or "" clears; the result says whether the state is now set. */
gboolean gtk_imhtml_toggle_forecolor(GtkIMHtml *imhtml, const char *color);
gboolean gtk_imhtml_toggle_backcolor(GtkIMHtml *imhtml, const char *color);
gboolean gtk_imhtml_toggle_background(GtkIMHtml *imhtml, const char *color);
gboolean gtk_imhtml_toggle_fontface(GtkIMHtml *imhtml, const char *face);
void gtk_imhtml_clear_formatting(GtkIMHtml *imhtml);
/* Prepares an input view for a connection with these capabilities. */
void gtk_imhtml_setup_entry(GtkIMHtml *imhtml, CorvaxConnectionFlags flags);
/* Return then inserts a line break instead of sending. */
void gtk_imhtml_set_return_inserts_newline(GtkIMHtml *imhtml);
void gtk_imhtml_set_populate_primary_clipboard(GtkIMHtml *imhtml, gboolean populate);

/* ---- Markup and text out ---- */

/* New strings. The ends of a range may come in either order. */
char *gtk_imhtml_get_markup_range(GtkIMHtml *imhtml, GtkTextIter *start, GtkTextIter *end);
char *gtk_imhtml_get_markup(GtkIMHtml *imhtml);
/* One string per line that is not empty, NULL-terminated (g_strfreev). */
char **gtk_imhtml_get_markup_lines(GtkIMHtml *imhtml);
/* NULL stands for the buffer's start respectively end. */
char *gtk_imhtml_get_text(GtkIMHtml *imhtml, GtkTextIter *start, GtkTextIter *stop);

/* ---- Smileys ---- */

GtkIMHtmlSmiley *gtk_imhtml_smiley_create(const char *file, const char *shortcut, gboolean hide,
                                          GtkIMHtmlSmileyFlags flags);
void gtk_imhtml_smiley_reload(GtkIMHtmlSmiley *smiley);
/* The owner's release: the smiley stops being recognised in every view. */
void gtk_imhtml_smiley_destroy(GtkIMHtmlSmiley *smiley);
void gtk_imhtml_associate_smiley(GtkIMHtml *imhtml, const gchar *sml, GtkIMHtmlSmiley *smiley);
void gtk_imhtml_remove_smileys(GtkIMHtml *imhtml);
GtkIMHtmlSmiley *gtk_imhtml_smiley_get(GtkIMHtml *imhtml, const gchar *sml, const gchar *text);
void gtk_imhtml_insert_smiley_at_iter(GtkIMHtml *imhtml, const char *sml, char *smiley,
                                      GtkTextIter *iter);
void gtk_imhtml_insert_smiley(GtkIMHtml *imhtml, const char *sml, char *smiley);

/* ---- Images, rules and links ---- */

void gtk_imhtml_set_funcs(GtkIMHtml *imhtml, GtkIMHtmlFuncs *f);
void gtk_imhtml_insert_image_at_iter(GtkIMHtml *imhtml, int id, GtkTextIter *iter);

GtkIMHtmlScalable *gtk_imhtml_image_new(GdkPixbuf *img, const gchar *filename, int id);
GtkIMHtmlScalable *gtk_imhtml_animation_new(GdkPixbufAnimation *img, const gchar *filename, int id);
void gtk_imhtml_image_scale(GtkIMHtmlScalable *scale, int width, int height);
void gtk_imhtml_image_add_to(GtkIMHtmlScalable *scale, GtkIMHtml *imhtml, GtkTextIter *iter);
void gtk_imhtml_image_free(GtkIMHtmlScalable *scale);
void gtk_imhtml_animation_free(GtkIMHtmlScalable *scale);
GtkIMHtmlScalable *gtk_imhtml_hr_new(void);
void gtk_imhtml_hr_scale(GtkIMHtmlScalable *scale, int width, int height);
void gtk_imhtml_hr_add_to(GtkIMHtmlScalable *scale, GtkIMHtml *imhtml, GtkTextIter *iter);
void gtk_imhtml_hr_free(GtkIMHtmlScalable *scale);

void gtk_imhtml_toggle_link(GtkIMHtml *imhtml, const char *url);
void gtk_imhtml_insert_link(GtkIMHtml *imhtml, GtkTextMark *mark, const char *url, const char *text);

/* A protocol's link handlers; activate NULL removes the protocol. */
typedef gboolean (*GtkIMHtmlProtocolActivate)(GtkIMHtml *imhtml, GtkIMHtmlLink *link);
typedef gboolean (*GtkIMHtmlProtocolContextMenu)(GtkIMHtml *imhtml, GtkIMHtmlLink *link,
                                                 GtkWidget *menu);
gboolean gtk_imhtml_class_register_protocol(const char *name, GtkIMHtmlProtocolActivate activate,
                                            GtkIMHtmlProtocolContextMenu context_menu);
/* Length of the registered protocol name that text begins with, 0 when none. */
int gtk_imhtml_is_protocol(const char *text);
gboolean gtk_imhtml_link_activate(GtkIMHtmlLink *link);
const char *gtk_imhtml_link_get_url(GtkIMHtmlLink *link);
const GtkTextTag *gtk_imhtml_link_get_text_tag(GtkIMHtmlLink *link);

/* ---- Search ---- */

gboolean gtk_imhtml_search_find(GtkIMHtml *imhtml, const gchar *text);
void gtk_imhtml_search_clear(GtkIMHtml *imhtml);

G_END_DECLS
