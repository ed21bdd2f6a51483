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

/* A friend's menu (right click on the row) and card (the pointer resting on it), both laid
 * out in the installation folder's "friendmenu.xml" and "miniprofile.xml". */

#include <glib/gi18n-lib.h>

#include <cstring>
#include <initializer_list>

#include <corvax/account.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/request.h>
#include <corvax/status.h>
#include <corvax/util.h>

#include "config.h"
#include "gtkblist-private.h"
#include "gtkdialogs.h"
#include "gtknotification.h"
#include "gtkprivacy.h"
#include "gtktooltip.h"
#include "gtkutils.h"
#include "ostrel.h"
#include "ostrel_util.h"
#include "yebweb.h"

// Turns a friend's row into a popup menu or a hover card and carries out what is picked there. A
// list node is first reduced to one buddy; its presence and world user name then decide which
// entries and buttons are usable. Menu items carry their own FriendAction with copied names, so
// their callbacks do not reach back to the buddy. One menu exists at a time and is dropped when
// the next is built, while the card's picture is kept in the buddy list record until
// clear_card_data. Teardown releases both.
#define BLIST_CAT "gtkblist"

namespace {

// The card never grows past this; a smaller picture keeps its size.
constexpr int kProfileSide = 100;

// The builder and the menu it made are replaced together by drop_menu. friend_menu is also
// registered as a weak pointer, so it turns null by itself if the menu is finalized elsewhere.
GtkBuilder *builderFriendMenu = nullptr;
GtkWidget *friend_menu = nullptr;

// One entry of the record's tooltipdata list. The avatar reference belongs to the entry and is
// released in clear_card_data; the buddy is borrowed.
struct tooltip_data {
    CorvaxBuddy *buddy;
    GdkPixbuf *avatar;
};

// The world user name of a buddy of the world's IM server: its name up to the at sign.
gchar *world_user_name(CorvaxBuddy *buddy)
{
    // Gives null for a name without an at sign, for a different server, or while no server is
    // known, and callers treat null as "not a world user". Otherwise the caller frees the result.
    const char *name = corvax_buddy_get_name(buddy);
    const char *at = name != nullptr ? strchr(name, '@') : nullptr;
    if (at == nullptr)
        return nullptr;
    const char *server = ostrel_getIMServer();
    // In a name of the form user@host/resource the host ends at the slash. The search starts at
    // the at sign, so a slash in the user part does not cut anything.
    const char *slash = strchr(at, '/');
    gchar *host = slash != nullptr ? g_strndup(at + 1, size_t(slash - at - 1)) : g_strdup(at + 1);
    gboolean world = server != nullptr && *server != '\0' && g_ascii_strcasecmp(host, server) == 0;
    g_free(host);
    return world ? g_strndup(name, size_t(at - name)) : nullptr;
}

// The caller owns the returned builder; null means the file could not be loaded and the reason was
// logged. Dropping the builder does not destroy a top-level window it made, so that needs its own
// gtk_widget_destroy.
GtkBuilder *load_layout(const char *file)
{
    gchar *path = g_build_filename(wcorvax_install_dir(), file, NULL);
    GtkBuilder *builder = gtk_builder_new();
    GError *error = nullptr;
    if (!gtk_builder_add_from_file(builder, path, &error)) {
        corvax_debug_info(BLIST_CAT, "%s: %s\n", path, error != nullptr ? error->message : "");
        g_clear_error(&error);
        g_object_unref(builder);
        builder = nullptr;
    }
    g_free(path);
    return builder;
}

// Gives null both for a missing id and for an object that is not a widget, which lets callers skip
// parts a layout leaves out. The result is borrowed from the builder.
GtkWidget *object(GtkBuilder *builder, const char *id)
{
    GObject *o = gtk_builder_get_object(builder, id);
    return o != nullptr && GTK_IS_WIDGET(o) ? GTK_WIDGET(o) : nullptr;
}

// The widget owns the copy and frees it when it is finalized or when the key is set again, so the
// caller may free its own string at once.
void set_user_data(GtkWidget *widget, const char *user_name)
{
    g_object_set_data_full(G_OBJECT(widget), "user_data", g_strdup(user_name), g_free);
}

// Serves both the menu item's "activate" and the card button's "clicked", since both signals pass
// the widget that holds the name.
void meet_in_3d_cb(GtkWidget *widget, gpointer)
{
    auto *user = static_cast<const char *>(g_object_get_data(G_OBJECT(widget), "user_data"));
    if (user != nullptr)
        ostrel_meetIn3D(user);
}

// ---------------------------------------------------------------------------------------------
// The friend menu's actions

struct FriendAction {
    // Borrowed, unlike the two strings below. The account can vanish while a menu is open, which
    // is why block_cb looks it up before using it.
    CorvaxAccount *account;
    gchar *name;      // the buddy's full name
    gchar *user;      // its world user name, or NULL
};

// Copies the names so that the action stays usable if the buddy is removed while the menu is still
// open. A null user stays null, because g_strdup passes null through.
FriendAction *action_new(CorvaxBuddy *buddy, const char *user)
{
    auto *a = g_new0(FriendAction, 1);
    a->account = corvax_buddy_get_account(buddy);
    a->name = g_strdup(corvax_buddy_get_name(buddy));
    a->user = g_strdup(user);
    return a;
}

void action_free(gpointer p)
{
    auto *a = static_cast<FriendAction *>(p);
    g_free(a->name);
    g_free(a->user);
    g_free(a);
}

// The result still belongs to the item and dies with it; anything that must outlive the menu has
// to be copied, as remove_cb does.
FriendAction *action_of(GtkWidget *item)
{
    return static_cast<FriendAction *>(g_object_get_data(G_OBJECT(item), "friend"));
}

void profile_cb(GtkWidget *item, gpointer)
{
    if (FriendAction *a = action_of(item))
        ostrel_launchWebProfile(a->user);
}

void im_cb(GtkWidget *item, gpointer)
{
    if (FriendAction *a = action_of(item))
        moxtel_dialogs_im_with_user(a->account, a->name);
}

void remove_failed(const char *user, const char *why)
{
    gchar *primary = g_strdup_printf(_("%s could not be removed from your friends."), user);
    corvax_notify_error(nullptr, _("Remove Friend"), primary, why);
    g_free(primary);
}

// Takes over the user string passed as data. Code 0 counts as success and stays silent. This
// callback and remove_error_cb both free the string, so a request may end in just one of them,
// once.
void removed_cb(int result, gpointer data)
{
    auto *user = static_cast<gchar *>(data);
    if (result != 0) {
        gchar *why = g_strdup_printf(_("The server answered with the code %d."), result);
        remove_failed(user, why);
        g_free(why);
    }
    g_free(user);
}

void remove_error_cb(const gchar *error, gpointer data)
{
    auto *user = static_cast<gchar *>(data);
    remove_failed(user, error);
    g_free(user);
}

void remove_confirmed_cb(FriendAction *a, int)
{
    // The request gets a separate copy because the action is freed at the end of this function,
    // possibly before the server answers. If the request is not sent, no callback takes the copy
    // over and it is freed here.
    gchar *user = g_strdup(a->user);
    if (!ostrel_removeFriend(user, removed_cb, remove_error_cb, user)) {
        remove_failed(a->user, _("The request could not be sent."));
        g_free(user);
    }
    action_free(a);
}

void remove_cancel_cb(FriendAction *a, int) { action_free(a); }

void remove_cb(GtkWidget *item, gpointer)
{
    FriendAction *a = action_of(item);
    if (a == nullptr || a->user == nullptr)
        return;
    // The question can stay open after the menu and its action are gone, so it works on its own
    // copy. The confirm or cancel callback frees that copy; if no question could be opened, it is
    // freed below.
    auto *copy = g_new0(FriendAction, 1);
    copy->account = a->account;
    copy->name = g_strdup(a->name);
    copy->user = g_strdup(a->user);
    gchar *primary = g_strdup_printf(_("Remove %s?"), a->user);
    gchar *secondary =
        g_strdup_printf(_("Are you sure you want to remove %s from your friends?"), a->user);
    // The question goes with the account, like the one about blocking.
    if (corvax_request_action(a->account, _("Remove Friend"), primary, secondary, 0, a->account,
                              a->name, nullptr, copy, 2, _("_Remove"),
                              G_CALLBACK(remove_confirmed_cb), _("Cancel"),
                              G_CALLBACK(remove_cancel_cb)) == nullptr)
        action_free(copy);
    g_free(primary);
    g_free(secondary);
}

void block_cb(GtkWidget *item, gpointer)
{
    FriendAction *a = action_of(item);
    if (a == nullptr || a->user == nullptr)
        return;
    // The account pointer is compared with the current list before anything reads through it,
    // because the account may have been deleted since the menu opened. The order of the two tests
    // therefore matters.
    if (g_list_find(corvax_accounts_get_all(), a->account) == nullptr ||
        !corvax_account_is_connected(a->account))
        return;
    moxtel_request_add_block(a->account, a->name, a->user);
}

// Attaches a fresh action to the item, which frees it through action_free. An item missing from
// the layout is skipped. The handler is connected once per item because the layout is loaded anew
// for each menu.
void connect_item(GtkBuilder *builder, const char *id, GCallback cb, CorvaxBuddy *buddy,
                  const char *user, gboolean sensitive)
{
    GtkWidget *item = object(builder, id);
    if (item == nullptr)
        return;
    g_object_set_data_full(G_OBJECT(item), "friend", action_new(buddy, user), action_free);
    g_signal_connect(item, "activate", cb, nullptr);
    gtk_widget_set_sensitive(item, sensitive);
}

// The menu is destroyed while the builder still holds its objects, and the builder goes last. Both
// pointers end up null, so a call with nothing built does nothing.
void drop_menu()
{
    if (friend_menu != nullptr)
        gtk_widget_destroy(friend_menu);
    friend_menu = nullptr;
    if (builderFriendMenu != nullptr)
        g_object_unref(builderFriendMenu);
    builderFriendMenu = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The card

void clear_card_data()
{
    // Forgets the tip window without destroying it and releases the pictures of the last card.
    // Without a record there is nothing to clear, so at teardown this has to run while the record
    // still exists.
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist == nullptr)
        return;
    gtkblist->tipwindow = nullptr;
    for (GList *l = gtkblist->tooltipdata; l != nullptr; l = l->next) {
        auto *td = static_cast<tooltip_data *>(l->data);
        if (td->avatar != nullptr)
            g_object_unref(td->avatar);
        g_free(td);
    }
    g_list_free(gtkblist->tooltipdata);
    gtkblist->tooltipdata = nullptr;
}

GdkPixbuf *profile_picture(CorvaxBlistNode *node)
{
    // Asks for the larger, ungreyed picture, so an offline friend keeps full colour on the card.
    // The caller owns the returned reference.
    GdkPixbuf *pixbuf = moxtel_blist_get_buddy_icon(node, FALSE, FALSE);
    if (pixbuf == nullptr)
        return nullptr;
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    if (w <= kProfileSide && h <= kProfileSide)
        return pixbuf;
    int nw = w >= h ? kProfileSide : MAX(1, w * kProfileSide / h);
    int nh = h >= w ? kProfileSide : MAX(1, h * kProfileSide / w);
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(pixbuf, nw, nh, GDK_INTERP_BILINEAR);
    g_object_unref(pixbuf);
    return scaled;
}

void fill_card(GtkBuilder *builder, CorvaxBuddy *buddy, const char *user, const char *location)
{
    // Both name labels show the same text: the world user name, or the full buddy name for someone
    // outside the world.
    const char *shown = user != nullptr ? user : corvax_buddy_get_name(buddy);
    for (const char *id : {"lblName", "lblFullName"})
        if (GtkWidget *label = object(builder, id); label != nullptr && shown != nullptr)
            gtk_label_set_text(GTK_LABEL(label), shown);

    if (GtkWidget *label = object(builder, "lblLocation")) {
        CorvaxStatus *status =
            corvax_presence_get_active_status(corvax_buddy_get_presence(buddy));
        // A zone title comes from the world: shown as it is, never as markup.
        const char *text = location != nullptr ? location
                           : status != nullptr ? corvax_status_get_name(status)
                                               : nullptr;
        gtk_label_set_text(GTK_LABEL(label), text != nullptr ? text : "");
    }

    GtkWidget *icon3d = object(builder, "imgIcon3D");
    // A null location means the friend is not in the world. The storage type is tested first
    // because gtk_image_get_pixbuf does not accept images set from a file name, stock id or icon
    // name.
    if (icon3d != nullptr && GTK_IS_IMAGE(icon3d) && location == nullptr &&
        gtk_image_get_storage_type(GTK_IMAGE(icon3d)) == GTK_IMAGE_PIXBUF) {
        GdkPixbuf *pix = gtk_image_get_pixbuf(GTK_IMAGE(icon3d));
        // Changes the pixels in place, which the image widget does not notice; hence the explicit
        // redraw.
        gdk_pixbuf_saturate_and_pixelate(pix, pix, 0.0, FALSE);
        gtk_widget_queue_draw(icon3d);
        corvax_debug_info(BLIST_CAT, "tooltip: grey out 3D icon\n");
    }

    // Meeting needs both a location and a world user name; without either one the button stays
    // visible but greyed out.
    if (GtkWidget *button = object(builder, "btnMeetIn3D")) {
        if (location != nullptr && user != nullptr) {
            set_user_data(button, user);
            g_signal_connect(button, "clicked", G_CALLBACK(meet_in_3d_cb), nullptr);
        } else {
            gtk_widget_set_sensitive(button, FALSE);
        }
    }

    GtkWidget *image = object(builder, "imgProfile");
    if (image != nullptr && GTK_IS_IMAGE(image)) {
        if (GdkPixbuf *pixbuf = profile_picture(&buddy->node)) {
            gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf);
            // The image widget takes its own reference, so the one from profile_picture is parked
            // in the record for clear_card_data to release.
            MoxtelBuddyList *gtkblist = moxtel_blist_record();
            auto *td = g_new0(tooltip_data, 1);
            td->buddy = buddy;
            td->avatar = pixbuf;
            gtkblist->tooltipdata = g_list_append(gtkblist->tooltipdata, td);
        }
    }
}

} // namespace

void moxtel_blist_menu_teardown(void)
{
    drop_menu();
    clear_card_data();
}

// Opens the menu without a mouse event, so button and time are 0 and the tree supplies the
// position. FALSE tells GTK the request was not handled.
gboolean moxtel_blist_popup_menu_cb(GtkWidget *tv, gpointer)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    if (gtkblist == nullptr || gtkblist->selected_node == nullptr)
        return FALSE;
    return moxtel_blist_show_context_menu(gtkblist->selected_node,
                                          moxtel_treeview_popup_menu_position_func, tv, 0, 0);
}

extern "C" {

// The returned menu stays owned here and lasts until the next call or the teardown, so callers
// must not destroy or keep it.
GtkWidget *moxtel_blist_make_buddy_menu(CorvaxBuddy *buddy, gboolean)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    gboolean in_world = FALSE;
    gchar *ignored = nullptr;
    ostrel_checkBuddyPresence(buddy, &in_world, &ignored, nullptr);
    g_free(ignored);
    // The world's actions need a user of the world.
    gchar *user = world_user_name(buddy);

    drop_menu();
    builderFriendMenu = load_layout("friendmenu.xml");
    GtkWidget *menu = builderFriendMenu != nullptr ? object(builderFriendMenu, "menu") : nullptr;
    if (menu == nullptr || !GTK_IS_MENU(menu)) {
        corvax_debug_error(BLIST_CAT, "Friend menu instantiation failed, missing friendmeu.xml?\n");
        drop_menu();
        g_free(user);
        return nullptr;
    }
    friend_menu = menu;
    // Must follow the assignment, since it ties the variable to this particular menu object.
    g_object_add_weak_pointer(G_OBJECT(menu), reinterpret_cast<gpointer *>(&friend_menu));

    if (GtkWidget *item = object(builderFriendMenu, "itmMeetIn3D")) {
        gboolean can_meet = in_world && user != nullptr;
        gtk_widget_set_sensitive(item, can_meet);
        if (can_meet) {
            set_user_data(item, user);
            g_signal_connect(item, "activate", G_CALLBACK(meet_in_3d_cb), nullptr);
        }
    }
    connect_item(builderFriendMenu, "itmFriendProfile", G_CALLBACK(profile_cb), buddy, user,
                 user != nullptr);
    // Stays usable for every buddy, because a message goes to the full name and needs no world
    // user.
    connect_item(builderFriendMenu, "itmIMFriend", G_CALLBACK(im_cb), buddy, user, TRUE);
    connect_item(builderFriendMenu, "itmRemoveFriend", G_CALLBACK(remove_cb), buddy, user,
                 user != nullptr);
    connect_item(builderFriendMenu, "itmBlockFriend", G_CALLBACK(block_cb), buddy, user,
                 user != nullptr);
    g_free(user);
    return menu;
}

gboolean moxtel_blist_show_context_menu(CorvaxBlistNode *node, GtkMenuPositionFunc func,
                                        GtkWidget *tv, guint button, guint32 time)
{
    // A collapsed contact stands for its priority buddy. An expanded contact, a group or a chat
    // leaves buddy null, so no menu opens and FALSE is returned.
    CorvaxBuddy *buddy = nullptr;
    if (node != nullptr && CORVAX_BLIST_NODE_IS_CONTACT(node) &&
        !moxtel_blist_node_is_contact_expanded(node))
        buddy = corvax_contact_get_priority_buddy(CORVAX_CONTACT(node));
    else if (node != nullptr && CORVAX_BLIST_NODE_IS_BUDDY(node))
        buddy = CORVAX_BUDDY(node);
    moxtel_blist_tooltip_destroy();
    GtkWidget *menu = buddy != nullptr ? moxtel_blist_make_buddy_menu(buddy, FALSE) : nullptr;
    if (menu == nullptr)
        return FALSE;
    gtk_widget_show_all(menu);
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, func, tv, button, time);
    return TRUE;
}

gboolean moxtel_blist_create_tooltip(GtkWidget *tipwindow, GtkTreePath *path, gpointer,
                                     int *w, int *h)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_record();
    corvax_debug_misc(BLIST_CAT, "moxtel_blist_create_tooltip\n");
    if (gtkblist == nullptr || gtkblist->text_rend == nullptr)
        return FALSE;
    // While a name is being edited in the row, no card is made that could cover the text field.
    gboolean editing = FALSE;
    g_object_get(gtkblist->text_rend, "editable", &editing, NULL);
    if (editing)
        return FALSE;
    // Releases the previous card's picture before fill_card adds the next one, so the list does
    // not grow from card to card.
    clear_card_data();

    GtkTreeIter iter;
    CorvaxBlistNode *node = nullptr;
    if (gtk_tree_model_get_iter(GTK_TREE_MODEL(gtkblist->treemodel), &iter, path))
        gtk_tree_model_get(GTK_TREE_MODEL(gtkblist->treemodel), &iter, NODE_COLUMN, &node, -1);
    if (node == nullptr ||
        !(CORVAX_BLIST_NODE_IS_BUDDY(node) || CORVAX_BLIST_NODE_IS_CONTACT(node)))
        return FALSE;
    // Unlike the context menu, the card also uses the priority buddy when the contact is expanded.
    CorvaxBuddy *buddy = CORVAX_BLIST_NODE_IS_CONTACT(node)
                             ? corvax_contact_get_priority_buddy(CORVAX_CONTACT(node))
                             : CORVAX_BUDDY(node);
    if (buddy == nullptr) {
        corvax_debug_warning(BLIST_CAT,
                             "tooltip not available - no buddy info found with current item\n");
        return FALSE;
    }

    gchar *ignored = nullptr, *location = nullptr;
    ostrel_checkBuddyPresence(buddy, nullptr, &ignored, &location);
    g_free(ignored);
    gchar *user = world_user_name(buddy);
    corvax_debug_info(BLIST_CAT, "moxtel_blist_create_tooltip_for_node\n");

    GtkBuilder *builder = load_layout("miniprofile.xml");
    GtkWidget *window = builder != nullptr ? object(builder, "window") : nullptr;
    GtkWidget *card = window != nullptr && GTK_IS_BIN(window)
                          ? gtk_bin_get_child(GTK_BIN(window))
                          : nullptr;
    if (card == nullptr) {
        corvax_debug_error(BLIST_CAT, "Failed instantiating miniprofile window, missing "
                                      "miniprofile.xml or vbox_main?\n");
        if (window != nullptr)
            gtk_widget_destroy(window);
        if (builder != nullptr)
            g_object_unref(builder);
        g_free(user);
        g_free(location);
        return TRUE;
    }
    // Holds the card while it moves between parents, as removing it from the carrier drops that
    // container's reference. The matching unref comes after tipwindow has taken it.
    g_object_ref(card);
    gtk_container_remove(GTK_CONTAINER(window), card);
    // The carrier is of no further use once the card is out of it.
    gtk_widget_destroy(window);

    // Has to run before the builder is released, because the widgets are looked up by id. Only the
    // card itself is shown afterwards; its children keep the visibility set in the layout.
    fill_card(builder, buddy, user, location);
    g_object_unref(builder);
    gtk_widget_show(card);
    gtk_container_add(GTK_CONTAINER(tipwindow), card);
    g_object_unref(card);
    gtkblist->tipwindow = tipwindow;
    *w = 0;
    *h = 0;
    g_free(user);
    g_free(location);
    return TRUE;
}

void moxtel_blist_tooltip_destroy(void)
{
    clear_card_data();
    moxtel_tooltip_destroy();
}

} // extern "C"
