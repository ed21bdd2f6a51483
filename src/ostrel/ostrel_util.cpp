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
#include "ostrel_util.h"

#include <corvax/debug.h>
#include <corvax/util.h>
#include <platform/clock.h>
#include <platform/opener.h>

#include "config.h"

namespace {

// The returned path is newly allocated, and the caller frees it with g_free.
gchar *skin_path(const gchar *file) {
    return g_build_filename(wcorvax_install_dir(), "pixmaps", "ostrel", file, NULL);
}

// Returns a pixbuf reference the caller owns, or null when the file does not load. The failure
// text is a printf format with one %s, which receives the full path, so the path is freed only
// after the warning.
GdkPixbuf *load_skin(const gchar *file, const char *failure) {
    gchar *path = skin_path(file);
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path, nullptr);
    if (!pixbuf)
        corvax_debug_warning("ostrel", failure, path);
    g_free(path);
    return pixbuf;
}

// Object-data key under which a window keeps the id of its pending keep-above timer. A missing key
// reads as 0, which means no timer is pending.
const char *const kFrontTimer = "bring_to_front_timer";

// Runs once, as returning FALSE removes the source. The stored id is cleared too, so that
// cancel_front_timer does not later remove a source that has already ended.
gboolean clear_keep_above(gpointer data) {
    auto *window = GTK_WINDOW(data);
    g_object_set_data(G_OBJECT(window), kFrontTimer, nullptr);
    gtk_window_set_keep_above(window, FALSE);
    return FALSE;
}

void cancel_front_timer(GtkWidget *window) {
    guint id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), kFrontTimer));
    if (id) {
        plat_clock_source_remove(id);
        g_object_set_data(G_OBJECT(window), kFrontTimer, nullptr);
    }
}

// The timer holds a plain pointer to the window without a reference, so it must not outlive the
// window.
void front_window_destroyed(GtkWidget *window, gpointer) {
    cancel_front_timer(window);
}

// Does nothing once the image widget is gone or when no frame was loaded.
void show_frame(GtkAnimatedImage *ai) {
    if (ai->image && ai->currIter)
        gtk_image_set_from_pixbuf(ai->image, GDK_PIXBUF(ai->currIter->data));
}

// Steps to the next frame and wraps at the end: with three frames the numbers run 0, 1, 2, 0.
// currIter and currFrameNo move together, since the one is the list node at the index held by the
// other.
gboolean animation_tick(gpointer data) {
    auto *ai = static_cast<GtkAnimatedImage *>(data);
    if (!ai->image) {
        // The image went away; nothing is left to animate.
        ai->animationTimerId = 0;
        // Returning FALSE removes the source, and the id was zeroed above so that
        // gtk_animated_image_stop does not remove it a second time.
        return FALSE;
    }
    GList *next = ai->currIter ? ai->currIter->next : nullptr;
    if (next) {
        ai->currIter = next;
        ai->currFrameNo++;
    } else {
        ai->currIter = ai->pixbufs;
        ai->currFrameNo = 0;
    }
    show_frame(ai);
    return TRUE;
}

void open_page(const gchar *url) {
    // The platform opener launches the desktop's handler without a shell.
    plat_open_uri(url);
}

}  // namespace

extern "C" {

// Renders the image into a server-side pixmap and a one-bit mask. The pixmap goes into a private
// copy of the widget's style, the mask becomes the window's outline.
void widget_set_background_image(GtkWidget *widget, int state_mask, const gchar *file,
                                 gboolean shape, gboolean resize) {
    g_return_if_fail(GTK_IS_WIDGET(widget));
    g_return_if_fail(file != nullptr);
    GdkPixbuf *pixbuf = load_skin(file, "Unable to load image: %s\n");
    if (!pixbuf)
        return;

    // Both start as null because the mask stays unset for an image without transparency; the
    // blocks below test each one separately.
    GdkPixmap *pixmap = nullptr;
    GdkBitmap *mask = nullptr;
    // Only fully opaque pixels belong to the shape.
    gdk_pixbuf_render_pixmap_and_mask(pixbuf, &pixmap, &mask, 255);

    if (pixmap) {
        if (resize) {
            int w = 0, h = 0;
            gdk_drawable_get_size(GDK_DRAWABLE(pixmap), &w, &h);
            corvax_debug_misc("ostrel", "Image size %d x %d\n", w, h);
            gtk_widget_set_size_request(widget, w, h);
        }
        // A style can be shared by many widgets, so the change is made on a copy. Writing to the
        // original would repaint the others as well.
        GtkStyle *style = gtk_style_copy(gtk_widget_get_style(widget));
        style->xthickness = 0;
        style->ythickness = 0;
        // Bit n of the mask selects state n. A mask of 5 (binary 101) changes GTK_STATE_NORMAL (0)
        // and GTK_STATE_PRELIGHT (2) and leaves the other three as copied.
        for (int state = GTK_STATE_NORMAL; state <= GTK_STATE_INSENSITIVE; state++) {
            if (!(state_mask & (1 << state)))
                continue;
            // The copied style holds a reference on its old pixmap, which is released before the
            // slot is overwritten. GDK_PARENT_RELATIVE is a marker value and not an object, so it
            // must not be unreferenced.
            GdkPixmap *old = style->bg_pixmap[state];
            if (old && old != reinterpret_cast<GdkPixmap *>(GDK_PARENT_RELATIVE))
                g_object_unref(old);
            // Each state slot needs a reference of its own, because the style releases them slot
            // by slot.
            style->bg_pixmap[state] = GDK_PIXMAP(g_object_ref(pixmap));
        }
        gtk_widget_set_style(widget, style);
        // The widget holds its own reference on the style by now, and the style holds those on the
        // pixmap, so the local ones are dropped.
        g_object_unref(style);
        g_object_unref(pixmap);
    }
    if (mask) {
        if (shape) {
            // The outline belongs to the widget's GdkWindow, which exists only once the widget is
            // realized.
            gtk_widget_realize(widget);
            gtk_widget_shape_combine_mask(widget, mask, 0, 0);
        }
        g_object_unref(mask);
    }
    g_object_unref(pixbuf);
}

// Either output may be null if the caller does not need it. On failure both are left untouched.
gboolean image_get_size(const gchar *file, int *width, int *height) {
    g_return_val_if_fail(file != nullptr, FALSE);
    GdkPixbuf *pixbuf = load_skin(file, "Unable to load image: %s\n");
    if (!pixbuf)
        return FALSE;
    GdkPixmap *pixmap = nullptr;
    gdk_pixbuf_render_pixmap_and_mask(pixbuf, &pixmap, nullptr, 255);
    // The pixbuf's own size is the fallback; the size of the rendered pixmap replaces it when
    // there is one.
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    if (pixmap) {
        gdk_drawable_get_size(GDK_DRAWABLE(pixmap), &w, &h);
        g_object_unref(pixmap);
    }
    g_object_unref(pixbuf);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return TRUE;
}

// Sets keep-above and lets a timer take it off again. A repeated call restarts the period: calls
// at 0 ms and 60 ms leave the window above until about 160 ms.
void bring_window_to_front(GtkWidget *window) {
    g_return_if_fail(GTK_IS_WINDOW(window));
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    // Without this an earlier timer would end the new period too soon, and its id would be lost
    // when the new one is stored.
    cancel_front_timer(window);
    // The mark on the window makes sure the destroy handler is connected once, however often the
    // window is raised.
    if (!g_object_get_data(G_OBJECT(window), "bring_to_front_hooked")) {
        g_signal_connect(G_OBJECT(window), "destroy", G_CALLBACK(front_window_destroyed), nullptr);
        g_object_set_data(G_OBJECT(window), "bring_to_front_hooked", GINT_TO_POINTER(1));
    }
    guint id = plat_clock_timeout_add(100, clear_keep_above, window);
    g_object_set_data(G_OBJECT(window), kFrontTimer, GUINT_TO_POINTER(id));
}

// With the frame at (100, 50) and the toolkit position at (90, 45) the offset is (10, 5). Method 0
// then turns (200, 200) into (210, 205), and any other method turns that back into (200, 200).
gboolean map_screen_coordinates(GtkWidget *window, int x, int y, int *out_x, int *out_y,
                                int method) {
    g_return_val_if_fail(GTK_IS_WINDOW(window), FALSE);
    GdkWindow *gdkwin = gtk_widget_get_window(window);
    g_return_val_if_fail(gdkwin != NULL, FALSE);

    // Both sides are root coordinates on X11; they differ by the frame's offset only.
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdkwin, &frame);
    int tx = 0, ty = 0;
    gtk_window_get_position(GTK_WINDOW(window), &tx, &ty);
    const int dx = frame.x - tx, dy = frame.y - ty;
    if (method == 0) {
        if (out_x) *out_x = x + dx;
        if (out_y) *out_y = y + dy;
    } else {
        if (out_x) *out_x = x - dx;
        if (out_y) *out_y = y - dy;
    }
    return TRUE;
}

// Frames are numbered by what was loaded, not by file number: if files 1 to 4 are asked for and
// file 3 fails, frame 2 shows file 4. With no frame loaded the animation still exists, but it
// cannot be played.
GtkAnimatedImage *gtk_animated_image_new(GtkImage *image, const gchar *pattern, int first,
                                         int last, int framesPerSecond) {
    g_return_val_if_fail(GTK_IS_IMAGE(image), nullptr);
    g_return_val_if_fail(pattern != nullptr, nullptr);
    auto *ai = g_new0(GtkAnimatedImage, 1);
    ai->image = image;
    // GObject sets ai->image to null when the widget goes away. It keeps the address of this
    // field, so gtk_animated_image_destroy has to unregister it before the struct is freed.
    g_object_add_weak_pointer(G_OBJECT(image), reinterpret_cast<gpointer *>(&ai->image));
    // At least 1, because gtk_animated_image_play divides by it.
    ai->framesPerSecond = framesPerSecond > 0 ? framesPerSecond : 1;

    for (int i = first; i <= last; i++) {
        gchar *file = g_strdup_printf(pattern, i);
        GdkPixbuf *pixbuf = load_skin(file, "Error loading image: %s\n");
        g_free(file);
        if (!pixbuf)
            continue;
        // The list takes over the reference returned by load_skin.
        ai->pixbufs = g_list_append(ai->pixbufs, pixbuf);
        ai->frameCount++;
    }
    ai->currIter = ai->pixbufs;
    show_frame(ai);
    return ai;
}

void gtk_animated_image_play(GtkAnimatedImage *ai) {
    g_return_if_fail(ai != NULL);
    g_return_if_fail(ai->frameCount>0);
    // One timer at a time: a second one would double the speed, and its id would replace the
    // first.
    if (ai->animationTimerId)
        return;
    // The interval is a whole number of milliseconds, so 30 frames per second gives 1000 / 30 = 33
    // ms.
    ai->animationTimerId = static_cast<int>(
        plat_clock_timeout_add(1000 / ai->framesPerSecond, animation_tick, ai));
}

// Keeps the current frame, so a later play goes on from there. Calling it while stopped does
// nothing.
void gtk_animated_image_stop(GtkAnimatedImage *ai) {
    g_return_if_fail(ai != NULL);
    if (ai->animationTimerId) {
        plat_clock_source_remove(static_cast<guint>(ai->animationTimerId));
        ai->animationTimerId = 0;
    }
}

void gtk_animated_image_destroy(GtkAnimatedImage *ai) {
    if (!ai)
        return;
    // The timer goes first, since its callback uses ai. The frames and the struct are freed only
    // when nothing can reach them.
    gtk_animated_image_stop(ai);
    if (ai->image)
        g_object_remove_weak_pointer(G_OBJECT(ai->image), reinterpret_cast<gpointer *>(&ai->image));
    g_list_free_full(ai->pixbufs, g_object_unref);
    g_free(ai);
}

// Valid numbers are 0 to frameCount - 1. It also works while playing: the next tick continues from
// the chosen frame.
void gtk_animated_image_set_current_frame_number(GtkAnimatedImage *ai, int frame_number) {
    g_return_if_fail(ai != NULL);
    g_return_if_fail(frame_number>=0 && frame_number<ai->frameCount);
    if (frame_number == ai->currFrameNo)
        return;
    ai->currFrameNo = frame_number;
    ai->currIter = g_list_nth(ai->pixbufs, static_cast<guint>(frame_number));
    show_frame(ai);
}

int gtk_animated_image_get_current_frame_number(GtkAnimatedImage *ai) {
    g_return_val_if_fail(ai != NULL, -1);
    return ai->currFrameNo;
}

// The page is appended as it is, so a caller must pass it already escaped.
void launch_ostrel_uri(int gameId, const gchar *page) {
    g_return_if_fail(page != nullptr);
    const gchar *prefix = getWebUrlPrefixByGameId(gameId);
    if (!prefix) {
        corvax_debug_warning("ostrel", "No web address for game %d\n", gameId);
        return;
    }
    gchar *url = g_strconcat(prefix, page, NULL);
    open_page(url);
    g_free(url);
}

gboolean ostrel_launchWebProfile(const gchar *name) {
    if (name == nullptr)
        return FALSE;
    const gchar *prefix = getWebUrlPrefixByGameId(ostrel_getGameId());
    if (!prefix) {
        corvax_debug_warning("ostrel", "No web address for game %d\n", ostrel_getGameId());
        return FALSE;
    }
    // Escapes reserved characters and non-ASCII bytes, so a name cannot alter the query: "a b&c"
    // becomes "a%20b%26c".
    gchar *escaped = g_uri_escape_string(name, nullptr, FALSE);
    gchar *url = g_strconcat(prefix, OSTREL_PAGE_PROFILE, escaped, NULL);
    corvax_debug_misc("ostrel", "launch url: %s\n", url);
    const gboolean opened = plat_open_uri(url);
    g_free(url);
    g_free(escaped);
    return opened;
}

}  // extern "C"
