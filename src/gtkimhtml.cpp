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
/* The rich-text view: the class, its creation and destruction, scrolling, hovering over
 * links with their tooltips, background painting and search. */

#include <gdk/gdkkeysyms.h>
#include "gtkimhtml-i18n.h"

#include <corvax/debug.h>
#include <platform/clock.h>

#include "gtkimhtml-private.h"
#include "gtksourceiter.h"

// Defines a GtkTextView subclass whose views carry their own buffer, undo manager, cursors and
// smiley tables. Class setup registers the signals, style colours and key bindings, and instance
// setup creates the named tags that later style changes colour. Pointer events drive link
// highlighting and a delayed tooltip, while scrolling runs from one idle or timer source at a
// time, kept in scroll_src. Callbacks hold plain pointers to the view, so destruction cancels them
// before it frees what they use. Deleting through gtk_imhtml_delete keeps the records of embedded
// objects, images, links and smileys in step with the text.
guint imhtml_signals[IMHTML_LAST_SIGNAL];

namespace {

// Set once in class initialisation; the overrides below call through it to reach the GtkTextView
// behaviour they extend.
GtkTextViewClass *parent_class = nullptr;
// Set when the type is registered and turned by class initialisation into the offset from the
// instance to its private block. imhtml_priv is usable only after both steps, which come before
// the first instance is made.
gint private_offset = 0;

constexpr int TOOLTIP_TIMEOUT_MS = 500;
constexpr int SMOOTH_SCROLL_MS = 33;
// Each step covers a third of what is left, so the steps alone would only creep towards the
// bottom. Past this limit smooth_step jumps there and ends the scroll.
constexpr guint64 SMOOTH_SCROLL_LIMIT_MS = 400;
constexpr int SCROLL_PRIORITY = 300; // below drawing, so that a burst of appends scrolls once

// Ties a tag of the buffer to the style property that colours it and to the colour used when the
// theme sets none.
struct NameTag {
    const char *tag;
    const char *property;
    const char *fallback;
};

// imhtml_init creates these tags with a bold weight only, and imhtml_style_set gives them their
// colour. A property named here must also be in the colour list of imhtml_class_init, or GTK
// cannot look it up.
const NameTag name_tags[] = {
    {"send-name", "send-name-color", "#204a87"},
    {"receive-name", "receive-name-color", "#cc0000"},
    {"highlight-name", "highlight-name-color", "#AF7F00"},
    {"action-name", "action-name-color", "#062585"},
    {"whisper-action-name", "whisper-action-name-color", "#6C2585"},
    {"whisper-name", "whisper-name-color", "#00FF00"},
};

struct ScrollState {
    guint64 start_ms;
};

// When a smooth scroll began; kept beside the view's timer marker.
guint64 &scroll_start(GtkIMHtml *imhtml)
{
    static GQuark q = g_quark_from_static_string("gtkimhtml-scroll-start");
    auto *s = static_cast<ScrollState *>(g_object_get_qdata(G_OBJECT(imhtml), q));
    // Made on first use and attached to the view with g_free as its destroy function, so it lives
    // exactly as long as the view. The returned reference stays good for that time because the
    // record is never replaced.
    if (s == nullptr) {
        s = g_new0(ScrollState, 1);
        g_object_set_qdata_full(G_OBJECT(imhtml), q, s, g_free);
    }
    return s->start_ms;
}

GdkWindow *text_window(GtkIMHtml *imhtml)
{
    return gtk_text_view_get_window(GTK_TEXT_VIEW(imhtml), GTK_TEXT_WINDOW_TEXT);
}

void set_text_cursor(GtkIMHtml *imhtml, GdkCursor *cursor)
{
    // The text window exists only while the view is realized; before that there is nothing to set
    // a cursor on and the call does nothing. A null cursor makes the window use its parent's
    // cursor again.
    GdkWindow *w = text_window(imhtml);
    if (w != nullptr)
        gdk_window_set_cursor(w, cursor);
}

// --- scrolling ---

// Through a mark, so that the scroll waits for lines not laid out yet.
void scroll_to_top_left(GtkIMHtml *imhtml, GtkTextIter *iter)
{
    // One named mark is made at the first page movement and moved at later ones, so paging does
    // not add marks to the buffer.
    GtkTextMark *mark = gtk_text_buffer_get_mark(imhtml->text_buffer, "gtkimhtml-page");
    if (mark == nullptr)
        mark = gtk_text_buffer_create_mark(imhtml->text_buffer, "gtkimhtml-page", iter, TRUE);
    else
        gtk_text_buffer_move_mark(imhtml->text_buffer, mark, iter);
    // The TRUE turns alignment on, and the two zeros after it put the mark at the left and top
    // edges of the visible area.
    gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(imhtml), mark, 0, TRUE, 0, 0);
}

gboolean scroll_idle_cb(gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    GtkAdjustment *adj = GTK_TEXT_VIEW(imhtml)->vadjustment;
    // Cleared because returning FALSE ends this source; cancel_scroll would otherwise try to
    // remove an id that is no longer in use.
    imhtml->scroll_src = 0;
    if (adj != nullptr)
        gtk_adjustment_set_value(adj, adj->upper - adj->page_size);
    return FALSE;
}

// One step; FALSE when the scroll is over (and its timer forgotten).
gboolean smooth_step(GtkIMHtml *imhtml)
{
    // scroll_time serves only as the sign that a smooth scroll is running. The elapsed time comes
    // from scroll_start, which uses the platform clock.
    g_return_val_if_fail(imhtml->scroll_time != NULL, FALSE);
    GtkAdjustment *adj = GTK_TEXT_VIEW(imhtml)->vadjustment;
    // The bottom is read anew at each step, so text added during the scroll moves the goal along
    // with it.
    gdouble max_val = adj != nullptr ? adj->upper - adj->page_size : 0;
    gdouble value = adj != nullptr ? adj->value : 0;
    // From 0 towards 900 the steps give 300, 500, then about 633. At one step every 33 ms, twelve
    // steps fit into the 400 ms limit and leave about 7 pixels, which the final jump covers.
    gdouble next = value + (max_val - value) / 3;
    if (adj == nullptr || plat_clock_now_ms() - scroll_start(imhtml) > SMOOTH_SCROLL_LIMIT_MS ||
        next >= max_val) {
        // Ends exactly at the bottom whether time ran out or the view was already there or beyond
        // it.
        if (adj != nullptr)
            gtk_adjustment_set_value(adj, max_val);
        g_timer_destroy(imhtml->scroll_time);
        imhtml->scroll_time = nullptr;
        return FALSE;
    }
    gtk_adjustment_set_value(adj, next);
    return TRUE;
}

gboolean smooth_scroll_cb(gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    gboolean more = smooth_step(imhtml);
    // The FALSE returned below removes the timer, so only the stored id needs clearing here.
    // imhtml_smooth_scroll_step runs outside the timer and has to remove the source itself.
    if (!more)
        imhtml->scroll_src = 0;
    return more;
}

// Brings the view back to having no scroll at all: no marker and no source. scroll_to_end calls it
// so that a new request replaces the pending one, and finalize calls it because the callbacks hold
// a bare pointer to the view.
void cancel_scroll(GtkIMHtml *imhtml)
{
    if (imhtml->scroll_time != nullptr) {
        g_timer_destroy(imhtml->scroll_time);
        imhtml->scroll_time = nullptr;
    }
    if (imhtml->scroll_src != 0) {
        plat_clock_source_remove(imhtml->scroll_src);
        imhtml->scroll_src = 0;
    }
}

// --- hovering and tooltips ---

void restore_prelit(GtkIMHtml *imhtml)
{
    if (imhtml->prelit_tag != nullptr) {
        // Gives the tag back its visited or unvisited colour. The pointer is then cleared so that
        // later pointer movement does not treat the link as still highlighted.
        imhtml_link_tag_set_color(imhtml, imhtml->prelit_tag);
        imhtml->prelit_tag = nullptr;
    }
}

// Handles both stages of a tooltip, the window on screen and the timer that would still open one.
// Calling it when neither exists does nothing.
void destroy_tip(GtkIMHtml *imhtml)
{
    if (imhtml->tip_window != nullptr) {
        gtk_widget_destroy(imhtml->tip_window);
        imhtml->tip_window = nullptr;
    }
    if (imhtml->tip_timer != 0) {
        plat_clock_source_remove(imhtml->tip_timer);
        imhtml->tip_timer = 0;
    }
}

gboolean tip_paint(GtkWidget *tipwindow, GdkEventExpose *, gpointer data)
{
    // The layout belongs to the signal connection made in tip_timeout, so it is valid for as long
    // as this handler can run. The offset of 4 pixels matches the 8 added there to the width and
    // height.
    auto *layout = static_cast<PangoLayout *>(data);
    gtk_paint_flat_box(tipwindow->style, tipwindow->window, GTK_STATE_NORMAL, GTK_SHADOW_OUT,
                       nullptr, tipwindow, "tooltip", 0, 0, -1, -1);
    gtk_paint_layout(tipwindow->style, tipwindow->window, GTK_STATE_NORMAL, FALSE, nullptr,
                     tipwindow, nullptr, 4, 4, layout);
    return FALSE;
}

// Runs once after the pointer has rested on a link or an object with a tip. It measures the text,
// wraps it if it is wider than the screen, and places a popup near the pointer.
gboolean tip_timeout(gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    GtkIMHtmlPrivate *priv = imhtml_priv(imhtml);
    // The timer ends with this call, and clearing its id first keeps destroy_tip from removing a
    // finished source.
    imhtml->tip_timer = 0;
    // The view may have been hidden during the delay, and a popup is a window of its own that
    // would appear regardless.
    if (imhtml->tip == nullptr || priv->tip_text == nullptr || !GTK_WIDGET_VISIBLE(imhtml) ||
        !GTK_WIDGET_MAPPED(imhtml))
        return FALSE;
    if (imhtml->tip_window != nullptr)
        gtk_widget_destroy(imhtml->tip_window);

    GtkWidget *win = gtk_window_new(GTK_WINDOW_POPUP);
    imhtml->tip_window = win;
    gtk_widget_set_app_paintable(win, TRUE);
    gtk_window_set_title(GTK_WINDOW(win), "GtkIMHtml");
    gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
    gtk_widget_set_name(win, "gtk-tooltips");
    gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    gtk_widget_ensure_style(win);

    PangoFont *font = pango_context_load_font(gtk_widget_get_pango_context(win), win->style->font_desc);
    // The window was already stored in tip_window, so this exit destroys it and clears the field;
    // destroy_tip would otherwise work on a dead widget.
    if (font == nullptr) {
        gchar *name = pango_font_description_to_string(win->style->font_desc);
        corvax_debug_error("gtk_imhtml_tip", "pango_context_load_font() couldn't load font: '%s'\n",
                           name);
        g_free(name);
        gtk_widget_destroy(win);
        imhtml->tip_window = nullptr;
        return FALSE;
    }
    PangoFontMetrics *metrics = pango_font_get_metrics(font, nullptr);
    const int line = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) +
                                  pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    g_object_unref(font);

    // The text is shown as it is: a link may hold anything.
    PangoLayout *layout = gtk_widget_create_pango_layout(win, priv->tip_text);
    GdkScreen *screen = gtk_widget_get_screen(GTK_WIDGET(imhtml));
    const int scr_w = gdk_screen_get_width(screen), scr_h = gdk_screen_get_height(screen);
    int text_w = 0, text_h = 0;
    pango_layout_get_pixel_size(layout, &text_w, &text_h);
    int w = text_w + 8, h = line + 8;
    // Wraps between characters because an address often has no spaces to break at. On a screen
    // 1280 wide, a text of 1500 gives a width of 1508, so the layout is limited to 1272 and
    // measured again for both width and height.
    if (w > scr_w) {
        pango_layout_set_width(layout, (scr_w - 8) * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
        pango_layout_get_pixel_size(layout, &text_w, &text_h);
        w = text_w + 8;
        h = text_h + 8;
    }
    // Hands the layout reference to the connection: it is released when the window is destroyed
    // and its handlers go. Releasing it here as well would leave tip_paint with a freed layout.
    g_signal_connect_data(win, "expose_event", G_CALLBACK(tip_paint), layout,
                          reinterpret_cast<GClosureNotify>(g_object_unref), GConnectFlags(0));

    int px = 0, py = 0;
    gdk_display_get_pointer(gdk_screen_get_display(screen), nullptr, &px, &py, nullptr);
    // Centres the window a little left of the pointer. With the pointer at 600 and a width of 308,
    // x is 600 - 154 - 4 = 442. The right edge is corrected before the left, so when both limits
    // apply the start of the text stays visible.
    int x = px - (w / 2) - 4;
    if (x + w > scr_w)
        x = scr_w - w;
    if (x < 0)
        x = 0;
    int y = py + line;
    if (GTK_WIDGET_NO_WINDOW(GTK_WIDGET(imhtml)))
        y += GTK_WIDGET(imhtml)->allocation.y;
    // With the pointer at 1000, a line of 15, a height of 23 and a screen 1024 high, y = 1015
    // would end at 1038, so the window goes to 1000 - 23 - 4 = 973 instead.
    if (y + h > scr_h)
        y = py - h - 4; // below the pointer it would leave the screen
    if (y < 0)
        y = 0;
    gtk_window_move(GTK_WINDOW(win), x, y);
    gtk_widget_set_size_request(win, w, h);
    gtk_widget_show(win);
    return FALSE;
}

// Finds the link under the pointer, moves the highlight to it, then decides on tooltip and cursor.
// Highlighting comes first because the early return for an unchanged tip skips the rest. It
// returns FALSE so that the text view's own motion handling, such as selecting, still runs.
gboolean motion_notify(GtkWidget *widget, GdkEventMotion *event, gpointer)
{
    auto *imhtml = GTK_IMHTML(widget);
    GtkTextView *view = GTK_TEXT_VIEW(widget);
    GtkIMHtmlPrivate *priv = imhtml_priv(imhtml);
    // The event's coordinates are relative to the window that received it, so the conversion to
    // buffer coordinates needs to know which one that was.
    GtkTextWindowType wt = event->window == text_window(imhtml) ? GTK_TEXT_WINDOW_TEXT
                                                                 : GTK_TEXT_WINDOW_WIDGET;
    gint x = 0, y = 0;
    gtk_text_view_window_to_buffer_coords(view, wt, gint(event->x), gint(event->y), &x, &y);
    GtkTextIter iter;
    gtk_text_view_get_iter_at_location(view, &iter, x, y);
    GSList *tags = gtk_text_iter_get_tags(&iter);

    char *url = nullptr;
    GtkTextTag *link = nullptr;
    // The first tag carrying an address wins. url points into the tag's data and is not owned
    // here.
    for (GSList *l = tags; l != nullptr; l = l->next) {
        url = static_cast<char *>(g_object_get_data(G_OBJECT(l->data), "link_url"));
        if (url != nullptr) {
            link = GTK_TEXT_TAG(l->data);
            break;
        }
    }

    GtkTextTag *old_prelit = imhtml->prelit_tag;
    // Visited links get no highlight. The colour is set only on entering a link, not at each
    // movement within it.
    if (link != nullptr && g_object_get_data(G_OBJECT(link), "visited") == nullptr) {
        if (link != old_prelit) {
            GdkColor *pre = nullptr;
            gtk_widget_style_get(widget, "hyperlink-prelight-color", &pre, nullptr);
            if (pre != nullptr) {
                g_object_set(link, "foreground-gdk", pre, nullptr);
                // gtk_widget_style_get returns a copy of a boxed value, which the caller has to
                // free.
                gdk_color_free(pre);
            } else {
                g_object_set(link, "foreground", "#70a0ff", nullptr);
            }
        }
        imhtml->prelit_tag = link;
    } else {
        imhtml->prelit_tag = nullptr;
    }
    // Restores the link just left, including when the pointer goes straight from one link to
    // another.
    if (old_prelit != nullptr && old_prelit != imhtml->prelit_tag)
        imhtml_link_tag_set_color(imhtml, old_prelit);

    GdkCursor *cursor = nullptr;
    if (imhtml->tip != nullptr) {
        // Compares addresses in memory, not text: the same pointer means the pointer is still over
        // the same tag, so a running timer or open tooltip is left alone. Two tags with equal text
        // would count as different.
        if (imhtml->tip == url) {
            g_slist_free(tags);
            return FALSE;
        }
        destroy_tip(imhtml);
        // Something with a tip was left, so the plain cursor is the starting choice. The code
        // below replaces it with the hand when the new position calls for it.
        cursor = imhtml->editable ? imhtml->text_cursor : imhtml->arrow_cursor;
    }

    bool from_link = url != nullptr;
    GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&iter);
    // An embedded object decides its own tip, even inside a link: without a tip text url becomes
    // null and the link's address is not shown.
    if (anchor != nullptr) {
        url = static_cast<char *>(g_object_get_data(G_OBJECT(anchor), "gtkimhtml_tiptext"));
        from_link = false;
    }

    if (url != nullptr && *url != '\0') {
        // The timer shows this copy, so the tooltip does not depend on the tag or anchor still
        // existing half a second later. Restarting the timer makes the delay count from the latest
        // change.
        g_free(priv->tip_text);
        priv->tip_text = g_strdup(url);
        if (imhtml->tip_timer != 0)
            plat_clock_source_remove(imhtml->tip_timer);
        imhtml->tip_timer = plat_clock_timeout_add(TOOLTIP_TIMEOUT_MS, tip_timeout, imhtml);
        if (from_link && !imhtml->editable)
            cursor = imhtml->hand_cursor;
    }

    // Text without an address or tip may still ask for the hand cursor through a tag's "cursor"
    // data. That value is remembered below as the current tip so that leaving the text restores
    // the cursor, but no tooltip is scheduled for it.
    if (url == nullptr) {
        for (GSList *l = tags; l != nullptr; l = l->next) {
            auto *value = static_cast<char *>(g_object_get_data(G_OBJECT(l->data), "cursor"));
            if (value != nullptr) {
                url = value;
                if (!imhtml->editable)
                    cursor = imhtml->hand_cursor;
                break;
            }
        }
    }
    if (cursor != nullptr)
        set_text_cursor(imhtml, cursor);
    imhtml->tip = url;
    g_slist_free(tags);
    return FALSE;
}

gboolean enter_notify(GtkWidget *widget, GdkEventCrossing *, gpointer)
{
    auto *imhtml = GTK_IMHTML(widget);
    set_text_cursor(imhtml, imhtml->editable ? imhtml->text_cursor : imhtml->arrow_cursor);
    return FALSE;
}

gboolean leave_notify(GtkWidget *widget, GdkEventCrossing *, gpointer)
{
    auto *imhtml = GTK_IMHTML(widget);
    restore_prelit(imhtml);
    destroy_tip(imhtml);
    set_text_cursor(imhtml, nullptr);
    return FALSE;
}

// --- painting ---

void fill_rect(GdkWindow *window, const GdkColor &c, int x, int y, int w, int h)
{
    cairo_t *cr = gdk_cairo_create(window);
    gdk_cairo_set_source_color(cr, &c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
}

void paint_backgrounds(GtkIMHtml *imhtml, GdkEventExpose *event)
{
    GtkTextView *view = GTK_TEXT_VIEW(imhtml);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(view, &visible);

    // Here one colour covers the visible area: the view's own background when it is set and can be
    // parsed, else the theme's base colour for the widget's state. The tagged ranges below are not
    // looked at.
    if (imhtml->editable || imhtml->wbfo) {
        GdkColor c;
        if (imhtml->edit.background == nullptr ||
            !gdk_color_parse(imhtml->edit.background, &c))
            c = GTK_WIDGET(imhtml)->style->base[GTK_WIDGET_STATE(GTK_WIDGET(imhtml))];
        fill_rect(event->window, c, 0, 0, visible.width, visible.height);
        return;
    }

    // Only the area being redrawn matters, so its corners are turned into buffer positions and the
    // walk starts and stops there.
    gint bx = 0, by = 0, ex = 0, ey = 0;
    gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_TEXT, event->area.x, event->area.y,
                                          &bx, &by);
    gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_TEXT,
                                          event->area.x + event->area.width,
                                          event->area.y + event->area.height, &ex, &ey);
    GtkTextIter cur, end;
    gtk_text_view_get_iter_at_location(view, &cur, bx, by);
    gtk_text_view_get_iter_at_location(view, &end, ex, ey);
    const int above = gtk_text_view_get_pixels_above_lines(view);
    const int below = gtk_text_view_get_pixels_below_lines(view);

    // Goes from one tag change to the next instead of character by character, since the set of
    // tags stays the same in between.
    while (gtk_text_iter_compare(&cur, &end) <= 0) {
        GSList *tags = gtk_text_iter_get_tags(&cur);
        for (GSList *l = tags; l != nullptr; l = l->next) {
            auto *tag = GTK_TEXT_TAG(l->data);
            const char *name = tag->name;
            if (name == nullptr || !g_str_has_prefix(name, "BACKGROUND ") ||
                gtk_text_iter_ends_tag(&cur, tag))
                continue;
            GtkTextIter tag_end = cur;
            // Follow the tag through the runs it spans.
            while (gtk_text_iter_forward_to_tag_toggle(&tag_end, tag) && gtk_text_iter_has_tag(&tag_end, tag) &&
                   !gtk_text_iter_is_end(&tag_end))
                ;
            GdkRectangle a, b;
            gtk_text_view_get_iter_location(view, &cur, &a);
            gtk_text_view_get_iter_location(view, &tag_end, &b);
            int y = 0, x = 0;
            gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_TEXT, a.x, a.y, &x, &y);
            // Measured from the top of the first character's line to the bottom of the last one's,
            // so a range over several lines is filled as one block. With a.y = 100, b.y = 140 and
            // b.height = 20 it is 60, before the spacing above and below is added.
            const int height = b.y + b.height - a.y;
            GdkColor c;
            std::string colour = imhtml_color_text(name + strlen("BACKGROUND "), "white");
            // Fills the full visible width, not just the width of the text, and stops at the first
            // background tag found at this position.
            if (gdk_color_parse(colour.c_str(), &c))
                fill_rect(event->window, c, 0, y - above, visible.width, height + above + below);
            break;
        }
        g_slist_free(tags);
        // Stops at the end of the buffer, and also if the position did not advance, so the loop
        // cannot spin in place.
        const gint before = gtk_text_iter_get_offset(&cur);
        if (!gtk_text_iter_forward_to_tag_toggle(&cur, nullptr) || gtk_text_iter_get_offset(&cur) == before)
            break;
    }
}

// --- class overrides ---

gboolean imhtml_expose(GtkWidget *widget, GdkEventExpose *event)
{
    auto *imhtml = GTK_IMHTML(widget);
    // Backgrounds go on before the parent draws, so the text lands on top of them. Exposures of
    // the view's other windows go straight to the parent.
    if (event->window == text_window(imhtml))
        paint_backgrounds(imhtml, event);
    return GTK_WIDGET_CLASS(parent_class)->expose_event(widget, event);
}

void imhtml_size_allocate(GtkWidget *widget, GtkAllocation *alloc)
{
    auto *imhtml = GTK_IMHTML(widget);
    GtkTextView *view = GTK_TEXT_VIEW(widget);
    GdkRectangle rect;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(imhtml->text_buffer, &end);
    gtk_text_view_get_visible_rect(view, &rect);
    gint y = 0, height = 0;
    gtk_text_view_get_line_yrange(view, &end, &y, &height);
    // Must be worked out before the parent takes the new size, as afterwards the old position is
    // lost. With the last line at 980 and 20 high and the visible area ending at 990, 10 pixels
    // are hidden, which is no more than a line and counts as being at the end. An end at 970 would
    // hide 30 and not count.
    bool at_end = (y + height) - (rect.y + rect.height) <= height ||
                  gtk_text_buffer_get_char_count(imhtml->text_buffer) == 0;

    GTK_WIDGET_CLASS(parent_class)->size_allocate(widget, alloc);
    // The visible area is known only once the parent has taken the new allocation.
    gtk_text_view_get_visible_rect(view, &rect);
    const bool resized = rect.width != imhtml->old_rect.width || rect.height != imhtml->old_rect.height;
    // Stored before rescaling, because resizing embedded widgets can bring another allocation.
    // That one then compares equal and does not rescale again.
    imhtml->old_rect = rect;
    if (resized)
        imhtml_scalables_rescale(imhtml);

    // Keeps a view that was at the bottom there after a resize. A running smooth scroll is left
    // alone because it reads the new bottom at its next step.
    if (at_end && imhtml->scroll_time == nullptr && GTK_WIDGET_REALIZED(widget))
        gtk_imhtml_scroll_to_end(imhtml, FALSE);
}

void imhtml_style_set(GtkWidget *widget, GtkStyle *prev)
{
    auto *imhtml = GTK_IMHTML(widget);
    GtkTextTagTable *table = gtk_text_buffer_get_tag_table(imhtml->text_buffer);
    // Tags keep the colour they were given, so a theme change reaches names already in the history
    // only through this loop.
    for (const NameTag &nt : name_tags) {
        GtkTextTag *tag = gtk_text_tag_table_lookup(table, nt.tag);
        if (tag == nullptr) {
            corvax_debug_warning("gtkimhtml", "Cannot find tag '%s'. This should never happen. Please file a bug.\n",
                                 nt.tag);
            continue;
        }
        GdkColor *color = nullptr;
        gtk_widget_style_get(widget, nt.property, &color, nullptr);
        if (color != nullptr) {
            g_object_set(tag, "foreground-gdk", color, nullptr);
            gdk_color_free(color);
        } else {
            GdkColor c;
            gdk_color_parse(nt.fallback, &c);
            g_object_set(tag, "foreground-gdk", &c, nullptr);
        }
    }
    GTK_WIDGET_CLASS(parent_class)->style_set(widget, prev);
}

void imhtml_finalize(GObject *object)
{
    auto *imhtml = GTK_IMHTML(object);
    GtkIMHtmlPrivate *priv = imhtml_priv(imhtml);
    // The scroll callbacks hold a plain pointer to the view, so their source goes before anything
    // they use is freed. The tooltip timer is dealt with by destroy_tip further down for the same
    // reason.
    cancel_scroll(imhtml);
    g_hash_table_destroy(imhtml->smiley_data);
    imhtml_smiley_tree_destroy(imhtml->default_smilies);
    gdk_cursor_unref(imhtml->hand_cursor);
    gdk_cursor_unref(imhtml->arrow_cursor);
    gdk_cursor_unref(imhtml->text_cursor);
    destroy_tip(imhtml);
    g_free(priv->tip_text);
    if (priv->link_tags != nullptr)
        g_hash_table_destroy(priv->link_tags);
    g_slist_free(priv->spare_link_tags);
    // Done while the view still holds its buffer reference, since freeing a record also deletes
    // its mark from the buffer.
    for (GList *l = imhtml->scalables; l != nullptr; l = l->next)
        imhtml_free_scalable_record(static_cast<ImhtmlScalableRecord *>(l->data));
    g_list_free(imhtml->scalables);
    for (GList *l = imhtml->im_images; l != nullptr; l = l->next) {
        auto *rec = static_cast<ImhtmlImageRecord *>(l->data);
        // Gives back the reference the view holds on each stored image, provided the callbacks
        // were set. The marks are not deleted one by one here because they belong to the buffer.
        if (imhtml->funcs != nullptr && imhtml->funcs->image_unref != nullptr)
            imhtml->funcs->image_unref(rec->id);
        g_free(rec);
    }
    g_list_free(imhtml->im_images);
    g_queue_free(imhtml->animations);
    g_free(imhtml->protocol_name);
    g_free(imhtml->search_string);
    g_free(imhtml->edit.forecolor);
    g_free(imhtml->edit.backcolor);
    g_free(imhtml->edit.background);
    g_free(imhtml->edit.fontface);
    g_object_unref(imhtml->undo_manager);
    // The view's own reference from gtk_text_buffer_new, separate from the one the parent class
    // took in gtk_text_view_set_buffer. It goes after the undo manager, which works on this
    // buffer.
    g_object_unref(imhtml->text_buffer);
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

void default_undo(GtkIMHtml *imhtml)
{
    if (imhtml->editable && gtk_source_undo_manager_can_undo(imhtml->undo_manager))
        gtk_source_undo_manager_undo(imhtml->undo_manager);
}

void default_redo(GtkIMHtml *imhtml)
{
    if (imhtml->editable && gtk_source_undo_manager_can_redo(imhtml->undo_manager))
        gtk_source_undo_manager_redo(imhtml->undo_manager);
}

void install_color(GtkWidgetClass *wc, const char *name, const char *nick, const char *blurb)
{
    gtk_widget_class_install_style_property(
        wc, g_param_spec_boxed(name, nick, blurb, GDK_TYPE_COLOR, G_PARAM_READABLE));
}

void imhtml_class_init(gpointer klass, gpointer)
{
    auto *oc = G_OBJECT_CLASS(klass);
    auto *wc = GTK_WIDGET_CLASS(klass);
    auto *ic = GTK_IMHTML_CLASS(klass);
    parent_class = GTK_TEXT_VIEW_CLASS(g_type_class_peek_parent(klass));
    // Converts the value from registration into the real offset. It has to happen before an
    // instance is made, as imhtml_priv adds this value to the instance pointer.
    if (private_offset != 0)
        g_type_class_adjust_private_offset(klass, &private_offset);

    const GType type = G_TYPE_FROM_CLASS(klass);
    // A RUN_FIRST signal calls the class handler before connected ones, and RUN_LAST after them.
    // G_SIGNAL_ACTION marks the signals that key bindings or other code may emit directly.
    imhtml_signals[IMHTML_URL_CLICKED] = g_signal_new(
        "url_clicked", type, G_SIGNAL_RUN_FIRST, G_STRUCT_OFFSET(GtkIMHtmlClass, url_clicked),
        nullptr, nullptr, g_cclosure_marshal_VOID__POINTER, G_TYPE_NONE, 1, G_TYPE_POINTER);
    imhtml_signals[IMHTML_BUTTONS_UPDATE] = g_signal_new(
        "format_buttons_update", type, G_SIGNAL_RUN_FIRST,
        G_STRUCT_OFFSET(GtkIMHtmlClass, buttons_update), nullptr, nullptr,
        g_cclosure_marshal_VOID__INT, G_TYPE_NONE, 1, G_TYPE_INT);
    imhtml_signals[IMHTML_TOGGLE_FORMAT] = g_signal_new(
        "format_function_toggle", type, GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
        G_STRUCT_OFFSET(GtkIMHtmlClass, toggle_format), nullptr, nullptr,
        g_cclosure_marshal_VOID__INT, G_TYPE_NONE, 1, G_TYPE_INT);
    imhtml_signals[IMHTML_CLEAR_FORMAT] = g_signal_new(
        "format_function_clear", type, GSignalFlags(G_SIGNAL_RUN_FIRST | G_SIGNAL_ACTION),
        G_STRUCT_OFFSET(GtkIMHtmlClass, clear_format), nullptr, nullptr,
        g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    imhtml_signals[IMHTML_UPDATE_FORMAT] = g_signal_new(
        "format_function_update", type, G_SIGNAL_RUN_FIRST,
        G_STRUCT_OFFSET(GtkIMHtmlClass, update_format), nullptr, nullptr,
        g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    // Every handler runs: the value a handler returns is not collected.
    imhtml_signals[IMHTML_MESSAGE_SEND] = g_signal_new(
        "message_send", type, GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
        G_STRUCT_OFFSET(GtkIMHtmlClass, message_send), nullptr, nullptr,
        g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    // The offset of 0 means there is no class handler, so pasting is done only by handlers
    // connected to the signal.
    imhtml_signals[IMHTML_PASTE] = g_signal_new(
        "paste", type, GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), 0, nullptr, nullptr,
        g_cclosure_marshal_VOID__STRING, G_TYPE_NONE, 1, G_TYPE_STRING);
    imhtml_signals[IMHTML_UNDO] = g_signal_new(
        "undo", type, GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
        G_STRUCT_OFFSET(GtkIMHtmlClass, undo), nullptr, nullptr, g_cclosure_marshal_VOID__VOID,
        G_TYPE_NONE, 0);
    imhtml_signals[IMHTML_REDO] = g_signal_new(
        "redo", type, GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
        G_STRUCT_OFFSET(GtkIMHtmlClass, redo), nullptr, nullptr, g_cclosure_marshal_VOID__VOID,
        G_TYPE_NONE, 0);

    ic->url_clicked = imhtml_url_clicked_default;
    ic->toggle_format = imhtml_toggle_format_default;
    ic->clear_format = imhtml_clear_format_default;
    ic->undo = default_undo;
    ic->redo = default_redo;
    ic->protocols = nullptr;

    oc->finalize = imhtml_finalize;
    wc->drag_motion = imhtml_drag_motion;
    wc->expose_event = imhtml_expose;
    wc->size_allocate = imhtml_size_allocate;
    wc->style_set = imhtml_style_set;

    struct ColorProperty {
        const char *name, *nick, *blurb;
    };
    // N_ only marks these texts for translation, as a static table may be filled before a language
    // is chosen. The loop below translates them when it installs the properties.
    static const ColorProperty colors[] = {
        {"hyperlink-color", N_("Hyperlink color"), N_("Color to draw hyperlinks.")},
        {"hyperlink-visited-color", N_("Hyperlink visited color"),
         N_("Color to draw hyperlink after it has been visited (or activated).")},
        {"hyperlink-prelight-color", N_("Hyperlink prelight color"),
         N_("Color to draw hyperlinks when mouse is over them.")},
        {"send-name-color", N_("Sent Message Name Color"), N_("Color to draw the name of a message you sent.")},
        {"receive-name-color", N_("Received Message Name Color"),
         N_("Color to draw the name of a message you received.")},
        {"highlight-name-color", N_("\"Attention\" Name Color"),
         N_("Color to draw the name of a message you received containing your name.")},
        {"action-name-color", N_("Action Message Name Color"), N_("Color to draw the name of an action message.")},
        {"whisper-action-name-color", N_("Action Message Name Color for Whispered Message"),
         N_("Color to draw the name of a whispered action message.")},
        {"whisper-name-color", N_("Whisper Message Name Color"), N_("Color to draw the name of a whispered message.")},
        {"typing-notification-color", N_("Typing notification color"),
         N_("The color to use for the typing notification")},
    };
    for (const ColorProperty &c : colors)
        install_color(wc, c.name, _(c.nick), _(c.blurb));
    gtk_widget_class_install_style_property(
        wc, g_param_spec_string("typing-notification-font", _("Typing notification font"),
                                _("The font to use for the typing notification"), "light 8.0",
                                G_PARAM_READABLE));
    gtk_widget_class_install_style_property(
        wc, g_param_spec_boolean("typing-notification-enable", _("Enable typing notification"),
                                 _("Enable typing notification"), TRUE, G_PARAM_READABLE));

    GtkBindingSet *binding_set = gtk_binding_set_by_class(klass);
    // Binds Ctrl and a key to one signal and passes the format button as its argument, so one
    // class handler serves the whole group.
    auto toggle = [&](guint key, int button) {
        gtk_binding_entry_add_signal(binding_set, key, GDK_CONTROL_MASK, "format_function_toggle", 1,
                                     G_TYPE_INT, button);
    };
    toggle(GDK_b, GTK_IMHTML_BOLD);
    toggle(GDK_i, GTK_IMHTML_ITALIC);
    toggle(GDK_u, GTK_IMHTML_UNDERLINE);
    toggle(GDK_plus, GTK_IMHTML_GROW);
    // On many keyboards plus is the shifted equals key, so binding both lets Ctrl and that key
    // enlarge the text without Shift.
    toggle(GDK_equal, GTK_IMHTML_GROW);
    toggle(GDK_minus, GTK_IMHTML_SHRINK);
    gtk_binding_entry_add_signal(binding_set, GDK_r, GDK_CONTROL_MASK, "format_function_clear", 0);
    gtk_binding_entry_add_signal(binding_set, GDK_KP_Enter, GdkModifierType(0), "message_send", 0);
    // Bound without modifiers, so Shift+Return does not match and keeps the text view's own
    // handling.
    gtk_binding_entry_add_signal(binding_set, GDK_Return, GdkModifierType(0), "message_send", 0);
    gtk_binding_entry_add_signal(binding_set, GDK_z, GDK_CONTROL_MASK, "undo", 0);
    gtk_binding_entry_add_signal(binding_set, GDK_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK),
                                 "redo", 0);
    gtk_binding_entry_add_signal(binding_set, GDK_F14, GdkModifierType(0), "undo", 0);
    gtk_binding_entry_add_signal(binding_set, GDK_v, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK),
                                 "paste", 1, G_TYPE_STRING, "text");
}

// The undo manager calls this to put back an embedded object that was deleted. It tries a smiley,
// then an image or rule from its markup, and last a bare anchor, so the caller gets an anchor in
// each case.
GtkTextChildAnchor *rebuild_anchor(GtkTextBuffer *buffer, GtkTextIter *iter, const char *html,
                                   const char *plain, gpointer data)
{
    auto *imhtml = GTK_IMHTML(data);
    // Kept as a number because inserting an object makes other iterators invalid. The new anchor
    // takes up one character at this same offset, which is where it is looked up afterwards.
    const gint at = gtk_text_iter_get_offset(iter);
    GtkTextChildAnchor *anchor = nullptr;
    if (plain != nullptr)
        anchor = imhtml_smiley_rebuild(imhtml, iter, plain);
    if (anchor == nullptr && html != nullptr && imhtml_rebuild_object(imhtml, iter, html)) {
        GtkTextIter it;
        gtk_text_buffer_get_iter_at_offset(buffer, &it, at);
        anchor = gtk_text_iter_get_child_anchor(&it);
    }
    if (anchor == nullptr) {
        // Nothing could be rebuilt, but an anchor is still needed to fill the character position,
        // or the offsets of other undo steps would no longer fit. The texts are attached so that
        // the object's markup and plain form are not lost.
        anchor = gtk_text_buffer_create_child_anchor(buffer, iter);
        if (html != nullptr)
            g_object_set_data_full(G_OBJECT(anchor), "gtkimhtml_htmltext", g_strdup(html), g_free);
        if (plain != nullptr)
            g_object_set_data_full(G_OBJECT(anchor), "gtkimhtml_plaintext", g_strdup(plain), g_free);
    }
    return anchor;
}

void insert_text_before(GtkTextBuffer *, GtkTextIter *iter, gchar *, gint, GtkIMHtml *imhtml)
{
    // Runs before GTK's default handler, which leaves the iterator at the end of the new text. The
    // start of the insertion has to be noted now.
    imhtml->insert_offset = gtk_text_iter_get_offset(iter);
}

void imhtml_init(GTypeInstance *instance, gpointer)
{
    auto *imhtml = GTK_IMHTML(instance);
    GtkTextView *view = GTK_TEXT_VIEW(instance);

    imhtml->text_buffer = gtk_text_buffer_new(nullptr);
    // The undo manager is tied to the buffer and the view, so both it and its anchor builder are
    // in place before any text can arrive.
    imhtml->undo_manager = gtk_source_undo_manager_new(imhtml->text_buffer);
    gtk_source_undo_manager_set_anchor_builder(imhtml->undo_manager, rebuild_anchor, imhtml);
    gtk_text_view_set_buffer(view, imhtml->text_buffer);

    gtk_text_view_set_wrap_mode(view, GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_pixels_above_lines(view, 2);
    gtk_text_view_set_pixels_below_lines(view, 3);
    gtk_text_view_set_left_margin(view, 2);
    gtk_text_view_set_right_margin(view, 2);

    GtkTextBuffer *b = imhtml->text_buffer;
    gtk_text_buffer_create_tag(b, "BOLD", "weight", PANGO_WEIGHT_BOLD, nullptr);
    gtk_text_buffer_create_tag(b, "ITALICS", "style", PANGO_STYLE_ITALIC, nullptr);
    gtk_text_buffer_create_tag(b, "UNDERLINE", "underline", PANGO_UNDERLINE_SINGLE, nullptr);
    gtk_text_buffer_create_tag(b, "STRIKE", "strikethrough", TRUE, nullptr);
    gtk_text_buffer_create_tag(b, "SUB", "rise", -5000, nullptr);
    gtk_text_buffer_create_tag(b, "SUP", "rise", 5000, nullptr);
    gtk_text_buffer_create_tag(b, "PRE", "family", "Monospace", nullptr);
    gtk_text_buffer_create_tag(b, "search", "background", "#22ff00", "weight", PANGO_WEIGHT_BOLD, nullptr);
    gtk_text_buffer_create_tag(b, "comment", "weight", PANGO_WEIGHT_NORMAL, nullptr);
    gtk_text_buffer_create_tag(b, IMHTML_WRAP_CHAR_TAG, "wrap-mode", GTK_WRAP_CHAR, nullptr);
    // Only the weight is set here; the colours follow in imhtml_style_set, which looks these tags
    // up by the same table.
    for (const NameTag &nt : name_tags)
        gtk_text_buffer_create_tag(b, nt.tag, "weight", PANGO_WEIGHT_BOLD, nullptr);

    imhtml->hand_cursor = gdk_cursor_new(GDK_HAND2);
    imhtml->arrow_cursor = gdk_cursor_new(GDK_LEFT_PTR);
    imhtml->text_cursor = gdk_cursor_new(GDK_XTERM);
    imhtml->show_comments = TRUE;
    // The table owns its keys and its smiley trees, so replacing or removing an entry frees both.
    // The default tree is kept outside it and freed on its own.
    imhtml->smiley_data = g_hash_table_new_full(g_str_hash, g_str_equal, g_free,
                                                reinterpret_cast<GDestroyNotify>(imhtml_smiley_tree_destroy));
    imhtml->default_smilies = imhtml_smiley_tree_new();

    g_signal_connect(view, "motion-notify-event", G_CALLBACK(motion_notify), nullptr);
    g_signal_connect(view, "leave-notify-event", G_CALLBACK(leave_notify), nullptr);
    g_signal_connect(view, "enter-notify-event", G_CALLBACK(enter_notify), nullptr);
    g_signal_connect(b, "insert-text", G_CALLBACK(insert_text_before), imhtml);
    imhtml_connect_edit_hooks(imhtml);
    imhtml_clipboard_setup(imhtml);
    // Enter and leave events have to be asked for, or the handlers connected above would not hear
    // of the pointer leaving a highlighted link.
    gtk_widget_add_events(GTK_WIDGET(imhtml), GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK);

    imhtml->tip = nullptr;
    imhtml->tip_timer = 0;
    imhtml->tip_window = nullptr;
    imhtml->edit = {};
    imhtml->scalables = nullptr;
    imhtml->animations = g_queue_new();
    gtk_imhtml_set_editable(imhtml, FALSE);
    g_signal_connect(view, "populate-popup", G_CALLBACK(imhtml_populate_popup), nullptr);
}

// Counts the smileys in an ordered range that were marked as counting towards the view's total.
// gtk_imhtml_delete needs this number before the text goes, as the anchors cannot be found
// afterwards.
int counted_smileys(GtkIMHtml *imhtml, const GtkTextIter *start, const GtkTextIter *end)
{
    int n = 0;
    // A slice holds the character 0xFFFC for each embedded object, so positions in it match buffer
    // offsets. Plain text would leave the objects out and shift what follows.
    gchar *slice = gtk_text_iter_get_slice(start, end);
    const gint base = gtk_text_iter_get_offset(start);
    gint index = 0;
    // index counts characters while p moves by bytes. For a range starting at offset 10 that holds
    // "hi " and a smiley, the smiley has index 3 and is looked up at 13.
    for (const char *p = slice; *p != '\0'; p = g_utf8_next_char(p), index++) {
        if (g_utf8_get_char(p) != 0xFFFC)
            continue;
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(imhtml->text_buffer, &at, base + index);
        GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&at);
        // 0xFFFC also stands for images, rules and uncounted smileys, so the mark on the anchor
        // decides.
        if (anchor != nullptr && g_object_get_data(G_OBJECT(anchor), IMHTML_COUNTED_SMILEY) != nullptr)
            n++;
    }
    g_free(slice);
    return n;
}

} // namespace

GtkIMHtmlPrivate *imhtml_priv(GtkIMHtml *imhtml)
{
    return static_cast<GtkIMHtmlPrivate *>(G_STRUCT_MEMBER_P(imhtml, private_offset));
}

void imhtml_range(GtkIMHtml *imhtml, const GtkTextIter *start, const GtkTextIter *end, GtkTextIter *s,
                  GtkTextIter *e)
{
    if (start == nullptr)
        gtk_text_buffer_get_start_iter(imhtml->text_buffer, s);
    else
        *s = *start;
    if (end == nullptr)
        gtk_text_buffer_get_end_iter(imhtml->text_buffer, e);
    else
        *e = *end;
    gtk_text_iter_order(s, e);
}

void imhtml_destroy_tip(GtkIMHtml *imhtml) { destroy_tip(imhtml); }

GtkIMHtmlClass *imhtml_class(void)
{
    // The class holds the protocol registry, which may be filled before any view exists.
    static GtkIMHtmlClass *klass = GTK_IMHTML_CLASS(g_type_class_ref(GTK_TYPE_IMHTML));
    return klass;
}

bool imhtml_end_is_below(GtkIMHtml *imhtml)
{
    GtkTextView *view = GTK_TEXT_VIEW(imhtml);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(imhtml->text_buffer, &end);
    GdkRectangle rect;
    gtk_text_view_get_visible_rect(view, &rect);
    gint y = 0, height = 0;
    gtk_text_view_get_line_yrange(view, &end, &y, &height);
    return (y + height) - (rect.y + rect.height) > height;
}

void imhtml_smooth_scroll_step(GtkIMHtml *imhtml)
{
    if (imhtml->scroll_time == nullptr)
        return;
    // Called outside the timer, so when the scroll is over nobody returns FALSE to the main loop
    // and the source has to be removed here.
    if (!smooth_step(imhtml) && imhtml->scroll_src != 0) {
        plat_clock_source_remove(imhtml->scroll_src);
        imhtml->scroll_src = 0;
    }
}

extern "C" {

GType gtk_imhtml_get_type(void)
{
    static gsize type_id = 0;
    if (g_once_init_enter(&type_id)) {
        static const GTypeInfo info = {
            sizeof(GtkIMHtmlClass), nullptr, nullptr, imhtml_class_init, nullptr, nullptr,
            sizeof(GtkIMHtml), 0, imhtml_init, nullptr,
        };
        GType t = g_type_register_static(GTK_TYPE_TEXT_VIEW, "GtkIMHtml", &info, GTypeFlags(0));
        // Added before the type is published below, so no other thread can create an instance
        // without its private block.
        private_offset = g_type_add_instance_private(t, sizeof(GtkIMHtmlPrivate));
        g_once_init_leave(&type_id, t);
    }
    return type_id;
}

GtkWidget *gtk_imhtml_new(void *, void *)
{
    return GTK_WIDGET(g_object_new(GTK_TYPE_IMHTML, nullptr));
}

void gtk_imhtml_show_comments(GtkIMHtml *imhtml, gboolean show)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    imhtml->show_comments = show;
}

const char *gtk_imhtml_get_protocol_name(GtkIMHtml *imhtml)
{
    g_return_val_if_fail(GTK_IS_IMHTML(imhtml), nullptr);
    return imhtml->protocol_name;
}

void gtk_imhtml_set_protocol_name(GtkIMHtml *imhtml, const gchar *protocol_name)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    // The view keeps its own copy. NULL clears the name, since g_strdup returns NULL for it.
    g_free(imhtml->protocol_name);
    imhtml->protocol_name = g_strdup(protocol_name);
}

// Removes a range together with what the view records about it; a NULL end stands for that end of
// the buffer. The order is fixed: records, link tags and smileys are gathered from the range
// first, then the text goes, then unused link tags and the total are updated.
void gtk_imhtml_delete(GtkIMHtml *imhtml, GtkTextIter *start, GtkTextIter *end)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    // Deleting text runs signal handlers that might drop the last reference to the view; this one
    // keeps it alive to the end of the function.
    g_object_ref(imhtml);
    GtkTextIter s, e;
    imhtml_range(imhtml, start, end, &s, &e);

    for (GList *l = imhtml->scalables; l != nullptr;) {
        // Taken first because the current link may be deleted within the loop.
        GList *next = l->next;
        auto *rec = static_cast<ImhtmlScalableRecord *>(l->data);
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_mark(imhtml->text_buffer, &at, rec->mark);
        // Has to be tested before the text goes: afterwards the marks from inside the range all
        // sit at the point of deletion. An object standing exactly at e is outside the range and
        // stays.
        if (gtk_text_iter_in_range(&at, &s, &e)) {
            imhtml_free_scalable_record(rec);
            imhtml->scalables = g_list_delete_link(imhtml->scalables, l);
        }
        l = next;
    }
    for (GList *l = imhtml->im_images; l != nullptr;) {
        GList *next = l->next;
        auto *rec = static_cast<ImhtmlImageRecord *>(l->data);
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_mark(imhtml->text_buffer, &at, rec->mark);
        if (gtk_text_iter_in_range(&at, &s, &e)) {
            if (imhtml->funcs != nullptr && imhtml->funcs->image_unref != nullptr)
                imhtml->funcs->image_unref(rec->id);
            gtk_text_buffer_delete_mark(imhtml->text_buffer, rec->mark);
            g_free(rec);
            imhtml->im_images = g_list_delete_link(imhtml->im_images, l);
        }
        l = next;
    }
    // The tags can only be found while the text still carries them, but whether they are unused
    // shows only after the deletion, so the work is split around it.
    GSList *links = imhtml_link_tags_in(imhtml, &s, &e);
    // The smileys that go no longer count: a history trimmed from its start keeps its limit.
    const int shown = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(imhtml), IMHTML_SMILEYS_TOTAL));
    const int gone = counted_smileys(imhtml, &s, &e);
    gtk_text_buffer_delete(imhtml->text_buffer, &s, &e);
    imhtml_forget_unused_link_tags(imhtml, links);
    // With 40 shown and 3 deleted the total becomes 37, and it never falls below 0.
    g_object_set_data(G_OBJECT(imhtml), IMHTML_SMILEYS_TOTAL, GINT_TO_POINTER(MAX(shown - gone, 0)));
    g_object_unref(imhtml);
}

void gtk_imhtml_page_up(GtkIMHtml *imhtml)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    GtkTextView *view = GTK_TEXT_VIEW(imhtml);
    GdkRectangle rect;
    gtk_text_view_get_visible_rect(view, &rect);
    GtkTextIter iter;
    // Looks up the text one visible height above the present top. With the top at 500 and a height
    // of 300 that is 200, and the position found there becomes the new top.
    gtk_text_view_get_iter_at_location(view, &iter, rect.x, rect.y - rect.height);
    scroll_to_top_left(imhtml, &iter);
}

void gtk_imhtml_page_down(GtkIMHtml *imhtml)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    GtkTextView *view = GTK_TEXT_VIEW(imhtml);
    GdkRectangle rect;
    gtk_text_view_get_visible_rect(view, &rect);
    GtkTextIter iter;
    // The first position below the visible area becomes the new top, so with a top at 500 and a
    // height of 300 the next page starts around 800.
    gtk_text_view_get_iter_at_location(view, &iter, rect.x, rect.y + rect.height);
    scroll_to_top_left(imhtml, &iter);
}

void gtk_imhtml_scroll_to_end(GtkIMHtml *imhtml, gboolean smooth)
{
    g_return_if_fail(GTK_IS_IMHTML(imhtml));
    // Replaces whatever scroll was pending, so repeated appends leave one source and not one for
    // each call.
    cancel_scroll(imhtml);
    if (smooth) {
        imhtml->scroll_time = g_timer_new();
        scroll_start(imhtml) = plat_clock_now_ms();
        imhtml->scroll_src = plat_clock_timeout_add_full(SCROLL_PRIORITY, SMOOTH_SCROLL_MS,
                                                         smooth_scroll_cb, imhtml, nullptr);
    } else {
        // Waits for an idle moment because the height of newly added text is known only after
        // layout, which runs at a higher priority. Scrolling at once would use the old height.
        imhtml->scroll_src = g_idle_add_full(SCROLL_PRIORITY, scroll_idle_cb, imhtml, nullptr);
    }
}

// Searches backwards from the newest text, ignoring case and hidden text. A new text highlights
// its matches and shows the last one; the same text again moves to the match before and, past the
// first, starts over from the end.
gboolean gtk_imhtml_search_find(GtkIMHtml *imhtml, const gchar *text)
{
    g_return_val_if_fail(imhtml != NULL, FALSE);
    g_return_val_if_fail(text != NULL, FALSE);
    GtkTextBuffer *b = imhtml->text_buffer;
    GtkTextMark *mark = gtk_text_buffer_get_mark(b, "search");
    GtkTextIter iter, start, end;
    bool new_search = true;
    // The "search" mark stays in the buffer between searches, so it alone does not show that this
    // one continues. The stored text must match as well.
    if (mark != nullptr && imhtml->search_string != nullptr && strcmp(text, imhtml->search_string) == 0) {
        gtk_text_buffer_get_iter_at_mark(b, &iter, mark);
        new_search = false;
    } else {
        gtk_imhtml_search_clear(imhtml);
        imhtml->search_string = g_strdup(text);
        gtk_text_buffer_get_end_iter(b, &iter);
    }
    const auto flags = GtkSourceSearchFlags(GTK_SOURCE_SEARCH_VISIBLE_ONLY |
                                            GTK_SOURCE_SEARCH_CASE_INSENSITIVE);
    // Shows the match and remembers its start, so that the next search for the same text begins
    // just before it.
    auto show = [&]() {
        gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(imhtml), &start, 0, TRUE, 0, 0);
        if (mark == nullptr)
            mark = gtk_text_buffer_create_mark(b, "search", &start, FALSE);
        else
            gtk_text_buffer_move_mark(b, mark, &start);
    };
    if (gtk_source_iter_backward_search(&iter, text, flags, &start, &end, nullptr)) {
        show();
        if (new_search) {
            // Works on copies because start and end describe the match just shown. Each round
            // continues from the start of the match before, so the matches do not overlap.
            GtkTextIter s = start, e = end;
            do {
                gtk_text_buffer_apply_tag_by_name(b, "search", &s, &e);
                iter = s;
            } while (gtk_source_iter_backward_search(&iter, text, flags, &s, &e, nullptr));
        }
        return TRUE;
    }
    // A new search already began at the end of the buffer, so searching from there again could
    // find nothing more.
    if (new_search)
        return FALSE;
    gtk_text_buffer_get_end_iter(b, &iter);
    if (gtk_source_iter_backward_search(&iter, text, flags, &start, &end, nullptr)) {
        show();
        return TRUE;
    }
    return FALSE;
}

void gtk_imhtml_search_clear(GtkIMHtml *imhtml)
{
    g_return_if_fail(imhtml != NULL);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(imhtml->text_buffer, &start, &end);
    gtk_text_buffer_remove_tag_by_name(imhtml->text_buffer, "search", &start, &end);
    // Forgetting the text makes the next gtk_imhtml_search_find a new search, even for the same
    // words, so the highlighting is applied again.
    g_free(imhtml->search_string);
    imhtml->search_string = nullptr;
}

} // extern "C"
