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
/* Custom smileys: the cache of rich-text smileys that mirrors the core's, the Add and Edit
 * dialog, and the manager window with its drops. */

#include "gtksmiley.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>

#include <corvax/debug.h>
#include <corvax/imgstore.h>
#include <corvax/notify.h>
#include <corvax/util.h>

#include <cerrno>
#include <cstring>

#include "gtkimhtml.h"
#include "gtkstock.h"
#include "gtkthemes-private.h"
#include "gtkutils.h"

// Keeps a cache of rich-text smileys in step with the core's and lets the user add, edit and
// remove custom ones. Signals from each cached core smiley update or drop its entry, and views are
// refreshed when entries come, go or change shortcut. The manager window fills its rows straight
// from the core; its buttons, row activation and drops lead into the editor dialog. An accepted
// editor changes the core smiley or creates one and caches it. The cache, the single manager and
// the running downloads are file-wide state, which the init call fills and the uninit call tears
// down.
struct _MoxtelSmiley {
    // NULL while a new smiley is being added. No reference is taken: the editor relies on the
    // smiley's "destroy" signal to be closed before this pointer goes stale.
    CorvaxSmiley *smiley;
    GtkWidget *parent;
    GtkWidget *smile;
    GtkWidget *smiley_image;
    // The picture file picked by the user or dropped, as an owned copy of its path. When a new
    // smiley is accepted it wins over custom_pixbuf and data.
    gchar *filename;
    // A picture handed over by a caller, held with a reference of the editor's own. It is encoded
    // as PNG only when no raw bytes were given with it.
    GdkPixbuf *custom_pixbuf;
    // Raw image bytes owned by the editor and released with g_free. They are stored as they are,
    // so an animation survives, which a PNG of one still frame would not carry.
    gpointer data;
    gsize datasize;
    // Length of the shortcut in characters, not bytes, kept current by text_inserted and
    // text_deleted. The two characters "é)" count 2 though they take 3 bytes in UTF-8.
    gint entry_len;
};

namespace {

constexpr const char *kCat = "gtksmiley";

// Column numbers of the manager's list store. Their order must match the types given to
// gtk_list_store_new: pixbuf, string, object.
enum { ICON, SHORTCUT, SMILEY, N_COL };
// Response ids of the manager's buttons. They start at 1 because GTK's own response ids, such as
// close and delete-event, are negative, so both kinds can share one switch.
enum { SMILEY_ADD = 1, SMILEY_EDIT, SMILEY_REMOVE };

/* A dropped link is read at most this far: a custom smiley is a small picture. */
constexpr gssize kMaxDownload = CORVAX_IMGSTORE_MAX_SIZE;

// Lives exactly as long as the manager window: allocated when it is shown and freed in
// manager_destroyed. The model is held by a reference of its own beside the tree view's.
struct SmileyManager {
    GtkWidget *window;
    GtkWidget *treeview;
    GtkListStore *model;
};

// Owns the cache entries; the hash table below only points at the same ones. Both must be changed
// together.
GSList *gtk_smileys;
// Keys are plain pointers without a reference, so a smiley has to leave the table no later than
// its "destroy" signal.
GHashTable *entries; /* CorvaxSmiley -> its cache entry */
// NULL whenever no manager window is open, which is what the other functions test before touching
// rows.
SmileyManager *smiley_manager;
// Handles of downloads still under way, so that shutdown can cancel them. Each handle leaves the
// list as soon as its callback runs.
GSList *pending_fetches;

/* ---- The cache ---- */

char *stored_image_path(CorvaxSmiley *smiley)
{
    // The caller frees the returned path, which is NULL when the smiley has no stored image or the
    // image has no file name. The name belongs to the image, so the path is built before the image
    // reference is dropped.
    CorvaxStoredImage *img = corvax_smiley_get_stored_image(smiley);
    const char *name = img != nullptr ? corvax_imgstore_get_filename(img) : nullptr;
    char *path = name != nullptr ? g_build_filename(corvax_smileys_get_storing_dir(), name, nullptr) : nullptr;
    corvax_imgstore_unref(img);
    return path;
}

void shortcut_changed(GObject *smiley, GParamSpec *, GtkIMHtmlSmiley *entry)
{
    // The entry keeps its own copy of the shortcut. The views are refreshed after the swap so that
    // they pick up the new text.
    g_free(entry->smile);
    entry->smile = g_strdup(corvax_smiley_get_shortcut(CORVAX_SMILEY(smiley)));
    moxtel_themes::refresh_custom_views();
}

void image_changed(GObject *smiley, GParamSpec *, GtkIMHtmlSmiley *entry)
{
    // Only the path is replaced; the reload then makes the same entry take its picture from it, so
    // pointers to the entry stay valid.
    g_free(entry->file);
    entry->file = stored_image_path(CORVAX_SMILEY(smiley));
    gtk_imhtml_smiley_reload(entry);
}

// The cache entry is connected as this handler's data although it is unused here:
// moxtel_smiley_del_from_list finds the handlers to disconnect by that data.
void smiley_destroyed(CorvaxSmiley *smiley, gpointer) { moxtel_smiley_del_from_list(smiley); }

void remove_manager_rows(CorvaxSmiley *smiley);

/* ---- The editor ---- */

void refresh_manager();

void set_accept_sensitive(MoxtelSmiley *s, gboolean sensitive)
{
    gtk_dialog_set_response_sensitive(GTK_DIALOG(s->parent), GTK_RESPONSE_ACCEPT, sensitive);
}

/* The preview of a chosen file, or NULL when it holds no picture. */
GdkPixbuf *file_preview(const char *filename)
{
    // The size is read from the file's header first, so a picture with a side over the limit is
    // turned down before its pixels are decoded.
    int width = 0, height = 0;
    if (gdk_pixbuf_get_file_info(filename, &width, &height) == nullptr || width > MOXTEL_PICTURE_MAX_SIDE ||
        height > MOXTEL_PICTURE_MAX_SIDE)
        return nullptr;
    // Proportions are not kept: a 200x100 picture also becomes 64x64. Only the preview is
    // affected, since the file itself is what gets stored.
    return gdk_pixbuf_new_from_file_at_scale(filename, 64, 64, FALSE, nullptr);
}

/* Takes a chosen file; FALSE when it holds no picture (the editor is then unchanged). */
gboolean take_file(MoxtelSmiley *s, const char *filename)
{
    // The preview is made before any field changes, which is what leaves the editor as it was on
    // failure.
    GdkPixbuf *preview = file_preview(filename);
    if (preview == nullptr) {
        corvax_debug_info(kCat, "%s holds no picture\n", filename);
        return FALSE;
    }
    g_free(s->filename);
    s->filename = g_strdup(filename);
    gtk_image_set_from_pixbuf(GTK_IMAGE(s->smiley_image), preview);
    g_object_unref(preview);
    // With the picture settled, the shortcut is the next thing to type.
    gtk_widget_grab_focus(s->smile);
    // Accept needs both a picture and a shortcut. Whichever comes second enables the button: here
    // the picture, in text_inserted the text.
    if (s->entry_len > 0)
        set_accept_sensitive(s, TRUE);
    return TRUE;
}

void icon_chosen(const char *filename, gpointer data)
{
    // A NULL name means that nothing was chosen, and the earlier picture stays.
    if (filename != nullptr)
        take_file(static_cast<MoxtelSmiley *>(data), filename);
}

void open_image_selector(GtkWidget *, MoxtelSmiley *s)
{
    GtkWidget *chooser = moxtel_buddy_icon_chooser_new(GTK_WINDOW(gtk_widget_get_toplevel(s->parent)),
                                                       icon_chosen, s);
    gtk_window_set_title(GTK_WINDOW(chooser), _("Custom Smiley"));
    gtk_window_set_role(GTK_WINDOW(chooser), "file-selector-custom-smiley");
    // The chooser goes with the editor, so that it never answers into a freed one.
    g_signal_connect_object(s->parent, "destroy", G_CALLBACK(moxtel_file_chooser_destroy), chooser,
                            G_CONNECT_SWAPPED);
    gtk_widget_show_all(chooser);
}

void text_inserted(GtkEditable *, const char *text, gint length, gint *, MoxtelSmiley *s)
{
    // The length is in bytes and may be -1 for a terminated string; g_utf8_strlen takes both and
    // returns characters.
    s->entry_len += gint(g_utf8_strlen(text, length));
    // A smiley being edited already has a picture, so for it text alone is enough.
    set_accept_sensitive(s, s->filename != nullptr || s->custom_pixbuf != nullptr || s->smiley != nullptr);
}

void text_deleted(GtkEditable *, gint start, gint end, MoxtelSmiley *s)
{
    // Positions count characters, and end -1 is the text's end.
    if (end < 0)
        end = gint(g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(s->smile)), -1));
    // With 5 characters and a deletion from 2 to -1, end becomes 5 and the count drops by 3 to 2.
    // This needs the text as it was before the deletion, so the handler must run ahead of the
    // entry's own.
    s->entry_len -= end - start;
    if (s->entry_len < 1)
        set_accept_sensitive(s, FALSE);
}

void editor_destroyed(GtkWidget *, MoxtelSmiley *s)
{
    // An edited smiley outlives its dialog, so both ties to the dead window must go: the
    // "edit-dialog" pointer, which would otherwise be presented again, and the "destroy" handler,
    // which would destroy the window a second time. The handler is matched by the window, its
    // data, which leaves the cache's handlers in place.
    if (s->smiley != nullptr) {
        g_object_set_data(G_OBJECT(s->smiley), "edit-dialog", nullptr);
        g_signal_handlers_disconnect_matched(s->smiley, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, s->parent);
    }
    // Closes notices such as the duplicate-shortcut error, which were opened with this dialog as
    // their handle.
    corvax_notify_close_with_handle(s->parent);
    g_free(s->filename);
    if (s->custom_pixbuf != nullptr)
        g_object_unref(s->custom_pixbuf);
    g_free(s->data);
    // The editor struct belongs to its window, so any pointer returned by moxtel_smiley_edit is
    // dead from here on.
    g_free(s);
}

/* The editor's smiley went: the editor goes with it. */
void edited_smiley_destroyed(CorvaxSmiley *, GtkWidget *dialog) { gtk_widget_destroy(dialog); }

bool ensure_storing_dir()
{
    const char *dir = corvax_smileys_get_storing_dir();
    if (g_file_test(dir, G_FILE_TEST_IS_DIR))
        return true;
    corvax_debug_info(kCat, "Creating smileys directory.\n");
    // Makes one level only: if the parent folder is absent this fails and the caller gives up.
    // Mode 0700 keeps the folder to its user.
    if (g_mkdir(dir, 0700) != 0) {
        corvax_debug_error(kCat, "Unable to create directory %s: %s\n", dir, g_strerror(errno));
        return false;
    }
    return true;
}

/* The handed-over bytes, or the given picture as PNG, written into the store folder under
 * the name the core gives such bytes; its path, or NULL. */
char *write_given_picture(MoxtelSmiley *s)
{
    if (!ensure_storing_dir())
        return nullptr;
    gchar *buffer = nullptr;
    gsize size = 0;
    // Raw bytes go before the pixbuf. They are copied so that both branches leave a buffer this
    // function can free in the same way, while the editor keeps its own until it is destroyed.
    if (s->data != nullptr) {
        buffer = static_cast<gchar *>(g_memdup2(s->data, s->datasize));
        size = s->datasize;
    } else if (s->custom_pixbuf != nullptr) {
        GError *error = nullptr;
        if (!gdk_pixbuf_save_to_buffer(s->custom_pixbuf, &buffer, &size, "png", &error, "compression", "9",
                                       nullptr)) {
            corvax_debug_error(kCat, "Unable to encode the smiley: %s\n", error->message);
            g_error_free(error);
            return nullptr;
        }
    }
    // Reached with no buffer when the editor was given neither bytes nor a picture.
    if (buffer == nullptr || size == 0) {
        g_free(buffer);
        return nullptr;
    }
    // The name is derived from the content, so it can only be asked for once the final bytes are
    // known.
    char *name = corvax_util_get_image_filename(buffer, size);
    char *path = g_build_filename(corvax_smileys_get_storing_dir(), name, nullptr);
    g_free(name);
    const bool written = corvax_util_write_data_to_file_absolute(path, buffer, gssize(size));
    g_free(buffer);
    if (!written) {
        g_free(path);
        return nullptr;
    }
    return path;
}

/* FALSE keeps the dialog open for correction. */
bool accept_editor(MoxtelSmiley *s)
{
    const char *entry = gtk_entry_get_text(GTK_ENTRY(s->smile));
    if (*entry == '\0')
        return false;
    // A match on the smiley being edited is no clash, so saving it with its shortcut unchanged
    // passes.
    CorvaxSmiley *other = corvax_smileys_find_by_shortcut(entry);
    if (other != nullptr && other != s->smiley) {
        char *msg = g_strdup_printf(_("A custom smiley for '%s' already exists.  Please use a different shortcut."),
                                    entry);
        corvax_notify_error(s->parent, _("Custom Smiley"), _("Duplicate Shortcut"), msg);
        g_free(msg);
        return false;
    }
    if (s->smiley != nullptr) {
        if (s->filename != nullptr) {
            gchar *bytes = nullptr;
            gsize len = 0;
            GError *error = nullptr;
            // The file is read before anything is set, so a read error leaves the smiley untouched
            // and the dialog open.
            if (!g_file_get_contents(s->filename, &bytes, &len, &error)) {
                corvax_debug_error(kCat, "Error reading %s: %s\n", s->filename, error->message);
                g_error_free(error);
                return false;
            }
            // Ownership of the bytes passes on in the first branch, hence the g_free only in the
            // other. An empty file or one above the limit leaves the stored picture as it is,
            // while the shortcut is still saved.
            if (len > 0 && len <= CORVAX_IMGSTORE_MAX_SIZE)
                corvax_smiley_set_data(s->smiley, reinterpret_cast<guchar *>(bytes), len);
            else
                g_free(bytes);
        }
        // The cache is not touched here: its entry follows through the "notify::shortcut" and
        // "notify::image" handlers.
        corvax_smiley_set_shortcut(s->smiley, entry);
        return true;
    }
    corvax_debug_info(kCat, "adding a new smiley\n");
    // A chosen file is used from where it lies; only a handed-over picture has to be written out
    // first. Both give an allocated path, so one g_free serves both.
    char *path = s->filename != nullptr ? g_strdup(s->filename) : write_given_picture(s);
    if (path != nullptr) {
        // The new smiley is put into the cache by hand, because the cache listens only to smileys
        // it already holds.
        CorvaxSmiley *created = corvax_smiley_new_from_file(entry, path);
        if (created != nullptr)
            moxtel_smiley_add_to_list(created);
    }
    g_free(path);
    return true;
}

void editor_response(GtkDialog *dialog, gint response, MoxtelSmiley *s)
{
    switch (response) {
    case GTK_RESPONSE_ACCEPT:
        if (!accept_editor(s))
            return;
        // The rows are rebuilt from the core, so one refresh serves an added smiley as well as a
        // changed one.
        if (smiley_manager != nullptr)
            refresh_manager();
        // Destroying the dialog runs editor_destroyed, which frees the editor; nothing may use it
        // after this call.
        gtk_widget_destroy(GTK_WIDGET(dialog));
        break;
    case GTK_RESPONSE_CANCEL:
    case GTK_RESPONSE_DELETE_EVENT:
        gtk_widget_destroy(GTK_WIDGET(dialog));
        break;
    default:
        corvax_debug_error(kCat, "no valid response\n");
        break;
    }
}

GtkWidget *labelled_row(GtkWidget *vbox, const char *mnemonic, GtkWidget *widget)
{
    GtkWidget *hbox = gtk_hbox_new(FALSE, 12);
    GtkWidget *label = gtk_label_new_with_mnemonic(mnemonic);
    // Ties the label's underlined letter to the widget, so that Alt with that letter reaches it.
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), widget);
    gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(hbox), widget, FALSE, FALSE, 0);
    moxtel_set_accessible_label(widget, label);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
    gtk_widget_show_all(hbox);
    return label;
}

/* ---- The manager ---- */

GdkPixbuf *row_icon(CorvaxSmiley *smiley)
{
    // Returns a pixbuf the caller must unref, or NULL when the smiley has no image or it cannot be
    // decoded; the row is then shown without an icon.
    CorvaxStoredImage *img = corvax_smiley_get_stored_image(smiley);
    if (img == nullptr)
        return nullptr;
    GdkPixbuf *pixbuf = moxtel_pixbuf_from_imgstore(img);
    corvax_imgstore_unref(img);
    if (pixbuf == nullptr)
        return nullptr;
    // Smaller pictures keep their size. If either side is over 22 both become 22, so a 44x10
    // picture turns into 22x22.
    if (gdk_pixbuf_get_width(pixbuf) > 22 || gdk_pixbuf_get_height(pixbuf) > 22) {
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(pixbuf, 22, 22, GDK_INTERP_HYPER);
        g_object_unref(pixbuf);
        pixbuf = scaled;
    }
    return pixbuf;
}

void refresh_manager()
{
    // Everything is dropped and read again, so the selection is lost and any iterator or path held
    // from before is no longer usable.
    gtk_list_store_clear(smiley_manager->model);
    GList *all = corvax_smileys_get_all();
    for (GList *l = all; l != nullptr; l = l->next) {
        auto *smiley = CORVAX_SMILEY(l->data);
        GdkPixbuf *icon = row_icon(smiley);
        GtkTreeIter iter;
        gtk_list_store_append(smiley_manager->model, &iter);
        // The store takes its own reference to the icon and to the smiley, so the local icon
        // reference is released below.
        gtk_list_store_set(smiley_manager->model, &iter, ICON, icon, SHORTCUT,
                           corvax_smiley_get_shortcut(smiley), SMILEY, smiley, -1);
        if (icon != nullptr)
            g_object_unref(icon);
    }
    g_list_free(all);
}

void remove_manager_rows(CorvaxSmiley *smiley)
{
    if (smiley_manager == nullptr)
        return;
    GtkTreeModel *model = GTK_TREE_MODEL(smiley_manager->model);
    GtkTreeIter iter;
    gboolean valid = gtk_tree_model_get_iter_first(model, &iter);
    while (valid) {
        CorvaxSmiley *row = nullptr;
        gtk_tree_model_get(model, &iter, SMILEY, &row, -1);
        // gtk_tree_model_get hands out a reference. It can be given back at once because the
        // pointer is only compared, never followed, and the row still holds its own.
        if (row != nullptr)
            g_object_unref(row);
        // Both calls move the iterator to the following row and tell whether there is one.
        // Advancing again after a removal would skip a row.
        valid = row == smiley ? gtk_list_store_remove(smiley_manager->model, &iter)
                              : gtk_tree_model_iter_next(model, &iter);
    }
}

/* The core smileys of the selected rows, referenced. */
GList *selected_smileys()
{
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(smiley_manager->treeview));
    GtkTreeModel *model = nullptr;
    // Paths are resolved to smileys before the caller changes anything, since removing one row
    // would shift the paths of those below it.
    GList *rows = gtk_tree_selection_get_selected_rows(sel, &model);
    GList *out = nullptr;
    for (GList *l = rows; l != nullptr; l = l->next) {
        GtkTreeIter iter;
        if (gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(l->data))) {
            CorvaxSmiley *smiley = nullptr;
            gtk_tree_model_get(model, &iter, SMILEY, &smiley, -1);
            // The reference from gtk_tree_model_get moves into the list. It keeps the smiley alive
            // once its row, and the row's reference, are gone; callers free the list with
            // g_object_unref.
            if (smiley != nullptr)
                out = g_list_append(out, smiley);
        }
    }
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return out;
}

void edit_smiley(CorvaxSmiley *smiley)
{
    // One editor per smiley: an open one is brought to the front, which also happens when several
    // selected rows are edited together.
    auto *open = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(smiley), "edit-dialog"));
    if (open != nullptr)
        gtk_window_present(GTK_WINDOW(open));
    else
        moxtel_smiley_edit(gtk_widget_get_toplevel(smiley_manager->treeview), smiley);
}

void manager_response(GtkWidget *window, gint response, gpointer)
{
    switch (response) {
    case SMILEY_ADD:
        // The manager becomes the editor's parent, and with the destroy-with-parent flag the
        // editor closes along with it.
        moxtel_smiley_edit(window, nullptr);
        break;
    case SMILEY_EDIT: {
        GList *list = selected_smileys();
        for (GList *l = list; l != nullptr; l = l->next)
            edit_smiley(CORVAX_SMILEY(l->data));
        g_list_free_full(list, g_object_unref);
        break;
    }
    case SMILEY_REMOVE: {
        GList *list = selected_smileys();
        for (GList *l = list; l != nullptr; l = l->next) {
            auto *smiley = CORVAX_SMILEY(l->data);
            // Leaving the cache first disconnects its handlers, so the deletion does not come back
            // through smiley_destroyed. An open editor has a handler of its own and still hears of
            // it.
            moxtel_smiley_del_from_list(smiley);
            corvax_smiley_delete(smiley);
            // moxtel_smiley_del_from_list returns early for a smiley that was never cached, so the
            // rows are cleared here as well. The list's reference keeps the pointer valid after
            // the deletion.
            remove_manager_rows(smiley);
        }
        g_list_free_full(list, g_object_unref);
        break;
    }
    case GTK_RESPONSE_CLOSE:
    case GTK_RESPONSE_DELETE_EVENT:
        gtk_widget_destroy(window);
        break;
    default:
        corvax_debug_info(kCat, "No valid selection\n");
        break;
    }
}

void manager_destroyed(GtkWidget *, gpointer)
{
    // Gives up the reference from gtk_list_store_new; the tree view holds another for as long as
    // it shows the model.
    g_object_unref(smiley_manager->model);
    g_free(smiley_manager);
    // Must be reset, as later calls test this pointer to learn whether a manager is open.
    smiley_manager = nullptr;
}

void selection_changed(GtkTreeSelection *sel, gpointer)
{
    // Edit and Remove work on any number of rows, so one selected row is enough to enable both.
    const gboolean any = gtk_tree_selection_count_selected_rows(sel) > 0;
    gtk_dialog_set_response_sensitive(GTK_DIALOG(smiley_manager->window), SMILEY_EDIT, any);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(smiley_manager->window), SMILEY_REMOVE, any);
}

void row_activated(GtkTreeView *view, GtkTreePath *path, GtkTreeViewColumn *, gpointer)
{
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(model, &iter, path))
        return;
    CorvaxSmiley *smiley = nullptr;
    gtk_tree_model_get(model, &iter, SMILEY, &smiley, -1);
    if (smiley == nullptr)
        return;
    // The row's reference is held across the call and released after it, as the editor takes none.
    edit_smiley(smiley);
    g_object_unref(smiley);
}

/* ---- Pictures dropped on the manager ---- */

GtkWidget *manager_window() { return smiley_manager != nullptr ? smiley_manager->window : nullptr; }

void smiley_got_url(CorvaxUtilFetchUrlData *url_data, gpointer, const gchar *body, gsize len,
                    const gchar *error)
{
    // Comes before every early return: a finished download left in the list would be cancelled at
    // shutdown through a stale handle.
    pending_fetches = g_slist_remove(pending_fetches, url_data);
    if ((error != nullptr && *error != '\0') || body == nullptr || len == 0)
        return;
    // Decoded from memory: the bytes never reach a file unless they are a picture.
    GdkPixbufAnimation *anim = moxtel_pixbuf_animation_from_data(body, len);
    if (anim == nullptr)
        return;
    // The manager may have been closed during the download; the editor then opens without a
    // parent.
    MoxtelSmiley *editor = moxtel_smiley_edit(manager_window(), nullptr);
    // The still image serves as the preview, while the raw bytes set next are what gets stored.
    // The image belongs to the animation, so it is handed over before that is released; the editor
    // takes its own reference.
    moxtel_smiley_editor_set_image(editor, gdk_pixbuf_animation_get_static_image(anim));
    moxtel_smiley_editor_set_data(editor, g_memdup2(body, len), len);
    g_object_unref(anim);
}

bool has_prefix_nocase(const char *text, const char *prefix)
{
    return g_ascii_strncasecmp(text, prefix, strlen(prefix)) == 0;
}

void smiley_dnd_recv(GtkWidget *, GdkDragContext *dc, guint, guint, GtkSelectionData *sd, guint, guint t,
                     gpointer)
{
    // A negative length means that the transfer failed, and format 8 means plain bytes, the only
    // form read as text here.
    if (sd->length < 0 || sd->format != 8) {
        gtk_drag_finish(dc, FALSE, FALSE, t);
        return;
    }
    char *text = g_strndup(reinterpret_cast<const char *>(sd->data), gsize(sd->length));
    // A list of links offers its first.
    text[strcspn(text, "\r\n")] = '\0';
    g_strchomp(text);
    gboolean taken = TRUE;
    if (has_prefix_nocase(text, "file://")) {
        GError *error = nullptr;
        char *filename = g_filename_from_uri(text, nullptr, &error);
        if (filename == nullptr) {
            corvax_debug_error("smiley dnd", "%s\n",
                               error != nullptr ? error->message : "g_filename_from_uri error");
            if (error != nullptr)
                g_error_free(error);
            taken = FALSE;
        } else {
            // The editor opens before the file is checked. If the file holds no picture, a cancel
            // response closes the editor again through its usual path.
            MoxtelSmiley *editor = moxtel_smiley_edit(manager_window(), nullptr);
            if (!take_file(editor, filename))
                gtk_dialog_response(GTK_DIALOG(editor->parent), GTK_RESPONSE_CANCEL);
            g_free(filename);
        }
    } else if (has_prefix_nocase(text, "http://") || has_prefix_nocase(text, "https://")) {
        // The drop is finished without waiting for the download; the editor appears only later,
        // from smiley_got_url, if the bytes turn out to be a picture.
        CorvaxUtilFetchUrlData *fetch = corvax_util_fetch_url_request_len(
            text, TRUE, nullptr, FALSE, nullptr, FALSE, kMaxDownload, smiley_got_url, nullptr);
        if (fetch != nullptr)
            pending_fetches = g_slist_prepend(pending_fetches, fetch);
    }
    g_free(text);
    gtk_drag_finish(dc, taken, FALSE, t);
}

} // namespace

extern "C" {

void moxtel_smileys_init(void)
{
    if (entries == nullptr)
        entries = g_hash_table_new(g_direct_hash, g_direct_equal);
    // A filled list means an earlier call did the work. With an empty list the walk may run again,
    // as adding skips smileys already cached.
    if (gtk_smileys != nullptr)
        return;
    GList *all = corvax_smileys_get_all();
    for (GList *l = all; l != nullptr; l = l->next)
        moxtel_smiley_add_to_list(CORVAX_SMILEY(l->data));
    g_list_free(all);
}

void moxtel_smileys_uninit(void)
{
    // Cancelled first, so that no late answer opens an editor while the rest is being taken down.
    g_slist_free_full(pending_fetches, reinterpret_cast<GDestroyNotify>(corvax_util_fetch_url_cancel));
    pending_fetches = nullptr;
    // manager_destroyed resets the pointer, so the removals below find no rows to look for.
    if (smiley_manager != nullptr)
        gtk_widget_destroy(smiley_manager->window);
    if (entries != nullptr) {
        // The keys are copied out because each removal changes the table, which must not happen
        // during a walk over the table itself.
        GList *smileys = g_hash_table_get_keys(entries);
        for (GList *l = smileys; l != nullptr; l = l->next)
            moxtel_smiley_del_from_list(CORVAX_SMILEY(l->data));
        g_list_free(smileys);
        g_hash_table_destroy(entries);
        entries = nullptr;
    }
    g_slist_free_full(gtk_smileys, reinterpret_cast<GDestroyNotify>(gtk_imhtml_smiley_destroy));
    gtk_smileys = nullptr;
}

// The list and its entries stay with the cache: the caller must not free them, and additions or
// removals change the list.
GSList *moxtel_smileys_get_all(void) { return gtk_smileys; }

void moxtel_smiley_add_to_list(CorvaxSmiley *smiley)
{
    g_return_if_fail(CORVAX_IS_SMILEY(smiley));
    if (entries == nullptr)
        entries = g_hash_table_new(g_direct_hash, g_direct_equal);
    // Adding twice is harmless. A second entry would show the smiley twice and connect its
    // handlers again.
    if (g_hash_table_contains(entries, smiley))
        return;
    char *path = stored_image_path(smiley);
    GtkIMHtmlSmiley *entry =
        gtk_imhtml_smiley_create(path, corvax_smiley_get_shortcut(smiley), FALSE, GTK_IMHTML_SMILEY_CUSTOM);
    g_free(path);
    // All three handlers carry the entry as data, which is the key by which
    // moxtel_smiley_del_from_list takes them off.
    g_signal_connect(smiley, "notify::shortcut", G_CALLBACK(shortcut_changed), entry);
    g_signal_connect(smiley, "notify::image", G_CALLBACK(image_changed), entry);
    g_signal_connect(smiley, "destroy", G_CALLBACK(smiley_destroyed), entry);
    gtk_smileys = g_slist_prepend(gtk_smileys, entry);
    g_hash_table_insert(entries, smiley, entry);
    corvax_debug_info(kCat, "adding %s to gtk_smileys\n", corvax_smiley_get_shortcut(smiley));
    moxtel_themes::refresh_custom_views();
}

void moxtel_smiley_del_from_list(CorvaxSmiley *smiley)
{
    g_return_if_fail(CORVAX_IS_SMILEY(smiley));
    auto *entry = entries != nullptr ? static_cast<GtkIMHtmlSmiley *>(g_hash_table_lookup(entries, smiley)) : nullptr;
    if (entry == nullptr)
        return;
    // The entry leaves the table, the signals and the list before it is freed, so none of them can
    // still reach it. The views are refreshed last, when the list no longer holds it.
    g_hash_table_remove(entries, smiley);
    g_signal_handlers_disconnect_matched(smiley, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, entry);
    gtk_smileys = g_slist_remove(gtk_smileys, entry);
    gtk_imhtml_smiley_destroy(entry);
    remove_manager_rows(smiley);
    moxtel_themes::refresh_custom_views();
}

MoxtelSmiley *moxtel_smiley_edit(GtkWidget *widget, CorvaxSmiley *smiley)
{
    if (smiley != nullptr) {
        // Presents the editor already open for this smiley and returns its struct, so two dialogs
        // never compete over one smiley.
        if (auto *open = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(smiley), "edit-dialog"))) {
            gtk_window_present(GTK_WINDOW(open));
            return static_cast<MoxtelSmiley *>(g_object_get_data(G_OBJECT(open), "moxtel-smiley"));
        }
    }
    auto *s = g_new0(MoxtelSmiley, 1);
    s->smiley = smiley;
    GtkWindow *parent = widget != nullptr ? GTK_WINDOW(gtk_widget_get_toplevel(widget)) : nullptr;
    GtkWidget *window = gtk_dialog_new_with_buttons(
        smiley != nullptr ? _("Edit Smiley") : _("Add Smiley"), parent,
        GtkDialogFlags(GTK_DIALOG_DESTROY_WITH_PARENT | GTK_DIALOG_NO_SEPARATOR), GTK_STOCK_CANCEL,
        GTK_RESPONSE_CANCEL, smiley != nullptr ? GTK_STOCK_SAVE : GTK_STOCK_ADD, GTK_RESPONSE_ACCEPT, nullptr);
    s->parent = window;
    g_object_set_data(G_OBJECT(window), "moxtel-smiley", s);
    if (smiley != nullptr) {
        // Lets later edit requests find this window. Both ties are undone in editor_destroyed.
        g_object_set_data(G_OBJECT(smiley), "edit-dialog", window);
        g_signal_connect(smiley, "destroy", G_CALLBACK(edited_smiley_destroyed), window);
    }
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    // Together with the entry's activates-default setting this makes Enter in the shortcut field
    // act as Save or Add.
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
    g_signal_connect(window, "response", G_CALLBACK(editor_response), s);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 12);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(window)->vbox), vbox, TRUE, TRUE, 0);
    gtk_widget_show(vbox);

    GdkPixbuf *stored = nullptr;
    if (smiley != nullptr) {
        if (CorvaxStoredImage *img = corvax_smiley_get_stored_image(smiley)) {
            stored = moxtel_pixbuf_from_imgstore(img);
            corvax_imgstore_unref(img);
        }
    }
    // A new smiley, or one whose picture cannot be loaded, shows a stock icon in its place.
    if (stored == nullptr)
        stored = gtk_widget_render_icon(window, MOXTEL_STOCK_TOOLBAR_SELECT_AVATAR,
                                        gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_SMALL), "MoxtelSmiley");
    s->smiley_image = gtk_image_new_from_pixbuf(stored);
    if (stored != nullptr)
        g_object_unref(stored);
    GtkWidget *image_button = gtk_button_new();
    gtk_container_add(GTK_CONTAINER(image_button), s->smiley_image);
    g_signal_connect(image_button, "clicked", G_CALLBACK(open_image_selector), s);
    labelled_row(vbox, _("_Image:"), image_button);

    s->smile = gtk_entry_new();
    gtk_entry_set_activates_default(GTK_ENTRY(s->smile), TRUE);
    labelled_row(vbox, _("S_hortcut text:"), s->smile);
    if (smiley != nullptr) {
        const char *shortcut = corvax_smiley_get_shortcut(smiley);
        gtk_entry_set_text(GTK_ENTRY(s->smile), shortcut);
        // Set by hand because the handlers are connected only further down; connected earlier,
        // they would count the first text a second time. For ":-)" it starts at 3.
        s->entry_len = gint(g_utf8_strlen(shortcut, -1));
    } else {
        // Nothing can be added yet. When editing, both picture and shortcut exist already, so the
        // button is left enabled.
        set_accept_sensitive(s, FALSE);
    }
    // Insertions are counted after the entry has taken them, deletions before they happen, because
    // text_deleted may need the old text to resolve an end of -1.
    g_signal_connect_after(s->smile, "insert-text", G_CALLBACK(text_inserted), s);
    g_signal_connect(s->smile, "delete-text", G_CALLBACK(text_deleted), s);

    g_signal_connect(window, "destroy", G_CALLBACK(editor_destroyed), s);
    gtk_widget_show(window);
    // The struct is lent to the caller and is freed when the window is destroyed.
    return s;
}

void moxtel_smiley_editor_set_shortcut(MoxtelSmiley *editor, const gchar *shortcut)
{
    g_return_if_fail(editor != NULL);
    // Goes through the entry, so the insert and delete handlers keep entry_len right: replacing
    // ":)" by "abc" takes it from 2 to 0 and then to 3.
    gtk_entry_set_text(GTK_ENTRY(editor->smile), shortcut != nullptr ? shortcut : "");
}

void moxtel_smiley_editor_set_image(MoxtelSmiley *editor, GdkPixbuf *image)
{
    g_return_if_fail(editor != NULL);
    if (editor->custom_pixbuf != nullptr)
        g_object_unref(editor->custom_pixbuf);
    // The editor holds its own reference, so the caller keeps and releases its own.
    editor->custom_pixbuf = image != nullptr ? GDK_PIXBUF(g_object_ref(image)) : nullptr;
    if (image != nullptr) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(editor->smiley_image), image);
        if (editor->entry_len > 0)
            set_accept_sensitive(editor, TRUE);
    } else {
        set_accept_sensitive(editor, FALSE);
    }
}

void moxtel_smiley_editor_set_data(MoxtelSmiley *editor, gpointer data, gsize datasize)
{
    g_return_if_fail(editor != NULL);
    // Takes over the data, which must come from the GLib allocator because it is released with
    // g_free, here on the next call or when the editor closes.
    g_free(editor->data);
    editor->data = data;
    editor->datasize = datasize;
}

void moxtel_smiley_manager_show(void)
{
    if (smiley_manager != nullptr) {
        // There is one manager at most; asking again only raises it.
        gtk_window_present(GTK_WINDOW(smiley_manager->window));
        return;
    }
    smiley_manager = g_new0(SmileyManager, 1);
    GtkWidget *window = gtk_dialog_new_with_buttons(
        _("Custom Smiley Manager"), nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, MOXTEL_STOCK_ADD, SMILEY_ADD,
        MOXTEL_STOCK_MODIFY, SMILEY_EDIT, GTK_STOCK_DELETE, SMILEY_REMOVE, GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE,
        nullptr);
    smiley_manager->window = window;
    gtk_window_set_default_size(GTK_WINDOW(window), 50, 400);
    gtk_window_set_role(GTK_WINDOW(window), "custom_smiley_manager");
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    // Nothing is selected at first, and the selection's "changed" signal has not fired yet to say
    // so.
    gtk_dialog_set_response_sensitive(GTK_DIALOG(window), SMILEY_EDIT, FALSE);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(window), SMILEY_REMOVE, FALSE);
    g_signal_connect(window, "response", G_CALLBACK(manager_response), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(manager_destroyed), nullptr);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 12);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(window)->vbox), vbox, TRUE, TRUE, 0);
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);

    smiley_manager->model = gtk_list_store_new(N_COL, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_OBJECT);
    // The store sorts itself by shortcut, so the order in which refresh_manager appends rows does
    // not matter.
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(smiley_manager->model), SHORTCUT, GTK_SORT_ASCENDING);
    GtkWidget *treeview = gtk_tree_view_new_with_model(GTK_TREE_MODEL(smiley_manager->model));
    smiley_manager->treeview = treeview;
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(treeview), TRUE);
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(treeview));
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_MULTIPLE);
    gtk_container_add(GTK_CONTAINER(sw), treeview);
    g_signal_connect(sel, "changed", G_CALLBACK(selection_changed), nullptr);
    g_signal_connect(treeview, "row-activated", G_CALLBACK(row_activated), nullptr);

    GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
        _("Smiley"), gtk_cell_renderer_pixbuf_new(), "pixbuf", ICON, nullptr);
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(treeview), column);
    column = gtk_tree_view_column_new_with_attributes(_("Shortcut Text"), gtk_cell_renderer_text_new(), "text",
                                                      SHORTCUT, nullptr);
    gtk_tree_view_column_set_expand(column, TRUE);
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(treeview), column);

    static const GtkTargetEntry targets[] = {
        {const_cast<gchar *>("text/plain"), 0, 0},
        {const_cast<gchar *>("text/uri-list"), 0, 1},
        {const_cast<gchar *>("STRING"), 0, 2},
    };
    // The default handling covers highlighting and asking for the data, which leaves only
    // "drag_data_received" to be handled.
    gtk_drag_dest_set(treeview, GTK_DEST_DEFAULT_ALL, targets, G_N_ELEMENTS(targets),
                      GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    g_signal_connect(treeview, "drag_data_received", G_CALLBACK(smiley_dnd_recv), nullptr);

    // Needs the model set above, and is done before the window is shown so that it appears already
    // filled.
    refresh_manager();
    gtk_widget_show_all(window);
}

} // extern "C"
