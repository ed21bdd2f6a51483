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
#include "gtkutils.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n-lib.h>

#include <cstring>

#include "corvax/notify.h"
#include "corvax/util.h"

#include "gtkstock.h"

namespace {

// Builds and adjusts GTK widgets for the rest of the program: windows, dialogs, buttons, menus,
// labelled rows and editable combo boxes, together with their placement, sensitivity,
// accessibility and tree search. The functions keep no state of their own; what a later signal
// needs is stored on the widget or passed as signal data. Menu items, buttons and rows link their
// labels through the accessibility helpers, and both menu position functions end in the same
// monitor-fitting code. The two window creators share this set-up, where a null title becomes
// "Ostrel" and a null role is left unset.
void moxtel_window_init(GtkWindow *wnd, const char *title, guint border_width, const char *role,
                        gboolean resizable) {
    gtk_window_set_title(wnd, title ? title : _("Ostrel"));
    gtk_container_set_border_width(GTK_CONTAINER(wnd), border_width);
    if (role)
        gtk_window_set_role(wnd, role);
    gtk_window_set_resizable(wnd, resizable);
}

// The size is looked up by name, so it must have been registered with GTK before a widget here
// uses it; an unknown name gives the invalid size.
GtkIconSize extra_small_size() {
    return gtk_icon_size_from_name(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL);
}

// Runs an action's callback with the object first and the action's own data second. Both function
// and data come from the item, since the CorvaxMenuAction is freed as soon as the item is built.
void menu_action_cb(GtkMenuItem *item, gpointer object) {
    auto callback = reinterpret_cast<void (*)(gpointer, gpointer)>(
        g_object_get_data(G_OBJECT(item), "corvaxcallback"));
    gpointer data = g_object_get_data(G_OBJECT(item), "corvaxcallbackdata");
    if (callback)
        callback(object, data);
}

void combo_box_changed_cb(GtkComboBox *combo, gpointer entry) {
    // Typing into the entry also reports "changed" without an active row; the entry's
    // text is the member's then and stays.
    if (gtk_combo_box_get_active(combo) < 0)
        return;
    // GTK returns a new string here, which is why it is freed after the entry has taken its text.
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    gtk_entry_set_text(GTK_ENTRY(entry), text ? text : "");
    g_free(text);
}

// Opens the list on an up or down key, keypad included. Returning TRUE ends the key's handling.
gboolean entry_key_pressed(GtkWidget *entry, GdkEventKey *event, gpointer combo) {
    if (event->keyval == GDK_Up || event->keyval == GDK_Down ||
        event->keyval == GDK_KP_Up || event->keyval == GDK_KP_Down) {
        gtk_combo_box_popup(GTK_COMBO_BOX(combo));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

extern "C" {

GtkWidget *moxtel_create_window(const char *title, guint border_width, const char *role,
                                gboolean resizable) {
    GtkWindow *wnd = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    moxtel_window_init(wnd, title, border_width, role, resizable);
    return GTK_WIDGET(wnd);
}

GtkWidget *moxtel_create_dialog(const char *title, guint border_width, const char *role,
                                gboolean resizable) {
    GtkWindow *wnd = GTK_WINDOW(gtk_dialog_new());
    moxtel_window_init(wnd, title, border_width, role, resizable);
    // Dialogs get no line between content and buttons.
    g_object_set(G_OBJECT(wnd), "has-separator", FALSE, NULL);
    return GTK_WIDGET(wnd);
}

GtkWidget *moxtel_dialog_get_vbox(GtkDialog *dialog) {
    g_return_val_if_fail(GTK_IS_DIALOG(dialog), nullptr);
    return gtk_dialog_get_content_area(dialog);
}

GtkWidget *moxtel_dialog_get_vbox_with_properties(GtkDialog *dialog, gboolean homogeneous,
                                                  gint spacing) {
    g_return_val_if_fail(GTK_IS_DIALOG(dialog), nullptr);
    GtkBox *vbox = GTK_BOX(gtk_dialog_get_content_area(dialog));
    gtk_box_set_homogeneous(vbox, homogeneous);
    gtk_box_set_spacing(vbox, spacing);
    return GTK_WIDGET(vbox);
}

GtkWidget *moxtel_dialog_get_action_area(GtkDialog *dialog) {
    g_return_val_if_fail(GTK_IS_DIALOG(dialog), nullptr);
    return gtk_dialog_get_action_area(dialog);
}

// label may be a stock id; GTK shows an unknown id as mnemonic text. The button is packed directly
// and not through gtk_dialog_add_button, so a click emits no "response": the callback has to do
// what should follow, closing the dialog included.
GtkWidget *moxtel_dialog_add_button(GtkDialog *dialog, const char *label, GCallback callback,
                                    gpointer callbackdata) {
    g_return_val_if_fail(GTK_IS_DIALOG(dialog), nullptr);
    GtkWidget *button = gtk_button_new_from_stock(label);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_action_area(dialog)), button, FALSE, FALSE, 0);
    if (callback)
        g_signal_connect(G_OBJECT(button), "clicked", callback, callbackdata);
    gtk_widget_show(button);
    return button;
}

// Here callback is required, while moxtel_dialog_add_button accepts null.
GtkWidget *moxtel_box_add_stock_button(GtkWidget *box, const char *stock, guint padding,
                                       GCallback callback, gpointer callbackdata) {
    g_return_val_if_fail(GTK_IS_BOX(box), nullptr);
    GtkWidget *button = gtk_button_new_from_stock(stock);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, padding);
    g_signal_connect(G_OBJECT(button), "clicked", callback, callbackdata);
    gtk_widget_show(button);
    return button;
}

// The image becomes the button's child and is shown, but the button itself is left for the caller
// to show. Clicking it does not take the keyboard focus.
GtkWidget *moxtel_create_small_button(GtkWidget *image) {
    g_return_val_if_fail(GTK_IS_WIDGET(image), nullptr);
    GtkWidget *button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_button_set_focus_on_click(GTK_BUTTON(button), FALSE);
    // The rc style "moxtel-small-close-button" strips the padding of buttons of that name.
    gtk_widget_set_name(button, "moxtel-small-close-button");
    gtk_widget_show(image);
    gtk_container_add(GTK_CONTAINER(button), image);
    return button;
}

GtkWidget *moxtel_pixbuf_button_from_stock(const char *text, const char *icon,
                                           MoxtelButtonOrientation style) {
    GtkWidget *button = gtk_button_new();
    const gboolean vertical = style == MOXTEL_BUTTON_VERTICAL;
    // Icon and label each get an expanding box of their own. The icon is packed at the end of the
    // first and the label at the start of the second, so the two meet in the middle of the button
    // however wide it grows.
    auto new_box = [vertical]() { return vertical ? gtk_vbox_new(FALSE, 0) : gtk_hbox_new(FALSE, 0); };
    GtkWidget *bbox = new_box();
    gtk_container_add(GTK_CONTAINER(button), bbox);

    if (icon) {
        GtkWidget *ibox = new_box();
        gtk_box_pack_start(GTK_BOX(bbox), ibox, TRUE, TRUE, 0);
        GtkWidget *image = gtk_image_new_from_stock(icon, GTK_ICON_SIZE_BUTTON);
        gtk_box_pack_end(GTK_BOX(ibox), image, FALSE, TRUE, 0);
    }
    if (text) {
        GtkWidget *lbox = new_box();
        gtk_box_pack_start(GTK_BOX(bbox), lbox, TRUE, TRUE, 0);
        GtkWidget *label = gtk_label_new(nullptr);
        gtk_label_set_text_with_mnemonic(GTK_LABEL(label), text);
        // The label sits inside nested boxes, so its mnemonic is pointed at the button explicitly.
        gtk_label_set_mnemonic_widget(GTK_LABEL(label), button);
        gtk_box_pack_start(GTK_BOX(lbox), label, FALSE, TRUE, 0);
        moxtel_set_accessible_label(button, label);
    }
    gtk_widget_show_all(bbox);
    return button;
}

// Returns a toggle button, so a click leaves it pressed until the next one. Like the other icon
// buttons here, it is returned without being shown.
GtkWidget *moxtel_pixbuf_toolbar_button_from_stock(const char *stock) {
    GtkWidget *button = gtk_toggle_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    GtkWidget *bbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(button), bbox);
    GtkWidget *image = gtk_image_new_from_stock(stock, extra_small_size());
    gtk_box_pack_start(GTK_BOX(bbox), image, FALSE, FALSE, 0);
    gtk_widget_show_all(bbox);
    return button;
}

// Builds an item around its own left-aligned label. No handler is connected, and with a null menu
// the item is returned unattached for the caller to place.
GtkWidget *moxtel_new_item(GtkWidget *menu, const char *str) {
    GtkWidget *menuitem = gtk_menu_item_new();
    if (menu)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuitem);
    gtk_widget_show(menuitem);

    GtkWidget *label = gtk_label_new("");
    gtk_misc_set_alignment(GTK_MISC(label), 0.0, 0.5);
    gtk_label_set_pattern(GTK_LABEL(label), "_");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), str);
    gtk_container_add(GTK_CONTAINER(menuitem), label);
    gtk_widget_show(label);
    // The accessible name is taken from the label's text, which GTK keeps without the mnemonic
    // underscore.
    moxtel_set_accessible_label(menuitem, label);
    return menuitem;
}

// An image item is made just when there is an icon; otherwise it is a plain one. A null menu gives
// an unattached item, and a null cb leaves it without a handler.
GtkWidget *moxtel_new_item_from_stock(GtkWidget *menu, const char *str, const char *icon,
                                      GCallback cb, gpointer data, guint accel_key,
                                      guint accel_mods, char *mod) {
    GtkWidget *menuitem = icon ? gtk_image_menu_item_new_with_mnemonic(str)
                               : gtk_menu_item_new_with_mnemonic(str);
    if (menu)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuitem);
    if (cb)
        g_signal_connect(G_OBJECT(menuitem), "activate", cb, data);
    if (icon) {
        GtkWidget *image = gtk_image_new_from_stock(icon, extra_small_size());
        gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(menuitem), image);
    }
    gtk_widget_show_all(menuitem);
    return menuitem;
}

GtkWidget *moxtel_new_check_item(GtkWidget *menu, const char *str, GCallback cb, gpointer data,
                                 gboolean checked) {
    GtkWidget *menuitem = gtk_check_menu_item_new_with_mnemonic(str);
    if (menu)
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuitem);
    // Set before cb is connected, because a change of state emits "activate": an item created as
    // checked would otherwise call cb while the menu is still being built.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(menuitem), checked);
    if (cb)
        g_signal_connect(G_OBJECT(menuitem), "activate", cb, data);
    gtk_widget_show_all(menuitem);
    return menuitem;
}

GtkWidget *moxtel_separator(GtkWidget *menu) {
    g_return_val_if_fail(menu != nullptr, nullptr);
    GtkWidget *menuitem = gtk_separator_menu_item_new();
    gtk_widget_show(menuitem);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuitem);
    return menuitem;
}

// Takes ownership of act and frees it, so the caller must not use it afterwards. A null act, also
// as an element of a children list, becomes a separator. An action with neither children nor
// callback is shown greyed out. With children, the function calls itself for each one on a new
// submenu and passes the same object down, so callbacks at any depth receive it.
GtkWidget *moxtel_append_menu_action(GtkWidget *menu, CorvaxMenuAction *act, gpointer object) {
    g_return_val_if_fail(menu != nullptr, nullptr);
    if (act == nullptr)
        return moxtel_separator(menu);

    GtkWidget *menuitem = gtk_menu_item_new_with_mnemonic(act->label);
    if (act->children == nullptr) {
        if (act->callback != nullptr) {
            g_object_set_data(G_OBJECT(menuitem), "corvaxcallback",
                              reinterpret_cast<gpointer>(act->callback));
            g_object_set_data(G_OBJECT(menuitem), "corvaxcallbackdata", act->data);
            g_signal_connect(G_OBJECT(menuitem), "activate", G_CALLBACK(menu_action_cb), object);
        } else {
            gtk_widget_set_sensitive(menuitem, FALSE);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuitem);
    } else {
        // The item joins the menu before its accelerator path is read below, since GTK can derive
        // an item's path from the menu holding it.
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuitem);
        GtkWidget *submenu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(menuitem), submenu);

        GtkAccelGroup *group = gtk_menu_get_accel_group(GTK_MENU(menu));
        if (group) {
            // The toolkit takes only "<...>/..." paths; an item without one gives none.
            const gchar *item_path = gtk_menu_item_get_accel_path(GTK_MENU_ITEM(menuitem));
            if (item_path) {
                gchar *path = g_strdup_printf("%s/%s", item_path, act->label);
                gtk_menu_set_accel_path(GTK_MENU(submenu), path);
                g_free(path);
            }
            gtk_menu_set_accel_group(GTK_MENU(submenu), group);
        }
        for (GList *l = act->children; l; l = l->next)
            moxtel_append_menu_action(submenu, static_cast<CorvaxMenuAction *>(l->data), object);
        // The recursion has already freed each child, so the list goes too and the pointer is
        // nulled before act itself is freed. Otherwise act would still lead to freed actions.
        g_list_free(act->children);
        act->children = nullptr;
    }
    corvax_menu_action_free(act);
    return menuitem;
}

// Moves the point in x and y so that the menu fits the monitor containing that point. Both must
// hold screen coordinates on entry, as they are read as well as written; push_in may be null.
void moxtel_menu_position_func_helper(GtkMenu *menu, gint *x, gint *y, gboolean *push_in,
                                      gpointer data) {
    g_return_if_fail(GTK_IS_MENU(menu));
    GtkWidget *widget = GTK_WIDGET(menu);
    GdkScreen *screen = gtk_widget_get_screen(widget);
    GtkStyle *style = gtk_widget_get_style(widget);
    const gint xthickness = style->xthickness;
    const gint ythickness = style->ythickness;
    const gboolean rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;

    GtkRequisition requisition;
    // The size is requested now because the fitting needs it and the menu may not have been laid
    // out yet.
    gtk_widget_size_request(widget, &requisition);
    const gint monitor_num = gdk_screen_get_monitor_at_point(screen, *x, *y);
    if (push_in)
        *push_in = FALSE;
    GdkRectangle monitor;
    gdk_screen_get_monitor_geometry(screen, monitor_num, &monitor);

    const gint space_left = *x - monitor.x;
    const gint space_right = monitor.x + monitor.width - *x - 1;
    const gint space_above = *y - monitor.y;
    const gint space_below = monitor.y + monitor.height - *y - 1;

    // Opens towards the reading direction if that side has room, else towards the other. On a
    // monitor 1920 wide at 0, with x 1800, a menu 200 wide and a thickness of 2, 198 is needed and
    // 119 is free on the right, so x becomes 1800 + 2 - 200 + 1 = 1603. A menu wider than the
    // monitor is aligned to its left edge, or to its right edge for right-to-left text.
    const gint needed_width = requisition.width - xthickness;
    if (needed_width <= space_left || needed_width <= space_right) {
        if ((rtl && needed_width <= space_left) || (!rtl && needed_width > space_right))
            *x = *x + xthickness - requisition.width + 1;
        else
            *x = *x - xthickness;
    } else if (requisition.width <= monitor.width) {
        // Neither side has room but the monitor is wide enough, so the menu goes against the
        // monitor edge on the roomier side and covers the point.
        if (space_left > space_right)
            *x = monitor.x;
        else
            *x = monitor.x + monitor.width - requisition.width;
    } else {
        *x = rtl ? monitor.x + monitor.width - requisition.width : monitor.x;
    }

    const gint needed_height = requisition.height - ythickness;
    // Below is preferred. With a monitor 1080 high, y 1000, a menu 300 high and a thickness of 2,
    // 298 is needed, 79 is free below and 1000 above, so y becomes 1000 + 2 - 300 + 1 = 703. The
    // clamp then keeps the whole menu on the monitor. If neither side fits, the roomier one
    // decides which monitor edge it touches.
    if (needed_height <= space_above || needed_height <= space_below) {
        if (needed_height <= space_below)
            *y = *y - ythickness;
        else
            *y = *y + ythickness - requisition.height + 1;
        *y = CLAMP(*y, monitor.y, monitor.y + monitor.height - requisition.height);
    } else if (space_below >= space_above) {
        *y = monitor.y + monitor.height - requisition.height;
    } else {
        *y = monitor.y;
    }
}

// Places a menu opened from the keyboard at the lower right corner of the cursor's cell; data must
// be the tree view. With the window at 300,200, a cell at 0,40 of size 150x20 and a thickness of
// 2, the point is 450,262. Without a cursor row the cell counts as empty, which leaves the
// window's corner. The shared helper then fits the result to the monitor.
void moxtel_treeview_popup_menu_position_func(GtkMenu *menu, gint *x, gint *y,
                                              gboolean *push_in, gpointer data) {
    g_return_if_fail(GTK_IS_MENU(menu));
    g_return_if_fail(GTK_IS_TREE_VIEW(data));
    GtkWidget *widget = GTK_WIDGET(data);
    GtkTreeView *tv = GTK_TREE_VIEW(data);
    GdkWindow *window = gtk_widget_get_window(widget);
    *x = *y = 0;
    if (window)
        gdk_window_get_origin(window, x, y);

    GtkTreePath *path = nullptr;
    GtkTreeViewColumn *col = nullptr;
    gtk_tree_view_get_cursor(tv, &path, &col);
    GdkRectangle rect = {0, 0, 0, 0};
    if (path)
        gtk_tree_view_get_cell_area(tv, path, col, &rect);
    gtk_tree_path_free(path);

    *x += rect.x + rect.width;
    *y += rect.y + rect.height + gtk_widget_get_style(GTK_WIDGET(menu))->ythickness;
    moxtel_menu_position_func_helper(menu, x, y, push_in, data);
}

// Suits an entry's "changed" signal, with the dialog as data. Spaces count as input. The OK button
// changes just when this runs, so a caller wanting the right initial state calls it once itself.
void moxtel_set_sensitive_if_input(GtkWidget *entry, GtkWidget *dialog) {
    g_return_if_fail(GTK_IS_ENTRY(entry));
    g_return_if_fail(GTK_IS_DIALOG(dialog));
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_OK, *text != '\0');
}

void moxtel_toggle_sensitive(GtkWidget *widget, GtkWidget *to_toggle) {
    if (to_toggle == nullptr)
        return;
    // The macro gives the effective state, parents included, while the setter changes the widget's
    // own flag, so this is a true flip while the parents are sensitive.
    gtk_widget_set_sensitive(to_toggle, !GTK_WIDGET_IS_SENSITIVE(to_toggle));
}

// Flips each widget by its own state, so a mixed group swaps and does not become uniform. Null
// slots are skipped.
void moxtel_toggle_sensitive_array(GtkWidget *w, GPtrArray *data) {
    g_return_if_fail(data != nullptr);
    for (guint i = 0; i < data->len; i++) {
        auto *target = static_cast<GtkWidget *>(g_ptr_array_index(data, i));
        if (target)
            gtk_widget_set_sensitive(target, !GTK_WIDGET_IS_SENSITIVE(target));
    }
}

void moxtel_toggle_showhide(GtkWidget *widget, GtkWidget *to_toggle) {
    if (to_toggle == nullptr)
        return;
    if (GTK_WIDGET_VISIBLE(to_toggle))
        gtk_widget_hide(to_toggle);
    else
        gtk_widget_show(to_toggle);
}

// Links both ways, so that assistive technology can get from the widget to its label and back. l
// may be any widget; a real label also gets its mnemonic pointed at w.
void moxtel_set_accessible_relations(GtkWidget *w, GtkWidget *l) {
    g_return_if_fail(GTK_IS_WIDGET(w));
    g_return_if_fail(GTK_IS_WIDGET(l));
    if (GTK_IS_LABEL(l))
        gtk_label_set_mnemonic_widget(GTK_LABEL(l), w);

    AtkObject *acc = gtk_widget_get_accessible(w);
    AtkObject *label = gtk_widget_get_accessible(l);

    // The set belongs to the accessible object, so adding to it changes that object. The set holds
    // its own reference to the relation, and both local references are dropped afterwards.
    AtkRelationSet *set = atk_object_ref_relation_set(acc);
    AtkObject *targets[1] = {label};
    AtkRelation *rel = atk_relation_new(targets, 1, ATK_RELATION_LABELLED_BY);
    atk_relation_set_add(set, rel);
    g_object_unref(rel);
    g_object_unref(set);

    set = atk_object_ref_relation_set(label);
    targets[0] = acc;
    rel = atk_relation_new(targets, 1, ATK_RELATION_LABEL_FOR);
    atk_relation_set_add(set, rel);
    g_object_unref(rel);
    g_object_unref(set);
}

void moxtel_set_accessible_label(GtkWidget *w, GtkWidget *l) {
    g_return_if_fail(GTK_IS_WIDGET(w));
    g_return_if_fail(GTK_IS_LABEL(l));
    AtkObject *acc = gtk_widget_get_accessible(w);
    // A name that is already there is kept; the label's text fills in for a missing or empty one.
    const gchar *name = atk_object_get_name(acc);
    if (name == nullptr || *name == '\0')
        atk_object_set_name(acc, gtk_label_get_text(GTK_LABEL(l)));
    moxtel_set_accessible_relations(w, l);
}

// Returns the inner box, which is where the caller packs its content; the outer box with the bold
// heading is already in parent. title is read as Pango markup, so a literal ampersand or angle
// bracket must arrive escaped.
GtkWidget *moxtel_make_frame(GtkWidget *parent, const char *title) {
    g_return_val_if_fail(GTK_IS_BOX(parent), nullptr);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(parent), vbox, FALSE, FALSE, 0);
    gtk_widget_show(vbox);

    GtkWidget *label = gtk_label_new(nullptr);
    gchar *markup = g_strdup_printf("<span weight=\"bold\">%s</span>", title);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0);
    gtk_box_pack_start(GTK_BOX(vbox), label, FALSE, FALSE, 0);
    gtk_widget_show(label);
    moxtel_set_accessible_label(vbox, label);

    GtkWidget *hbox = gtk_hbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, FALSE, FALSE, 0);
    gtk_widget_show(hbox);

    // Four spaces serve as the indent of the content under the heading.
    label = gtk_label_new("    ");
    gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 0);
    gtk_widget_show(label);

    GtkWidget *inner = gtk_vbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(hbox), inner, FALSE, FALSE, 0);
    gtk_widget_show(inner);
    return inner;
}

// Returns the box that holds the widget: a new row when there is a label, else vbox itself. expand
// acts inside that box, so a labelled widget widens within its row while the row does not grow in
// vbox. p_label receives null when no label was made.
GtkWidget *moxtel_add_widget_to_vbox(GtkBox *vbox, const char *widget_label, GtkSizeGroup *sg,
                                     GtkWidget *widget, gboolean expand, GtkWidget **p_label) {
    g_return_val_if_fail(GTK_IS_BOX(vbox), nullptr);
    g_return_val_if_fail(GTK_IS_WIDGET(widget), nullptr);
    GtkWidget *label = nullptr;
    GtkWidget *hbox;
    if (widget_label) {
        hbox = gtk_hbox_new(FALSE, 5);
        gtk_widget_show(hbox);
        gtk_box_pack_start(vbox, hbox, FALSE, FALSE, 0);

        label = gtk_label_new_with_mnemonic(widget_label);
        gtk_widget_show(label);
        // Labels sharing a size group get equal widths, which lines up the widgets of successive
        // rows.
        if (sg) {
            gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
            gtk_size_group_add_widget(sg, label);
        }
        gtk_box_pack_start(GTK_BOX(hbox), label, FALSE, FALSE, 0);
    } else {
        hbox = GTK_WIDGET(vbox);
    }

    gtk_widget_show(widget);
    gtk_box_pack_start(GTK_BOX(hbox), widget, expand, TRUE, 0);
    if (label) {
        gtk_label_set_mnemonic_widget(GTK_LABEL(label), widget);
        moxtel_set_accessible_label(widget, label);
    }
    if (p_label)
        *p_label = label;
    return hbox;
}

// Neither the list nor its strings are freed here. Null and empty strings are skipped, so a row
// number can differ from the position in items: for "a", "", "b" the text "b" is row 1.
// default_item need not be among them.
GtkWidget *moxtel_text_combo_box_entry_new(const char *default_item, GList *items) {
    GtkWidget *combo = gtk_combo_box_text_new_with_entry();
    GtkWidget *entry = gtk_bin_get_child(GTK_BIN(combo));
    gtk_entry_set_text(GTK_ENTRY(entry), default_item ? default_item : "");
    for (GList *l = items; l; l = l->next) {
        const char *text = static_cast<const char *>(l->data);
        if (text && *text)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), text);
    }
    g_signal_connect(G_OBJECT(combo), "changed", G_CALLBACK(combo_box_changed_cb), entry);
    // Connected after the entry's own handler, so it receives the keys which that handler leaves
    // unhandled.
    g_signal_connect_after(G_OBJECT(entry), "key-press-event", G_CALLBACK(entry_key_pressed), combo);
    return combo;
}

// The text belongs to the entry: the caller must not free it, and must copy it to keep it past the
// next change.
const char *moxtel_text_combo_box_entry_get_text(GtkWidget *widget) {
    g_return_val_if_fail(GTK_IS_COMBO_BOX(widget), nullptr);
    return gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widget))));
}

void moxtel_text_combo_box_entry_set_text(GtkWidget *widget, const char *text) {
    g_return_if_fail(GTK_IS_COMBO_BOX(widget));
    gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widget))), text ? text : "");
}

// Brings back a window that would lie wholly off the screen and leaves a partly visible one alone.
// On a screen 1920 wide, x 2500 becomes 1820; x -900 with width 800 ends at -100 and becomes 100,
// while x -50 stays.
void moxtel_window_move_resize_on_screen(GtkWindow *window, int x, int y, int width, int height)
{
    g_return_if_fail(GTK_IS_WINDOW(window));
    GdkScreen *screen = gtk_widget_get_screen(GTK_WIDGET(window));
    int sw = gdk_screen_get_width(screen), sh = gdk_screen_get_height(screen);
    if (x >= sw)
        x = sw - 100;
    else if (x + width < 0)
        x = 100;
    if (y >= sh)
        y = sh - 100;
    else if (y + height < 0)
        y = 100;
    gtk_window_move(window, x, y);
    gtk_window_resize(window, width, height);
}

// Stricter than the function above: the window has to fit its monitor, not just touch the screen.
// It does nothing before the window is realized, as the monitor is found from its GdkWindow.
void moxtel_window_ensure_onscreen(GtkWidget *window)
{
    g_return_if_fail(GTK_IS_WINDOW(window));
    GdkScreen *screen = gtk_widget_get_screen(window);
    if (screen == nullptr || window->window == nullptr)
        return;
    int x, y, w, h;
    gtk_window_get_position(GTK_WINDOW(window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window), &w, &h);
    GdkRectangle area;
    gdk_screen_get_monitor_geometry(screen, gdk_screen_get_monitor_at_window(screen, window->window),
                                    &area);
    // On a monitor at 0 and 1920 wide, a window 400 wide at x 1700 moves to 1520. For one 2500
    // wide the upper limit would be -580, so MAX raises it to 0 and the window keeps its left edge
    // visible.
    int nx = CLAMP(x, area.x, MAX(area.x, area.x + area.width - w));
    int ny = CLAMP(y, area.y, MAX(area.y, area.y + area.height - h));
    if (nx != x || ny != y)
        gtk_window_move(GTK_WINDOW(window), nx, ny);
}

// Makes widget transient for the window the member is working in. It needs a current event, so
// outside event handling it returns FALSE and changes nothing.
gboolean moxtel_auto_parent_window(GtkWidget *widget) {
    g_return_val_if_fail(GTK_IS_WINDOW(widget), FALSE);
    GdkEvent *event = gtk_get_current_event();
    if (!event)
        return FALSE;
    GdkWindow *key_window = nullptr;
    if (event->type == GDK_KEY_PRESS)
        key_window = event->key.window;

    GtkWidget *parent = nullptr;
    GList *windows = gtk_window_list_toplevels();
    for (GList *l = windows; l; l = l->next) {
        auto *w = static_cast<GtkWidget *>(l->data);
        if (w == widget || !GTK_WIDGET_VISIBLE(w))
            continue;
        // A key press also identifies its window directly, which covers a window that does not
        // report the focus. The first match wins.
        if (gtk_window_has_toplevel_focus(GTK_WINDOW(w)) ||
            (key_window && key_window == gtk_widget_get_window(w))) {
            parent = w;
            break;
        }
    }
    // Frees the list but not the windows in it. The event is a copy and is freed after the loop,
    // its last use.
    g_list_free(windows);
    gdk_event_free(event);

    if (!parent)
        return FALSE;
    gtk_window_set_transient_for(GTK_WINDOW(widget), GTK_WINDOW(parent));
    return TRUE;
}

void moxtel_set_cursor(GtkWidget *widget, GdkCursorType cursor_type) {
    g_return_if_fail(widget != NULL);
    GdkWindow *window = gtk_widget_get_window(widget);
    if (!window)
        return;
    GdkCursor *cursor = gdk_cursor_new(cursor_type);
    gdk_window_set_cursor(window, cursor);
    gdk_cursor_unref(cursor);
    // Sends the request to the display now, so the cursor changes even if the caller goes on to
    // work that keeps the main loop waiting.
    gdk_display_flush(gdk_drawable_get_display(GDK_DRAWABLE(window)));
}

void moxtel_clear_cursor(GtkWidget *widget) {
    g_return_if_fail(widget != NULL);
    GdkWindow *window = gtk_widget_get_window(widget);
    if (!window)
        return;
    // Null makes the window use its parent's cursor again.
    gdk_window_set_cursor(window, nullptr);
}

gboolean moxtel_check_if_dir(const char *path, GtkFileSelection *filesel) {
    g_return_val_if_fail(path != nullptr, FALSE);
    if (!g_file_test(path, G_FILE_TEST_IS_DIR))
        return FALSE;
    if (g_str_has_suffix(path, G_DIR_SEPARATOR_S)) {
        gtk_file_selection_set_filename(filesel, path);
    } else {
        // The file selector takes a path with a trailing separator as a folder to open and one
        // without as a file name, so "/tmp" is passed as "/tmp/".
        gchar *dir = g_strconcat(path, G_DIR_SEPARATOR_S, NULL);
        gtk_file_selection_set_filename(filesel, dir);
        g_free(dir);
    }
    return TRUE;
}

// Follows GTK's convention for tree searches: FALSE means the row matches. A row without text
// never does, except for the one key answered with a notice before the row is read.
gboolean moxtel_tree_view_search_equal_func(GtkTreeModel *model, gint column, const gchar *key,
                                            GtkTreeIter *iter, gpointer data) {
    if (g_ascii_strcasecmp(key, "Global Thermonuclear War") == 0) {
        corvax_notify_info(nullptr, "WOPR", "Wouldn't you prefer a nice game of chess?", nullptr);
        return FALSE;
    }
    gchar *withmarkup = nullptr;
    gtk_tree_model_get(model, iter, column, &withmarkup, -1);
    if (withmarkup == nullptr)
        return TRUE;

    // Key and row text are both normalized and case-folded, so differing case, or an accent stored
    // as a separate character, does not prevent a match. Normalizing gives null for invalid UTF-8,
    // which then counts as empty text.
    gchar *tmp = g_utf8_normalize(key, -1, G_NORMALIZE_DEFAULT);
    gchar *enteredstring = tmp != nullptr ? g_utf8_casefold(tmp, -1) : g_strdup("");
    g_free(tmp);
    gchar *nomarkup = corvax_markup_strip_html(withmarkup);
    tmp = g_utf8_normalize(nomarkup != nullptr ? nomarkup : "", -1, G_NORMALIZE_DEFAULT);
    gchar *normalized = tmp != nullptr ? g_utf8_casefold(tmp, -1) : g_strdup("");
    g_free(tmp);
    g_free(nomarkup);
    g_free(withmarkup);

    gboolean result = TRUE;
    if (corvax_str_has_prefix(normalized, enteredstring)) {
        result = FALSE;
    } else {
        // Word starts only, from the first character to the last but one.
        glong len = g_utf8_strlen(normalized, -1);
        // One more entry than there are characters, because Pango describes the positions between
        // them, both ends included.
        PangoLogAttr *log_attrs = g_new(PangoLogAttr, len + 1);
        pango_get_log_attrs(normalized, int(strlen(normalized)), -1, nullptr, log_attrs, int(len + 1));
        const gchar *word = normalized;
        // The attributes count characters, not bytes, so word advances one character with each i.
        // For the row "Alice Bobson" the key "bo" matches at i 6, while "ob" finds no word start.
        // An empty text gives -1 as the limit and skips the loop.
        for (glong i = 0; i < len - 1; i++) {
            if (log_attrs[i].is_word_start && corvax_str_has_prefix(word, enteredstring)) {
                result = FALSE;
                break;
            }
            word = g_utf8_next_char(word);
        }
        g_free(log_attrs);
    }
    g_free(normalized);
    g_free(enteredstring);
    return result;
}

}  // extern "C"
