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
#include "gtkimagebutton.h"

#include <corvax/debug.h>
#include <corvax/util.h>

namespace {

// Turns an event box with an image into a push button by keeping pictures and flags as object data
// on the box, under the keys chosen here. Setting up a button loads the pictures, stores them per
// state and connects the press and release handlers. A press sets the hot-tracking flag and shows
// the pressed picture; the release clears the flag, restores a resting picture and emits the click
// signal if the button is still enabled. The signal has to be registered before a handler is
// connected to it, which the setup does itself.
const char *pixbuf_key(GtkStateType state) {
    switch (state) {
    case GTK_STATE_NORMAL:
    case GTK_STATE_ACTIVE: return "normal-pixbuf";
    case GTK_STATE_PRELIGHT: return "hover-pixbuf";
    case GTK_STATE_SELECTED: return "pressed-pixbuf";
    case GTK_STATE_INSENSITIVE: return "disabled-pixbuf";
    default: return nullptr;
    }
}

// The caller owns the returned reference. A NULL name gives NULL silently; a file that cannot be
// loaded gives NULL with a warning.
GdkPixbuf *load_skin_image(const gchar *file) {
    if (!file)
        return nullptr;
    gchar *path = g_build_filename(wcorvax_install_dir(), "pixmaps", "ostrel", file, NULL);
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path, nullptr);
    if (!pixbuf)
        corvax_debug_warning("ostrel", "Unable to load image: %s\n", path);
    g_free(path);
    return pixbuf;
}

gboolean get_flag(GtkWidget *button, const char *key) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), key));
}

// Storing FALSE stores a NULL pointer, which GObject treats as removing the key; get_flag reads a
// missing key as FALSE, so both mean the same.
void set_flag(GtkWidget *button, const char *key, gboolean value) {
    g_object_set_data(G_OBJECT(button), key, GINT_TO_POINTER(value ? TRUE : FALSE));
}

// With no picture stored for the state, the image keeps the one it shows.
void show_state(GtkWidget *button, GtkWidget *image, GtkStateType state) {
    GdkPixbuf *pixbuf = gtk_image_button_get_pixbuf_by_state(button, state);
    if (pixbuf && GTK_IS_IMAGE(image))
        gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf);
}

// GTK reports a double click as an extra press event before the second release; the hot-tracking
// test ignores it. Returning TRUE keeps the press from the parent widgets, such as a window that
// starts a drag on it.
gboolean button_press_cb(GtkWidget *button, GdkEventButton *event, gpointer image) {
    if (event->button == 1 && !gtk_image_button_get_hot_tracking(button) &&
        gtk_image_button_get_enabled(button)) {
        gtk_image_button_set_hot_tracking(button, TRUE);
        show_state(button, GTK_WIDGET(image), GTK_STATE_SELECTED);
    }
    return TRUE;
}

// GTK's implicit grab delivers the release to the box even when the pointer has left it. Without a
// tracked press nothing happens.
gboolean button_release_cb(GtkWidget *button, GdkEventButton *event, gpointer image) {
    if (event->button == 1 && gtk_image_button_get_hot_tracking(button)) {
        gtk_image_button_set_hot_tracking(button, FALSE);
        if (gtk_image_button_get_enabled(button)) {
            // The picture is restored before the signal goes out, because a handler may set
            // another one, as the login window does when a sign-in starts, or destroy the button.
            // Nothing touches the button after the emission.
            show_state(button, GTK_WIDGET(image), GTK_STATE_NORMAL);
            corvax_debug_info("ostrel", "button clicked\n");
            g_signal_emit_by_name(button, "image-button-clicked");
        } else if (gtk_image_button_get_pixbuf_by_state(button, GTK_STATE_INSENSITIVE)) {
            // The button was disabled while it was held down: no click is emitted, and the
            // disabled picture is shown.
            show_state(button, GTK_WIDGET(image), GTK_STATE_INSENSITIVE);
        } else {
            show_state(button, GTK_WIDGET(image), GTK_STATE_NORMAL);
        }
    }
    return TRUE;
}

}  // namespace

extern "C" {

// GLib refuses a second signal of the same name on a type, so the once guard must hold; it needs a
// nonzero value to mark completion.
void gtk_image_button_register_signal(void) {
    static gsize done = 0;
    if (g_once_init_enter(&done)) {
        g_signal_new("image-button-clicked", GTK_TYPE_WIDGET, G_SIGNAL_RUN_FIRST, 0, nullptr,
                     nullptr, g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
        g_once_init_leave(&done, 1);
    }
}

// The returned box has a floating reference, which the container it is added to takes over.
GtkWidget *gtk_image_button_new(const gchar *normal, const gchar *hover, const gchar *pressed,
                                const gchar *disabled, GCallback callback, gpointer data) {
    GtkWidget *event_box = gtk_event_box_new();
    GtkWidget *image = gtk_image_new();
    return gtk_image_button_set_from_existing(event_box, image, normal, hover, pressed, disabled,
                                              callback, data);
}

GtkWidget *gtk_image_button_set_from_existing(GtkWidget *event_box, GtkWidget *image,
                                              const gchar *normal, const gchar *hover,
                                              const gchar *pressed, const gchar *disabled,
                                              GCallback callback, gpointer data) {
    g_return_val_if_fail(GTK_IS_EVENT_BOX(event_box), nullptr);
    g_return_val_if_fail(GTK_IS_IMAGE(image), nullptr);
    gtk_image_button_register_signal();

    // A layout usually has the image in the box already; adding it twice would fail.
    GtkWidget *parent = gtk_widget_get_parent(image);
    if (parent != event_box) {
        // A GtkBin holds a single child, so a different one has to leave before the image can
        // enter.
        GtkWidget *old_child = gtk_bin_get_child(GTK_BIN(event_box));
        if (old_child)
            gtk_container_remove(GTK_CONTAINER(event_box), old_child);
        if (parent) {
            // The old parent may hold the only reference; without this one the removal would
            // destroy the image.
            g_object_ref(image);
            gtk_container_remove(GTK_CONTAINER(parent), image);
            gtk_container_add(GTK_CONTAINER(event_box), image);
            g_object_unref(image);
        } else {
            gtk_container_add(GTK_CONTAINER(event_box), image);
        }
    }

    const gchar *files[4] = {normal, hover, pressed, disabled};
    const GtkStateType states[4] = {GTK_STATE_NORMAL, GTK_STATE_PRELIGHT, GTK_STATE_SELECTED,
                                    GTK_STATE_INSENSITIVE};
    // A missing picture leaves its state without an entry. The setter takes its own reference, so
    // the one from loading is dropped here.
    for (int i = 0; i < 4; i++) {
        GdkPixbuf *pixbuf = load_skin_image(files[i]);
        if (pixbuf) {
            gtk_image_button_set_pixbuf_by_state(event_box, states[i], pixbuf);
            g_object_unref(pixbuf);
        }
    }
    show_state(event_box, image, GTK_STATE_NORMAL);
    gtk_widget_show(image);
    // Without a visible window the parent's background shows through, while the box still receives
    // events.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(event_box), FALSE);

    g_object_set_data(G_OBJECT(event_box), "image-widget", image);
    // Must be set explicitly, since a box without this key counts as disabled.
    set_flag(event_box, "button-enabled", TRUE);
    set_flag(event_box, "button-hot-tracking", FALSE);

    g_signal_connect(G_OBJECT(event_box), "button_press_event", G_CALLBACK(button_press_cb), image);
    g_signal_connect(G_OBJECT(event_box), "button_release_event", G_CALLBACK(button_release_cb),
                     image);
    if (callback) {
        corvax_debug_info("ostrel", "connect button clicked signal\n");
        g_signal_connect(G_OBJECT(event_box), "image-button-clicked", callback, data);
    }
    return event_box;
}

// Disabling a button that is held down suppresses its click, because button_release_cb checks the
// flag again.
void gtk_image_button_set_enabled(GtkWidget *button, gboolean enabled) {
    g_return_if_fail(GTK_IS_WIDGET(button));
    set_flag(button, "button-enabled", enabled);
}

gboolean gtk_image_button_get_enabled(GtkWidget *button) {
    g_return_val_if_fail(GTK_IS_WIDGET(button), FALSE);
    return get_flag(button, "button-enabled");
}

void gtk_image_button_set_hot_tracking(GtkWidget *button, gboolean hot_tracking) {
    g_return_if_fail(GTK_IS_WIDGET(button));
    set_flag(button, "button-hot-tracking", hot_tracking);
}

gboolean gtk_image_button_get_hot_tracking(GtkWidget *button) {
    g_return_val_if_fail(GTK_IS_WIDGET(button), FALSE);
    return get_flag(button, "button-hot-tracking");
}

// Takes a reference of its own; GObject releases the earlier picture when the entry is replaced. A
// NULL pixbuf removes the entry.
void gtk_image_button_set_pixbuf_by_state(GtkWidget *button, GtkStateType state, GdkPixbuf *pixbuf) {
    g_return_if_fail(GTK_IS_WIDGET(button));
    const char *key = pixbuf_key(state);
    if (!key)
        return;
    g_object_set_data_full(G_OBJECT(button), key, pixbuf ? g_object_ref(pixbuf) : nullptr,
                           pixbuf ? g_object_unref : nullptr);
}

// The result is borrowed from the button: take a reference to keep it beyond the next change of
// that state.
GdkPixbuf *gtk_image_button_get_pixbuf_by_state(GtkWidget *button, GtkStateType state) {
    g_return_val_if_fail(GTK_IS_WIDGET(button), nullptr);
    const char *key = pixbuf_key(state);
    if (!key)
        return nullptr;
    return static_cast<GdkPixbuf *>(g_object_get_data(G_OBJECT(button), key));
}

void gtk_image_button_init(void) {}

void gtk_image_button_uninit(void) {}

}  // extern "C"
