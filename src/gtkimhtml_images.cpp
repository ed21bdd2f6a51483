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
/* What a rich-text view embeds (stored images, animations, rules) and its links with the
 * class-wide registry of URL protocols that opens them. */

#include "gtkimhtml-i18n.h"

#include <corvax/debug.h>
#include <platform/clock.h>

#include <cstring>

#include "gtkimhtml-private.h"
#include "gtkutils.h"

/* The custom-smiley editor, when the program has one: the image menu offers it only then. */
extern "C" {
typedef struct _MoxtelSmiley MoxtelSmiley;
MoxtelSmiley *moxtel_smiley_edit(GtkWidget *widget, gpointer smiley) __attribute__((weak));
void moxtel_smiley_editor_set_shortcut(MoxtelSmiley *editor, const gchar *shortcut) __attribute__((weak));
void moxtel_smiley_editor_set_image(MoxtelSmiley *editor, GdkPixbuf *image) __attribute__((weak));
void moxtel_smiley_editor_set_data(MoxtelSmiley *editor, gpointer data, gsize datasize)
    __attribute__((weak));
}

namespace {

// Pictures from peers are decoded only up to this size.
constexpr int MAX_PICTURE_SIDE = 8192;
constexpr gint64 MAX_PICTURE_PIXELS = gint64(4096) * 4096;
constexpr guint MAX_FRAME_DELAY_MS = 100;
constexpr int CUSTOM_SMILEY_SIDE = 96;

guint64 link_counter = 0;

// --- animations ---

gboolean animate(gpointer data)
{
    auto *an = static_cast<GtkIMHtmlAnimation *>(data);
    an->timer = 0;
    if (gdk_pixbuf_animation_iter_advance(an->iter, nullptr)) {
        GtkIMHtmlImage *im = &an->imhtmlimage;
        GdkPixbuf *frame = gdk_pixbuf_copy(gdk_pixbuf_animation_iter_get_pixbuf(an->iter));
        GdkPixbuf *shown = gtk_image_get_pixbuf(im->image);
        int w = shown != nullptr ? gdk_pixbuf_get_width(shown) : 0;
        int h = shown != nullptr ? gdk_pixbuf_get_height(shown) : 0;
        g_object_unref(im->pixbuf);
        im->pixbuf = frame;
        if (w > 0 && h > 0 && (w != im->width || h != im->height)) {
            GdkPixbuf *scaled = gdk_pixbuf_scale_simple(frame, w, h, GDK_INTERP_BILINEAR);
            gtk_image_set_from_pixbuf(im->image, scaled);
            g_object_unref(scaled);
        } else {
            gtk_image_set_from_pixbuf(im->image, frame);
        }
    }
    int delay = gdk_pixbuf_animation_iter_get_delay_time(an->iter);
    if (delay >= 0)
        an->timer = plat_clock_timeout_add(MIN(guint(delay), MAX_FRAME_DELAY_MS), animate, an);
    return FALSE;
}

void animation_widget_gone(GtkWidget *, gpointer data)
{
    auto *an = static_cast<GtkIMHtmlAnimation *>(data);
    if (an->timer != 0) {
        plat_clock_source_remove(an->timer);
        an->timer = 0;
    }
}

// --- clicking images ---

struct SaveJob {
    GtkIMHtmlImage *image;
    GdkPixbuf *pixbuf;
    GBytes *data;
};

void save_job_free(gpointer data, GClosure *)
{
    auto *job = static_cast<SaveJob *>(data);
    if (job->image != nullptr)
        job->image->filesel = nullptr;
    g_object_unref(job->pixbuf);
    if (job->data != nullptr)
        g_bytes_unref(job->data);
    g_free(job);
}

void message(const char *markup)
{
    GtkWidget *d = gtk_message_dialog_new_with_markup(nullptr, GtkDialogFlags(0), GTK_MESSAGE_ERROR,
                                                      GTK_BUTTONS_OK, "%s", markup);
    g_signal_connect(d, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(d);
}

void save_error(const char *text)
{
    gchar *m = g_markup_printf_escaped("<span size='larger' weight='bold'>%s</span>\n\n%s",
                                       _("Error saving image"), text);
    message(m);
    g_free(m);
}

// The first writable picture format with an extension that ends the file name.
gchar *format_for(const char *filename)
{
    gchar *found = nullptr;
    GSList *formats = gdk_pixbuf_get_formats();
    const size_t flen = strlen(filename);
    for (GSList *l = formats; l != nullptr && found == nullptr; l = l->next) {
        auto *format = static_cast<GdkPixbufFormat *>(l->data);
        if (!gdk_pixbuf_format_is_writable(format))
            continue;
        gchar **exts = gdk_pixbuf_format_get_extensions(format);
        for (gchar **e = exts; *e != nullptr && found == nullptr; e++) {
            const size_t elen = strlen(*e);
            if (elen < flen && filename[flen - elen - 1] == '.' &&
                g_ascii_strcasecmp(filename + flen - elen, *e) == 0)
                found = gdk_pixbuf_format_get_name(format);
        }
        g_strfreev(exts);
    }
    g_slist_free(formats);
    return found;
}

void save_picture(const SaveJob *job, const char *filename)
{
    GError *err = nullptr;
    if (job->data != nullptr) {
        gsize len = 0;
        gconstpointer bytes = g_bytes_get_data(job->data, &len);
        if (!g_file_set_contents(filename, static_cast<const gchar *>(bytes), gssize(len), &err)) {
            save_error(err->message);
            g_error_free(err);
        }
        return;
    }
    gchar *format = format_for(filename);
    gchar *target = nullptr;
    if (format == nullptr) {
        gchar *m = g_strdup_printf("<span size='larger' weight='bold'>%s</span>\n\n%s",
                                   _("Unrecognized file type"), _("Defaulting to PNG."));
        message(m);
        g_free(m);
        gchar *dir = g_path_get_dirname(filename);
        gchar *base = g_path_get_basename(filename);
        if (char *dot = strrchr(base, '.'); dot != nullptr && dot != base)
            *dot = '\0';
        gchar *png = g_strconcat(base, ".png", nullptr);
        target = g_build_filename(dir, png, nullptr);
        g_free(png);
        g_free(base);
        g_free(dir);
        format = g_strdup("png");
    }
    if (!gdk_pixbuf_save(job->pixbuf, target != nullptr ? target : filename, format, &err, nullptr)) {
        save_error(err->message);
        g_error_free(err);
    }
    g_free(target);
    g_free(format);
}

void save_response(GtkWidget *dialog, gint response, gpointer data)
{
    auto *job = static_cast<SaveJob *>(data);
    if (response != GTK_RESPONSE_ACCEPT) {
        moxtel_file_chooser_destroy(dialog);
        return;
    }
    gchar *filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // The job goes with the dialog; what saving needs is kept meanwhile.
    SaveJob copy = {nullptr, GDK_PIXBUF(g_object_ref(job->pixbuf)),
                    job->data != nullptr ? g_bytes_ref(job->data) : nullptr};
    moxtel_file_chooser_destroy(dialog);
    if (filename != nullptr)
        save_picture(&copy, filename);
    g_free(filename);
    g_object_unref(copy.pixbuf);
    if (copy.data != nullptr)
        g_bytes_unref(copy.data);
}

void save_image(GtkWidget *, gpointer data)
{
    auto *save = static_cast<GtkIMHtmlImageSave *>(data);
    GtkIMHtmlImage *image = save->image;
    if (image->filesel != nullptr) {
        gtk_window_present(GTK_WINDOW(image->filesel));
        return;
    }
    GtkWidget *dialog = gtk_file_chooser_dialog_new(_("Save Image"), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                    GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                                                    GTK_STOCK_SAVE, GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    // A picture from a peer must not replace a file without asking.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    if (image->filename != nullptr)
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), image->filename);
    auto *job = g_new0(SaveJob, 1);
    job->image = image;
    job->pixbuf = GDK_PIXBUF(g_object_ref(image->pixbuf));
    if (save->data != nullptr && save->datasize > 0)
        job->data = g_bytes_new(save->data, save->datasize);
    g_signal_connect_data(dialog, "response", G_CALLBACK(save_response), job, save_job_free,
                          GConnectFlags(0));
    image->filesel = dialog;
    gtk_widget_show(dialog);
}

void add_custom_smiley(GtkWidget *, gpointer data)
{
    auto *save = static_cast<GtkIMHtmlImageSave *>(data);
    MoxtelSmiley *editor = moxtel_smiley_edit(nullptr, nullptr);
    if (editor == nullptr)
        return;
    moxtel_smiley_editor_set_shortcut(editor, save->image->filename);
    moxtel_smiley_editor_set_image(editor, save->image->pixbuf);
    if (save->data != nullptr && save->datasize > 0)
        moxtel_smiley_editor_set_data(editor, g_memdup2(save->data, save->datasize), save->datasize);
}

bool custom_smiley_editor_available()
{
    return moxtel_smiley_edit != nullptr && moxtel_smiley_editor_set_shortcut != nullptr &&
           moxtel_smiley_editor_set_image != nullptr && moxtel_smiley_editor_set_data != nullptr;
}

gboolean destroy_idle(gpointer data)
{
    gtk_widget_destroy(GTK_WIDGET(data));
    g_object_unref(data);
    return FALSE;
}

// A popup menu that goes away once it is done with.
void popup_and_forget(GtkWidget *menu, guint button, guint32 time)
{
    g_object_ref_sink(menu);
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget *m, gpointer) {
                         g_idle_add(destroy_idle, g_object_ref(m));
                     }),
                     nullptr);
    gtk_widget_show_all(menu);
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, button, time);
    g_object_unref(menu);
}

GtkWidget *menu_item(GtkWidget *menu, const char *label, const char *stock, GCallback cb, gpointer data)
{
    GtkWidget *item = gtk_image_menu_item_new_with_mnemonic(label);
    gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(item), gtk_image_new_from_stock(stock, GTK_ICON_SIZE_MENU));
    g_signal_connect(item, "activate", cb, data);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

gboolean image_clicked(GtkWidget *widget, GdkEvent *event, gpointer data)
{
    return imhtml_image_menu(widget, event, static_cast<GtkIMHtmlImageSave *>(data));
}

gboolean image_menu(GdkEvent *event, GtkIMHtmlImageSave *save)
{
    if (event->type == GDK_BUTTON_RELEASE && event->button.button == 3) {
        GtkWidget *menu = gtk_menu_new();
        menu_item(menu, _("_Save Image..."), GTK_STOCK_SAVE, G_CALLBACK(save_image), save);
        if (save->image->width <= CUSTOM_SMILEY_SIDE && save->image->height <= CUSTOM_SMILEY_SIDE &&
            custom_smiley_editor_available())
            menu_item(menu, _("_Add Custom Smiley..."), GTK_STOCK_ADD, G_CALLBACK(add_custom_smiley), save);
        popup_and_forget(menu, 3, event->button.time);
        return TRUE;
    }
    return event->type == GDK_BUTTON_PRESS && event->button.button == 3;
}

// --- links ---

GtkIMHtmlProtocol *find_protocol(const char *url, bool loose)
{
    for (GList *l = imhtml_class()->protocols; l != nullptr; l = l->next) {
        auto *p = static_cast<GtkIMHtmlProtocol *>(l->data);
        size_t n = loose ? MIN(strlen(url), size_t(p->length)) : size_t(p->length);
        if (g_ascii_strncasecmp(url, p->name, n) == 0)
            return p;
    }
    return nullptr;
}

GtkIMHtmlLink *link_new(GtkIMHtml *imhtml, const char *url, GtkTextTag *tag)
{
    auto *link = g_new0(GtkIMHtmlLink, 1);
    link->imhtml = GTK_IMHTML(g_object_ref(imhtml));
    link->url = g_strdup(url);
    link->tag = tag != nullptr ? GTK_TEXT_TAG(g_object_ref(tag)) : nullptr;
    return link;
}

void link_destroy(gpointer data)
{
    auto *link = static_cast<GtkIMHtmlLink *>(data);
    g_object_unref(link->imhtml);
    g_free(link->url);
    if (link->tag != nullptr)
        g_object_unref(link->tag);
    g_free(link);
}

gboolean tag_event(GtkTextTag *tag, GObject *, GdkEvent *event, GtkTextIter *, gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    if (imhtml->editable)
        return FALSE;
    if (event->type == GDK_BUTTON_RELEASE &&
        (event->button.button == 1 || event->button.button == 2)) {
        // A release after selecting text is no click.
        if (!gtk_text_buffer_get_selection_bounds(imhtml->text_buffer, nullptr, nullptr))
            imhtml_activate_tag(imhtml, tag);
        return FALSE;
    }
    if (event->type == GDK_BUTTON_RELEASE && event->button.button == 3) {
        auto *url = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "link_url"));
        GtkIMHtmlLink *link = link_new(imhtml, url != nullptr ? url : "", tag);
        imhtml_destroy_tip(imhtml);
        GdkCursor *cursor = imhtml->editable ? imhtml->text_cursor : imhtml->arrow_cursor;
        if (event->button.window != nullptr)
            gdk_window_set_cursor(event->button.window, cursor);
        GtkWidget *menu = gtk_menu_new();
        g_object_set_data_full(G_OBJECT(menu), "x-imhtml-url-data", link, link_destroy);
        GtkIMHtmlProtocol *proto = find_protocol(link->url, false);
        if (proto != nullptr && proto->context_menu != nullptr)
            proto->context_menu(imhtml, link, menu);
        GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
        if (children == nullptr) {
            GtkWidget *item = gtk_menu_item_new_with_label(_("No actions available"));
            gtk_widget_set_sensitive(item, FALSE);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        g_list_free(children);
        popup_and_forget(menu, 3, event->button.time);
        return TRUE;
    }
    return event->type == GDK_BUTTON_PRESS && event->button.button == 3;
}

// --- objects ---

void add_box_at(GtkIMHtml *imhtml, GtkWidget *child, GtkTextIter *iter, const char *html,
                const char *plain)
{
    GtkTextChildAnchor *anchor = gtk_text_buffer_create_child_anchor(imhtml->text_buffer, iter);
    g_object_set_data_full(G_OBJECT(anchor), "gtkimhtml_htmltext", g_strdup(html), g_free);
    g_object_set_data_full(G_OBJECT(anchor), "gtkimhtml_plaintext", g_strdup(plain), g_free);
    gtk_text_view_add_child_at_anchor(GTK_TEXT_VIEW(imhtml), child, anchor);
}

} // namespace

gboolean imhtml_image_menu(GtkWidget *, GdkEvent *event, GtkIMHtmlImageSave *save)
{
    return image_menu(event, save);
}

void imhtml_bound_picture_size(GdkPixbufLoader *loader, int width, int height, gpointer)
{
    if (width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE ||
        gint64(width) * gint64(height) > MAX_PICTURE_PIXELS) {
        corvax_debug_warning("gtkimhtml", "Not showing a picture of %dx%d pixels\n", width, height);
        gdk_pixbuf_loader_set_size(loader, 0, 0); // the loaders give up on a zero size
    }
}

GtkTextTag *imhtml_link_tag_new(GtkIMHtml *imhtml, const char *url)
{
    GtkIMHtmlPrivate *priv = imhtml_priv(imhtml);
    if (priv->link_tags == nullptr)
        priv->link_tags = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
    if (auto *known = static_cast<GtkTextTag *>(g_hash_table_lookup(priv->link_tags, url)))
        return known;
    if (priv->spare_link_tags != nullptr) {
        // A tag whose text went takes the new address: removing tags from the table costs the
        // buffer a walk over all its text.
        auto *tag = GTK_TEXT_TAG(priv->spare_link_tags->data);
        priv->spare_link_tags = g_slist_delete_link(priv->spare_link_tags, priv->spare_link_tags);
        g_object_set_data_full(G_OBJECT(tag), "link_url", g_strdup(url), g_free);
        if (g_object_steal_data(G_OBJECT(tag), "visited") != nullptr)
            imhtml_link_tag_set_color(imhtml, tag);
        g_hash_table_insert(priv->link_tags, g_strdup(url), tag);
        return tag;
    }
    gchar *name = g_strdup_printf("LINK %" G_GUINT64_FORMAT, link_counter++);
    GtkTextTag *tag = gtk_text_buffer_create_tag(imhtml->text_buffer, name, "underline",
                                                 PANGO_UNDERLINE_SINGLE, nullptr);
    g_free(name);
    imhtml_link_tag_set_color(imhtml, tag);
    g_object_set_data_full(G_OBJECT(tag), "link_url", g_strdup(url), g_free);
    g_signal_connect(tag, "event", G_CALLBACK(tag_event), imhtml);
    g_hash_table_insert(priv->link_tags, g_strdup(url), tag);
    return tag;
}

GSList *imhtml_link_tags_in(GtkIMHtml *imhtml, const GtkTextIter *start, const GtkTextIter *end)
{
    if (imhtml_priv(imhtml)->link_tags == nullptr)
        return nullptr;
    GSList *found = nullptr;
    auto collect = [&](GSList *tags) {
        for (GSList *l = tags; l != nullptr; l = l->next)
            if (g_object_get_data(G_OBJECT(l->data), "link_url") != nullptr && !g_slist_find(found, l->data))
                found = g_slist_prepend(found, g_object_ref(l->data));
        g_slist_free(tags);
    };
    collect(gtk_text_iter_get_tags(start));
    GtkTextIter it = *start;
    while (gtk_text_iter_forward_to_tag_toggle(&it, nullptr) && gtk_text_iter_compare(&it, end) < 0)
        collect(gtk_text_iter_get_toggled_tags(&it, TRUE));
    return found;
}

void imhtml_forget_unused_link_tags(GtkIMHtml *imhtml, GSList *tags)
{
    GtkIMHtmlPrivate *priv = imhtml_priv(imhtml);
    for (GSList *l = tags; l != nullptr; l = l->next) {
        auto *tag = GTK_TEXT_TAG(l->data);
        GtkTextIter it;
        gtk_text_buffer_get_start_iter(imhtml->text_buffer, &it);
        const bool used = gtk_text_iter_has_tag(&it, tag) || gtk_text_iter_forward_to_tag_toggle(&it, tag);
        auto *url = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "link_url"));
        if (!used && tag != imhtml->edit.link && tag != imhtml->prelit_tag &&
            g_hash_table_lookup(priv->link_tags, url) == tag) {
            g_hash_table_remove(priv->link_tags, url);
            priv->spare_link_tags = g_slist_prepend(priv->spare_link_tags, tag);
        }
        g_object_unref(tag);
    }
    g_slist_free(tags);
}

void imhtml_link_tag_set_color(GtkIMHtml *imhtml, GtkTextTag *tag)
{
    const bool visited = g_object_get_data(G_OBJECT(tag), "visited") != nullptr;
    GdkColor *color = nullptr;
    gtk_widget_style_get(GTK_WIDGET(imhtml), visited ? "hyperlink-visited-color" : "hyperlink-color",
                         &color, nullptr);
    if (color != nullptr) {
        g_object_set(tag, "foreground-gdk", color, nullptr);
        gdk_color_free(color);
    } else {
        g_object_set(tag, "foreground", visited ? "#800000" : "blue", nullptr);
    }
}

void imhtml_activate_tag(GtkIMHtml *imhtml, GtkTextTag *tag)
{
    auto *url = static_cast<const char *>(g_object_get_data(G_OBJECT(tag), "link_url"));
    g_object_ref(tag);
    g_signal_emit(imhtml, imhtml_signals[IMHTML_URL_CLICKED], 0, url);
    g_object_set_data(G_OBJECT(tag), "visited", GINT_TO_POINTER(TRUE));
    imhtml_link_tag_set_color(imhtml, tag);
    g_object_unref(tag);
}

void imhtml_url_clicked_default(GtkIMHtml *imhtml, const gchar *url)
{
    if (url == nullptr)
        return;
    GtkIMHtmlProtocol *proto = find_protocol(url, false);
    if (proto == nullptr)
        return;
    GtkIMHtmlLink *link = link_new(imhtml, url, nullptr);
    proto->activate(imhtml, link);
    link_destroy(link);
}

void imhtml_scalable_insert(GtkIMHtml *imhtml, GtkIMHtmlScalable *scalable, GtkTextIter *iter)
{
    GtkTextView *view = GTK_TEXT_VIEW(imhtml);
    GdkRectangle rect;
    gtk_text_view_get_visible_rect(view, &rect);
    const int xminus = gtk_text_view_get_left_margin(view) + gtk_text_view_get_right_margin(view);
    auto *rec = g_new0(ImhtmlScalableRecord, 1);
    rec->scalable = scalable;
    rec->mark = gtk_text_buffer_create_mark(imhtml->text_buffer, nullptr, iter, TRUE);
    imhtml->scalables = g_list_append(imhtml->scalables, rec);
    scalable->add_to(scalable, imhtml, iter);
    scalable->scale(scalable, rect.width - xminus, rect.height);
}

void imhtml_scalables_rescale(GtkIMHtml *imhtml)
{
    GtkTextView *view = GTK_TEXT_VIEW(imhtml);
    GdkRectangle rect;
    gtk_text_view_get_visible_rect(view, &rect);
    const int xminus = gtk_text_view_get_left_margin(view) + gtk_text_view_get_right_margin(view);
    for (GList *l = imhtml->scalables; l != nullptr; l = l->next) {
        auto *rec = static_cast<ImhtmlScalableRecord *>(l->data);
        rec->scalable->scale(rec->scalable, rect.width - xminus, rect.height);
    }
}

void imhtml_free_scalable_record(ImhtmlScalableRecord *rec)
{
    rec->scalable->free(rec->scalable);
    if (!gtk_text_mark_get_deleted(rec->mark))
        gtk_text_buffer_delete_mark(gtk_text_mark_get_buffer(rec->mark), rec->mark);
    g_free(rec);
}

bool imhtml_rebuild_object(GtkIMHtml *imhtml, GtkTextIter *iter, const char *html)
{
    if (g_ascii_strcasecmp(html, "<hr>") == 0) {
        imhtml_scalable_insert(imhtml, gtk_imhtml_hr_new(), iter);
        return true;
    }
    int id = 0;
    if (sscanf(html, "<IMG ID=\"%d\">", &id) == 1) {
        gtk_imhtml_insert_image_at_iter(imhtml, id, iter);
        return true;
    }
    return false;
}

extern "C" {

void gtk_imhtml_set_funcs(GtkIMHtml *imhtml, GtkIMHtmlFuncs *f)
{
    g_return_if_fail(imhtml != NULL);
    imhtml->funcs = f;
}

void gtk_imhtml_insert_image_at_iter(GtkIMHtml *imhtml, int id, GtkTextIter *iter)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_return_if_fail(iter != NULL);
    GtkIMHtmlFuncs *f = imhtml->funcs;
    if (f == nullptr || f->image_get == nullptr || f->image_get_data == nullptr ||
        f->image_get_size == nullptr || f->image_get_filename == nullptr || f->image_ref == nullptr ||
        f->image_unref == nullptr)
        return;

    GtkIMHtmlScalable *scalable = nullptr;
    gpointer image = f->image_get(id);
    gconstpointer data = image != nullptr ? f->image_get_data(image) : nullptr;
    size_t len = image != nullptr ? f->image_get_size(image) : 0;
    if (data != nullptr && len > 0) {
        GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
        g_signal_connect(loader, "size-prepared", G_CALLBACK(imhtml_bound_picture_size), nullptr);
        GError *err = nullptr;
        bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar *>(data), len, &err) != FALSE;
        g_clear_error(&err);
        ok = gdk_pixbuf_loader_close(loader, ok ? &err : nullptr) != FALSE && ok;
        g_clear_error(&err);
        GdkPixbufAnimation *anim = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
        if (anim != nullptr) {
            const char *filename = f->image_get_filename(image);
            f->image_ref(id);
            auto *rec = g_new0(ImhtmlImageRecord, 1);
            rec->id = id;
            rec->mark = gtk_text_buffer_create_mark(imhtml->text_buffer, nullptr, iter, TRUE);
            imhtml->im_images = g_list_prepend(imhtml->im_images, rec);
            scalable = gtk_imhtml_animation_new(anim, filename, id);
        }
        g_object_unref(loader);
    }
    if (scalable == nullptr) {
        GdkPixbuf *missing = gtk_widget_render_icon(GTK_WIDGET(imhtml), GTK_STOCK_MISSING_IMAGE,
                                                    GTK_ICON_SIZE_BUTTON, "gtkimhtml-missing-image");
        scalable = gtk_imhtml_image_new(missing, nullptr, id);
        if (missing != nullptr)
            g_object_unref(missing);
    }
    imhtml_scalable_insert(imhtml, scalable, iter);
}

GtkIMHtmlScalable *gtk_imhtml_image_new(GdkPixbuf *img, const gchar *filename, int id)
{
    auto *im = g_new0(GtkIMHtmlImage, 1);
    im->scalable.scale = gtk_imhtml_image_scale;
    im->scalable.add_to = gtk_imhtml_image_add_to;
    im->scalable.free = gtk_imhtml_image_free;
    im->pixbuf = img != nullptr ? GDK_PIXBUF(g_object_ref(img)) : gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1, 1);
    // The view may destroy the widget with its anchor; the image keeps it until freed.
    im->image = GTK_IMAGE(g_object_ref_sink(gtk_image_new_from_pixbuf(im->pixbuf)));
    im->width = gdk_pixbuf_get_width(im->pixbuf);
    im->height = gdk_pixbuf_get_height(im->pixbuf);
    im->filename = g_strdup(filename);
    im->id = id;
    return &im->scalable;
}

GtkIMHtmlScalable *gtk_imhtml_animation_new(GdkPixbufAnimation *anim, const gchar *filename, int id)
{
    g_return_val_if_fail(GDK_IS_PIXBUF_ANIMATION(anim), nullptr);
    auto *an = g_new0(GtkIMHtmlAnimation, 1);
    GtkIMHtmlImage *im = &an->imhtmlimage;
    im->scalable.scale = gtk_imhtml_image_scale;
    im->scalable.add_to = gtk_imhtml_image_add_to;
    im->scalable.free = gtk_imhtml_animation_free;
    an->anim = GDK_PIXBUF_ANIMATION(g_object_ref(anim));
    if (gdk_pixbuf_animation_is_static_image(anim)) {
        im->pixbuf = GDK_PIXBUF(g_object_ref(gdk_pixbuf_animation_get_static_image(anim)));
    } else {
        an->iter = gdk_pixbuf_animation_get_iter(anim, nullptr);
        im->pixbuf = gdk_pixbuf_copy(gdk_pixbuf_animation_iter_get_pixbuf(an->iter));
        int delay = gdk_pixbuf_animation_iter_get_delay_time(an->iter);
        if (delay >= 0)
            an->timer = plat_clock_timeout_add(MIN(guint(delay), MAX_FRAME_DELAY_MS), animate, an);
    }
    im->image = GTK_IMAGE(g_object_ref_sink(gtk_image_new_from_pixbuf(im->pixbuf)));
    if (an->iter != nullptr)
        g_signal_connect(im->image, "destroy", G_CALLBACK(animation_widget_gone), an);
    im->width = gdk_pixbuf_animation_get_width(anim);
    im->height = gdk_pixbuf_animation_get_height(anim);
    im->filename = g_strdup(filename);
    im->id = id;
    return &im->scalable;
}

void gtk_imhtml_image_scale(GtkIMHtmlScalable *scale, int width, int height)
{
    auto *im = GTK_IMHTML_IMAGE(scale);
    if (im->width > width || im->height > height) {
        if (width <= 2 || height <= 2)
            return; // not laid out yet
        double factor = MIN(double(width - 2) / im->width, double(height - 2) / im->height);
        int w = MAX(int(im->width * factor), 1), h = MAX(int(im->height * factor), 1);
        GdkPixbuf *shown = gtk_image_get_pixbuf(im->image);
        if (shown != nullptr && gdk_pixbuf_get_width(shown) == w && gdk_pixbuf_get_height(shown) == h)
            return;
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(im->pixbuf, w, h, GDK_INTERP_BILINEAR);
        gtk_image_set_from_pixbuf(im->image, scaled);
        g_object_unref(scaled);
    } else {
        GdkPixbuf *shown = gtk_image_get_pixbuf(im->image);
        if (shown == nullptr || gdk_pixbuf_get_width(shown) != im->width)
            gtk_image_set_from_pixbuf(im->image, im->pixbuf);
    }
}

void gtk_imhtml_image_add_to(GtkIMHtmlScalable *scale, GtkIMHtml *imhtml, GtkTextIter *iter)
{
    auto *im = GTK_IMHTML_IMAGE(scale);
    GtkWidget *box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_container_add(GTK_CONTAINER(box), GTK_WIDGET(im->image));
    gtk_widget_show_all(box);
    gchar *html = g_strdup_printf("<IMG ID=\"%d\">", im->id);
    add_box_at(imhtml, box, iter, html, "[Image]");
    g_free(html);
    auto *save = g_new0(GtkIMHtmlImageSave, 1);
    save->image = im;
    g_object_set_data_full(G_OBJECT(box), "image-save-data", save, g_free);
    g_signal_connect(box, "event", G_CALLBACK(image_clicked), save);
}

void gtk_imhtml_image_free(GtkIMHtmlScalable *scale)
{
    auto *im = GTK_IMHTML_IMAGE(scale);
    if (im->filesel != nullptr) {
        GtkWidget *dialog = im->filesel;
        im->filesel = nullptr;
        moxtel_file_chooser_destroy(dialog);
    }
    g_object_unref(im->pixbuf);
    g_free(im->filename);
    g_object_unref(im->image);
    g_free(scale);
}

void gtk_imhtml_animation_free(GtkIMHtmlScalable *scale)
{
    auto *an = GTK_IMHTML_ANIMATION(scale);
    if (an->timer != 0)
        plat_clock_source_remove(an->timer);
    if (an->iter != nullptr) {
        g_signal_handlers_disconnect_by_func(an->imhtmlimage.image, (gpointer)animation_widget_gone, an);
        g_object_unref(an->iter);
    }
    g_object_unref(an->anim);
    gtk_imhtml_image_free(scale);
}

GtkIMHtmlScalable *gtk_imhtml_hr_new(void)
{
    auto *hr = g_new0(GtkIMHtmlHr, 1);
    hr->scalable.scale = gtk_imhtml_hr_scale;
    hr->scalable.add_to = gtk_imhtml_hr_add_to;
    hr->scalable.free = gtk_imhtml_hr_free;
    hr->sep = GTK_WIDGET(g_object_ref_sink(gtk_hseparator_new()));
    gtk_widget_set_size_request(hr->sep, 5000, 2);
    gtk_widget_show(hr->sep);
    return &hr->scalable;
}

void gtk_imhtml_hr_scale(GtkIMHtmlScalable *scale, int width, int)
{
    if (width > 2)
        gtk_widget_set_size_request(GTK_IMHTML_HR(scale)->sep, width - 2, 2);
}

void gtk_imhtml_hr_add_to(GtkIMHtmlScalable *scale, GtkIMHtml *imhtml, GtkTextIter *iter)
{
    add_box_at(imhtml, GTK_IMHTML_HR(scale)->sep, iter, "<hr>", "\n---\n");
}

void gtk_imhtml_hr_free(GtkIMHtmlScalable *scale)
{
    g_object_unref(GTK_IMHTML_HR(scale)->sep);
    g_free(scale);
}

void gtk_imhtml_toggle_link(GtkIMHtml *imhtml, const char *url)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    imhtml->edit.link = nullptr;
    if (url != nullptr) {
        GtkTextTag *tag = imhtml_link_tag_new(imhtml, url);
        imhtml->edit.link = tag;
        GtkTextIter s, e;
        if (imhtml->editable && gtk_text_buffer_get_selection_bounds(imhtml->text_buffer, &s, &e)) {
            imhtml_remove_tags_by_prefix(imhtml, &s, &e, "LINK ", false);
            gtk_text_buffer_apply_tag(imhtml->text_buffer, tag, &s, &e);
        }
    }
    g_object_ref(imhtml);
    g_signal_emit(imhtml, imhtml_signals[IMHTML_TOGGLE_FORMAT], 0, int(GTK_IMHTML_LINK));
    g_object_unref(imhtml);
}

void gtk_imhtml_insert_link(GtkIMHtml *imhtml, GtkTextMark *mark, const char *url, const char *text)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    g_return_if_fail(mark != NULL && url != NULL && text != NULL);
    GtkTextBuffer *b = imhtml->text_buffer;
    gtk_text_buffer_delete_selection(b, TRUE, gtk_text_view_get_editable(GTK_TEXT_VIEW(imhtml)));
    gtk_imhtml_toggle_link(imhtml, url);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(b, &iter, mark);
    gtk_text_buffer_insert(b, &iter, text, -1);
    gtk_imhtml_toggle_link(imhtml, nullptr);
}

gboolean gtk_imhtml_class_register_protocol(const char *name, GtkIMHtmlProtocolActivate activate,
                                            GtkIMHtmlProtocolContextMenu context_menu)
{
    g_return_val_if_fail(name, FALSE);
    GtkIMHtmlClass *klass = imhtml_class();
    GtkIMHtmlProtocol *proto = find_protocol(name, true);
    if (proto != nullptr) {
        if (activate != nullptr)
            return FALSE;
        klass->protocols = g_list_remove(klass->protocols, proto);
        g_free(proto->name);
        g_free(proto);
        return TRUE;
    }
    if (activate == nullptr)
        return FALSE;
    proto = g_new0(GtkIMHtmlProtocol, 1);
    proto->name = g_strdup(name);
    proto->length = int(strlen(name));
    proto->activate = activate;
    proto->context_menu = context_menu;
    klass->protocols = g_list_prepend(klass->protocols, proto);
    return TRUE;
}

int gtk_imhtml_is_protocol(const char *text)
{
    g_return_val_if_fail(text != NULL, 0);
    GtkIMHtmlProtocol *proto = find_protocol(text, false);
    return proto != nullptr ? proto->length : 0;
}

gboolean gtk_imhtml_link_activate(GtkIMHtmlLink *link)
{
    g_return_val_if_fail(link, FALSE);
    if (link->tag != nullptr) {
        imhtml_activate_tag(link->imhtml, link->tag);
        return TRUE;
    }
    if (link->url != nullptr) {
        g_signal_emit(link->imhtml, imhtml_signals[IMHTML_URL_CLICKED], 0, link->url);
        return TRUE;
    }
    return FALSE;
}

const char *gtk_imhtml_link_get_url(GtkIMHtmlLink *link)
{
    g_return_val_if_fail(link != NULL, nullptr);
    return link->url;
}

const GtkTextTag *gtk_imhtml_link_get_text_tag(GtkIMHtmlLink *link)
{
    g_return_val_if_fail(link != NULL, nullptr);
    return link->tag;
}

} // extern "C"
