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
/* Copying a rich-text view's selection as markup (in the "HTML Format" layout and as
 * text/html) and as text, pasting into an editor, the context menu and drops. */

#include "gtkimhtml-i18n.h"

#include <corvax/debug.h>
#include <corvax/util.h>

#include <cstring>
#include <optional>

#include "gtkimhtml-private.h"

namespace {

// Connects GTK's clipboard, drag and menu signals to the rich-text view, translating between its
// markup and the formats other programs exchange. Copy and cut snapshot the selection into one
// state shared by all views, which clipboard_get serves when another program asks. Pasting is
// asynchronous: a request carries a reference to the view, a received callback decodes and
// validates the data and releases that reference, and paste_insert does the insertion. Drops take
// a path of their own through drag_drop_cb and drag_data_received_cb. imhtml_clipboard_setup
// connects the handlers, and several stop the signal so that GtkTextView's own handling does not
// follow.
enum { TARGET_HTML_FORMAT, TARGET_UTF8_STRING, TARGET_COMPOUND_TEXT, TARGET_STRING, TARGET_TEXT, TARGET_TEXT_HTML };

// The third member of an entry comes back to clipboard_get as info and selects the format it
// writes, so a new entry needs a matching branch there unless plain text suits it.
const GtkTargetEntry selection_targets[] = {
    {const_cast<gchar *>("HTML Format"), 0, TARGET_HTML_FORMAT},
    {const_cast<gchar *>("UTF8_STRING"), 0, TARGET_UTF8_STRING},
    {const_cast<gchar *>("COMPOUND_TEXT"), 0, TARGET_COMPOUND_TEXT},
    {const_cast<gchar *>("STRING"), 0, TARGET_STRING},
    {const_cast<gchar *>("TEXT"), 0, TARGET_TEXT},
    {const_cast<gchar *>("text/html"), 0, TARGET_TEXT_HTML},
};

// Order is preference: gtk_drag_dest_find_target walks this list and takes the first entry the
// source also offers, so a dragged link arrives as a URL even when the source offers text/html
// too. The numbers select the case in drag_data_received_cb.
const GtkTargetEntry link_drag_drop_targets[] = {
    {const_cast<gchar *>("text/uri-list"), 0, GTK_IMHTML_DRAG_URL},
    {const_cast<gchar *>("_NETSCAPE_URL"), 0, GTK_IMHTML_DRAG_URL},
    {const_cast<gchar *>("text/html"), 0, GTK_IMHTML_DRAG_HTML},
    {const_cast<gchar *>("x-url/ftp"), 0, GTK_IMHTML_DRAG_URL},
    {const_cast<gchar *>("x-url/http"), 0, GTK_IMHTML_DRAG_URL},
    {const_cast<gchar *>("UTF8_STRING"), 0, GTK_IMHTML_DRAG_UTF8_STRING},
    {const_cast<gchar *>("COMPOUND_TEXT"), 0, GTK_IMHTML_DRAG_COMPOUND_TEXT},
    {const_cast<gchar *>("STRING"), 0, GTK_IMHTML_DRAG_STRING},
    {const_cast<gchar *>("text/plain"), 0, GTK_IMHTML_DRAG_TEXT},
    {const_cast<gchar *>("TEXT"), 0, GTK_IMHTML_DRAG_TEXT},
};

// What the last copy or cut of any view offers, for as long as the program owns the clipboard.
struct ClipboardState {
    // Sent as it stands for text/html and wrapped by windows_layout for "HTML Format".
    std::string markup;
    // Answers the text targets, that is, everything in selection_targets but the two markup
    // formats.
    std::string text;
};

// The state is allocated on first use and never freed, so it stays valid for a clipboard request
// that arrives late in the program's life.
ClipboardState &clip()
{
    static auto *state = new ClipboardState;
    return *state;
}

// Wraps markup in the "HTML Format" header, whose offsets count bytes from the start of the whole
// string.
std::string windows_layout(const std::string &markup)
{
    const size_t len = markup.size();
    // The numbers are padded to ten digits so that the header's length is fixed: 105 bytes up to
    // the start comment, and 127 with that comment and its line end. The closing line adds 20
    // bytes, hence 147. For the 9 bytes of <b>hi</b>, EndFragment is 136 and EndHTML 156. Any
    // change to the header text or the comments must be carried into these constants.
    gchar *head = g_strdup_printf("Version:1.0\r\n"
                                  "StartHTML:0000000105\r\n"
                                  "EndHTML:%010" G_GSIZE_FORMAT "\r\n"
                                  "StartFragment:0000000127\r\n"
                                  "EndFragment:%010" G_GSIZE_FORMAT "\r\n"
                                  "<!--StartFragment-->\r\n",
                                  len + 147, len + 127);
    std::string out = head;
    g_free(head);
    out += markup;
    out += "\r\n<!--EndFragment-->";
    return out;
}

// The decimal number after key, with overflow refused.
std::optional<size_t> layout_number(std::string_view data, std::string_view key)
{
    // The keys passed in end with a colon, so the <!--StartFragment--> comment cannot match. The
    // first occurrence counts.
    size_t at = data.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    size_t i = at + key.size(), value = 0, digits = 0;
    for (; i < data.size() && g_ascii_isdigit(data[i]); i++, digits++) {
        size_t d = size_t(data[i] - '0');
        // Tested before multiplying, since size_t would wrap silently: value * 10 + d fits exactly
        // when value is at most (G_MAXSIZE - d) / 10.
        if (value > (G_MAXSIZE - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    // A key with no digit directly after it, for instance with a space in between, counts as
    // missing rather than as zero.
    if (digits == 0)
        return std::nullopt;
    return value;
}

// The fragment of data in the "HTML Format" layout, CR LF turned into LF.
std::optional<std::string> read_windows_layout(std::string_view data)
{
    auto start = layout_number(data, "StartFragment:");
    auto end = layout_number(data, "EndFragment:");
    // The offsets come from another program. A start beyond the data is refused, while an end
    // beyond it is cut back to the data's size below.
    if (!start || !end || *start > data.size())
        return std::nullopt;
    size_t e = std::min(*end, data.size());
    std::string out;
    // An empty or reversed range gives an empty string, not a missing value; the callers then drop
    // it through valid_text.
    if (e <= *start)
        return out;
    std::string_view frag = data.substr(*start, e - *start);
    out.reserve(frag.size());
    for (size_t i = 0; i < frag.size(); i++) {
        // Only a CR directly before an LF is dropped, so "a\r\nb" becomes "a\nb" while a lone CR
        // stays.
        if (frag[i] == '\r' && i + 1 < frag.size() && frag[i + 1] == '\n')
            continue;
        out += frag[i];
    }
    return out;
}

// UTF-16 with or without a byte-order mark to UTF-8.
std::optional<std::string> utf16_to_utf8(const guchar *data, gsize len)
{
    const char *encoding = "UTF-16";
    if (len >= 2) {
        // The first two bytes are put together low byte first, whatever the machine's own order.
        // FF FE therefore reads as 0xFEFF and means little-endian, and FE FF reads as 0xFFFE and
        // means big-endian.
        const guint16 mark = guint16(data[0] | (data[1] << 8));
        if (mark == 0xFEFF || mark == 0xFFFE) {
            encoding = mark == 0xFEFF ? "UTF-16LE" : "UTF-16BE";
            // With the byte order named explicitly, the converter would keep the mark as a
            // character at the head of the text, so it is stepped over.
            data += 2;
            len -= 2;
        }
    }
    GError *err = nullptr;
    gsize written = 0;
    gchar *utf8 = g_convert(reinterpret_cast<const gchar *>(data), gssize(len), "UTF-8", encoding,
                            nullptr, &written, &err);
    if (utf8 == nullptr) {
        corvax_debug_warning("gtkimhtml", "g_convert error: %s\n", err != nullptr ? err->message : "");
        g_clear_error(&err);
        return std::nullopt;
    }
    // Built from the written length because the result may hold zero bytes, for example a
    // converted terminator, which the drop code strips later.
    std::string out(utf8, written);
    g_free(utf8);
    return out;
}

// With an explicit length, g_utf8_validate also fails on a zero byte inside it, so text that
// passes can be handed on as a C string without being cut short.
bool valid_text(const std::string &s)
{
    return !s.empty() && g_utf8_validate(s.data(), gssize(s.size()), nullptr);
}

// GTK calls this each time a program asks for the contents, possibly long after the copy. It reads
// only the stored strings, so the view that was copied from may have changed or been destroyed by
// then.
void clipboard_get(GtkClipboard *, GtkSelectionData *sd, guint info, gpointer)
{
    const ClipboardState &c = clip();
    if (info == TARGET_HTML_FORMAT) {
        std::string layout = windows_layout(c.markup);
        gtk_selection_data_set(sd, gdk_atom_intern("HTML Format", FALSE), 8,
                               reinterpret_cast<const guchar *>(layout.data()), gint(layout.size()));
    } else if (info == TARGET_TEXT_HTML) {
        gtk_selection_data_set(sd, gdk_atom_intern("text/html", FALSE), 8,
                               reinterpret_cast<const guchar *>(c.markup.data()), gint(c.markup.size()));
    } else {
        // GTK converts the UTF-8 text to the encoding of the target that was asked for, which is
        // why the four text targets can share this branch.
        gtk_selection_data_set_text(sd, c.text.c_str(), gint(c.text.size()));
    }
}

// Losing the clipboard leaves the stored strings in place until the next copy overwrites them.
void clipboard_clear(GtkClipboard *, gpointer) {}

void copy_selection(GtkIMHtml *imhtml)
{
    GtkTextIter start, end;
    // Without a selection the clipboard keeps its present contents.
    if (!gtk_text_buffer_get_selection_bounds(imhtml->text_buffer, &start, &end))
        return;
    GtkClipboard *cb = gtk_widget_get_clipboard(GTK_WIDGET(imhtml), GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_with_data(cb, selection_targets, G_N_ELEMENTS(selection_targets), clipboard_get,
                                clipboard_clear, nullptr);
    // Both forms are made now rather than on request, because the selection may be gone when the
    // request comes. Each is a new string that is copied into the shared state and then freed.
    gchar *markup = gtk_imhtml_get_markup_range(imhtml, &start, &end);
    gchar *text = gtk_imhtml_get_text(imhtml, &start, &end);
    clip().markup = markup;
    clip().text = text;
    g_free(markup);
    g_free(text);
}

void copy_clipboard_cb(GtkIMHtml *imhtml, gpointer)
{
    copy_selection(imhtml);
    // This handler runs before GtkTextView's default one, which would otherwise take the clipboard
    // over with its own plain contents.
    g_signal_stop_emission_by_name(imhtml, "copy-clipboard");
}

void cut_clipboard_cb(GtkIMHtml *imhtml, gpointer)
{
    // The copy has to come before the deletion, which removes the selection it reads. In a
    // read-only view, cutting only copies.
    copy_selection(imhtml);
    if (imhtml->editable)
        gtk_text_buffer_delete_selection(imhtml->text_buffer, FALSE, FALSE);
    g_signal_stop_emission_by_name(imhtml, "cut-clipboard");
}

// Inserts pasted markup, or escaped plain text, at the cursor.
void paste_insert(GtkIMHtml *imhtml, const std::string &text, bool plain)
{
    GtkTextBuffer *b = imhtml->text_buffer;
    // Deleting invalidates iterators, so the insertion point is looked up only after the selection
    // is gone.
    gtk_text_buffer_delete_selection(b, TRUE, TRUE);
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(b, &iter, gtk_text_buffer_get_insert(b));
    // Open formatting is ended before the markup goes in and again after it, so that neither the
    // state before the paste nor one left by it carries on. Views that format the whole buffer at
    // once keep their state.
    if (!plain && !imhtml->wbfo)
        gtk_imhtml_close_tags(imhtml, &iter);
    std::string markup = plain ? imhtml_escape(text) : text;
    auto options = plain ? GTK_IMHTML_NO_SMILEY : GtkIMHtmlOptions(GTK_IMHTML_NO_NEWLINE | GTK_IMHTML_NO_COMMENTS);
    gtk_imhtml_insert_html_at_iter(imhtml, markup.c_str(), options, &iter);
    // The same iterator serves again after the insertion, so this relies on the inserter leaving
    // it valid and where the cursor should go.
    gtk_text_buffer_place_cursor(b, &iter);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(imhtml), gtk_text_buffer_get_insert(b));
    if (!plain && !imhtml->wbfo)
        gtk_imhtml_close_tags(imhtml, &iter);
}

// Receives the reference taken for the request and must release it on every path. Being editable
// is checked again because the view may have changed while the request was under way; text is null
// when none could be had.
void plain_text_received(GtkClipboard *, const gchar *text, gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    if (text != nullptr && *text != '\0' && imhtml->editable)
        paste_insert(imhtml, text, true);
    g_object_unref(imhtml);
}

void paste_plain(GtkIMHtml *imhtml, GdkAtom selection)
{
    GtkClipboard *cb = gtk_widget_get_clipboard(GTK_WIDGET(imhtml), selection);
    // The reference keeps the view alive until the callback runs, even if its window closes in the
    // meantime.
    gtk_clipboard_request_text(cb, plain_text_received, g_object_ref(imhtml));
}

// Decodes by target and by leading bytes, then pastes as markup. Data that cannot be decoded or
// fails valid_text inserts nothing, and plain text is not tried in its place.
void html_received(GtkClipboard *, GtkSelectionData *sd, gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    // GTK reports a failed retrieval with a negative length, so this test must precede the
    // conversion to size_t.
    if (imhtml->editable && sd->length > 0 && sd->data != nullptr) {
        std::string_view raw(reinterpret_cast<const char *>(sd->data), size_t(sd->length));
        std::optional<std::string> markup;
        if (sd->target == gdk_atom_intern("HTML Format", FALSE))
            markup = read_windows_layout(raw);
        else if (raw.size() >= 2 && ((sd->data[0] == 0xFF && sd->data[1] == 0xFE) ||
                                     (sd->data[0] == 0xFE && sd->data[1] == 0xFF)))
            markup = utf16_to_utf8(sd->data, gsize(sd->length));
        else
            markup = std::string(raw);
        if (markup && valid_text(*markup))
            paste_insert(imhtml, *markup, false);
    }
    g_object_unref(imhtml);
}

// Picks the richest format on offer: "HTML Format" wins over text/html wherever each stands in the
// list, and plain text is the fallback, also for an empty list. The reference from
// paste_clipboard_cb is passed on to the next callback, so it is neither taken again nor released
// here.
void targets_received(GtkClipboard *cb, GdkAtom *atoms, gint n, gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    const GdkAtom windows = gdk_atom_intern("HTML Format", FALSE);
    const GdkAtom html = gdk_atom_intern("text/html", FALSE);
    GdkAtom chosen = GDK_NONE;
    for (gint i = 0; i < n; i++)
        if (atoms[i] == windows)
            chosen = windows;
    for (gint i = 0; i < n && chosen == GDK_NONE; i++)
        if (atoms[i] == html)
            chosen = html;
    if (chosen != GDK_NONE)
        gtk_clipboard_request_contents(cb, chosen, html_received, imhtml);
    else
        gtk_clipboard_request_text(cb, plain_text_received, imhtml);
}

void paste_clipboard_cb(GtkIMHtml *imhtml, gpointer)
{
    // Stopped before the editable test, so that the default paste does not run for a read-only
    // view either.
    g_signal_stop_emission_by_name(imhtml, "paste-clipboard");
    if (!imhtml->editable)
        return;
    GtkClipboard *cb = gtk_widget_get_clipboard(GTK_WIDGET(imhtml), GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_targets(cb, targets_received, g_object_ref(imhtml));
}

void paste_cb(GtkIMHtml *imhtml, const gchar *str, gpointer)
{
    if (!imhtml->editable)
        return;
    // Null, empty and "html" take the route of an ordinary paste by emitting its signal; "text"
    // skips the markup formats. Other values do nothing.
    if (str == nullptr || *str == '\0' || strcmp(str, "html") == 0)
        g_signal_emit_by_name(imhtml, "paste_clipboard");
    else if (strcmp(str, "text") == 0)
        paste_plain(imhtml, GDK_SELECTION_CLIPBOARD);
}

// Finishes a middle-click paste. Unlike html_received, it falls back to plain text when no markup
// arrives, because button_press_cb asks for text/html without first looking at what is offered.
void primary_received(GtkClipboard *, GtkSelectionData *sd, gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    if (!imhtml->editable) {
        g_object_unref(imhtml);
        return;
    }
    if (imhtml->wbfo || sd->length <= 0 || sd->data == nullptr) {
        // paste_plain takes a reference of its own for the new request, so the one held here can
        // be released right after.
        paste_plain(imhtml, GDK_SELECTION_PRIMARY);
        g_object_unref(imhtml);
        return;
    }
    std::string_view raw(reinterpret_cast<const char *>(sd->data), size_t(sd->length));
    std::optional<std::string> markup;
    if (sd->target == gdk_atom_intern("HTML Format", FALSE)) {
        markup = read_windows_layout(raw);
    } else if (raw.size() >= 2 && ((sd->data[0] == 0xFF && sd->data[1] == 0xFE) ||
                                   (sd->data[0] == 0xFE && sd->data[1] == 0xFF))) {
        markup = utf16_to_utf8(sd->data, gsize(sd->length));
        if (!markup)
            corvax_debug_warning("gtkimhtml", "g_convert from UTF-16 failed in paste_received_cb\n");
    } else {
        markup = std::string(raw);
    }
    if (markup && valid_text(*markup))
        paste_insert(imhtml, *markup, false);
    else if (markup)
        corvax_debug_warning("gtkimhtml", "empty string or invalid UTF-8 in paste_received_cb\n");
    g_object_unref(imhtml);
}

gboolean button_press_cb(GtkWidget *widget, GdkEventButton *event, gpointer)
{
    auto *imhtml = GTK_IMHTML(widget);
    // Double and triple clicks arrive as other event types and are left to the default handler, as
    // are other buttons and read-only views.
    if (event->button != 2 || event->type != GDK_BUTTON_PRESS || !imhtml->editable)
        return FALSE;
    gint x = 0, y = 0;
    // The event's position is relative to the window, while the lookup needs buffer coordinates,
    // which include the scrolling.
    gtk_text_view_window_to_buffer_coords(GTK_TEXT_VIEW(widget), GTK_TEXT_WINDOW_TEXT, gint(event->x),
                                          gint(event->y), &x, &y);
    GtkTextIter iter;
    gtk_text_view_get_iter_at_location(GTK_TEXT_VIEW(widget), &iter, x, y);
    // Moves the cursor before the request, since paste_insert inserts at the cursor. It also
    // collapses the selection, so the paste replaces nothing.
    gtk_text_buffer_place_cursor(imhtml->text_buffer, &iter);
    GtkClipboard *primary = gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY);
    gtk_clipboard_request_contents(primary, gdk_atom_intern("text/html", FALSE), primary_received,
                                   g_object_ref(imhtml));
    // Claims the click, as the default handler would paste the primary selection as well.
    return TRUE;
}

// GtkTextView adds the primary clipboard to its buffer when it is realized. This runs afterwards
// and removes it for views that are not to publish their selection there.
void realize_cb(GtkWidget *widget, gpointer)
{
    auto *imhtml = GTK_IMHTML(widget);
    if (!imhtml_priv(imhtml)->populate_primary)
        gtk_text_buffer_remove_selection_clipboard(imhtml->text_buffer,
                                                   gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY));
}

// Restores the clipboard that realize_cb removed, so that the removal in the view's own unrealize
// has something to match.
void unrealize_cb(GtkWidget *widget, gpointer)
{
    auto *imhtml = GTK_IMHTML(widget);
    // The view's own unrealize takes it away again.
    if (!imhtml_priv(imhtml)->populate_primary)
        gtk_text_buffer_add_selection_clipboard(imhtml->text_buffer,
                                                gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY));
}

// --- drops ---

gboolean drag_drop_cb(GtkWidget *widget, GdkDragContext *context, gint, gint, guint time, gpointer)
{
    // A null list means the view's own registered targets. The data asked for here arrives in
    // drag_data_received_cb, which finishes the drag; without a common target it is finished here
    // as failed.
    GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE)
        gtk_drag_finish(context, FALSE, FALSE, time);
    else
        gtk_drag_get_data(widget, context, target, time);
    g_signal_stop_emission_by_name(widget, "drag_drop");
    return TRUE;
}

// Reads the data as pairs of lines, a URL and then its link text. With the lines U, Name and an
// empty one, it inserts one link to U shown as Name and skips the empty line. A URL whose next
// line is empty or absent is shown as itself.
bool drop_urls(GtkIMHtml *imhtml, const std::string &data)
{
    gchar *copy = g_strdup(data.c_str());
    corvax_str_strip_char(copy, '\r');
    gchar **lines = g_strsplit(copy, "\n", 0);
    g_free(copy);
    GtkTextMark *insert = gtk_text_buffer_get_insert(imhtml->text_buffer);
    bool ok = true;
    for (gchar **l = lines; *l != nullptr;) {
        if (**l == '\0') {
            l++;
            continue;
        }
        // An unregistered protocol ends the drop as failed, but links inserted from earlier lines
        // remain.
        if (gtk_imhtml_is_protocol(*l) == 0) {
            ok = false;
            break;
        }
        const gchar *url = *l;
        const gchar *text = l[1] != nullptr && *l[1] != '\0' ? l[1] : url;
        gtk_imhtml_insert_link(imhtml, insert, url, text);
        // Steps by one when no second line exists, as two would jump past the array's terminating
        // null.
        l += l[1] != nullptr ? 2 : 1;
    }
    g_strfreev(lines);
    return ok;
}

// Every path has to end in gtk_drag_finish, or the source would be left waiting. The drop
// coordinates are ignored: content goes in at the cursor.
void drag_data_received_cb(GtkWidget *widget, GdkDragContext *context, gint, gint,
                           GtkSelectionData *sd, guint info, guint time, gpointer)
{
    auto *imhtml = GTK_IMHTML(widget);
    g_signal_stop_emission_by_name(widget, "drag_data_received");
    if (!imhtml->editable || sd->length <= 0 || sd->data == nullptr) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return;
    }
    std::string raw(reinterpret_cast<const char *>(sd->data), size_t(sd->length));
    bool ok = false;
    GtkTextBuffer *b = imhtml->text_buffer;
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_mark(b, &iter, gtk_text_buffer_get_insert(b));
    switch (info) {
    case GTK_IMHTML_DRAG_URL:
        ok = drop_urls(imhtml, raw);
        break;
    case GTK_IMHTML_DRAG_HTML: {
        std::optional<std::string> text = raw;
        // The last byte is left out of the test because a terminating zero would fail it. Latin
        // letters in UTF-16 have a zero in every pair of bytes, so such data fails here and is
        // converted instead.
        if (raw.size() > 1 && !g_utf8_validate(raw.data(), gssize(raw.size() - 1), nullptr)) {
            text = utf16_to_utf8(sd->data, gsize(sd->length));
            if (!text) {
                corvax_debug_warning("gtkimhtml", "g_convert from UTF-16 failed in drag_rcv_cb\n");
                break;
            }
        }
        // The drop may end with a terminating zero.
        while (!text->empty() && text->back() == '\0')
            text->pop_back();
        if (!valid_text(*text)) {
            corvax_debug_warning("gtkimhtml", "empty string or invalid UTF-8 in drag_rcv_cb\n");
            break;
        }
        gtk_imhtml_insert_html_at_iter(imhtml, text->c_str(), GtkIMHtmlOptions(0), &iter);
        ok = true;
        break;
    }
    case GTK_IMHTML_DRAG_TEXT: {
        while (!raw.empty() && raw.back() == '\0')
            raw.pop_back();
        if (!valid_text(raw)) {
            corvax_debug_warning("gtkimhtml", "empty string or invalid UTF-8 in drag_rcv_cb\n");
            break;
        }
        // Escaped so that characters such as < appear as typed instead of being parsed as markup.
        gtk_imhtml_insert_html_at_iter(imhtml, imhtml_escape(raw).c_str(), GtkIMHtmlOptions(0), &iter);
        ok = true;
        break;
    }
    default:
        break;
    }
    // The source is told to delete its original only if the insertion succeeded and the action was
    // a move.
    gtk_drag_finish(context, ok, ok && context->action == GDK_ACTION_MOVE, time);
}

// --- context menu ---

void paste_plain_activate(GtkWidget *, gpointer data)
{
    paste_plain(GTK_IMHTML(data), GDK_SELECTION_CLIPBOARD);
}

void clear_formatting_activate(GtkWidget *, gpointer data)
{
    gtk_imhtml_clear_formatting(GTK_IMHTML(data));
}

// Takes the selection out as markup and puts it back with smiley recognition off, so shortcuts
// reappear as text. It needs a selection but not an editable view.
void disable_smileys_activate(GtkWidget *, gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    GtkTextIter start, end;
    if (!gtk_text_buffer_get_selection_bounds(imhtml->text_buffer, &start, &end))
        return;
    gchar *markup = gtk_imhtml_get_markup_range(imhtml, &start, &end);
    // The markup has to be taken before this. GTK resets both iterators to the place of the
    // deletion, so start can serve as the insertion point.
    gtk_text_buffer_delete(imhtml->text_buffer, &start, &end);
    gtk_imhtml_insert_html_at_iter(imhtml, markup,
                                   GtkIMHtmlOptions(GTK_IMHTML_NO_SMILEY | GTK_IMHTML_NO_NEWLINE), &start);
    g_free(markup);
}

GtkWidget *menu_insert(GtkMenu *menu, const char *label, gint position, GCallback cb, gpointer data,
                       bool sensitive)
{
    GtkWidget *item = gtk_menu_item_new_with_mnemonic(label);
    gtk_widget_show(item);
    g_signal_connect(item, "activate", cb, data);
    gtk_menu_shell_insert(GTK_MENU_SHELL(menu), item, position);
    gtk_widget_set_sensitive(item, sensitive);
    return item;
}

} // namespace

// Adds the view's own entries to GtkTextView's context menu. Positions count from zero and include
// entries added just before, so the calls must stay in ascending order.
void imhtml_populate_popup(GtkTextView *view, GtkMenu *menu, gpointer)
{
    auto *imhtml = GTK_IMHTML(view);
    const bool editor = imhtml->editable != FALSE;
    GtkClipboard *cb = gtk_widget_get_clipboard(GTK_WIDGET(view), GDK_SELECTION_CLIPBOARD);
    menu_insert(menu, _("Paste as Plain _Text"), 3, G_CALLBACK(paste_plain_activate), imhtml,
                editor && gtk_clipboard_wait_is_text_available(cb));
    menu_insert(menu, _("_Reset formatting"), 5, G_CALLBACK(clear_formatting_activate), imhtml, editor);
    menu_insert(menu, _("Disable _smileys in selected text"), 6, G_CALLBACK(disable_smileys_activate),
                imhtml, gtk_text_buffer_get_selection_bounds(imhtml->text_buffer, nullptr, nullptr));
}

// The view is registered without default drag behaviour, so it must report a status itself for
// each movement. An action of zero refuses the drop, and text dragged within the same view is
// moved rather than copied when the source allows it.
gboolean imhtml_drag_motion(GtkWidget *widget, GdkDragContext *context, gint, gint, guint time)
{
    GdkDragAction action = GdkDragAction(0);
    if (gtk_drag_dest_find_target(widget, context, nullptr) != GDK_NONE) {
        action = context->suggested_action;
        if (gtk_drag_get_source_widget(context) == widget && (context->actions & GDK_ACTION_MOVE))
            action = GDK_ACTION_MOVE;
    }
    gdk_drag_status(context, action, time);
    return TRUE;
}

// Meant to run once for each view, as a second call would connect every handler again and, for
// example, paste twice on a middle click.
void imhtml_clipboard_setup(GtkIMHtml *imhtml)
{
    GtkWidget *w = GTK_WIDGET(imhtml);
    g_signal_connect(w, "button_press_event", G_CALLBACK(button_press_cb), nullptr);
    // No default behaviours are requested, which leaves the motion reply, the data request and the
    // finish to the handlers in this file.
    gtk_drag_dest_set(w, GtkDestDefaults(0), link_drag_drop_targets, G_N_ELEMENTS(link_drag_drop_targets),
                      GDK_ACTION_COPY);
    g_signal_connect(w, "drag_data_received", G_CALLBACK(drag_data_received_cb), nullptr);
    g_signal_connect(w, "drag_drop", G_CALLBACK(drag_drop_cb), nullptr);
    g_signal_connect(w, "copy-clipboard", G_CALLBACK(copy_clipboard_cb), nullptr);
    g_signal_connect(w, "cut-clipboard", G_CALLBACK(cut_clipboard_cb), nullptr);
    g_signal_connect(w, "paste-clipboard", G_CALLBACK(paste_clipboard_cb), nullptr);
    g_signal_connect_after(w, "realize", G_CALLBACK(realize_cb), nullptr);
    g_signal_connect(w, "unrealize", G_CALLBACK(unrealize_cb), nullptr);
    g_signal_connect(w, "paste", G_CALLBACK(paste_cb), nullptr);
}

extern "C" void gtk_imhtml_set_populate_primary_clipboard(GtkIMHtml *imhtml, gboolean populate)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    GtkIMHtmlPrivate *priv = imhtml_priv(imhtml);
    // Compared as truth values, since a gboolean may hold any non-zero number. Returning when
    // nothing changes keeps the additions and removals on the buffer balanced.
    if ((priv->populate_primary != FALSE) == (populate != FALSE))
        return;
    priv->populate_primary = populate;
    // Before the view is realized it is enough to store the flag, which realize_cb applies later.
    if (!GTK_WIDGET_REALIZED(GTK_WIDGET(imhtml)))
        return;
    GtkClipboard *primary = gtk_widget_get_clipboard(GTK_WIDGET(imhtml), GDK_SELECTION_PRIMARY);
    if (populate)
        gtk_text_buffer_add_selection_clipboard(imhtml->text_buffer, primary);
    else
        gtk_text_buffer_remove_selection_clipboard(imhtml->text_buffer, primary);
}
