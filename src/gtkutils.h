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
 * Widget utilities every window is built with: the window, dialog, button and menu
 * factories, popup-menu placement, sensitivity switches and accessibility links.
 */

#include <gtk/gtk.h>

#include <corvax/connection.h>
#include <corvax/imgstore.h>
#include <corvax/vexo.h>
#include <corvax/menuaction.h>
#include <corvax/util.h>

#include "gtkutils_icons.h" /* status and protocol icons, accelerators, urgency */

G_BEGIN_DECLS

/* How a stock button lays out its icon and label. */
typedef enum {
    MOXTEL_BUTTON_HORIZONTAL = 0,
    MOXTEL_BUTTON_VERTICAL = 1
} MoxtelButtonOrientation;

/* ---- Windows and dialogs ---- */

/* A new top-level window, not shown; a NULL title gives the program's name, a NULL role
 * leaves the role unset. */
GtkWidget *moxtel_create_window(const char *title, guint border_width, const char *role,
                                gboolean resizable);
/* The same for a GtkDialog, without a separator above the action area. */
GtkWidget *moxtel_create_dialog(const char *title, guint border_width, const char *role,
                                gboolean resizable);
GtkWidget *moxtel_dialog_get_vbox(GtkDialog *dialog);
GtkWidget *moxtel_dialog_get_vbox_with_properties(GtkDialog *dialog, gboolean homogeneous,
                                                  gint spacing);
GtkWidget *moxtel_dialog_get_action_area(GtkDialog *dialog);
/* A shown stock button packed at the start of the action area; callback may be NULL. */
GtkWidget *moxtel_dialog_add_button(GtkDialog *dialog, const char *label, GCallback callback,
                                    gpointer callbackdata);
/* A shown stock button packed at the start of box with that padding, calling callback. */
GtkWidget *moxtel_box_add_stock_button(GtkWidget *box, const char *stock, guint padding,
                                       GCallback callback, gpointer callbackdata);

/* ---- Buttons ---- */

/* A flat button without focus-on-click holding image, named "moxtel-small-close-button". */
GtkWidget *moxtel_create_small_button(GtkWidget *image);
/* A button with a stock image and/or a mnemonic label; the button itself is not shown. */
GtkWidget *moxtel_pixbuf_button_from_stock(const char *text, const char *icon,
                                           MoxtelButtonOrientation style);
/* A flat toggle button holding a 16-pixel stock image. */
GtkWidget *moxtel_pixbuf_toolbar_button_from_stock(const char *stock);

/* ---- Menus ---- */

/* Menu items are appended to menu when it is not NULL, and shown. */
GtkWidget *moxtel_new_item(GtkWidget *menu, const char *str);
/* The three accelerator arguments are accepted for compatibility and ignored. */
GtkWidget *moxtel_new_item_from_stock(GtkWidget *menu, const char *str, const char *icon,
                                      GCallback cb, gpointer data, guint accel_key,
                                      guint accel_mods, char *mod);
GtkWidget *moxtel_new_check_item(GtkWidget *menu, const char *str, GCallback cb, gpointer data,
                                 gboolean checked);
GtkWidget *moxtel_separator(GtkWidget *menu);
/* Turns a core menu action (NULL: a separator) into menu items, calling the action's
 * callback with (object, action data) when activated, and frees the action. */
GtkWidget *moxtel_append_menu_action(GtkWidget *menu, CorvaxMenuAction *act, gpointer object);

/* Popup-menu position functions of the toolkit's form. The first places a menu at *x, *y
 * so that it stays on the monitor; the second, for menus opened from the keyboard, places
 * it at the tree view's cursor cell (data: the GtkTreeView). */
void moxtel_menu_position_func_helper(GtkMenu *menu, gint *x, gint *y, gboolean *push_in,
                                      gpointer data);
void moxtel_treeview_popup_menu_position_func(GtkMenu *menu, gint *x, gint *y,
                                              gboolean *push_in, gpointer data);

/* ---- Sensitivity and visibility switches (signal handlers) ---- */

/* OK of the dialog is sensitive exactly while the entry holds text. */
void moxtel_set_sensitive_if_input(GtkWidget *entry, GtkWidget *dialog);
void moxtel_toggle_sensitive(GtkWidget *widget, GtkWidget *to_toggle);
void moxtel_toggle_sensitive_array(GtkWidget *w, GPtrArray *data);
void moxtel_toggle_showhide(GtkWidget *widget, GtkWidget *to_toggle);

/* ---- Accessibility and layout ---- */

void moxtel_set_accessible_relations(GtkWidget *w, GtkWidget *l);
void moxtel_set_accessible_label(GtkWidget *w, GtkWidget *l);
/* A titled, indented section in parent; returns the box for its contents. */
GtkWidget *moxtel_make_frame(GtkWidget *parent, const char *title);
/* Packs widget into vbox, with a mnemonic label before it when widget_label is given. */
GtkWidget *moxtel_add_widget_to_vbox(GtkBox *vbox, const char *widget_label, GtkSizeGroup *sg,
                                     GtkWidget *widget, gboolean expand, GtkWidget **p_label);
/* A combo box with an entry, offering the non-empty strings of items. */
GtkWidget *moxtel_text_combo_box_entry_new(const char *default_item, GList *items);
const char *moxtel_text_combo_box_entry_get_text(GtkWidget *widget);
void moxtel_text_combo_box_entry_set_text(GtkWidget *widget, const char *text);

/* ---- Window placement and cursors ---- */

/* Makes window transient for the window the user is working in; FALSE when the call does
 * not come from a user's action or no such window exists. */
gboolean moxtel_auto_parent_window(GtkWidget *window);
/* Moves and sizes a window to a stored place, brought back 100 pixels inside the screen where
 * the place lies beyond an edge. */
void moxtel_window_move_resize_on_screen(GtkWindow *window, int x, int y, int width, int height);
/* Brings a shown window back into the monitor it is on, the least distance. */
void moxtel_window_ensure_onscreen(GtkWidget *window);
void moxtel_set_cursor(GtkWidget *widget, GdkCursorType cursor_type);
void moxtel_clear_cursor(GtkWidget *widget);
/* When path is a folder, puts it (with a trailing separator) into the file selection. */
gboolean moxtel_check_if_dir(const char *path, GtkFileSelection *filesel);

/* ---- Rich-text views ---- */

/* A framed, scrolled rich-text view, not shown; the outputs may be NULL. The toolbar output
 * is written for an editable view only. */
GtkWidget *moxtel_create_imhtml(gboolean editable, GtkWidget **imhtml_ret, GtkWidget **toolbar_ret,
                                GtkWidget **sw_ret);
/* Smileys of the current theme, the image store and the conversation font for a view. */
void moxtel_setup_imhtml(GtkWidget *imhtml);
/* Spell checking of a text input, when a spell checker is loaded. */
void moxtel_setup_gtkspell(GtkTextView *textview);

/* ---- Mini-dialogs of a connection ---- */

/* The callback of a mini-dialog button made below: (user data, the button). */
typedef void (*MoxtelUtilMiniDialogCallback)(gpointer user_data, GtkButton *button);
/* A mini-dialog titled primary, described by secondary (or NULL), with the stock icon, that
 * goes when gc signs off. Then pairs of button label (the program's own text, with a
 * mnemonic) and MoxtelUtilMiniDialogCallback (or NULL: the button only closes), ended by a
 * NULL label; every button closes the dialog. */
GtkWidget *moxtel_make_mini_dialog(CorvaxConnection *gc, const char *stock_id,
                                   const char *primary, const char *secondary, void *user_data,
                                   ...) G_GNUC_NULL_TERMINATED;
GtkWidget *moxtel_make_mini_dialog_with_custom_icon(CorvaxConnection *gc, GdkPixbuf *custom_icon,
                                                    const char *primary, const char *secondary,
                                                    void *user_data, ...) G_GNUC_NULL_TERMINATED;

/* ---- Small utilities ---- */

/* Shows the user-information notice as "Retrieving..." and asks the server; in a chat the
 * protocol may name the participant in full and answer itself (chat < 0: no chat). */
void moxtel_retrieve_user_info(CorvaxConnection *conn, const char *name);
void moxtel_retrieve_user_info_in_chat(CorvaxConnection *conn, const char *name, int chat);
/* Reads dropped contact data ("X-IM-Protocol: jabber" lines); TRUE with new strings when a
 * user name and a protocol were found. ret_account and ret_alias may be NULL. */
gboolean moxtel_parse_x_im_contact(const char *msg, gboolean all_accounts, CorvaxAccount **ret_account,
                                   char **ret_protocol, char **ret_username, char **ret_alias);
/* "#rrggbb" of the widget's dimmed text colour (a static buffer), or "dim grey". */
const char *moxtel_get_dim_grey_string(GtkWidget *widget);
/* The text with "->" and "<-" drawn as arrows; new string. */
char *moxtel_make_pretty_arrows(const char *str);
/* Destroys a file chooser dialog. Every chooser goes through here: GTK 2 loses the name of
 * its settings file each time a chooser is hidden, and the sanitizer build's suppressions
 * name this one function for that. */
void moxtel_file_chooser_destroy(GtkWidget *dialog);

/* ---- Buddy icons and dropped files ---- */

/* Sends, inserts or uses as the contact's icon the files of a URI list dropped on the
 * conversation with who. */
void moxtel_dnd_file_manage(GtkSelectionData *sd, CorvaxAccount *account, const char *who);
/* New bytes of the picture at path in a form the protocol accepts as an icon, or NULL. */
gpointer moxtel_convert_buddy_icon(CorvaxPlugin *plugin, const char *path, size_t *len);
void moxtel_set_custom_buddy_icon(CorvaxAccount *account, const char *who, const char *filename);
void moxtel_buddy_icon_get_scale_size(GdkPixbuf *buf, CorvaxBuddyIconSpec *spec,
                                      CorvaxIconScaleRules rules, int *width, int *height);

/* Registers the link handlers of the rich-text views and the small-button style; asks the
 * member before a file or a scheme outside the allowed ones opens. */
void moxtel_utils_init(void);
void moxtel_utils_uninit(void);

/* ---- Type-ahead ---- */

/* The tree views' search-equal function: a row matches when its text, without markup,
 * normalized and case-folded, begins with the key or has a word that does (the last
 * character is never tried as a word of its own). FALSE for a match, as the toolkit wants. */
gboolean moxtel_tree_view_search_equal_func(GtkTreeModel *model, gint column, const gchar *key,
                                            GtkTreeIter *iter, gpointer data);

G_END_DECLS
