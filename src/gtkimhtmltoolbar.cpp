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
/* The formatting toolbar: its two rows, their menus, and the font, colour, link and image
 * dialogs. The smiley chooser is in gtkimhtmltoolbar_smiley.cpp. */

#include "gtkimhtmltoolbar.h"

#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>

#include <corvax/connection.h>
#include <corvax/imgstore.h>
#include <corvax/notify.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/vexo.h>

#include <string>

#include "gtkimhtml-private.h"
#include "gtkimhtmltoolbar-private.h"
#include "gtkstock.h"
#include "gtkutils.h"

namespace {

// Both rows are built for every toolbar, and this boolean decides which one shows. The context
// menu only flips the preference; wide_pref_cb, connected by each toolbar, does the showing and
// hiding, so one change reaches all toolbars at once.
constexpr const char *kWidePref = "/moxtel/conversations/toolbar/wide";

// The result is null before a view is attached and again after detach_view, so callers test it
// before casting. The toolbar holds no reference on the view.
GtkWidget *view_of(GtkIMHtmlToolbar *toolbar) { return toolbar->imhtml; }

/* ---- Font dialog ---- */

void destroy_font_dialog(GtkIMHtmlToolbar *toolbar)
{
    // An empty slot makes this a no-op, so the response, the toggle and the toolbar's destruction
    // may each call it without knowing which came first.
    if (toolbar->font_dialog == nullptr)
        return;
    // The slot is emptied before the widget goes, so that a handler run by the destruction finds
    // no dialog instead of one half torn down.
    GtkWidget *dialog = toolbar->font_dialog;
    toolbar->font_dialog = nullptr;
    gtk_widget_destroy(dialog);
}

// An empty face name takes the font setting off the view again. The toggle button is not touched
// here: update_buttons sets it from the face the view reports.
void cancel_toolbar_font(GtkIMHtmlToolbar *toolbar)
{
    if (view_of(toolbar) != nullptr)
        gtk_imhtml_toggle_fontface(GTK_IMHTML(view_of(toolbar)), "");
    destroy_font_dialog(toolbar);
}

// Any answer but OK, closing the window included, counts as a cancel and clears the face. OK
// without a view takes that path too, which then only destroys the dialog.
void font_response_cb(GtkDialog *dialog, gint response, GtkIMHtmlToolbar *toolbar)
{
    if (response == GTK_RESPONSE_OK && view_of(toolbar) != nullptr) {
        gchar *name = gtk_font_selection_dialog_get_font_name(GTK_FONT_SELECTION_DIALOG(dialog));
        // The dialog returns one string with family, style and size in it, and Pango splits it.
        // From "Sans Bold 12" only "Sans" reaches the view.
        PangoFontDescription *desc = pango_font_description_from_string(name != nullptr ? name : "");
        const char *family = pango_font_description_get_family(desc);
        gtk_imhtml_toggle_fontface(GTK_IMHTML(view_of(toolbar)), family != nullptr ? family : "");
        // The family string belongs to the description, so the description is freed only after the
        // view has been given the name.
        pango_font_description_free(desc);
        g_free(name);
        destroy_font_dialog(toolbar);
        return;
    }
    cancel_toolbar_font(toolbar);
}

// Each child is hidden itself as well as its parent, so showing a container again later does not
// bring its contents back. That lets font_dialog_realized reveal one chosen path.
void hide_descendants(GtkWidget *widget, gpointer)
{
    gtk_widget_hide(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_foreach(GTK_CONTAINER(widget), hide_descendants, nullptr);
}

/* Only a family is taken from the dialog: the size and style parts would suggest otherwise. */
void font_dialog_realized(GtkWidget *dialog, gpointer)
{
    GtkWidget *sel = gtk_font_selection_dialog_get_font_selection(GTK_FONT_SELECTION_DIALOG(dialog));
    GtkWidget *family = gtk_font_selection_get_family_list(GTK_FONT_SELECTION(sel));
    // The walk starts at the children of sel, so sel itself stays visible. The loop below then
    // climbs from the family list to sel and shows each container on the way; the labels, entries
    // and lists beside that path stay hidden.
    gtk_container_foreach(GTK_CONTAINER(sel), hide_descendants, nullptr);
    for (GtkWidget *w = family; w != nullptr && w != sel; w = gtk_widget_get_parent(w))
        gtk_widget_show(w);
}

// Pressed in, the button opens the dialog or raises the one already open; released, it cancels the
// dialog and clears the face. update_buttons may release the button with its handlers blocked
// while the dialog stays open, so the next press has to cope with an existing dialog.
void toggle_font(GtkWidget *font, GtkIMHtmlToolbar *toolbar)
{
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(font))) {
        if (toolbar->font_dialog == nullptr) {
            GtkWidget *dialog = gtk_font_selection_dialog_new(_("Select Font"));
            toolbar->font_dialog = dialog;
            g_object_set_data(G_OBJECT(dialog), "corvax_toolbar", toolbar);
            char *face = view_of(toolbar) != nullptr
                             ? gtk_imhtml_get_current_fontface(GTK_IMHTML(view_of(toolbar)))
                             : nullptr;
            // The dialog wants a full font name, so a size is added to the face: "Sans" becomes
            // "Sans 12". The size does not reach the view, since font_response_cb keeps only the
            // family. Without a face the dialog starts at Helvetica.
            char *fontname = face != nullptr && *face != '\0' ? g_strdup_printf("%s 12", face)
                                                              : g_strdup("Helvetica 12");
            gtk_font_selection_dialog_set_font_name(GTK_FONT_SELECTION_DIALOG(dialog), fontname);
            g_free(fontname);
            g_free(face);
            g_signal_connect(dialog, "response", G_CALLBACK(font_response_cb), toolbar);
            // Connected after the default handler, so the dialog's own realize work is done before
            // the unwanted parts are hidden.
            g_signal_connect_after(dialog, "realize", G_CALLBACK(font_dialog_realized), nullptr);
            gtk_window_present(GTK_WINDOW(dialog));
        } else {
            gtk_window_present(GTK_WINDOW(toolbar->font_dialog));
        }
    } else if (toolbar->font_dialog != nullptr) {
        // A release with no dialog open does nothing here, so it leaves the view's face as it is.
        cancel_toolbar_font(toolbar);
    }
    toolbar_focus_view(toolbar);
}

/* ---- Colour dialogs ---- */

enum class ColorKind { Fore, Back };

// Returns a reference to the toolbar's own field, so the shared colour code can read, fill and
// clear the right slot through it.
GtkWidget *&color_dialog(GtkIMHtmlToolbar *toolbar, ColorKind kind)
{
    return kind == ColorKind::Fore ? toolbar->fgcolor_dialog : toolbar->bgcolor_dialog;
}

void destroy_color_dialog(GtkIMHtmlToolbar *toolbar, ColorKind kind)
{
    GtkWidget *&slot = color_dialog(toolbar, kind);
    if (slot == nullptr)
        return;
    // The pointer is copied out first, because slot is the field itself and is null after the next
    // line.
    GtkWidget *dialog = slot;
    slot = nullptr;
    gtk_widget_destroy(dialog);
}

/* The background colour goes to the selected text, else to the whole view. */
void apply_color(GtkIMHtmlToolbar *toolbar, ColorKind kind, const char *color)
{
    GtkWidget *view = view_of(toolbar);
    if (view == nullptr)
        return;
    GtkIMHtml *imhtml = GTK_IMHTML(view);
    // The text colour has no whole-view form. For the background, the null iterators ask the
    // buffer only whether a selection exists, not where it is.
    if (kind == ColorKind::Fore)
        gtk_imhtml_toggle_forecolor(imhtml, color);
    else if (gtk_text_buffer_get_selection_bounds(imhtml->text_buffer, nullptr, nullptr))
        gtk_imhtml_toggle_backcolor(imhtml, color);
    else
        gtk_imhtml_toggle_background(imhtml, color);
}

// Shared by both colour dialogs. OK applies the chosen colour and any other answer applies the
// empty string, which takes the colour off; in both cases the dialog is destroyed. The button's
// state is left to update_buttons.
void color_response(GtkDialog *dialog, gint response, GtkIMHtmlToolbar *toolbar, ColorKind kind)
{
    if (response == GTK_RESPONSE_OK) {
        GtkWidget *sel = gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog));
        GdkColor c;
        gtk_color_selection_get_current_color(GTK_COLOR_SELECTION(sel), &c);
        // GdkColor channels have 16 bits and the markup form has 8, so the low byte is dropped:
        // red 65535, green 32896 and blue 0 give #FF8000. The string is the bare colour, without
        // any tag around it.
        char *open_tag = g_strdup_printf("#%02X%02X%02X", c.red >> 8, c.green >> 8, c.blue >> 8);
        apply_color(toolbar, kind, open_tag);
        g_free(open_tag);
    } else {
        apply_color(toolbar, kind, "");
    }
    destroy_color_dialog(toolbar, kind);
}

// These two fix the colour kind, because a GTK response handler has room for only one user pointer
// and that one carries the toolbar.
void fgcolor_response_cb(GtkDialog *d, gint r, GtkIMHtmlToolbar *t) { color_response(d, r, t, ColorKind::Fore); }
void bgcolor_response_cb(GtkDialog *d, gint r, GtkIMHtmlToolbar *t) { color_response(d, r, t, ColorKind::Back); }

// Works as toggle_font does, for either colour: a press opens or raises the dialog, and a release
// with the dialog open clears the colour and closes it.
void toggle_color(GtkWidget *button, GtkIMHtmlToolbar *toolbar, ColorKind kind)
{
    // This is a reference to the toolbar's field, so filling it below is what records the dialog
    // as open.
    GtkWidget *&slot = color_dialog(toolbar, kind);
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
        if (slot == nullptr) {
            slot = gtk_color_selection_dialog_new(kind == ColorKind::Fore ? _("Select Text Color")
                                                                          : _("Select Background Color"));
            GtkWidget *sel = gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(slot));
            char *current = nullptr;
            if (view_of(toolbar) != nullptr)
                current = kind == ColorKind::Fore
                              ? gtk_imhtml_get_current_forecolor(GTK_IMHTML(view_of(toolbar)))
                              : gtk_imhtml_get_current_backcolor(GTK_IMHTML(view_of(toolbar)));
            GdkColor c;
            // c is filled only when the parse succeeds. With no current colour, or one GDK cannot
            // read, the selector keeps its own starting colour.
            if (current != nullptr && gdk_color_parse(current, &c))
                gtk_color_selection_set_current_color(GTK_COLOR_SELECTION(sel), &c);
            g_free(current);
            g_object_set_data(G_OBJECT(sel), "corvax_toolbar", toolbar);
            g_signal_connect(slot, "response",
                             kind == ColorKind::Fore ? G_CALLBACK(fgcolor_response_cb) : G_CALLBACK(bgcolor_response_cb),
                             toolbar);
            gtk_window_present(GTK_WINDOW(slot));
        } else {
            gtk_window_present(GTK_WINDOW(slot));
        }
    } else if (slot != nullptr) {
        // The colour is cleared before the dialog goes, the same order as a cancel from inside the
        // dialog in color_response.
        apply_color(toolbar, kind, "");
        destroy_color_dialog(toolbar, kind);
    }
    toolbar_focus_view(toolbar);
}

// The "clicked" handlers named in the wide row's table, which needs plain functions with this
// signature.
void toggle_fg_color(GtkWidget *b, GtkIMHtmlToolbar *t) { toggle_color(b, t, ColorKind::Fore); }
void toggle_bg_color(GtkWidget *b, GtkIMHtmlToolbar *t) { toggle_color(b, t, ColorKind::Back); }

/* ---- Links ---- */

void close_link_dialog(GtkIMHtmlToolbar *toolbar)
{
    if (toolbar->link_dialog == nullptr)
        return;
    // The handle is forgotten before the request is closed, so that a callback arriving during the
    // close does not find it and close it again.
    void *handle = toolbar->link_dialog;
    toolbar->link_dialog = nullptr;
    corvax_request_close(CORVAX_REQUEST_FIELDS, handle);
}

/* The request ends itself after its callbacks: the handle is forgotten before the toggle is
 * released, so that releasing it does not close the request a second time. */
void link_done(GtkIMHtmlToolbar *toolbar)
{
    toolbar->link_dialog = nullptr;
    toolbar_set_active_blocked(toolbar, toolbar->link, FALSE);
    toolbar_focus_view(toolbar);
}

// Runs when the request is accepted. The view is looked up again here because it may have been
// destroyed while the request was open; in that case nothing is inserted, but the handle and the
// button are still reset.
void do_insert_link_cb(void *data, CorvaxRequestFields *fields)
{
    auto *toolbar = static_cast<GtkIMHtmlToolbar *>(data);
    GtkWidget *view = view_of(toolbar);
    if (view != nullptr) {
        GtkIMHtml *imhtml = GTK_IMHTML(view);
        const char *url = corvax_request_fields_get_string(fields, "url");
        const char *description = nullptr;
        // The description field exists only when the view supports link descriptions, and
        // open_link_dialog makes the same test before adding it. Asking for it otherwise would
        // name a field that was not created.
        if (gtk_imhtml_get_format_functions(imhtml) & GTK_IMHTML_LINKDESC)
            description = corvax_request_fields_get_string(fields, "description");
        // A missing or empty description falls back to the address itself, so the link has visible
        // text whenever there is an address.
        if (description == nullptr || *description == '\0')
            description = url;
        // The field is marked required in the request, and this test also keeps an empty address
        // from becoming a link.
        if (url != nullptr && *url != '\0')
            gtk_imhtml_insert_link(imhtml, gtk_text_buffer_get_insert(imhtml->text_buffer), url,
                                   description);
    }
    link_done(toolbar);
}

// A cancel changes nothing in the view; it only forgets the handle, releases the button and
// returns the focus.
void cancel_link_cb(void *data, CorvaxRequestFields *)
{
    link_done(static_cast<GtkIMHtmlToolbar *>(data));
}

// Needs an attached view, which insert_link_cb checks, because the cast and the format query below
// use it directly. The request's accept and cancel callbacks both end in link_done.
void open_link_dialog(GtkIMHtmlToolbar *toolbar)
{
    GtkIMHtml *imhtml = GTK_IMHTML(view_of(toolbar));
    CorvaxRequestFields *fields = corvax_request_fields_new();
    CorvaxRequestFieldGroup *group = corvax_request_field_group_new(nullptr);
    corvax_request_fields_add_group(fields, group);
    // The name "url" is the key do_insert_link_cb reads the answer by, so the two must stay the
    // same. The same goes for "description" below.
    CorvaxRequestField *field = corvax_request_field_string_new("url", _("_URL"), nullptr, FALSE);
    corvax_request_field_set_required(field, TRUE);
    corvax_request_field_group_add_field(group, field);
    const char *msg;
    if (gtk_imhtml_get_format_functions(imhtml) & GTK_IMHTML_LINKDESC) {
        GtkTextIter start, end;
        char *desc = nullptr;
        // Selected text is offered as the description. Without a selection desc stays null and the
        // field starts empty.
        if (gtk_text_buffer_get_selection_bounds(imhtml->text_buffer, &start, &end))
            desc = gtk_imhtml_get_text(imhtml, &start, &end);
        field = corvax_request_field_string_new("description", _("_Description"), desc, FALSE);
        corvax_request_field_group_add_field(group, field);
        g_free(desc);
        msg = _("Please enter the URL and description of the link that you want to insert. "
                "The description is optional.");
    } else {
        msg = _("Please enter the URL of the link that you want to insert.");
    }
    // The toolbar is passed twice: first as the handle that owns the request, last as the data
    // pointer the two callbacks receive.
    toolbar->link_dialog = corvax_request_fields(
        toolbar, _("Insert Link"), msg, nullptr, fields, _("_Insert"), G_CALLBACK(do_insert_link_cb),
        _("Cancel"), G_CALLBACK(cancel_link_cb), nullptr, nullptr, nullptr, toolbar);
    // Without a window for the request the button must not stay pressed over nothing.
    if (toolbar->link_dialog == nullptr)
        toolbar_set_active_blocked(toolbar, toolbar->link, FALSE);
}

// A press opens one request at most, and a release closes it. When link_done releases the button
// it does so with this handler blocked, so an answered request does not come back through here.
void insert_link_cb(GtkWidget *link, GtkIMHtmlToolbar *toolbar)
{
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(link))) {
        if (toolbar->link_dialog == nullptr && view_of(toolbar) != nullptr)
            open_link_dialog(toolbar);
    } else {
        close_link_dialog(toolbar);
    }
    toolbar_focus_view(toolbar);
}

/* ---- Images ---- */

/* A file is stored only when it holds a picture no larger than a peer's view would show. */
bool is_acceptable_picture(const gchar *data, gsize len)
{
    // The whole file is decoded as an animation just to see whether that works. The result is
    // dropped at once, as the image store is given the original bytes.
    GdkPixbufAnimation *anim = moxtel_pixbuf_animation_from_data(data, len);
    if (anim == nullptr)
        return false;
    g_object_unref(anim);
    return true;
}

void store_failed(GtkIMHtmlToolbar *toolbar, const char *path)
{
    char *primary = g_strdup_printf(_("Failed to store image: %s\n"), path);
    corvax_notify_error(toolbar, nullptr, primary, nullptr);
    g_free(primary);
}

// Checks the file, puts its bytes in the image store, and inserts the stored image at the cursor
// by its id. Each failure is reported to the user and ends the call before the view is touched.
void insert_image_file(GtkIMHtmlToolbar *toolbar, const char *path)
{
    GStatBuf st;
    // A file known to be too large is refused before it is read into memory; one of exactly the
    // maximum size passes. When g_stat fails the code goes on, so that the read below reports the
    // reason.
    if (g_stat(path, &st) == 0 && st.st_size > CORVAX_IMGSTORE_MAX_SIZE) {
        store_failed(toolbar, path);
        return;
    }
    gchar *data = nullptr;
    gsize len = 0;
    GError *error = nullptr;
    if (!g_file_get_contents(path, &data, &len, &error)) {
        corvax_notify_error(toolbar, nullptr, error->message, nullptr);
        g_error_free(error);
        return;
    }
    // The size is tested again on the bytes really read, since the file may have changed since
    // g_stat or g_stat may have failed. An empty file is refused before the decoder sees it.
    if (len == 0 || len > CORVAX_IMGSTORE_MAX_SIZE || !is_acceptable_picture(data, len)) {
        g_free(data);
        store_failed(toolbar, path);
        return;
    }
    char *name = g_path_get_basename(path);
    // A name from elsewhere may still carry the other system's folder separator.
    const char *base = strrchr(name, '\\') != nullptr ? strrchr(name, '\\') + 1 : name;
    int id = corvax_imgstore_add_with_id(data, len, base);
    g_free(name);
    // Zero is the store's sign of failure, so it must not go on to the insert or the unref below.
    if (id == 0) {
        store_failed(toolbar, path);
        return;
    }
    // The picture goes in at the insert mark, the text cursor, as it stands now, after the chooser
    // has closed.
    GtkWidget *view = view_of(toolbar);
    if (view != nullptr) {
        GtkTextBuffer *buffer = GTK_IMHTML(view)->text_buffer;
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
        gtk_imhtml_insert_image_at_iter(GTK_IMHTML(view), id, &iter);
    }
    // Drops the reference that came with the add, whether or not there was a view to insert into.
    corvax_imgstore_unref_by_id(id);
}

void destroy_image_dialog(GtkIMHtmlToolbar *toolbar)
{
    if (toolbar->image_dialog == nullptr)
        return;
    // Cleared first for the same reason as the other dialogs. This one goes through the file
    // chooser's own destroy helper instead of gtk_widget_destroy.
    GtkWidget *dialog = toolbar->image_dialog;
    toolbar->image_dialog = nullptr;
    moxtel_file_chooser_destroy(dialog);
}

// The file name has to be read before the toggle is released, because the release runs
// insert_image_cb, which destroys the chooser. A cancelled chooser leaves filename null and only
// the release happens.
void image_response_cb(GtkWidget *dialog, gint response, GtkIMHtmlToolbar *toolbar)
{
    char *filename = response == GTK_RESPONSE_ACCEPT
                         ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                         : nullptr;
    // Releasing the toggle destroys the chooser.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toolbar->image), FALSE);
    if (filename != nullptr)
        insert_image_file(toolbar, filename);
    g_free(filename);
}

// The button stays pressed in as long as the chooser is open. Releasing it is the one way the
// chooser is closed, apart from the toolbar's destruction, so a second click by the user also
// dismisses it.
void insert_image_cb(GtkWidget *image, GtkIMHtmlToolbar *toolbar)
{
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(image))) {
        if (toolbar->image_dialog == nullptr) {
            GtkWidget *dialog = gtk_file_chooser_dialog_new(
                _("Insert Image"), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL,
                GTK_RESPONSE_CANCEL, GTK_STOCK_OPEN, GTK_RESPONSE_ACCEPT, nullptr);
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
            g_signal_connect(dialog, "response", G_CALLBACK(image_response_cb), toolbar);
            toolbar->image_dialog = dialog;
            gtk_widget_show(dialog);
        }
    } else {
        destroy_image_dialog(toolbar);
    }
    toolbar_focus_view(toolbar);
}

/* ---- Plain commands ---- */

/* Bold, italic, underline and strike toggle the view at every click, whatever the button's
 * state; the sizes are steps taken only when the click leaves the button pressed in. */
template <void (*toggle)(GtkIMHtml *)>
void do_toggle(GtkWidget *, GtkIMHtmlToolbar *t)
{
    // The view's function is a template argument, so each button gets its own plain "clicked"
    // handler without a further data pointer.
    if (view_of(t) != nullptr)
        toggle(GTK_IMHTML(view_of(t)));
    toolbar_focus_view(t);
}

template <void (*step)(GtkIMHtml *)>
void do_size_step(GtkWidget *b, GtkIMHtmlToolbar *t)
{
    // A size button is released again by update_buttons, with its handlers blocked, so the next
    // click presses it in and counts as a new step. A click that ends released changes nothing.
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)) && view_of(t) != nullptr)
        step(GTK_IMHTML(view_of(t)));
    toolbar_focus_view(t);
}

// The button acts as a push button although it is a toggle: it is released at once, with its
// handlers blocked so that the release does not run this callback again.
void clear_formatting_cb(GtkWidget *clear, GtkIMHtmlToolbar *t)
{
    toolbar_set_active_blocked(t, clear, FALSE);
    if (view_of(t) != nullptr)
        gtk_imhtml_clear_formatting(GTK_IMHTML(view_of(t)));
}

void send_attention_cb(GtkWidget *attention, GtkIMHtmlToolbar *t)
{
    // Set by gtk_imhtmltoolbar_switch_active_conversation and null when no conversation is active.
    // The button is released in either case, and without a conversation or a connection nothing is
    // sent.
    auto *conv = static_cast<CorvaxConversation *>(g_object_get_data(G_OBJECT(t), "active_conv"));
    toolbar_set_active_blocked(t, attention, FALSE);
    if (conv != nullptr) {
        CorvaxConnection *gc = corvax_conversation_get_gc(conv);
        if (gc != nullptr)
            corvax_vexo_send_attention(gc, corvax_conversation_get_name(conv), 0);
    }
    toolbar_focus_view(t);
}

void insert_hr_cb(GtkWidget *, GtkIMHtmlToolbar *t)
{
    GtkWidget *view = view_of(t);
    if (view == nullptr)
        return;
    GtkTextBuffer *buffer = GTK_IMHTML(view)->text_buffer;
    GtkTextIter iter;
    // A mark survives edits but the insert function takes an iterator, so the cursor's mark is
    // turned into one just before use.
    gtk_text_buffer_get_iter_at_mark(buffer, &iter, gtk_text_buffer_get_insert(buffer));
    imhtml_scalable_insert(GTK_IMHTML(view), gtk_imhtml_hr_new(), &iter);
}

/* ---- Following the view ---- */

void update_buttons(GtkIMHtmlToolbar *toolbar)
{
    GtkWidget *view = view_of(toolbar);
    if (view == nullptr)
        return;
    GtkIMHtml *imhtml = GTK_IMHTML(view);
    auto *label = GTK_LABEL(g_object_get_data(G_OBJECT(toolbar), "font_label"));
    // The label is reset to its plain text first, since it still holds the markup of the previous
    // update and the new tags would pile up around the old ones.
    gtk_label_set_label(label, _("_Style"));

    gboolean bold = FALSE, italic = FALSE, underline = FALSE;
    gtk_imhtml_get_current_format(imhtml, &bold, &italic, &underline);
    const gboolean strike = imhtml->edit.strike;
    const std::pair<GtkWidget *, gboolean> toggles[] = {
        {toolbar->bold, bold}, {toolbar->italic, italic}, {toolbar->underline, underline},
        {toolbar->strikethrough, strike}};
    // Only buttons that differ from the view are set, so an unchanged format causes no signals.
    for (const auto &[button, state] : toggles)
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)) != state)
            toolbar_set_active_blocked(toolbar, button, state);
    // Growing and shrinking are steps, not states, so these two are released at every update and
    // are ready for the next press.
    toolbar_set_active_blocked(toolbar, toolbar->larger_size, FALSE);
    toolbar_set_active_blocked(toolbar, toolbar->smaller_size, FALSE);

    std::string markup = gtk_label_get_label(label);
    // Each call puts its tags around everything so far, so later ones end up outside: with bold
    // and italic on, the label holds the bold text inside the italic tags. This keeps the markup
    // nested correctly for any combination.
    auto wrap = [&markup](const char *open, const char *close) { markup = open + markup + close; };
    if (bold)
        wrap("<b>", "</b>");
    if (italic)
        wrap("<i>", "</i>");
    if (underline)
        wrap("<u>", "</u>");
    if (strike)
        wrap("<s>", "</s>");
    // Faces and colours may come from pasted markup: they are escaped as attribute values.
    auto wrap_span = [&markup](const char *attr, const char *value) {
        // Without the escaping, a quote or an ampersand in a value would break the label's markup.
        // attr is not escaped, so it must be one of the fixed names used below.
        char *escaped = g_markup_escape_text(value, -1);
        markup = std::string("<span ") + attr + "=\"" + escaped + "\">" + markup + "</span>";
        g_free(escaped);
    };

    char *face = gtk_imhtml_get_current_fontface(imhtml);
    const bool has_face = face != nullptr && *face != '\0';
    // The button shows whether a face is set at the cursor, not whether the font dialog is open.
    // Being blocked, the release does not close a dialog that is still up.
    toolbar_set_active_blocked(toolbar, toolbar->font, has_face);
    if (has_face)
        wrap_span("font_desc", face);
    g_free(face);

    char *fore = gtk_imhtml_get_current_forecolor(imhtml);
    const bool has_fore = fore != nullptr && *fore != '\0';
    toolbar_set_active_blocked(toolbar, toolbar->fgcolor, has_fore);
    if (has_fore)
        wrap_span("foreground", fore);
    g_free(fore);

    char *back = gtk_imhtml_get_current_backcolor(imhtml);
    // A background on the text wins. Failing that, the button stays pressed for a background on
    // the whole view, but the label then shows no colour, since that one does not belong to the
    // text.
    if (back != nullptr && *back != '\0') {
        toolbar_set_active_blocked(toolbar, toolbar->bgcolor, TRUE);
        wrap_span("background", back);
    } else {
        char *background = gtk_imhtml_get_current_background(imhtml);
        toolbar_set_active_blocked(toolbar, toolbar->bgcolor, background != nullptr && *background != '\0');
        g_free(background);
    }
    g_free(back);

    // The label takes markup and the underscore mnemonic together, so "_Style" keeps its access
    // key inside the tags.
    gtk_label_set_markup_with_mnemonic(label, markup.c_str());
}

// Three adapters for view signals with different arguments. The arguments are ignored, because
// update_buttons reads the full format from the view each time.
void toggle_button_cb(GtkIMHtml *, GtkIMHtmlButtons, GtkIMHtmlToolbar *t) { update_buttons(t); }
void reset_buttons_cb(GtkIMHtml *, GtkIMHtmlToolbar *t) { update_buttons(t); }
void update_format_cb(GtkIMHtml *, GtkIMHtmlToolbar *t) { update_buttons(t); }

void mark_set_cb(GtkTextBuffer *buffer, GtkTextIter *, GtkTextMark *mark, GtkIMHtmlToolbar *t)
{
    // The signal comes for every mark in the buffer, the other end of the selection included. Only
    // a move of the cursor can change the format shown.
    if (mark == gtk_text_buffer_get_insert(buffer))
        update_buttons(t);
}

// Greys out what the view does not allow, going by its flags. The lean row's menu items follow
// through their "notify::sensitive" handlers, so they are not set here.
void update_buttons_cb(GtkIMHtml *, GtkIMHtmlButtons buttons, GtkIMHtmlToolbar *t)
{
    gtk_widget_set_sensitive(t->bold, buttons & GTK_IMHTML_BOLD);
    gtk_widget_set_sensitive(t->italic, buttons & GTK_IMHTML_ITALIC);
    gtk_widget_set_sensitive(t->underline, buttons & GTK_IMHTML_UNDERLINE);
    gtk_widget_set_sensitive(t->strikethrough, buttons & GTK_IMHTML_STRIKE);
    gtk_widget_set_sensitive(t->larger_size, buttons & GTK_IMHTML_GROW);
    gtk_widget_set_sensitive(t->smaller_size, buttons & GTK_IMHTML_SHRINK);
    gtk_widget_set_sensitive(t->font, buttons & GTK_IMHTML_FACE);
    gtk_widget_set_sensitive(t->fgcolor, buttons & GTK_IMHTML_FORECOLOR);
    gtk_widget_set_sensitive(t->bgcolor, buttons & GTK_IMHTML_BACKCOLOR);
    // Resetting makes sense as soon as any one kind of formatting is allowed, so a single common
    // bit is enough.
    gtk_widget_set_sensitive(t->clear, buttons & (GTK_IMHTML_BOLD | GTK_IMHTML_ITALIC | GTK_IMHTML_UNDERLINE |
                                                  GTK_IMHTML_GROW | GTK_IMHTML_SHRINK | GTK_IMHTML_FACE |
                                                  GTK_IMHTML_FORECOLOR | GTK_IMHTML_BACKCOLOR | GTK_IMHTML_STRIKE));
    gtk_widget_set_sensitive(t->image, buttons & GTK_IMHTML_IMAGE);
    gtk_widget_set_sensitive(t->link, buttons & GTK_IMHTML_LINK);
    gtk_widget_set_sensitive(t->smiley, buttons & GTK_IMHTML_SMILEY);
}

/* ---- The view's ends and the toolbar's ---- */

void detach_view(GtkIMHtmlToolbar *toolbar)
{
    GtkWidget *view = toolbar->imhtml;
    if (view == nullptr)
        return;
    toolbar->imhtml = nullptr;
    // The data was stored without a destroy function, so stealing it hands over the reference
    // taken at attach, which is dropped below. That reference keeps the buffer valid for the
    // disconnect even when the view has already let go of it.
    auto *buffer = static_cast<GtkTextBuffer *>(g_object_steal_data(G_OBJECT(toolbar), "attached-buffer"));
    if (buffer != nullptr) {
        g_signal_handlers_disconnect_matched(buffer, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, toolbar);
        g_object_unref(buffer);
    }
    // Matching by data finds the handlers that were given this toolbar, so the list of signals in
    // attach need not be repeated here. A handler added there with other data would be missed.
    g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, toolbar);
}

void view_destroyed_cb(GtkWidget *, GtkIMHtmlToolbar *toolbar) { detach_view(toolbar); }

/* ---- Menus and presses ---- */

void menu_position_func(GtkMenu *menu, int *x, int *y, gboolean *push_in, gpointer data)
{
    GtkWidget *widget = GTK_WIDGET(data);
    const int ythickness = widget->style->ythickness;
    gdk_window_get_origin(widget->window, x, y);
    *x += widget->allocation.x;
    *y += widget->allocation.y + widget->allocation.height;
    // Keeps the wanted position so that a shift made by the helper can be noticed. With a button
    // 24 high and below at 724, a helper result of 524 for a menu 200 high is lowered to 500, and
    // the menu ends at 700, the button's top edge.
    const int below = *y;
    moxtel_menu_position_func_helper(menu, x, y, push_in, data);
    // Moved up to fit the monitor: open above the button instead of over it.
    if (below > *y + ythickness + 1)
        *y -= widget->allocation.height;
}

// Dismissing the menu releases its button. That emits "toggled" again, but pressed_cb acts only on
// a pressed button, so the menu does not reopen.
void menu_deactivate(GtkWidget *, GtkToggleButton *button) { gtk_toggle_button_set_active(button, FALSE); }

void popup_button_menu(GtkWidget *button, GtkWidget *menu)
{
    gtk_widget_show_all(menu);
    // The button is passed on as the data of menu_position_func, which casts it back to a widget.
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, menu_position_func, button, 0,
                   gtk_get_current_event_time());
}

void pressed_cb(GtkToggleButton *button, gpointer menu)
{
    if (gtk_toggle_button_get_active(button))
        popup_button_menu(GTK_WIDGET(button), GTK_WIDGET(menu));
}

void switch_toolbar_view(GtkWidget *, GtkIMHtmlToolbar *)
{
    // The toolbar's rows are not touched here: the change of preference calls wide_pref_cb.
    corvax_prefs_set_bool(kWidePref, !corvax_prefs_get_bool(kWidePref));
}

gboolean destroy_menu(gpointer menu)
{
    gtk_widget_destroy(GTK_WIDGET(menu));
    // Returning FALSE removes the idle source, which also runs the g_object_unref given with it.
    return FALSE;
}

/* The menu's own reference goes with the idle call, once. */
void destroy_when_idle(GtkWidget *menu, gpointer)
{
    // A menu may be deactivated more than once before the idle call runs. The mark makes sure that
    // a single call is queued, since a second one would drop a reference that is not there.
    if (g_object_get_data(G_OBJECT(menu), "toolbar-menu-done") != nullptr)
        return;
    g_object_set_data(G_OBJECT(menu), "toolbar-menu-done", GINT_TO_POINTER(1));
    // GTK deactivates a menu before it activates the chosen item, so destroying it right here
    // would lose the click. The idle call comes after the item's handler.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_menu, menu, g_object_unref);
}

gboolean popup_view_menu(GtkWidget *, GdkEventButton *event, GtkIMHtmlToolbar *toolbar)
{
    GtkWidget *menu = gtk_menu_new();
    g_object_ref_sink(menu);
    // The menu owns itself: it goes once it is dismissed and its item has run.
    g_signal_connect(menu, "deactivate", G_CALLBACK(destroy_when_idle), nullptr);
    GtkWidget *item = gtk_menu_item_new_with_mnemonic(
        gtk_widget_get_mapped(toolbar->bold) ? _("Group Items") : _("Ungroup Items"));
    g_signal_connect(item, "activate", G_CALLBACK(switch_toolbar_view), toolbar);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show_all(menu);
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, moxtel_menu_position_func_helper, toolbar,
                   event->button, event->time);
    return TRUE;
}

// Shared by the buttons of both rows and the empty area beside them. The right button opens the
// row menu and returns TRUE, so the button under the pointer does not see that press; any other
// press goes on to the widget.
gboolean button_pressed_cb(GtkWidget *button, GdkEventButton *event, GtkIMHtmlToolbar *toolbar)
{
    // GDK sends separate event types for double and triple clicks after the plain presses, and
    // those must not activate the button again.
    if (event->type != GDK_BUTTON_PRESS)
        return FALSE;
    if (event->button == 3)
        return popup_view_menu(button, event, toolbar);
    // Activated at the press so that a menu opens under the pointer; the toolkit's activation
    // then swallows this press's own click.
    if (event->button == 1 && GTK_IS_TOGGLE_BUTTON(button))
        gtk_widget_activate(button);
    return FALSE;
}

// Shows one row and hides the other. It serves as the preference's callback and is called once by
// init for the starting state, so both rows must be stored as data before it runs.
void wide_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer data)
{
    auto *toolbar = static_cast<GtkIMHtmlToolbar *>(data);
    auto *wide = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(toolbar), "wide-view"));
    auto *lean = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(toolbar), "lean-view"));
    if (GPOINTER_TO_INT(value)) {
        gtk_widget_show(wide);
        gtk_widget_hide(lean);
    } else {
        gtk_widget_hide(wide);
        gtk_widget_show(lean);
    }
}

/* ---- Building ---- */

struct WideButton {
    const char *stock;
    const char *tip;
    GtkWidget *GtkIMHtmlToolbar::*field; /* NULL: the attention button, kept as named data */
    void (*cb)(GtkWidget *, GtkIMHtmlToolbar *);
};

void update_menu_check(GtkToggleButton *button, GtkWidget *item)
{
    // Setting a check item activates it, and its "activate" handler clicks the button, which would
    // toggle it straight back. That handler carries the button as its data, so matching on it
    // blocks just this link.
    g_signal_handlers_block_matched(item, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, button);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), gtk_toggle_button_get_active(button));
    g_signal_handlers_unblock_matched(item, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, button);
}

void enable_markup(GtkWidget *item, gpointer)
{
    if (GTK_IS_LABEL(item))
        g_object_set(item, "use-markup", TRUE, nullptr);
}

// Uses the effective sensitivity, so an insensitive parent of the button greys the item as well.
void item_follows_sensitivity(GObject *button, GParamSpec *, GtkWidget *item)
{
    gtk_widget_set_sensitive(item, gtk_widget_is_sensitive(GTK_WIDGET(button)));
}

/* A menu item that clicks the wide row's button and follows its sensitivity; check items
 * also show the button's state. */
GtkWidget *menu_item_for(GtkWidget *menu, const char *label, GtkWidget *button, bool check)
{
    GtkWidget *item = check ? gtk_check_menu_item_new_with_mnemonic(label) : gtk_menu_item_new_with_mnemonic(label);
    gtk_container_foreach(GTK_CONTAINER(item), enable_markup, nullptr);
    // The label is set again as markup and mnemonic together; the plain constructor takes the
    // underscore but would show the tags as text.
    gtk_label_set_markup_with_mnemonic(GTK_LABEL(gtk_bin_get_child(GTK_BIN(item))), label);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    // Swapped, so that gtk_button_clicked receives the wide row's button and not the item. The
    // menus thereby run the same "clicked" handlers as the wide row and need no commands of their
    // own.
    g_signal_connect_swapped(item, "activate", G_CALLBACK(gtk_button_clicked), button);
    // The menus go before the buttons: the handlers go with their item.
    if (check)
        g_signal_connect_object(button, "toggled", G_CALLBACK(update_menu_check), item, G_CONNECT_AFTER);
    g_signal_connect_object(button, "notify::sensitive", G_CALLBACK(item_follows_sensitivity), item,
                            GConnectFlags(0));
    return item;
}

// Builds a button with a small icon and a text. The text label is kept as data under "label", from
// where build_lean_row takes the Style label that update_buttons rewrites.
GtkWidget *lean_button(GtkIMHtmlToolbar *toolbar, bool toggle, const char *stock, const char *label)
{
    GtkWidget *button = toggle ? gtk_toggle_button_new() : gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    GtkWidget *bbox = gtk_hbox_new(FALSE, 3);
    gtk_container_add(GTK_CONTAINER(button), bbox);
    GtkWidget *image = gtk_image_new_from_stock(stock, gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL));
    gtk_box_pack_start(GTK_BOX(bbox), image, FALSE, FALSE, 0);
    GtkWidget *text = gtk_label_new_with_mnemonic(label);
    gtk_label_set_mnemonic_widget(GTK_LABEL(text), button);
    gtk_box_pack_start(GTK_BOX(bbox), text, FALSE, FALSE, 0);
    gtk_widget_show_all(bbox);
    g_signal_connect(button, "button-press-event", G_CALLBACK(button_pressed_cb), toolbar);
    g_object_set_data(G_OBJECT(button), "label", text);
    return button;
}

void attention_follows_sensitivity(GObject *wide, GParamSpec *, GtkWidget *lean)
{
    gtk_widget_set_sensitive(lean, gtk_widget_is_sensitive(GTK_WIDGET(wide)));
}

// Creates the buttons that carry out the commands and stores them in the toolbar's fields. The
// lean row refers to these buttons, so this must run first.
void build_wide_row(GtkIMHtmlToolbar *toolbar, GtkWidget *hbox)
{
    const WideButton buttons[] = {
        {GTK_STOCK_BOLD, N_("Bold"), &GtkIMHtmlToolbar::bold, do_toggle<gtk_imhtml_toggle_bold>},
        {GTK_STOCK_ITALIC, N_("Italic"), &GtkIMHtmlToolbar::italic, do_toggle<gtk_imhtml_toggle_italic>},
        {GTK_STOCK_UNDERLINE, N_("Underline"), &GtkIMHtmlToolbar::underline, do_toggle<gtk_imhtml_toggle_underline>},
        {GTK_STOCK_STRIKETHROUGH, N_("Strikethrough"), &GtkIMHtmlToolbar::strikethrough, do_toggle<gtk_imhtml_toggle_strike>},
        {nullptr, nullptr, nullptr, nullptr},
        {MOXTEL_STOCK_TOOLBAR_TEXT_LARGER, N_("Increase Font Size"), &GtkIMHtmlToolbar::larger_size, do_size_step<gtk_imhtml_font_grow>},
        {MOXTEL_STOCK_TOOLBAR_TEXT_SMALLER, N_("Decrease Font Size"), &GtkIMHtmlToolbar::smaller_size, do_size_step<gtk_imhtml_font_shrink>},
        {nullptr, nullptr, nullptr, nullptr},
        {MOXTEL_STOCK_TOOLBAR_FONT_FACE, N_("Font Face"), &GtkIMHtmlToolbar::font, toggle_font},
        {MOXTEL_STOCK_TOOLBAR_FGCOLOR, N_("Foreground Color"), &GtkIMHtmlToolbar::fgcolor, toggle_fg_color},
        {MOXTEL_STOCK_TOOLBAR_BGCOLOR, N_("Background Color"), &GtkIMHtmlToolbar::bgcolor, toggle_bg_color},
        {nullptr, nullptr, nullptr, nullptr},
        {MOXTEL_STOCK_CLEAR, N_("Reset Formatting"), &GtkIMHtmlToolbar::clear, clear_formatting_cb},
        {nullptr, nullptr, nullptr, nullptr},
        {MOXTEL_STOCK_TOOLBAR_INSERT_IMAGE, N_("Insert IM Image"), &GtkIMHtmlToolbar::image, insert_image_cb},
        {MOXTEL_STOCK_TOOLBAR_INSERT_LINK, N_("Insert Link"), &GtkIMHtmlToolbar::link, insert_link_cb},
        {nullptr, nullptr, nullptr, nullptr},
        {MOXTEL_STOCK_TOOLBAR_SMILEY, N_("Insert Smiley"), &GtkIMHtmlToolbar::smiley, insert_smiley_cb},
        {MOXTEL_STOCK_TOOLBAR_SEND_ATTENTION, N_("Send Attention"), nullptr, send_attention_cb},
    };
    auto add = [&](const WideButton &b) {
        if (b.stock == nullptr) {
            GtkWidget *sep = gtk_vseparator_new();
            gtk_box_pack_start(GTK_BOX(hbox), sep, FALSE, FALSE, 0);
            gtk_widget_show(sep);
            return;
        }
        GtkWidget *button = moxtel_pixbuf_toolbar_button_from_stock(b.stock);
        g_signal_connect(button, "button-press-event", G_CALLBACK(button_pressed_cb), toolbar);
        g_signal_connect(button, "clicked", G_CALLBACK(b.cb), toolbar);
        // The table marks its texts with N_ for extraction only; the translation is looked up
        // here, when the button is made.
        gtk_tooltips_set_tip(toolbar->tooltips, button, _(b.tip), nullptr);
        gtk_box_pack_start(GTK_BOX(hbox), button, FALSE, FALSE, 0);
        gtk_widget_show(button);
        if (b.field != nullptr)
            toolbar->*b.field = button;
        else
            g_object_set_data(G_OBJECT(toolbar), "attention", button);
    };
    for (const WideButton &b : buttons)
        add(b);
    // Attention stays off until gtk_imhtmltoolbar_switch_active_conversation finds a conversation
    // that supports it.
    gtk_widget_set_sensitive(GTK_WIDGET(g_object_get_data(G_OBJECT(toolbar), "attention")), FALSE);
}

// Builds the compact row as a front for the wide one: its entries click the wide buttons, which
// must exist by now. The horizontal rule is the exception, with a command of its own.
void build_lean_row(GtkIMHtmlToolbar *toolbar, GtkWidget *hbox)
{
    // Style
    GtkWidget *style = lean_button(toolbar, true, GTK_STOCK_BOLD, _("_Style"));
    auto *font_label = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(style), "label"));
    gtk_label_set_use_markup(GTK_LABEL(font_label), TRUE);
    gtk_box_pack_start(GTK_BOX(hbox), style, FALSE, FALSE, 0);
    gtk_widget_show(style);
    g_object_set_data(G_OBJECT(toolbar), "font_label", font_label);
    g_object_set_data(G_OBJECT(toolbar), "font_button", style);

    GtkWidget *menu = gtk_menu_new();
    // The menu has no parent to own it, so the toolbar takes the floating reference. It is stored
    // without a destroy function, and gtk_imhtmltoolbar_destroy both destroys the menu and drops
    // the reference.
    g_object_ref_sink(menu);
    g_object_set_data(G_OBJECT(toolbar), "font_menu", menu);
    // The two handlers form a pair: pressing the button in opens the menu, and closing the menu
    // releases the button.
    g_signal_connect(style, "toggled", G_CALLBACK(pressed_cb), menu);
    g_signal_connect(menu, "deactivate", G_CALLBACK(menu_deactivate), style);
    const struct {
        const char *label;
        GtkWidget *GtkIMHtmlToolbar::*button;
        bool check;
    } style_items[] = {
        {N_("<b>_Bold</b>"), &GtkIMHtmlToolbar::bold, true},
        {N_("<i>_Italic</i>"), &GtkIMHtmlToolbar::italic, true},
        {N_("<u>_Underline</u>"), &GtkIMHtmlToolbar::underline, true},
        {N_("<span strikethrough='true'>Strikethrough</span>"), &GtkIMHtmlToolbar::strikethrough, true},
        {N_("<span size='larger'>_Larger</span>"), &GtkIMHtmlToolbar::larger_size, true},
        {N_("<span size='smaller'>_Smaller</span>"), &GtkIMHtmlToolbar::smaller_size, true},
        {N_("_Font face"), &GtkIMHtmlToolbar::font, true},
        {N_("Foreground _color"), &GtkIMHtmlToolbar::fgcolor, true},
        {N_("Bac_kground color"), &GtkIMHtmlToolbar::bgcolor, true},
        {N_("_Reset formatting"), &GtkIMHtmlToolbar::clear, false},
    };
    // The items read the buttons through the member pointers, so each wide button has to be stored
    // in its field before this loop.
    for (const auto &i : style_items)
        menu_item_for(menu, _(i.label), toolbar->*i.button, i.check);

    // Insert: built and wired, placed in no row.
    GtkWidget *insert = lean_button(toolbar, true, MOXTEL_STOCK_TOOLBAR_INSERT, _("_Insert"));
    // The button gets no parent, so its floating reference is taken here and released by the
    // toolbar's data when that is cleared.
    g_object_ref_sink(insert);
    g_object_set_data_full(G_OBJECT(toolbar), "insert-button", insert, g_object_unref);
    GtkWidget *insert_menu = gtk_menu_new();
    g_object_ref_sink(insert_menu);
    g_object_set_data(G_OBJECT(toolbar), "insert_menu", insert_menu);
    g_signal_connect(insert, "toggled", G_CALLBACK(pressed_cb), insert_menu);
    g_signal_connect(insert_menu, "deactivate", G_CALLBACK(menu_deactivate), insert);
    menu_item_for(insert_menu, _("_Image"), toolbar->image, false);
    menu_item_for(insert_menu, _("_Link"), toolbar->link, false);
    toolbar->insert_hr = gtk_menu_item_new_with_mnemonic(_("_Horizontal rule"));
    g_signal_connect(toolbar->insert_hr, "activate", G_CALLBACK(insert_hr_cb), toolbar);
    gtk_menu_shell_append(GTK_MENU_SHELL(insert_menu), toolbar->insert_hr);

    // Smile!
    GtkWidget *smile = lean_button(toolbar, false, MOXTEL_STOCK_TOOLBAR_SMILEY, _("_Smile!"));
    // The click is passed to the wide row's smiley toggle, so that toggle alone holds the open or
    // closed state of the chooser.
    g_signal_connect_swapped(smile, "clicked", G_CALLBACK(gtk_button_clicked), toolbar->smiley);
    gtk_box_pack_start(GTK_BOX(hbox), smile, FALSE, FALSE, 0);
    gtk_widget_show(smile);

    // Attention!: built and wired, placed in no row.
    auto *wide_attention = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(toolbar), "attention"));
    GtkWidget *attention = lean_button(toolbar, false, MOXTEL_STOCK_TOOLBAR_SEND_ATTENTION, _("_Attention!"));
    g_object_ref_sink(attention);
    g_object_set_data_full(G_OBJECT(toolbar), "attention-button", attention, g_object_unref);
    g_signal_connect_swapped(attention, "clicked", G_CALLBACK(gtk_button_clicked), wide_attention);
    g_signal_connect_object(wide_attention, "notify::sensitive", G_CALLBACK(attention_follows_sensitivity),
                            attention, GConnectFlags(0));
    // The wide button was made insensitive before the handler above was connected, so that change
    // went unseen and the starting state is set by hand.
    gtk_widget_set_sensitive(attention, FALSE);
}

} // namespace

// Setting a GTK toggle emits "clicked" as a user's click would. Handlers that carry the toolbar as
// data are held off meanwhile; those with other data, such as the menus' check marks, still run.
// Block and unblock use the same match, so they stay balanced.
void toolbar_set_active_blocked(GtkIMHtmlToolbar *toolbar, GtkWidget *button, gboolean active)
{
    g_signal_handlers_block_matched(button, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, toolbar);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active);
    g_signal_handlers_unblock_matched(button, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, toolbar);
}

void toolbar_focus_view(GtkIMHtmlToolbar *toolbar)
{
    if (toolbar->imhtml != nullptr)
        gtk_widget_grab_focus(toolbar->imhtml);
}

G_DEFINE_TYPE(GtkIMHtmlToolbar, gtk_imhtmltoolbar, GTK_TYPE_HBOX)

/* The dialogs go with the toolbar, without changing the view. */
static void gtk_imhtmltoolbar_destroy(GtkObject *object)
{
    // GTK may run destroy more than once on an object. Each helper here empties its slot and
    // returns early when it is empty, so a second pass finds nothing left to do.
    auto *toolbar = GTK_IMHTMLTOOLBAR(object);
    destroy_image_dialog(toolbar);
    destroy_font_dialog(toolbar);
    toolbar_destroy_smiley_dialog(toolbar);
    destroy_color_dialog(toolbar, ColorKind::Fore);
    destroy_color_dialog(toolbar, ColorKind::Back);
    close_link_dialog(toolbar);
    // Comes after the dialogs, and before the parent class destroys the buttons, so that no signal
    // from the view can reach update_buttons once they are gone.
    detach_view(toolbar);
    for (const char *name : {"font_menu", "insert_menu"}) {
        // Stealing takes the menu out of the data, so the reference is dropped once. The menus go
        // before the parent's destroy because their items click buttons that it destroys.
        if (auto *menu = static_cast<GtkWidget *>(g_object_steal_data(G_OBJECT(toolbar), name))) {
            gtk_widget_destroy(menu);
            g_object_unref(menu);
        }
    }
    // The toolbar is the handle its preference callback was connected under, so this ends the
    // calls to wide_pref_cb before the rows disappear.
    corvax_prefs_disconnect_by_handle(toolbar);
    GTK_OBJECT_CLASS(gtk_imhtmltoolbar_parent_class)->destroy(object);
}

// Frees what is not a widget of the toolbar: the smiley set's name and the reference on the
// tooltips. Both may outlast destroy, as the object can stay referenced after it.
static void gtk_imhtmltoolbar_finalize(GObject *object)
{
    auto *toolbar = GTK_IMHTMLTOOLBAR(object);
    g_free(toolbar->sml);
    toolbar->sml = nullptr;
    if (toolbar->tooltips != nullptr) {
        g_object_unref(toolbar->tooltips);
        toolbar->tooltips = nullptr;
    }
    G_OBJECT_CLASS(gtk_imhtmltoolbar_parent_class)->finalize(object);
}

static void gtk_imhtmltoolbar_class_init(GtkIMHtmlToolbarClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = gtk_imhtmltoolbar_finalize;
    GTK_OBJECT_CLASS(klass)->destroy = gtk_imhtmltoolbar_destroy;
    corvax_prefs_add_none("/moxtel/conversations/toolbar");
    // The default is FALSE, so the compact row shows until the user ungroups the items.
    corvax_prefs_add_bool(kWidePref, FALSE);
}

static void gtk_imhtmltoolbar_init(GtkIMHtmlToolbar *toolbar)
{
    gtk_box_set_spacing(GTK_BOX(toolbar), 3);
    gtk_box_set_homogeneous(GTK_BOX(toolbar), FALSE);
    toolbar->tooltips = gtk_tooltips_new();
    // Tooltips start with a floating reference and go into no container, so the toolbar owns them
    // until finalize. They must exist before build_wide_row, which sets the tips.
    g_object_ref_sink(toolbar->tooltips);

    GtkWidget *wide = gtk_hbox_new(FALSE, 0);
    // The wide row comes first, since the lean row's menus and its Smile button are connected to
    // the buttons made here.
    build_wide_row(toolbar, wide);
    gtk_box_pack_start(GTK_BOX(toolbar), wide, FALSE, FALSE, 0);
    // A window that shows all its descendants must not bring the hidden row up.
    gtk_widget_set_no_show_all(wide, TRUE);
    g_object_set_data(G_OBJECT(toolbar), "wide-view", wide);

    GtkWidget *lean = gtk_hbox_new(FALSE, 0);
    build_lean_row(toolbar, lean);
    gtk_box_pack_start(GTK_BOX(toolbar), lean, FALSE, FALSE, 0);
    gtk_widget_set_no_show_all(lean, TRUE);
    g_object_set_data(G_OBJECT(toolbar), "lean-view", lean);

    // Fills the rest of the toolbar's width, so that a right click beside the buttons also opens
    // the row menu. It has no visible window and therefore paints nothing over the toolbar.
    GtkWidget *event = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(event), FALSE);
    gtk_widget_add_events(event, GDK_BUTTON_PRESS_MASK);
    gtk_box_pack_start(GTK_BOX(toolbar), event, TRUE, TRUE, 0);
    g_signal_connect(event, "button-press-event", G_CALLBACK(button_pressed_cb), toolbar);
    gtk_widget_show(event);

    corvax_prefs_connect_callback(toolbar, kWidePref, wide_pref_cb, toolbar);
    // The callback comes only with a change, so the current value is passed in by hand to show the
    // right row from the start.
    wide_pref_cb(kWidePref, CORVAX_PREF_BOOLEAN, GINT_TO_POINTER(corvax_prefs_get_bool(kWidePref)), toolbar);
}

extern "C" {

GtkWidget *gtk_imhtmltoolbar_new(void)
{
    return GTK_WIDGET(g_object_new(GTK_TYPE_IMHTMLTOOLBAR, nullptr));
}

// Ties the toolbar to a view, letting go of the previous one first; attaching the same view again
// therefore does not double the handlers. All handlers carry the toolbar as data, which
// detach_view relies on.
void gtk_imhtmltoolbar_attach(GtkIMHtmlToolbar *toolbar, GtkWidget *imhtml)
{
    g_return_if_fail(toolbar != NULL);
    g_return_if_fail(GTK_IS_IMHTMLTOOLBAR(toolbar));
    g_return_if_fail(imhtml != NULL);
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    detach_view(toolbar);
    toolbar->imhtml = imhtml;
    g_signal_connect(imhtml, "destroy", G_CALLBACK(view_destroyed_cb), toolbar);
    g_signal_connect(imhtml, "format_buttons_update", G_CALLBACK(update_buttons_cb), toolbar);
    // Connected after the view's own handlers, so that update_buttons reads the format as it is
    // once the toggle has been carried out.
    g_signal_connect_after(imhtml, "format_function_toggle", G_CALLBACK(toggle_button_cb), toolbar);
    g_signal_connect_after(imhtml, "format_function_clear", G_CALLBACK(reset_buttons_cb), toolbar);
    g_signal_connect(imhtml, "format_function_update", G_CALLBACK(update_format_cb), toolbar);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(imhtml));
    // The buffer is kept with a reference of its own, so that detach_view disconnects from this
    // very buffer even if the view has another one by then.
    g_object_set_data(G_OBJECT(toolbar), "attached-buffer", g_object_ref(buffer));
    g_signal_connect_after(buffer, "mark-set", G_CALLBACK(mark_set_cb), toolbar);
    // The signals report only later changes, so the view's present abilities and format are read
    // once here.
    update_buttons_cb(GTK_IMHTML(imhtml), gtk_imhtml_get_format_functions(GTK_IMHTML(imhtml)), toolbar);
    update_buttons(toolbar);
}

void gtk_imhtmltoolbar_associate_smileys(GtkIMHtmlToolbar *toolbar, const char *proto_id)
{
    g_return_if_fail(GTK_IS_IMHTMLTOOLBAR(toolbar));
    g_free(toolbar->sml);
    // g_strdup returns null for null, so a null id simply clears the earlier one.
    toolbar->sml = g_strdup(proto_id);
}

void gtk_imhtmltoolbar_switch_active_conversation(GtkIMHtmlToolbar *toolbar,
                                                  CorvaxConversation *conv)
{
    g_return_if_fail(GTK_IS_IMHTMLTOOLBAR(toolbar));
    g_object_set_data(G_OBJECT(toolbar), "active_conv", conv);
    CorvaxConnection *gc = conv != nullptr ? corvax_conversation_get_gc(conv) : nullptr;
    CorvaxPlugin *vexo = gc != nullptr ? corvax_connection_get_vexo(gc) : nullptr;
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    // Attention needs a one-to-one conversation whose protocol implements it. Each step above
    // yields null when the one before is null, so conv is known to be set once info is; without a
    // conversation the button just goes insensitive.
    const bool can = info != nullptr && corvax_conversation_get_type(conv) == CORVAX_CONV_TYPE_IM &&
                     CORVAX_PROTOCOL_PLUGIN_HAS_FUNC(info, send_attention);
    // The lean row's attention button follows through its "notify::sensitive" handler.
    gtk_widget_set_sensitive(GTK_WIDGET(g_object_get_data(G_OBJECT(toolbar), "attention")), can);
}

} // extern "C"
