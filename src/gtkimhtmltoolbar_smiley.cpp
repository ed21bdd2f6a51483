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
/* The toolbar's smiley chooser: one button per smiley of the current theme's section for the
 * toolbar's protocol, then the member's own when the view takes them, in rows of about equal
 * width; a click inserts the shortcut. */

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n-lib.h>

#include <cmath>
#include <cstring>
#include <string>

#include "gtkimhtmltoolbar-private.h"
#include "gtksmiley.h"
#include "gtkthemes.h"
#include "gtkutils.h"

/* The Windows glue's placement rule, when the program has it. */
extern "C" void winmoxtel_ensure_onscreen(GtkWidget *window) __attribute__((weak));

namespace {

// The side in pixels of the square that a wider custom picture is scaled to. Theme pictures are
// never scaled here.
constexpr int kCustomSide = 24;
// The two limits cap the scrolled area, not the whole dialog. A table of 420 by 200 pixels gets an
// area of 300 by 200 and scrolls sideways.
constexpr int kMaxWidth = 300;
constexpr int kMaxHeight = 290;
// Counted in bytes, not characters, since cut_utf8 measures the encoded text.
constexpr size_t kMaxTooltip = 127;

// A button waiting for its row, with the size its picture asked for. Records live only while
// open_smiley_dialog lays out the rows, as a singly linked list in display order.
struct smiley_button_list {
    int width;
    int height;
    GtkWidget *button;
    const GtkIMHtmlSmiley *smiley;
    smiley_button_list *next;
};

// Frees the records alone. The buttons they point at belong to their rows by then, and the smileys
// to the theme or the custom list.
void free_records(smiley_button_list *list)
{
    while (list != nullptr) {
        smiley_button_list *next = list->next;
        g_free(list);
        list = next;
    }
}

/* The text cut at a character boundary to at most max bytes. */
std::string cut_utf8(const std::string &text, size_t max)
{
    if (text.size() <= max)
        return text;
    // Steps back while the first byte left out is a continuation byte. If a two-byte character
    // fills bytes 126 and 127 and max is 127, end moves to 126 and the whole character is dropped,
    // not half of it.
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        end--;
    return text.substr(0, end);
}

// Handles a click on a smiley button. The shortcut belongs to the button, which goes away with the
// chooser, so the insertion has to come before the closing.
void insert_smiley_text(GtkWidget *widget, GtkIMHtmlToolbar *toolbar)
{
    if (toolbar->imhtml != nullptr) {
        auto *text = static_cast<const char *>(g_object_get_data(G_OBJECT(widget), "smiley_text"));
        // The view takes markup, so a shortcut holding an angle bracket or an ampersand must be
        // escaped or it would be parsed instead of shown.
        char *escaped = g_markup_escape_text(text, -1);
        GtkIMHtml *imhtml = GTK_IMHTML(toolbar->imhtml);
        gtk_imhtml_insert_smiley(imhtml, imhtml->protocol_name, escaped);
        g_free(escaped);
    }
    close_smiley_dialog(toolbar);
}

// Makes the picture for a button. Theme smileys are loaded as they are; custom ones can be of
// arbitrary size, so they are loaded first and measured.
GtkWidget *smiley_image(const GtkIMHtmlSmiley *smiley)
{
    if (!(smiley->flags & GTK_IMHTML_SMILEY_CUSTOM))
        return gtk_image_new_from_file(smiley->file);
    GdkPixbufAnimation *anim = smiley->file != nullptr ? gdk_pixbuf_animation_new_from_file(smiley->file, nullptr)
                                                       : nullptr;
    // A custom file that is absent or cannot be decoded still gets an image widget, so the caller
    // has something to put in the button and measure.
    if (anim == nullptr)
        return gtk_image_new_from_file(smiley->file);
    GtkWidget *image;
    // Scaling works on a single frame, so a wide animation becomes a still picture: one of 48 by
    // 48 pixels is shown as a still of 24 by 24. At a width of 24 or less it keeps moving.
    if (gdk_pixbuf_animation_get_width(anim) > kCustomSide) {
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(gdk_pixbuf_animation_get_static_image(anim), kCustomSide,
                                                    kCustomSide, GDK_INTERP_HYPER);
        image = gtk_image_new_from_pixbuf(scaled);
        g_object_unref(scaled);
    } else {
        image = gtk_image_new_from_animation(anim);
    }
    g_object_unref(anim);
    return image;
}

// Builds the button and its record, and adds the picture's width to the running total from which
// open_smiley_dialog works out the row width. The button is not yet in a container when this
// returns.
smiley_button_list *add_button(GtkIMHtmlToolbar *toolbar, const GtkIMHtmlSmiley *smiley, bool accepts_custom,
                               int *width)
{
    GtkWidget *image = smiley_image(smiley);
    GtkWidget *button = gtk_button_new();
    gtk_container_add(GTK_CONTAINER(button), image);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(button, smiley->smile);
    // A copy: a theme change may release the smiley while the chooser is open.
    g_object_set_data_full(G_OBJECT(button), "smiley_text", g_strdup(smiley->smile), g_free);
    g_signal_connect(button, "clicked", G_CALLBACK(insert_smiley_text), toolbar);

    GtkRequisition req;
    // The picture is measured, not the button, so the row widths leave out the button's own
    // border. The total and lay_out_rows use the same measure, which keeps them comparable.
    gtk_widget_size_request(image, &req);
    *width += req.width;

    const bool custom = smiley->flags & GTK_IMHTML_SMILEY_CUSTOM;
    if (CorvaxSmiley *core = corvax_smileys_find_by_shortcut(smiley->smile)) {
        if (!accepts_custom || custom) {
            // Deleting a custom smiley while the chooser is open removes its button. The swapped
            // connection passes the button to gtk_widget_destroy, and tying it to the button drops
            // the handler if the chooser closes first.
            g_signal_connect_object(core, "destroy", G_CALLBACK(gtk_widget_destroy), button, G_CONNECT_SWAPPED);
        } else {
            // In a view that takes custom smileys the custom one wins the shortcut, so the theme's
            // button stays visible but dead, and its tooltip tells why.
            gtk_widget_set_sensitive(button, FALSE);
            char *tip = g_strdup_printf(_("This smiley is disabled because a custom smiley exists for this shortcut:\n %s"),
                                        smiley->smile);
            gtk_widget_set_tooltip_text(button, cut_utf8(tip, kMaxTooltip).c_str());
            g_free(tip);
        }
    }

    auto *rec = g_new0(smiley_button_list, 1);
    rec->width = req.width;
    rec->height = req.height;
    rec->button = button;
    rec->smiley = smiley;
    return rec;
}

// Fills a row until its pictures reach the target width, then starts another. The button that
// reaches the target stays in the row, so a row can be wider than target by nearly one picture. An
// empty list adds no row.
void lay_out_rows(GtkWidget *table, smiley_button_list *list, int target)
{
    GtkWidget *line = nullptr;
    int line_width = 0;
    for (smiley_button_list *rec = list; rec != nullptr; rec = rec->next) {
        if (line == nullptr) {
            line = gtk_hbox_new(FALSE, 0);
            gtk_box_pack_start(GTK_BOX(table), line, FALSE, FALSE, 0);
            gtk_widget_show(line);
            line_width = 0;
        }
        gtk_box_pack_start(GTK_BOX(line), rec->button, FALSE, FALSE, 0);
        gtk_widget_show_all(rec->button);
        line_width += rec->width;
        if (line_width >= target && rec->next != nullptr)
            line = nullptr;
    }
}

/* The candidates: the section's smileys that are not hidden, one per picture. */
GSList *theme_candidates(GtkIMHtmlToolbar *toolbar)
{
    GSList *out = nullptr;
    // The set borrows the file names from the smileys, so it frees nothing itself. When two
    // shortcuts share a picture, the first in theme order gets the button.
    GHashTable *files = g_hash_table_new(g_str_hash, g_str_equal);
    for (GSList *l = moxtel_themes_get_proto_smileys(toolbar->sml); l != nullptr; l = l->next) {
        auto *smiley = static_cast<GtkIMHtmlSmiley *>(l->data);
        if (smiley->hidden || smiley->file == nullptr || g_hash_table_contains(files, smiley->file))
            continue;
        g_hash_table_add(files, smiley->file);
        // Prepending and reversing once keeps the theme's order without walking the list for each
        // addition. The new list is the caller's, the smileys in it are not.
        out = g_slist_prepend(out, smiley);
    }
    g_hash_table_destroy(files);
    return g_slist_reverse(out);
}

// Closes the chooser on Escape; other keys go on to the dialog's normal handling.
gboolean smiley_dialog_key(GtkWidget *, GdkEventKey *event, GtkIMHtmlToolbar *toolbar)
{
    if (event->keyval != GDK_Escape)
        return FALSE;
    close_smiley_dialog(toolbar);
    return TRUE;
}

// Connected only when there are no smileys: a left click anywhere on the message then dismisses
// it.
gboolean empty_dialog_click(GtkWidget *, GdkEventButton *event, GtkIMHtmlToolbar *toolbar)
{
    if (event->button != 1)
        return FALSE;
    close_smiley_dialog(toolbar);
    return TRUE;
}

// Runs when the dialog goes away by another route, such as its window being closed. The pointer is
// cleared first, so that insert_smiley_cb finds nothing left to destroy when the toggle button
// comes up.
void smiley_dialog_destroyed(GtkWidget *, GtkIMHtmlToolbar *toolbar)
{
    toolbar->smiley_dialog = nullptr;
    close_smiley_dialog(toolbar);
}

void manage_custom_smileys(GtkWidget *, GtkIMHtmlToolbar *toolbar)
{
    moxtel_smiley_manager_show();
    close_smiley_dialog(toolbar);
}

void open_smiley_dialog(GtkIMHtmlToolbar *toolbar)
{
    const bool accepts_custom = toolbar->imhtml != nullptr &&
                                (gtk_imhtml_get_format_functions(GTK_IMHTML(toolbar->imhtml)) & GTK_IMHTML_CUSTOM_SMILEY);
    GSList *themed = theme_candidates(toolbar);
    // Copied so that both lists can be freed alike below; the list from moxtel_smileys_get_all
    // must stay whole.
    GSList *custom = accepts_custom ? g_slist_copy(moxtel_smileys_get_all()) : nullptr;
    const guint count = g_slist_length(themed) + g_slist_length(custom);

    GtkWidget *dialog = moxtel_create_dialog(_("Smile!"), 0, "smiley_dialog", FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_MOUSE);
    GtkWidget *vbox = moxtel_dialog_get_vbox_with_properties(GTK_DIALOG(dialog), FALSE, 0);

    GtkWidget *table = nullptr;
    if (count > 0) {
        // Aims at a roughly square block. Thirty pictures 20 pixels wide give 5 rows and a total
        // of 600, so the target is 120 and each row takes 6. If the manage button is 150 wide, the
        // target rises to 150 and a row takes 8.
        const int rows = MAX(1, int(std::sqrt(double(count))));
        table = gtk_vbox_new(FALSE, 0);
        int manage_width = 0;
        if (accepts_custom) {
            GtkWidget *manage = gtk_button_new_with_mnemonic(_("_Manage custom smileys"));
            g_signal_connect(manage, "clicked", G_CALLBACK(manage_custom_smileys), toolbar);
            gtk_box_pack_end(GTK_BOX(vbox), manage, FALSE, TRUE, 0);
            gtk_widget_show(manage);
            GtkRequisition req;
            gtk_widget_size_request(manage, &req);
            manage_width = req.width;
        }
        int total = 0;
        smiley_button_list *themed_recs = nullptr, *custom_recs = nullptr;
        // The tail points at the link to fill next, so each record is appended in order without a
        // special case for the first.
        smiley_button_list **tail = &themed_recs;
        for (GSList *l = themed; l != nullptr; l = l->next) {
            *tail = add_button(toolbar, static_cast<GtkIMHtmlSmiley *>(l->data), accepts_custom, &total);
            tail = &(*tail)->next;
        }
        tail = &custom_recs;
        for (GSList *l = custom; l != nullptr; l = l->next) {
            *tail = add_button(toolbar, static_cast<GtkIMHtmlSmiley *>(l->data), accepts_custom, &total);
            tail = &(*tail)->next;
        }
        const int target = MAX(total / rows, manage_width);
        lay_out_rows(table, themed_recs, target);
        if (accepts_custom) {
            GtkWidget *sep = gtk_hseparator_new();
            gtk_box_pack_start(GTK_BOX(table), sep, TRUE, TRUE, 0);
            gtk_widget_show(sep);
            lay_out_rows(table, custom_recs, target);
        }
        free_records(themed_recs);
        free_records(custom_recs);
        gtk_widget_add_events(dialog, GDK_KEY_PRESS_MASK);
    } else {
        table = gtk_label_new(_("This theme has no available smileys."));
        gtk_widget_add_events(dialog, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK);
        g_signal_connect(dialog, "button-press-event", G_CALLBACK(empty_dialog_click), toolbar);
    }
    g_slist_free(themed);
    g_slist_free(custom);

    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    // Scroll bars stay off until the dialog has been shown and its content measured; then the area
    // is capped and they are allowed where needed.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER, GTK_POLICY_NEVER);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_NONE);
    gtk_box_pack_start(GTK_BOX(vbox), sw, TRUE, TRUE, 0);
    gtk_widget_show(sw);
    GtkWidget *viewport = gtk_viewport_new(nullptr, nullptr);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(sw), viewport);
    gtk_widget_show(viewport);
    gtk_container_add(GTK_CONTAINER(viewport), table);
    gtk_widget_show(table);

    g_signal_connect(dialog, "destroy", G_CALLBACK(smiley_dialog_destroyed), toolbar);
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(smiley_dialog_key), toolbar);

    GtkWidget *top = gtk_widget_get_toplevel(GTK_WIDGET(toolbar));
    if (GTK_IS_WINDOW(top))
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(top));
    gtk_widget_show(dialog);

    GtkRequisition req;
    gtk_widget_size_request(viewport, &req);
    gtk_widget_set_size_request(sw, MIN(req.width, kMaxWidth), MIN(req.height, kMaxHeight));
    gtk_window_set_resizable(GTK_WINDOW(dialog), TRUE);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    // The function is a weak symbol, so its address is null in a program that does not define it
    // and must be tested before the call.
    if (winmoxtel_ensure_onscreen != nullptr)
        winmoxtel_ensure_onscreen(dialog);

    toolbar->smiley_dialog = dialog;
    toolbar_focus_view(toolbar);
}

} // namespace

// Makes the chooser follow the toggle button: down opens it unless one is open, up destroys it.
void insert_smiley_cb(GtkWidget *smiley, GtkIMHtmlToolbar *toolbar)
{
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(smiley))) {
        if (toolbar->smiley_dialog == nullptr)
            open_smiley_dialog(toolbar);
    } else if (toolbar->smiley_dialog != nullptr) {
        GtkWidget *dialog = toolbar->smiley_dialog;
        // Cleared before the destruction, because that runs smiley_dialog_destroyed, which must
        // not find a dialog still recorded.
        toolbar->smiley_dialog = nullptr;
        gtk_widget_destroy(dialog);
    }
    toolbar_focus_view(toolbar);
}

// Closes by releasing the toggle button and leaves the destroying to insert_smiley_cb, so button
// and dialog stay in step. With the button already up this changes nothing.
void close_smiley_dialog(GtkIMHtmlToolbar *toolbar)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toolbar->smiley), FALSE);
}

// Destroys the chooser without touching the toggle button, unlike close_smiley_dialog.
void toolbar_destroy_smiley_dialog(GtkIMHtmlToolbar *toolbar)
{
    if (toolbar->smiley_dialog == nullptr)
        return;
    GtkWidget *dialog = toolbar->smiley_dialog;
    toolbar->smiley_dialog = nullptr;
    // Without this, destroying the dialog would call smiley_dialog_destroyed, which reaches back
    // into the toolbar and its button.
    g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, toolbar);
    gtk_widget_destroy(dialog);
}
