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
#include "gtkpatcher.h"

#include "gtkimagebutton.h"
#include "ostrel_util.h"

#include <corvax/debug.h>
#include <corvax/util.h>

namespace {

// Builds one window from a GtkBuilder layout and keeps it, its status label and its spinner in a
// single static record that the functions below share. createPatcherWindow fills the record; the
// rest work on whatever it holds, and the spinner is played and stopped by the window's own show
// and hide signals, not by the callers. Because there is no locking, the functions belong on the
// GTK thread. When the layout is incomplete the record stays empty, so callers have to expect that
// there is no window.
struct PatcherWindow {
    GtkWidget *window;
    GtkWidget *label;
    GtkAnimatedImage *animation;
};

PatcherWindow patcher_window = {nullptr, nullptr, nullptr};

void on_show(GtkWidget *, gpointer)
{
    // An animation whose frame count is 0 has nothing to play, so the window then shows without
    // movement.
    if (patcher_window.animation != nullptr && patcher_window.animation->frameCount > 0)
        gtk_animated_image_play(patcher_window.animation);
}

void on_hide(GtkWidget *, gpointer)
{
    if (patcher_window.animation != nullptr)
        gtk_animated_image_stop(patcher_window.animation);
}

// TRUE ends the handling of the close request here. With FALSE, GTK would go on to destroy the
// window, and later calls would find none.
gboolean on_delete(GtkWidget *, GdkEvent *, gpointer)
{
    return TRUE; // the launcher decides when it goes
}

// Gives nullptr both for an id that is absent and for one of another type, so the cast is reached
// only after the type check.
template <typename T> T *object_of(GtkBuilder *builder, const char *id, GType type)
{
    GObject *obj = gtk_builder_get_object(builder, id);
    return obj != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(obj, type) ? reinterpret_cast<T *>(obj) : nullptr;
}

} // namespace

extern "C" {

void createPatcherWindow(void)
{
    if (patcher_window.window != nullptr)
        return;
    gtk_image_button_register_signal();
    GtkBuilder *builder = gtk_builder_new();
    gchar *file = g_build_filename(wcorvax_install_dir(), "patcher.xml", nullptr);
    GError *error = nullptr;
    // A failed load does not return here: the lookups below then miss their objects, and the one
    // check after them handles every incomplete layout.
    if (!gtk_builder_add_from_file(builder, file, &error)) {
        corvax_debug_warning("ostrel", "patcher.xml: %s\n", error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
    }
    g_free(file);
    GtkWidget *window = object_of<GtkWidget>(builder, "window", GTK_TYPE_WINDOW);
    GtkWidget *label = object_of<GtkWidget>(builder, "lblProgress", GTK_TYPE_LABEL);
    GtkWidget *image = object_of<GtkWidget>(builder, "imgAnimation", GTK_TYPE_IMAGE);
    GtkWidget *align = object_of<GtkWidget>(builder, "alignCloseButton", GTK_TYPE_CONTAINER);
    if (window == nullptr || label == nullptr || image == nullptr || align == nullptr) {
        corvax_debug_error("ostrel", "Failed to instantiate patcher window, missing patcher.xml?\n");
        // GTK holds its own reference to a toplevel window, so unreferencing the builder alone
        // would leave a half-usable window behind when only another part was missing.
        GObject *top = gtk_builder_get_object(builder, "window");
        if (top != nullptr && GTK_IS_WIDGET(top))
            gtk_widget_destroy(GTK_WIDGET(top));
        g_object_unref(builder);
        return;
    }
    // The window outlives the builder through GTK's reference, and it keeps its children alive, so
    // the label and image pointers stay usable.
    g_object_unref(builder);

    // Shown, but never clickable: the window cannot be closed by the member.
    GtkWidget *close = gtk_image_button_new("close_btn_disabled.png", "close_btn_hover.png", "close_btn_pressed.png",
                                            "close_btn_disabled.png", nullptr, nullptr);
    gtk_image_button_set_enabled(close, FALSE);
    gtk_widget_set_sensitive(close, FALSE);
    gtk_container_add(GTK_CONTAINER(align), close);
    gtk_widget_show(close);

    patcher_window.window = window;
    patcher_window.label = label;
    patcher_window.animation = gtk_animated_image_new(GTK_IMAGE(image), "logo_spinner_%04d.png", 0, 11, 12);
    g_signal_connect(window, "show", G_CALLBACK(on_show), nullptr);
    g_signal_connect(window, "hide", G_CALLBACK(on_hide), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
    // Sets the window pointer to NULL if the window is destroyed by some other route than
    // destroyPatcherWindow, so that the checks for a window keep working.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_widget_destroyed), &patcher_window.window);
    widget_set_background_image(window, OSTREL_BG_STATE_NORMAL, "login_bg.png", TRUE, FALSE);
}

void destroyPatcherWindow(void)
{
    // The animation goes first and its pointer is cleared before the window is destroyed:
    // destroying a visible window hides it, which runs on_hide, and that would otherwise stop an
    // animation already freed.
    if (patcher_window.animation != nullptr)
        gtk_animated_image_destroy(patcher_window.animation);
    patcher_window.animation = nullptr;
    if (patcher_window.window != nullptr)
        gtk_widget_destroy(patcher_window.window);
    patcher_window = {nullptr, nullptr, nullptr};
}

void showPatcherWindow(void)
{
    // Without a window this logs a GTK critical and returns, so callers check getPatcherWindow()
    // first.
    g_return_if_fail(patcher_window.window!=NULL);
    gtk_widget_show(patcher_window.window);
}

void hidePatcherWindow(void)
{
    g_return_if_fail(patcher_window.window!=NULL);
    gtk_widget_hide(patcher_window.window);
}

void setPatcherStatus(const gchar *title, const gchar *message, int frame)
{
    // Unlike show and hide, this is silent without a window, so it may be called unchecked.
    if (patcher_window.window == nullptr)
        return;
    if (title != nullptr)
        gtk_window_set_title(GTK_WINDOW(patcher_window.window), title);
    // The text goes into Pango markup, where a bare ampersand or less-than sign would make the
    // parse fail and the message not appear.
    gchar *escaped = g_markup_escape_text(message != nullptr ? message : "", -1);
    gchar *markup = g_strconcat("<span color='#ffffff'>", escaped, "</span>", nullptr);
    gtk_label_set_markup(GTK_LABEL(patcher_window.label), markup);
    g_free(markup);
    g_free(escaped);
    if (frame != -1 && patcher_window.animation != nullptr)
        gtk_animated_image_set_current_frame_number(patcher_window.animation, frame);
}

GtkWidget *getPatcherWindow(void) { return patcher_window.window; }

int getPatcherWindowAnimationFrameNo(void)
{
    // The -1 is also the value setPatcherStatus takes as "leave the frame alone", so the result
    // can be handed straight back to it.
    if (patcher_window.animation == nullptr)
        return -1;
    return gtk_animated_image_get_current_frame_number(patcher_window.animation);
}

} // extern "C"
