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
#include "gtkminidialog.h"

#include <glib/gi18n-lib.h>

#include <corvax/prefs.h>

#include "gtkstock.h"

namespace {

// The friends list's width less the room for the icon and the borders.
constexpr int kLabelMargin = 34;

// The widgets here are borrowed pointers: the dialog's box owns them through packing, so they are
// good only until the dialog is destroyed. The struct itself is allocated in instance_init and
// freed in mini_dialog_finalize. An idle_destroy_cb_id of 0 means no close is pending.
struct MoxtelMiniDialogPrivate {
    GtkImage *icon;
    GtkBox *title_box;
    GtkLabel *title;
    GtkLabel *desc;
    GtkBox *buttons;
    guint idle_destroy_cb_id;
};

// One is allocated per button and handed to both of its signal handlers. The button's "destroy"
// handler frees it, so it lives exactly as long as the button can be clicked.
struct ButtonData {
    MoxtelMiniDialog *mini_dialog;
    MoxtelMiniDialogCallback callback;
    gpointer user_data;
};

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_TITLE, PROP_DESCRIPTION, PROP_ICON_NAME, PROP_CUSTOM_ICON };

// Set in class_init and kept untyped, because destroy and finalize each cast it to a different
// level of the parent's class.
gpointer parent_class = nullptr;

// The result is null once finalize has cleared the field. Only drop_hooks checks for that; the
// other users run while the dialog is alive.
MoxtelMiniDialogPrivate *priv_of(MoxtelMiniDialog *self)
{
    return static_cast<MoxtelMiniDialogPrivate *>(self->priv);
}

// The title is escaped before it goes into the span, so "R&D" shows as typed instead of breaking
// the Pango markup. A null title becomes an empty one, as the escaping function needs a string.
void set_title(MoxtelMiniDialog *self, const char *title)
{
    gchar *escaped = g_markup_escape_text(title != nullptr ? title : "", -1);
    gchar *markup = g_strdup_printf("<span weight=\"bold\" size=\"smaller\">%s</span>", escaped);
    gtk_label_set_markup(priv_of(self)->title, markup);
    g_free(markup);
    g_free(escaped);
}

// A null description takes the label out of the layout altogether. The no-show-all flag goes with
// it, so that a later gtk_widget_show_all on the dialog or a parent does not bring back an empty
// row; a real description clears the flag again.
void set_description(MoxtelMiniDialog *self, const char *description)
{
    GtkWidget *desc = GTK_WIDGET(priv_of(self)->desc);
    if (description != nullptr) {
        gchar *escaped = g_markup_escape_text(description, -1);
        gchar *markup = g_strdup_printf("<span size=\"smaller\">%s</span>", escaped);
        gtk_label_set_markup(GTK_LABEL(desc), markup);
        g_free(markup);
        g_free(escaped);
        gtk_widget_set_no_show_all(desc, FALSE);
        gtk_widget_show(desc);
    } else {
        gtk_label_set_text(GTK_LABEL(desc), nullptr);
        gtk_widget_hide(desc);
        gtk_widget_set_no_show_all(desc, TRUE);
    }
}

// Both the constructors and the public setters end up here. The image widget holds one kind of
// content at a time, so setting either icon property replaces what the other one had set.
void set_property(GObject *object, guint prop, const GValue *value, GParamSpec *pspec)
{
    MoxtelMiniDialog *self = MOXTEL_MINI_DIALOG(object);
    MoxtelMiniDialogPrivate *priv = priv_of(self);
    switch (prop) {
    case PROP_TITLE:
        set_title(self, g_value_get_string(value));
        break;
    case PROP_DESCRIPTION:
        set_description(self, g_value_get_string(value));
        break;
    case PROP_ICON_NAME:
        gtk_image_set_from_stock(priv->icon, g_value_get_string(value),
                                 gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL));
        break;
    case PROP_CUSTOM_ICON:
        gtk_image_set_from_pixbuf(priv->icon, GDK_PIXBUF(g_value_get_object(value)));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop, pspec);
        break;
    }
}

// Values are read back from the widgets, as no separate copy is kept. The labels return their text
// without markup, so a title set to "R&D" reads back as "R&D". A description that was set to null
// reads back as an empty string.
void get_property(GObject *object, guint prop, GValue *value, GParamSpec *pspec)
{
    MoxtelMiniDialogPrivate *priv = priv_of(MOXTEL_MINI_DIALOG(object));
    switch (prop) {
    case PROP_TITLE:
        g_value_set_string(value, gtk_label_get_text(priv->title));
        break;
    case PROP_DESCRIPTION:
        g_value_set_string(value, gtk_label_get_text(priv->desc));
        break;
    case PROP_ICON_NAME: {
        gchar *stock = nullptr;
        // GtkImage allows this query only for a matching storage type. After a custom pixbuf has
        // been set, the stock name therefore reads as null. The string belongs to the image and
        // the GValue takes its own copy.
        if (gtk_image_get_storage_type(priv->icon) == GTK_IMAGE_STOCK)
            gtk_image_get_stock(priv->icon, &stock, nullptr);
        g_value_set_string(value, stock);
        break;
    }
    case PROP_CUSTOM_ICON: {
        GdkPixbuf *pixbuf = nullptr;
        // The same check the other way round: with a stock icon showing, this property reads as
        // null. The GValue takes its own reference to the pixbuf.
        if (gtk_image_get_storage_type(priv->icon) == GTK_IMAGE_PIXBUF)
            pixbuf = gtk_image_get_pixbuf(priv->icon);
        g_value_set_object(value, pixbuf);
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop, pspec);
        break;
    }
}

// Keeps the wrapped labels in step with the friends list: a new width of 250 gives both labels 216
// pixels. The height stays -1, so each label grows to as many lines as its text needs.
void width_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer data)
{
    MoxtelMiniDialogPrivate *priv = priv_of(MOXTEL_MINI_DIALOG(data));
    int width = GPOINTER_TO_INT(value) - kLabelMargin;
    gtk_widget_set_size_request(GTK_WIDGET(priv->title), width, -1);
    gtk_widget_set_size_request(GTK_WIDGET(priv->desc), width, -1);
}

// Nothing may reach the dialog once it is gone: neither the width nor a pending close.
void drop_hooks(MoxtelMiniDialog *self)
{
    MoxtelMiniDialogPrivate *priv = priv_of(self);
    if (priv == nullptr)
        return;
    // g_source_remove needs the id of a live source, so it is called only for a pending close, and
    // the id is cleared afterwards. That makes a second call harmless, which matters because
    // destroy and finalize both come here.
    if (priv->idle_destroy_cb_id != 0)
        g_source_remove(priv->idle_destroy_cb_id);
    priv->idle_destroy_cb_id = 0;
    // The dialog's own address was the handle given when the callback was connected, so this
    // removes its width callback.
    corvax_prefs_disconnect_by_handle(self);
}

// Destroy can come well before finalize if someone still holds a reference. The hooks go first,
// since chaining up destroys the labels that the width callback would resize.
void mini_dialog_destroy(GtkObject *object)
{
    drop_hooks(MOXTEL_MINI_DIALOG(object));
    GTK_OBJECT_CLASS(parent_class)->destroy(object);
}

void mini_dialog_finalize(GObject *object)
{
    MoxtelMiniDialog *self = MOXTEL_MINI_DIALOG(object);
    drop_hooks(self);
    // Freed only after drop_hooks, which still reads the pending id from it, and before chaining
    // up, which releases the instance.
    g_free(self->priv);
    self->priv = nullptr;
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

void class_init(gpointer klass, gpointer)
{
    parent_class = g_type_class_peek_parent(klass);
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    object_class->get_property = get_property;
    object_class->set_property = set_property;
    object_class->finalize = mini_dialog_finalize;
    GTK_OBJECT_CLASS(klass)->destroy = mini_dialog_destroy;

    // None of the properties is a construct property, so GObject sets only those the caller names,
    // and does so after instance_init has built the widgets they act on.
    const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE);
    g_object_class_install_property(
        object_class, PROP_TITLE,
        g_param_spec_string("title", "title", "String specifying the mini-dialog's title",
                            nullptr, rw));
    g_object_class_install_property(
        object_class, PROP_DESCRIPTION,
        g_param_spec_string("description", "description",
                            "Description text for the mini-dialog, if desired", nullptr, rw));
    g_object_class_install_property(
        object_class, PROP_ICON_NAME,
        g_param_spec_string("icon-name", "icon-name",
                            "String specifying the Gtk stock name of the dialog's icon", nullptr,
                            rw));
    g_object_class_install_property(
        object_class, PROP_CUSTOM_ICON,
        g_param_spec_object("custom-icon", "custom-icon", "Pixbuf to use as the dialog's icon",
                            GDK_TYPE_PIXBUF, rw));
}

// Makes the title and description labels alike. A wrapping label needs an explicit width to break
// its lines at, and the zero alignment keeps the text at the top left when the label is given more
// room.
GtkLabel *new_label(int width)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_widget_set_size_request(label, width, -1);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0);
    return GTK_LABEL(label);
}

void instance_init(GTypeInstance *instance, gpointer)
{
    MoxtelMiniDialog *self = MOXTEL_MINI_DIALOG(instance);
    auto *priv = g_new0(MoxtelMiniDialogPrivate, 1);
    self->priv = priv;

    gtk_container_set_border_width(GTK_CONTAINER(self), 6);
    // The starting width follows the same sum as width_pref_cb, which takes over when the
    // preference changes.
    const int width = corvax_prefs_get_int("/moxtel/blist/width") - kLabelMargin;

    priv->title_box = GTK_BOX(gtk_hbox_new(FALSE, 6));
    priv->icon = GTK_IMAGE(gtk_image_new());
    gtk_misc_set_alignment(GTK_MISC(priv->icon), 0, 0);
    priv->title = new_label(width);
    gtk_box_pack_start(priv->title_box, GTK_WIDGET(priv->icon), FALSE, FALSE, 0);
    gtk_box_pack_start(priv->title_box, GTK_WIDGET(priv->title), TRUE, TRUE, 0);

    priv->desc = new_label(width);
    // Must come before the gtk_widget_show_all below, so that the description stays hidden until
    // one is set.
    gtk_widget_set_no_show_all(GTK_WIDGET(priv->desc), TRUE);

    // The public area for a caller's own widgets. It is the only row that expands, so spare height
    // goes to it and not to the title, description or buttons.
    self->contents = GTK_BOX(gtk_vbox_new(FALSE, 0));
    priv->buttons = GTK_BOX(gtk_hbox_new(FALSE, 0));

    GtkBox *box = GTK_BOX(self);
    gtk_box_pack_start(box, GTK_WIDGET(priv->title_box), FALSE, FALSE, 0);
    gtk_box_pack_start(box, GTK_WIDGET(priv->desc), FALSE, FALSE, 0);
    gtk_box_pack_start(box, GTK_WIDGET(self->contents), TRUE, TRUE, 0);
    gtk_box_pack_start(box, GTK_WIDGET(priv->buttons), FALSE, FALSE, 0);
    gtk_widget_show_all(GTK_WIDGET(self));

    // Connected last, when both labels that the callback resizes exist. The first argument is the
    // handle that drop_hooks disconnects by, the last one the data passed to the callback.
    corvax_prefs_connect_callback(self, "/moxtel/blist/width", width_pref_cb, self);
}

gboolean idle_destroy_cb(gpointer data)
{
    MoxtelMiniDialog *self = MOXTEL_MINI_DIALOG(data);
    // Cleared before destroying, because the destroy handler would otherwise try to remove the
    // very source that is running. Returning FALSE removes it instead. The dialog may be freed by
    // the destroy call, so it is not touched afterwards.
    priv_of(self)->idle_destroy_cb_id = 0;
    gtk_widget_destroy(GTK_WIDGET(self));
    return FALSE;
}

// Any button closes the dialog, with or without a callback. The close waits for an idle so that
// the button is not destroyed in the middle of its own "clicked" signal. It is queued before the
// callback runs: if the callback destroys the dialog itself, drop_hooks finds the id and cancels
// the close. Nothing reads the button data after the callback, as it may be gone by then. A second
// click before the idle runs calls the callback again but queues no second close.
void button_clicked_cb(GtkButton *button, gpointer data)
{
    auto *d = static_cast<ButtonData *>(data);
    MoxtelMiniDialogPrivate *priv = priv_of(d->mini_dialog);
    if (priv->idle_destroy_cb_id == 0)
        priv->idle_destroy_cb_id = g_idle_add(idle_destroy_cb, d->mini_dialog);
    if (d->callback != nullptr)
        d->callback(d->mini_dialog, button, d->user_data);
}

void button_destroy_cb(GtkObject *, gpointer data)
{
    g_free(data);
}

} // namespace

extern "C" {

// The type is registered once, even if several threads ask at the same time; later calls return
// the stored id.
GType moxtel_mini_dialog_get_type(void)
{
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        static const GTypeInfo info = {sizeof(MoxtelMiniDialogClass),
                                       nullptr,
                                       nullptr,
                                       class_init,
                                       nullptr,
                                       nullptr,
                                       sizeof(MoxtelMiniDialog),
                                       0,
                                       instance_init,
                                       nullptr};
        g_once_init_leave(&type, g_type_register_static(GTK_TYPE_VBOX, "MoxtelMiniDialog", &info,
                                                        static_cast<GTypeFlags>(0)));
    }
    return type;
}

MoxtelMiniDialog *moxtel_mini_dialog_new(const gchar *title, const gchar *description,
                                         const gchar *icon_name)
{
    return MOXTEL_MINI_DIALOG(g_object_new(MOXTEL_TYPE_MINI_DIALOG, "title", title,
                                           "description", description, "icon-name", icon_name,
                                           NULL));
}

// Differs from moxtel_mini_dialog_new only in setting the pixbuf property in place of the stock
// name.
MoxtelMiniDialog *moxtel_mini_dialog_new_with_custom_icon(const gchar *title,
                                                          const gchar *description,
                                                          GdkPixbuf *custom_icon)
{
    return MOXTEL_MINI_DIALOG(g_object_new(MOXTEL_TYPE_MINI_DIALOG, "title", title,
                                           "description", description, "custom-icon",
                                           custom_icon, NULL));
}

// Like the other setters, this goes through g_object_set, so it shares set_property with
// construction and property listeners are notified.
void moxtel_mini_dialog_set_title(MoxtelMiniDialog *mini_dialog, const char *title)
{
    g_return_if_fail(MOXTEL_IS_MINI_DIALOG(mini_dialog));
    g_object_set(mini_dialog, "title", title, NULL);
}

void moxtel_mini_dialog_set_description(MoxtelMiniDialog *mini_dialog, const char *description)
{
    g_return_if_fail(MOXTEL_IS_MINI_DIALOG(mini_dialog));
    g_object_set(mini_dialog, "description", description, NULL);
}

void moxtel_mini_dialog_set_icon_name(MoxtelMiniDialog *mini_dialog, const char *icon_name)
{
    g_return_if_fail(MOXTEL_IS_MINI_DIALOG(mini_dialog));
    g_object_set(mini_dialog, "icon-name", icon_name, NULL);
}

void moxtel_mini_dialog_set_custom_icon(MoxtelMiniDialog *mini_dialog, GdkPixbuf *custom_icon)
{
    g_return_if_fail(MOXTEL_IS_MINI_DIALOG(mini_dialog));
    g_object_set(mini_dialog, "custom-icon", custom_icon, NULL);
}

// Counts only what callers have put in the contents box; the title, description and buttons are
// not included. The list is a fresh copy and is freed here, while the widgets in it stay with the
// box.
guint moxtel_mini_dialog_get_num_children(MoxtelMiniDialog *mini_dialog)
{
    g_return_val_if_fail(MOXTEL_IS_MINI_DIALOG(mini_dialog), 0);
    GList *children = gtk_container_get_children(GTK_CONTAINER(mini_dialog->contents));
    guint n = g_list_length(children);
    g_list_free(children);
    return n;
}

void moxtel_mini_dialog_add_button(MoxtelMiniDialog *mini_dialog, const char *text,
                                   MoxtelMiniDialogCallback clicked_cb, gpointer user_data)
{
    g_return_if_fail(MOXTEL_IS_MINI_DIALOG(mini_dialog));
    g_return_if_fail(text != NULL);

    GtkWidget *button = gtk_button_new();
    GtkWidget *label = gtk_label_new(nullptr);
    gchar *markup = g_strdup_printf("<span size=\"smaller\">%s</span>", text);
    // An underscore in the text marks the mnemonic, so "_Close" underlines the C. The label cannot
    // be activated itself, which is why the button is made its mnemonic widget below.
    gtk_label_set_markup_with_mnemonic(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), button);
    gtk_misc_set_alignment(GTK_MISC(label), 0.5, 0.5);
    gtk_container_add(GTK_CONTAINER(button), label);

    auto *data = g_new0(ButtonData, 1);
    data->mini_dialog = mini_dialog;
    data->callback = clicked_cb;
    data->user_data = user_data;
    g_signal_connect(button, "clicked", G_CALLBACK(button_clicked_cb), data);
    // Ties the data's lifetime to the button, whether the button goes alone or with the whole
    // dialog.
    g_signal_connect(button, "destroy", G_CALLBACK(button_destroy_cb), data);

    // Packing from the end puts the first button added at the far right and each later one to its
    // left.
    gtk_box_pack_end(priv_of(mini_dialog)->buttons, button, FALSE, FALSE, 0);
    // The dialog was shown in instance_init, before this button existed, so the button and its
    // label have to be shown here.
    gtk_widget_show_all(button);
}

} // extern "C"
