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
#include "gtkwhiteboard.h"

#include <glib/gi18n-lib.h>

#include <corvax/blist.h>
#include <corvax/debug.h>

#include <cstdlib>

#include "gtkutils.h"

namespace {

// Shows a shared whiteboard in a GTK window and passes strokes between the user and the core. Each
// whiteboard draws on an off-screen pixmap with a cairo context attached, and expose events copy
// it to the screen. The user's strokes run through press, motion and release: they are drawn at
// once and gathered in a draw list that goes to the core. The peer's strokes arrive through the
// ops table and end in the same drawing functions. create_op must come first, since the other
// operations need the record it stores in ui_data, and destroy_op frees that record.
constexpr const char *kCat = "gtkwhiteboard";
constexpr int kDefaultWidth = 300;
constexpr int kDefaultHeight = 250;
constexpr int kDefaultBrushSize = 2;
// Colours are packed as red, green and blue bytes from high to low, so this one is pure red.
constexpr int kDefaultBrushColor = 0xFF0000;
/* the size a colour change goes with when the core knows none */
constexpr int kColorChangeBrushSize = 5;
/* a draw list goes to the core after this many motions */
constexpr int kMotionsPerList = 100;

enum BrushState { BRUSH_STATE_UP = 0, BRUSH_STATE_DOWN = 1, BRUSH_STATE_MOTION = 2 };

/* One stroke at a time, for every whiteboard together. */
int brush_state = BRUSH_STATE_UP;
// Motions since the press or since the last list was sent. Zero at the release normally means a
// click without movement.
int motion_count = 0;
// The pointer position the next motion is measured from, in canvas pixels.
int last_x = 0;
int last_y = 0;

MoxtelWhiteboard *ui_of(CorvaxWhiteboard *wb)
{
    // Null once destroy_op has run, which is why the drawing operations test it.
    return static_cast<MoxtelWhiteboard *>(wb->ui_data);
}

cairo_t *context_of(MoxtelWhiteboard *gtkwb)
{
    // The context is kept as data on the pixmap, so the two share one lifetime and a replaced
    // pixmap cannot leave an old context in use.
    return gtkwb->pixmap != nullptr ? static_cast<cairo_t *>(g_object_get_data(
                                          G_OBJECT(gtkwb->pixmap), "cairo-context"))
                                    : nullptr;
}

void drop_canvas(MoxtelWhiteboard *gtkwb)
{
    // Makes a second call harmless, and covers a whiteboard that never got its first configure
    // event.
    if (gtkwb->pixmap == nullptr)
        return;
    /* the context draws on the pixmap: it goes first */
    g_object_set_data(G_OBJECT(gtkwb->pixmap), "cairo-context", nullptr);
    // Clearing the data above has already run cairo_destroy, the destroy function configure_cb
    // gave with it.
    g_object_unref(gtkwb->pixmap);
    // A null pixmap tells the event handlers and the drawing functions that there is no canvas.
    gtkwb->pixmap = nullptr;
}

void set_source(cairo_t *cr, int color)
{
    // Cairo wants fractions from 0 to 1: 0xFF8000 becomes red 1.0, green 128/255 or about 0.5, and
    // blue 0.
    cairo_set_source_rgb(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         (color & 0xFF) / 255.0);
}

GdkColor gdk_color_of(int color)
{
    GdkColor c = {};
    // Widens 8 bits to 16 so that 255 reaches the full 65535. For example, 128 becomes 128 * 256 +
    // 255 = 33023.
    c.red = guint16(((color >> 16) & 0xFF) * 256 + 255);
    c.green = guint16(((color >> 8) & 0xFF) * 256 + 255);
    c.blue = guint16((color & 0xFF) * 256 + 255);
    return c;
}

int color_of(const GdkColor &c)
{
    // Keeps the high byte of each 16-bit channel, which exactly reverses gdk_color_of: 33023 >> 8
    // is 128 again.
    return ((c.red >> 8) << 16) | ((c.green >> 8) << 8) | (c.blue >> 8);
}

/* The canvas as a picture, at the pixmap's real size (the core's may differ), or NULL. */
GdkPixbuf *canvas_picture(MoxtelWhiteboard *gtkwb)
{
    // The caller owns the returned picture and must unref it; null means there is no canvas to
    // copy.
    if (gtkwb->pixmap == nullptr)
        return nullptr;
    int width = 0, height = 0;
    gdk_drawable_get_size(gtkwb->pixmap, &width, &height);
    if (width <= 0 || height <= 0)
        return nullptr;
    return gdk_pixbuf_get_from_drawable(nullptr, gtkwb->pixmap,
                                        gdk_drawable_get_colormap(gtkwb->pixmap), 0, 0, 0, 0,
                                        width, height);
}

void set_canvas_icon(MoxtelWhiteboard *gtkwb)
{
    GdkPixbuf *picture = canvas_picture(gtkwb);
    if (picture == nullptr)
        return;
    gtk_window_set_icon(GTK_WINDOW(gtkwb->window), picture);
    // The window holds its own reference to the icon, so the one from canvas_picture is given up
    // here.
    g_object_unref(picture);
}

void fill_white(MoxtelWhiteboard *gtkwb)
{
    cairo_t *cr = context_of(gtkwb);
    if (cr == nullptr)
        return;
    // Covers the widget's allocated size, the size configure_cb gives the pixmap. This paints the
    // pixmap only; the two clear paths queue the screen update themselves.
    GtkWidget *area = gtkwb->drawing_area;
    gdk_cairo_set_source_color(cr, &area->style->white);
    cairo_rectangle(cr, 0, 0, area->allocation.width, area->allocation.height);
    cairo_fill(cr);
}

void draw_brush_point(MoxtelWhiteboard *gtkwb, int x, int y, int color, int size)
{
    // Without a canvas there is nothing to paint on, and the point is dropped.
    cairo_t *cr = context_of(gtkwb);
    if (cr == nullptr)
        return;
    set_source(cr, color);
    /* centred on the pixel, not on its corner */
    cairo_arc(cr, x + 0.5, y + 0.5, size / 2.0, 0, 2 * G_PI);
    cairo_fill(cr);
    // Only the square around the dot is redrawn. With size 5 at x = 10 it starts at 8 and covers
    // pixels 8 to 12, the same span as the circle of radius 2.5 around 10.5.
    gtk_widget_queue_draw_area(gtkwb->drawing_area, x - size / 2, y - size / 2, size, size);
}

/* The start point, then one point per step along the longer axis up to the end point. */
void draw_brush_line(MoxtelWhiteboard *gtkwb, int x0, int y0, int x1, int y1, int color,
                     int size)
{
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int xstep = x0 < x1 ? 1 : -1, ystep = y0 < y1 ? 1 : -1;
    int x = x0, y = y0;
    // Drawn before either loop, so a line of zero length still leaves one dot.
    draw_brush_point(gtkwb, x, y, color, size);
    if (dx >= dy) {
        int error = 0;
        for (int i = 0; i < dx; i++) {
            x += xstep;
            error += dy;
            // Whole-number line stepping: error gathers the shorter distance, and y moves once it
            // reaches half of dx. From (0,0) to (4,2) the points are (0,0), (1,1), (2,1), (3,2)
            // and (4,2).
            if (2 * error >= dx) {
                y += ystep;
                error -= dx;
            }
            draw_brush_point(gtkwb, x, y, color, size);
        }
    } else {
        // The same with the axes swapped for steep lines, so no row is left out: (0,0) to (1,3)
        // gives (0,0), (0,1), (1,2) and (1,3).
        int error = 0;
        for (int i = 0; i < dy; i++) {
            y += ystep;
            error += dx;
            if (2 * error >= dy) {
                x += xstep;
                error -= dy;
            }
            draw_brush_point(gtkwb, x, y, color, size);
        }
    }
}

GList *append_int(GList *list, int value)
{
    // The number is stored in the node's pointer itself, so there is no data to free. The returned
    // head must be kept, because appending to an empty list creates it.
    return g_list_append(list, GINT_TO_POINTER(value));
}

/* ---- the canvas's events ---------------------------------------------------------------- */

gboolean configure_cb(GtkWidget *area, GdkEventConfigure *, MoxtelWhiteboard *gtkwb)
{
    // Runs for the first size and again on every resize. The new canvas starts white at the new
    // size; the earlier drawing is not carried over.
    drop_canvas(gtkwb);
    // The depth of -1 means that of the window, so the area must already be realized, as it is
    // when a configure event arrives.
    gtkwb->pixmap = gdk_pixmap_new(area->window, area->allocation.width, area->allocation.height,
                                   -1);
    // Registering cairo_destroy with the data lets drop_canvas release the context just by
    // clearing the entry.
    g_object_set_data_full(G_OBJECT(gtkwb->pixmap), "cairo-context",
                           gdk_cairo_create(gtkwb->pixmap),
                           reinterpret_cast<GDestroyNotify>(cairo_destroy));
    fill_white(gtkwb);
    return TRUE;
}

gboolean expose_cb(GtkWidget *area, GdkEventExpose *event, MoxtelWhiteboard *gtkwb)
{
    if (gtkwb->pixmap == nullptr)
        return FALSE;
    cairo_t *cr = gdk_cairo_create(area->window);
    gdk_cairo_set_source_pixmap(cr, gtkwb->pixmap, 0, 0);
    // Copies just the exposed part. The pixmap keeps the whole drawing, so no stroke has to be
    // replayed.
    gdk_cairo_rectangle(cr, &event->area);
    cairo_fill(cr);
    cairo_destroy(cr);
    return FALSE;
}

gboolean button_press_cb(GtkWidget *, GdkEventButton *event, MoxtelWhiteboard *gtkwb)
{
    if (gtkwb->pixmap == nullptr)
        return TRUE;
    brush_state = BRUSH_STATE_DOWN;
    if (event->button != 1)
        return TRUE;
    CorvaxWhiteboard *wb = gtkwb->wb;
    // Discards what an earlier stroke may have left unsent before a new list begins.
    corvax_whiteboard_draw_list_destroy(wb->draw_list);
    last_x = int(event->x);
    last_y = int(event->y);
    motion_count = 0;
    // A list opens with the absolute start point; the numbers after it are pairs of steps, each
    // relative to the point before.
    wb->draw_list = append_int(append_int(nullptr, last_x), last_y);
    draw_brush_point(gtkwb, int(event->x), int(event->y), gtkwb->brush_color, gtkwb->brush_size);
    return TRUE;
}

gboolean motion_cb(GtkWidget *area, GdkEventMotion *event, MoxtelWhiteboard *gtkwb)
{
    int x = int(event->x), y = int(event->y);
    GdkModifierType state = GdkModifierType(event->state);
    // With motion hints GDK holds back further motion events until the pointer is asked for, so
    // this call both reads the current position and lets the next event come.
    if (event->is_hint)
        gdk_window_get_pointer(area->window, &x, &y, &state);
    // Moving without the first button held draws nothing.
    if (!(state & GDK_BUTTON1_MASK) || gtkwb->pixmap == nullptr)
        return TRUE;
    if (brush_state != BRUSH_STATE_DOWN && brush_state != BRUSH_STATE_MOTION) {
        corvax_debug_error(kCat, "***Bad brush state transition %d to MOTION\n", brush_state);
        brush_state = BRUSH_STATE_MOTION;
        return TRUE;
    }
    brush_state = BRUSH_STATE_MOTION;
    CorvaxWhiteboard *wb = gtkwb->wb;
    int dx = x - last_x, dy = y - last_y;
    motion_count++;
    // Sends long strokes in pieces, so the peer sees them before the button is released and the
    // list stays short.
    if (motion_count == kMotionsPerList) {
        wb->draw_list = append_int(append_int(wb->draw_list, dx), dy);
        corvax_whiteboard_send_draw_list(wb, wb->draw_list);
        corvax_whiteboard_draw_list_destroy(wb->draw_list);
        motion_count = 0;
        // The new list starts at the previous point and takes the same step again below, so the
        // pieces join. Moving from (10,10) to (13,12), the old list ends in 3, 2 and the new one
        // begins 10, 10, 3, 2.
        wb->draw_list = append_int(append_int(nullptr, last_x), last_y);
    }
    wb->draw_list = append_int(append_int(wb->draw_list, dx), dy);
    // Painted at once, without waiting for the core to send anything back.
    draw_brush_line(gtkwb, last_x, last_y, x, y, gtkwb->brush_color, gtkwb->brush_size);
    // Must follow the drawing and the list handling, which still need the old position.
    last_x = x;
    last_y = y;
    return TRUE;
}

gboolean button_release_cb(GtkWidget *, GdkEventButton *event, MoxtelWhiteboard *gtkwb)
{
    if (gtkwb->pixmap == nullptr)
        return TRUE;
    if (brush_state != BRUSH_STATE_DOWN && brush_state != BRUSH_STATE_MOTION) {
        corvax_debug_error(kCat, "***Bad brush state transition %d to UP\n", brush_state);
        brush_state = BRUSH_STATE_UP;
        return TRUE;
    }
    brush_state = BRUSH_STATE_UP;
    if (event->button != 1)
        return TRUE;
    CorvaxWhiteboard *wb = gtkwb->wb;
    // A click without movement has only its start point, so two steps of zero are added: a dot at
    // (20,30) is sent as 20, 30, 0, 0, 0, 0.
    if (motion_count == 0)
        for (int i = 0; i < 4; i++)
            wb->draw_list = append_int(wb->draw_list, 0);
    corvax_whiteboard_send_draw_list(wb, wb->draw_list);
    set_canvas_icon(gtkwb);
    corvax_whiteboard_draw_list_destroy(wb->draw_list);
    // The list has just been destroyed; clearing the pointer keeps the next press from destroying
    // it again.
    wb->draw_list = nullptr;
    return TRUE;
}

/* ---- the buttons ------------------------------------------------------------------------ */

/* The clear question and the save dialog are modal but answered through their response, so
 * no nested main loop runs while the peer may end the whiteboard; they are destroyed with the
 * window, so a response always finds its record. */

void clear_response_cb(GtkDialog *dialog, gint response, MoxtelWhiteboard *gtkwb)
{
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Closing the dialog gives another response and so counts as a no.
    if (response != GTK_RESPONSE_YES)
        return;
    fill_white(gtkwb);
    gtk_widget_queue_draw(gtkwb->drawing_area);
    set_canvas_icon(gtkwb);
    // Tells the core after the local canvas is cleared. A clear coming from the core takes
    // clear_op instead, which sends nothing.
    corvax_whiteboard_send_clear(gtkwb->wb);
}

void clear_button_cb(GtkButton *, MoxtelWhiteboard *gtkwb)
{
    // The "%s" keeps a percent sign in a translated text from being read as a format.
    GtkWidget *dialog = gtk_message_dialog_new(
        GTK_WINDOW(gtkwb->window), GtkDialogFlags(GTK_DIALOG_DESTROY_WITH_PARENT | GTK_DIALOG_MODAL),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", _("Do you really want to clear?"));
    g_signal_connect(dialog, "response", G_CALLBACK(clear_response_cb), gtkwb);
    gtk_widget_show(dialog);
}

void save_response_cb(GtkDialog *dialog, gint response, MoxtelWhiteboard *gtkwb)
{
    if (response == GTK_RESPONSE_ACCEPT) {
        char *filename = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        // Taken when the user answers, so strokes the peer drew while the dialog was open are in
        // the saved picture.
        GdkPixbuf *picture = canvas_picture(gtkwb);
        gboolean saved = picture != nullptr && filename != nullptr &&
                         gdk_pixbuf_save(picture, filename, "jpeg", nullptr, "quality", "100",
                                         NULL);
        corvax_debug_info(kCat, saved ? "File Saved...\n" : "File not Saved... Error\n");
        if (picture != nullptr)
            g_object_unref(picture);
        g_free(filename);
    } else if (response == GTK_RESPONSE_CANCEL) {
        corvax_debug_info(kCat, "File not Saved... Cancelled\n");
    }
    // Reached for every response, including a dialog that was simply closed.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void save_button_cb(GtkButton *, MoxtelWhiteboard *gtkwb)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        _("Save File"), GTK_WINDOW(gtkwb->window), GTK_FILE_CHOOSER_ACTION_SAVE, GTK_STOCK_CANCEL,
        GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE, GTK_RESPONSE_ACCEPT, NULL);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // The chooser itself asks before replacing a file, so save_response_cb can write without
    // asking again.
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "whiteboard.jpg");
    g_signal_connect(dialog, "response", G_CALLBACK(save_response_cb), gtkwb);
    gtk_widget_show(dialog);
}

void color_changed_cb(GtkColorSelection *selection, MoxtelWhiteboard *gtkwb)
{
    GdkColor color;
    gtk_color_selection_get_current_color(selection, &color);
    int size = 0, old_color = 0;
    // A brush message carries size and colour together, so the core's current size is sent along
    // unchanged. The old colour is read only because the call returns both.
    if (!corvax_whiteboard_get_brush(gtkwb->wb, &size, &old_color))
        size = kColorChangeBrushSize;
    /* Ours changes when the core says so. */
    corvax_whiteboard_send_brush(gtkwb->wb, size, color_of(color));
}

void color_dialog_gone_cb(GtkWidget *, MoxtelWhiteboard *gtkwb)
{
    // Forgets the closed dialog so that color_button_cb opens a new one instead of presenting a
    // destroyed widget.
    if (gtkwb->window != nullptr)
        g_object_set_data(G_OBJECT(gtkwb->window), "colour-dialog", nullptr);
}

void color_ok_cb(GtkButton *, GtkWidget *dialog) { gtk_widget_destroy(dialog); }

void color_button_cb(GtkButton *, MoxtelWhiteboard *gtkwb)
{
    // At most one colour dialog per whiteboard: a second click raises the one already open.
    auto *open = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(gtkwb->window), "colour-dialog"));
    if (open != nullptr) {
        gtk_window_present(GTK_WINDOW(open));
        return;
    }
    GtkWidget *dialog = gtk_color_selection_dialog_new(_("Select color"));
    g_object_set_data(G_OBJECT(gtkwb->window), "colour-dialog", dialog);
    GtkColorSelectionDialog *csd = GTK_COLOR_SELECTION_DIALOG(dialog);
    GtkColorSelection *selection = GTK_COLOR_SELECTION(csd->colorsel);
    gtk_color_selection_set_has_palette(selection, TRUE);
    GdkColor color = gdk_color_of(gtkwb->brush_color);
    gtk_color_selection_set_current_color(selection, &color);
    // A colour is sent as soon as it is picked, so there is nothing left for Cancel to hold back.
    gtk_widget_destroy(csd->cancel_button);
    gtk_widget_destroy(csd->help_button);
    g_signal_connect(csd->ok_button, "clicked", G_CALLBACK(color_ok_cb), dialog);
    // Connected after the starting colour is set, so that opening the dialog does not itself send
    // a brush.
    g_signal_connect(selection, "color-changed", G_CALLBACK(color_changed_cb), gtkwb);
    g_signal_connect(dialog, "destroy", G_CALLBACK(color_dialog_gone_cb), gtkwb);
    gtk_widget_show_all(dialog);
}

gboolean delete_cb(GtkWidget *, GdkEvent *, MoxtelWhiteboard *gtkwb)
{
    g_return_val_if_fail(gtkwb != NULL, FALSE);
    g_return_val_if_fail(gtkwb->wb != NULL, FALSE);
    /* the core's destroy call takes the window */
    corvax_whiteboard_destroy(gtkwb->wb);
    // TRUE stops GTK from destroying the window a second time. The record is freed by then and
    // must not be touched here.
    return TRUE;
}

/* ---- the table -------------------------------------------------------------------------- */

void create_op(CorvaxWhiteboard *wb)
{
    // Zeroed memory leaves the pixmap null until the first configure event creates it.
    auto *gtkwb = g_new0(MoxtelWhiteboard, 1);
    gtkwb->wb = wb;
    wb->ui_data = gtkwb;
    if (!corvax_whiteboard_get_dimensions(wb, &gtkwb->width, &gtkwb->height)) {
        gtkwb->width = kDefaultWidth;
        gtkwb->height = kDefaultHeight;
    }
    if (!corvax_whiteboard_get_brush(wb, &gtkwb->brush_size, &gtkwb->brush_color)) {
        gtkwb->brush_size = kDefaultBrushSize;
        gtkwb->brush_color = kDefaultBrushColor;
    }

    CorvaxBuddy *buddy = corvax_find_buddy(wb->account, wb->who);
    // Someone who is not on the buddy list is shown by the plain name in who.
    const char *title = buddy != nullptr ? corvax_buddy_get_contact_alias(buddy) : wb->who;
    GtkWidget *window = moxtel_create_window(title, 0, nullptr, FALSE);
    gtkwb->window = window;
    gtk_widget_set_name(window, wb->who);
    gtk_container_set_border_width(GTK_CONTAINER(window), 12);
    g_signal_connect(window, "delete_event", G_CALLBACK(delete_cb), gtkwb);

    GtkWidget *hbox = gtk_hbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), hbox);
    gtk_widget_show(hbox);

    GtkWidget *area = gtk_drawing_area_new();
    gtkwb->drawing_area = area;
    // This is a minimum: the area is packed to expand, so the canvas can grow beyond the core's
    // size.
    gtk_widget_set_size_request(area, gtkwb->width, gtkwb->height);
    gtk_box_pack_start(GTK_BOX(hbox), area, TRUE, TRUE, 6);
    gtk_widget_show(area);
    // Connected before the window is shown, so that the first configure event, which creates the
    // canvas, is not missed.
    g_signal_connect(area, "configure_event", G_CALLBACK(configure_cb), gtkwb);
    g_signal_connect(area, "expose_event", G_CALLBACK(expose_cb), gtkwb);
    g_signal_connect(area, "motion_notify_event", G_CALLBACK(motion_cb), gtkwb);
    g_signal_connect(area, "button_press_event", G_CALLBACK(button_press_cb), gtkwb);
    g_signal_connect(area, "button_release_event", G_CALLBACK(button_release_cb), gtkwb);
    // The event mask has to be set before the widget is realized. The hint mask is what makes
    // motion_cb ask for the pointer.
    gtk_widget_set_events(area, GDK_EXPOSURE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                    GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(hbox), vbox, FALSE, FALSE, 0);
    gtk_widget_show(vbox);
    moxtel_box_add_stock_button(vbox, GTK_STOCK_CLEAR, 6, G_CALLBACK(clear_button_cb), gtkwb);
    moxtel_box_add_stock_button(vbox, GTK_STOCK_SAVE, 6, G_CALLBACK(save_button_cb), gtkwb);
    moxtel_box_add_stock_button(vbox, GTK_STOCK_SELECT_COLOR, 6, G_CALLBACK(color_button_cb), gtkwb);

    gtk_widget_show(window);
    // Has to follow the showing of the window, since there is no pixmap before that; if there
    // still is none, no icon is set.
    set_canvas_icon(gtkwb);
}

void destroy_op(CorvaxWhiteboard *wb)
{
    g_return_if_fail(wb != NULL);
    MoxtelWhiteboard *gtkwb = ui_of(wb);
    g_return_if_fail(gtkwb != NULL);
    drop_canvas(gtkwb);
    if (gtkwb->window != nullptr) {
        // The colour dialog is not tied to the window, so it is closed by hand, while the window
        // is still there for color_dialog_gone_cb to update.
        auto *colour = static_cast<GtkWidget *>(
            g_object_get_data(G_OBJECT(gtkwb->window), "colour-dialog"));
        if (colour != nullptr)
            gtk_widget_destroy(colour);
        GtkWidget *window = gtkwb->window;
        // Cleared before the window is destroyed, so handlers that run during the destruction find
        // no window to use.
        gtkwb->window = nullptr;
        gtk_widget_destroy(window);
    }
    // Freed after the widgets, because their signal handlers hold this pointer.
    g_free(gtkwb);
    wb->ui_data = nullptr;
}

void set_dimensions_op(CorvaxWhiteboard *wb, int width, int height)
{
    MoxtelWhiteboard *gtkwb = ui_of(wb);
    if (gtkwb == nullptr)
        return;
    // Only the record changes here; configure_cb sizes the pixmap from the widget's allocation.
    gtkwb->width = width;
    gtkwb->height = height;
}

void set_brush_op(CorvaxWhiteboard *wb, int size, int color)
{
    MoxtelWhiteboard *gtkwb = ui_of(wb);
    if (gtkwb == nullptr)
        return;
    // Takes effect from the user's next point on. The peer's strokes bring their own size and
    // colour.
    gtkwb->brush_size = size;
    gtkwb->brush_color = color;
}

/* What the peer draws the core has already clipped to the canvas, with a bounded brush. */
void draw_point_op(CorvaxWhiteboard *wb, int x, int y, int color, int size)
{
    if (MoxtelWhiteboard *gtkwb = ui_of(wb))
        draw_brush_point(gtkwb, x, y, color, size);
}

void draw_line_op(CorvaxWhiteboard *wb, int x0, int y0, int x1, int y1, int color, int size)
{
    if (MoxtelWhiteboard *gtkwb = ui_of(wb))
        draw_brush_line(gtkwb, x0, y0, x1, y1, color, size);
}

void clear_op(CorvaxWhiteboard *wb)
{
    MoxtelWhiteboard *gtkwb = ui_of(wb);
    if (gtkwb == nullptr)
        return;
    fill_white(gtkwb);
    gtk_widget_queue_draw(gtkwb->drawing_area);
}

// The entries are matched by position, so their order must follow the struct's. A null entry is an
// operation not provided here.
CorvaxWhiteboardUiOps ops = {
    create_op,    destroy_op, set_dimensions_op, set_brush_op, draw_point_op,
    draw_line_op, clear_op,   nullptr,           nullptr,      nullptr,
    nullptr,
};

} // namespace

// The table is static and lives as long as the program; the caller must not free it.
extern "C" CorvaxWhiteboardUiOps *moxtel_whiteboard_get_ui_ops(void) { return &ops; }
