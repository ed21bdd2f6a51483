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
#include "gtkutils_accounts.h"

#include <corvax/connection.h>
#include <corvax/plugin.h>
#include <corvax/util.h>
#include <corvax/vexo.h>

#include <glib/gi18n-lib.h>

#include <cstring>
#include <corvax/signals.h>

#include "gtkutils.h"
#include "gtkutils_icons.h"

namespace {

// A freshly built menu on its way to an option menu. The two create functions fill it, and
// set_account_menu installs the menu and ties this struct to the option menu's lifetime. The same
// struct serves account menus and protocol menus.
struct AopMenu {
    GtkWidget *menu;
    // Zero-based position of the item to preselect, or -1 when the wanted account or protocol is
    // not in the menu.
    int default_item;
};

// Frees the struct alone. The menu widget belongs to the option menu it was installed in, so
// destroying it here as well would release it twice.
void aop_menu_free(gpointer p) { g_free(p); }

// Builds the item text as a new string the caller frees: user "ann" with alias "Home" on XMPP
// gives "ann (Home) (XMPP)", and without an alias "ann (XMPP)".
gchar *account_label(CorvaxAccount *account)
{
    const char *user = corvax_account_get_username(account);
    const char *alias = corvax_account_get_alias(account);
    const char *protocol = corvax_account_get_protocol_name(account);
    gchar *text = alias != nullptr ? g_strdup_printf("%s (%s) (%s)", user, alias, protocol)
                                   : g_strdup_printf("%s (%s)", user, protocol);
    // The limit counts characters, not bytes, and the cut is made with g_utf8_substring, so a
    // multi-byte character is never split. A text of 260 characters keeps its first 255.
    if (g_utf8_strlen(text, -1) > 255) {
        gchar *cut = g_utf8_substring(text, 0, 255);
        g_free(text);
        text = cut;
    }
    return text;
}

// An item valued with an account (under "account") or a protocol id (under "protocol").
GtkWidget *aop_menu_item_new(GtkSizeGroup *sg, GdkPixbuf *pixbuf, const char *label, gpointer value,
                             const char *key)
{
    // A plain menu item with its own box is used because the icon is a pixbuf, or missing, rather
    // than a stock image.
    GtkWidget *item = gtk_menu_item_new();
    gtk_widget_show(item);
    GtkWidget *hbox = gtk_hbox_new(FALSE, 4);
    gtk_container_add(GTK_CONTAINER(item), hbox);
    gtk_widget_show(hbox);
    // A missing icon still gets an empty image. Together with the size group this keeps the image
    // column equally wide, so the labels line up.
    GtkWidget *image = pixbuf != nullptr ? gtk_image_new_from_pixbuf(pixbuf) : gtk_image_new();
    gtk_size_group_add_widget(sg, image);
    gtk_box_pack_start(GTK_BOX(hbox), image, FALSE, FALSE, 0);
    gtk_widget_show(image);
    GtkWidget *text = gtk_label_new(label);
    gtk_misc_set_alignment(GTK_MISC(text), 0, 0.5);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_LEFT);
    gtk_box_pack_start(GTK_BOX(hbox), text, TRUE, TRUE, 0);
    gtk_widget_show(text);
    // The value is stored twice: under the common key that the selection getters and change
    // callbacks read for either kind of menu, and under the key that tells accounts from
    // protocols. Only the pointer is kept, so what it points to must outlive the item.
    g_object_set_data(G_OBJECT(item), "aop_per_item_data", value);
    g_object_set_data(G_OBJECT(item), key, value);
    // The label sits inside a box, not directly in the item, so the item's accessible name is set
    // explicitly from it.
    moxtel_set_accessible_label(item, text);
    return item;
}

// Builds a menu with one item per account that passes filter; a NULL filter accepts each one. With
// show_all the candidates are the whole account list, otherwise the accounts of the current
// connections. The caller owns the returned struct until it passes it to set_account_menu.
AopMenu *create_account_menu(CorvaxAccount *default_account, gboolean show_all,
                             CorvaxFilterAccountFunc filter)
{
    auto *aop = g_new0(AopMenu, 1);
    aop->default_item = -1;
    aop->menu = gtk_menu_new();
    gtk_widget_show(aop->menu);
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);

    GList *accounts = nullptr;
    if (show_all) {
        // A shallow copy, so that both branches leave a list whose cells g_list_free may release
        // without touching the program's own list or the accounts.
        accounts = g_list_copy(corvax_accounts_get_all());
    } else {
        for (GList *l = corvax_connections_get_all(); l != nullptr; l = l->next)
            accounts = g_list_append(accounts, corvax_connection_get_account(
                                                   static_cast<CorvaxConnection *>(l->data)));
    }
    // Counts the items added, not the accounts visited, since it has to match menu positions. With
    // accounts A, B and C where the filter rejects B, C is item 1.
    int index = 0;
    for (GList *l = accounts; l != nullptr; l = l->next) {
        auto *account = static_cast<CorvaxAccount *>(l->data);
        if (filter != nullptr && !filter(account))
            continue;
        GdkPixbuf *pixbuf = moxtel_create_vexo_icon(account, MOXTEL_VEXO_ICON_SMALL);
        // Greys the icon in place for a disconnected account, but only while some connection
        // exists. With nobody online each icon keeps its colours, as a menu of nothing but grey
        // icons would tell the user nothing.
        if (pixbuf != nullptr && show_all && corvax_account_is_disconnected(account) &&
            corvax_connections_get_all() != nullptr)
            gdk_pixbuf_saturate_and_pixelate(pixbuf, pixbuf, 0.0, FALSE);
        gchar *label = account_label(account);
        GtkWidget *item = aop_menu_item_new(sg, pixbuf, label, account, "account");
        g_free(label);
        // The image widget took its own reference to the pixbuf, so the one held here is dropped.
        if (pixbuf != nullptr)
            g_object_unref(pixbuf);
        gtk_menu_shell_append(GTK_MENU_SHELL(aop->menu), item);
        if (account == default_account)
            aop->default_item = index;
        index++;
    }
    g_list_free(accounts);
    g_object_unref(sg);
    return aop;
}

// Tells the option menu's owner which account is active now. It is called from the "changed"
// signal and directly after the menu is built or rebuilt. In an empty menu both the item and the
// account passed on are NULL, so the callback must accept that.
void run_changed_cb(GtkWidget *optmenu)
{
    auto cb = reinterpret_cast<MoxtelAccountMenuChanged>(
        g_object_get_data(G_OBJECT(optmenu), "callback"));
    if (cb == nullptr)
        return;
    GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(optmenu));
    GtkWidget *item = menu != nullptr ? gtk_menu_get_active(GTK_MENU(menu)) : nullptr;
    cb(item,
       item != nullptr
           ? static_cast<CorvaxAccount *>(g_object_get_data(G_OBJECT(item), "aop_per_item_data"))
           : nullptr,
       g_object_get_data(G_OBJECT(optmenu), "user_data"));
}

void changed_cb(GtkOptionMenu *optmenu, gpointer) { run_changed_cb(GTK_WIDGET(optmenu)); }

// Installs a built menu, of accounts or protocols, and hands aop over to the option menu. Callers
// must not free aop afterwards.
void set_account_menu(GtkWidget *optmenu, AopMenu *aop)
{
    gtk_option_menu_set_menu(GTK_OPTION_MENU(optmenu), aop->menu);
    // Without a default no history is set and GTK's own initial choice stands. The test also keeps
    // -1 from turning into a huge unsigned position.
    if (aop->default_item != -1)
        gtk_option_menu_set_history(GTK_OPTION_MENU(optmenu), guint(aop->default_item));
    // Replacing the data under this key frees the struct of the previous menu, and destroying the
    // option menu frees the last one.
    g_object_set_data_full(G_OBJECT(optmenu), "aop_menu", aop, aop_menu_free);
}

// Rebuilds the menu from the settings stored on the widget at creation, keeping the chosen account
// when it is still listed.
void regenerate_account_menu(GtkWidget *optmenu)
{
    // The selection must be read before the old menu is removed, because it exists only as that
    // menu's active item.
    CorvaxAccount *selected = moxtel_account_option_menu_get_selected(optmenu);
    gboolean show_all = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(optmenu), "show_all"));
    auto filter = reinterpret_cast<CorvaxFilterAccountFunc>(
        g_object_get_data(G_OBJECT(optmenu), "filter_func"));
    AopMenu *aop = create_account_menu(selected, show_all, filter);
    gtk_option_menu_remove_menu(GTK_OPTION_MENU(optmenu));
    set_account_menu(optmenu, aop);
    // Whoever keeps the choice learns it, also when the chosen account went away.
    run_changed_cb(optmenu);
}

// The first argument is the connection or account the signal is about. It is ignored because the
// whole menu is rebuilt whatever changed.
void account_signal_cb(gpointer, GtkWidget *optmenu) { regenerate_account_menu(optmenu); }

// The option menu served as the handle for its core signal connections, so this one call drops
// them all. Otherwise a later sign-on would rebuild the menu of a destroyed widget.
void destroy_cb(GtkWidget *optmenu, gpointer) { corvax_signals_disconnect_by_handle(optmenu); }

/* Protocols */

GdkPixbuf *protocol_icon(CorvaxPlugin *plugin)
{
    // A protocol may have no list_icon function, or the function may return NULL; the item then
    // simply shows no picture. A base name of "irc" leads to the file "16_irc.png".
    CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(plugin);
    const char *base = info != nullptr && info->list_icon != nullptr ? info->list_icon(nullptr, nullptr) : nullptr;
    if (base == nullptr)
        return nullptr;
    gchar *file = g_strconcat("16_", base, ".png", NULL);
    gchar *path = g_build_filename(wcorvax_install_dir(), "pixmaps", "protocols", file, NULL);
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path, nullptr);
    g_free(path);
    g_free(file);
    return pixbuf;
}

// Loads an icon by its full file name, for entries that have no plugin of their own to ask.
// Returns a new reference, or NULL when the file cannot be loaded.
GdkPixbuf *installed_protocol_icon(const char *file)
{
    gchar *path = g_build_filename(wcorvax_install_dir(), "pixmaps", "protocols", file, NULL);
    GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file(path, nullptr);
    g_free(path);
    return pixbuf;
}

// The protocol counterpart of run_changed_cb: the callback gets the active item, its protocol id
// and the user data, with NULL for the first two when the menu is empty.
void protocol_changed_cb(GtkOptionMenu *optmenu, gpointer)
{
    auto cb = reinterpret_cast<void (*)(GtkWidget *, const char *, gpointer)>(
        g_object_get_data(G_OBJECT(optmenu), "callback"));
    if (cb == nullptr)
        return;
    GtkWidget *menu = gtk_option_menu_get_menu(optmenu);
    GtkWidget *item = menu != nullptr ? gtk_menu_get_active(GTK_MENU(menu)) : nullptr;
    cb(item,
       item != nullptr ? static_cast<const char *>(g_object_get_data(G_OBJECT(item), "aop_per_item_data"))
                       : nullptr,
       g_object_get_data(G_OBJECT(optmenu), "user_data"));
}

// Lists the protocol plugins in the order the core returns them, with the named XMPP services
// merged in. For plugins Bonjour, IRC and XMPP and untranslated labels, the result is Bonjour,
// Google Talk, Facebook (XMPP), IRC, World of Ostrel, XMPP. Services that go before the same
// plugin keep their array order.
AopMenu *create_protocols_menu(const char *default_id)
{
    // XMPP services that are offered by name; each is inserted once, before the first
    // protocol whose name sorts after it.
    struct Extra {
        const char *label, *icon, *mark;
        bool done;
    } extras[] = {
        {N_("Google Talk"), "16_google-talk.png", "fakegoogle", false},
        {N_("Facebook (XMPP)"), "16_facebook.png", "fakefacebook", false},
        {N_("World of Ostrel"), "16_ostrel.png", "fake", false},
    };
    // The named services are entries for the XMPP plugin, so they are offered only when it is
    // present.
    bool have_xmpp = corvax_find_vexo("vexo-jabber") != nullptr;
    auto *aop = g_new0(AopMenu, 1);
    aop->default_item = -1;
    aop->menu = gtk_menu_new();
    gtk_widget_show(aop->menu);
    GtkSizeGroup *sg = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    int index = 0;
    // Appends one item and moves index on, so that index is always the position the next item will
    // get. It takes over the pixbuf reference. The id is stored by pointer and not copied, so it
    // must stay valid as long as the menu.
    auto add = [&](GdkPixbuf *pixbuf, const char *label, const char *id) {
        GtkWidget *item = aop_menu_item_new(sg, pixbuf, label, const_cast<char *>(id), "protocol");
        if (pixbuf != nullptr)
            g_object_unref(pixbuf);
        gtk_menu_shell_append(GTK_MENU_SHELL(aop->menu), item);
        index++;
        return item;
    };
    for (GList *p = corvax_plugins_get_protocols(); p != nullptr; p = p->next) {
        auto *plugin = static_cast<CorvaxPlugin *>(p->data);
        const char *name = plugin->info != nullptr ? plugin->info->name : nullptr;
        const char *id = plugin->info != nullptr ? plugin->info->id : nullptr;
        if (name == nullptr || id == nullptr)
            continue;
        for (auto &e : extras) {
            // The translated label is compared with the plugin name by bytes, so the order is
            // case-sensitive and the place of a service can differ between languages.
            if (!have_xmpp || e.done || strcmp(_(e.label), name) >= 0)
                continue;
            GtkWidget *item = add(installed_protocol_icon(e.icon), _(e.label), "vexo-jabber");
            // These items carry the same id as plain XMPP, so the id alone cannot tell them apart.
            // The mark on the item lets a callback, which receives the item, recognise which
            // service was picked.
            g_object_set_data(G_OBJECT(item), e.mark, GINT_TO_POINTER(1));
            e.done = true;
        }
        // Compared after the services were inserted and before this plugin is added, so index is
        // the plugin's final position: 3 for IRC in the example above. A default of "vexo-jabber"
        // therefore selects the XMPP plugin's entry and not one of the services sharing its id.
        if (default_id != nullptr && strcmp(default_id, id) == 0)
            aop->default_item = index;
        add(protocol_icon(plugin), name, id);
    }
    g_object_unref(sg);
    return aop;
}

/* Name completion */

enum {
    COMPLETION_DISPLAYED_COLUMN,  /* the text in the popup */
    COMPLETION_BUDDY_COLUMN,      /* the name put into the entry */
    COMPLETION_NORMALIZED_COLUMN, /* the name, normalized and case-folded */
    COMPLETION_COMPARISON_COLUMN, /* the alias, normalized and case-folded, or none */
    // The account pointer, stored without a reference. It may be NULL for a name that comes from
    // the logs.
    COMPLETION_ACCOUNT_COLUMN,
    COMPLETION_COLUMN_COUNT
};

// State of one entry's completion, shared by the core signal handlers and the selection handler.
// It is created in the setup function and freed when the entry is destroyed.
struct MoxtelCompletionData {
    GtkWidget *entry;
    // The account menu to switch along with the name, or NULL. No reference is taken, so it must
    // stay valid as long as a completion can be chosen.
    GtkWidget *accountopt;
    MoxtelFilterBuddyCompletionEntryFunc filter_func;
    // Used again at each refill, so it must stay valid until the entry is destroyed. It is not
    // freed here.
    gpointer filter_func_user_data;
    GtkListStore *store;
};

// Makes a new comparison string in which case and the way accents are encoded no longer matter.
// Invalid UTF-8 cannot be normalized and gives an empty string, which no typed key can match.
gchar *folded(const char *text)
{
    gchar *tmp = g_utf8_normalize(text, -1, G_NORMALIZE_DEFAULT);
    gchar *out = g_utf8_casefold(tmp != nullptr ? tmp : "", -1);
    g_free(tmp);
    return out;
}

// The store copies the strings, so callers free theirs right after. A NULL comparison is allowed
// and means the row can be matched by name only.
void add_completion_row(GtkListStore *store, const char *shown, const char *name, const char *normalized,
                        const char *comparison, CorvaxAccount *account)
{
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, COMPLETION_DISPLAYED_COLUMN, shown, COMPLETION_BUDDY_COLUMN, name,
                       COMPLETION_NORMALIZED_COLUMN, normalized, COMPLETION_COMPARISON_COLUMN, comparison,
                       COMPLETION_ACCOUNT_COLUMN, account, -1);
}

// Adds the rows for one name. For "ann" with both aliases "Ann B" there is one row, shown as ann
// "Ann B" and compared as "ann" or "ann b". With two different aliases there are two rows, and
// both put "ann" into the entry.
void add_screenname_autocomplete_entry(GtkListStore *store, const char *alias_a, const char *alias_b,
                                       CorvaxAccount *account, const char *screenname)
{
    gchar *normalized = g_utf8_casefold(corvax_normalize(nullptr, screenname), -1);
    gboolean added = FALSE;
    // A row for each alias that differs from the name and from the alias before it.
    const char *aliases[] = {alias_a, alias_b};
    for (size_t i = 0; i < G_N_ELEMENTS(aliases); i++) {
        const char *alias = aliases[i];
        if (alias == nullptr || strcmp(alias, screenname) == 0 ||
            (i == 1 && alias_a != nullptr && strcmp(alias_a, alias) == 0))
            continue;
        gchar *cmp = folded(alias);
        gchar *shown = g_strdup_printf("%s \"%s\"", screenname, alias);
        add_completion_row(store, shown, screenname, normalized, cmp, account);
        g_free(shown);
        g_free(cmp);
        added = TRUE;
    }
    // A name with no usable alias still gets a plain row, otherwise it could not be completed at
    // all.
    if (!added)
        add_completion_row(store, screenname, screenname, normalized, nullptr, account);
    g_free(normalized);
}

// Refills the store from scratch out of two sources, the buddy list and the message logs. Clearing
// first keeps repeated calls from piling up duplicates.
void add_completion_list(MoxtelCompletionData *data)
{
    gtk_list_store_clear(data->store);
    CorvaxBuddyList *blist = corvax_get_blist();
    // The list is a tree of groups, contacts and buddies. Other kinds of node can appear at these
    // levels, so the kind is checked before each cast.
    for (CorvaxBlistNode *g = blist != nullptr ? blist->root : nullptr; g != nullptr; g = g->next) {
        if (!CORVAX_BLIST_NODE_IS_GROUP(g))
            continue;
        for (CorvaxBlistNode *c = g->child; c != nullptr; c = c->next) {
            if (!CORVAX_BLIST_NODE_IS_CONTACT(c))
                continue;
            for (CorvaxBlistNode *b = c->child; b != nullptr; b = b->next) {
                if (!CORVAX_BLIST_NODE_IS_BUDDY(b))
                    continue;
                auto *buddy = reinterpret_cast<CorvaxBuddy *>(b);
                // The entry lives on the stack for one filter call only, so a filter must not keep
                // its address.
                MoxtelBuddyCompletionEntry entry{};
                entry.is_buddy = TRUE;
                entry.entry.buddy = buddy;
                if (data->filter_func(&entry, data->filter_func_user_data))
                    add_screenname_autocomplete_entry(data->store, reinterpret_cast<CorvaxContact *>(c)->alias,
                                                      corvax_buddy_get_contact_alias(buddy),
                                                      corvax_buddy_get_account(buddy), corvax_buddy_get_name(buddy));
            }
        }
    }
    GHashTable *sets = corvax_log_get_log_sets();
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, sets);
    while (g_hash_table_iter_next(&it, &key, &value)) {
        auto *set = static_cast<CorvaxLogSet *>(value);
        // Names that are on the buddy list were already handled by the walk above, and only
        // one-to-one message logs name a person, so the other sets are passed over.
        if (set->buddy || set->type != CORVAX_LOG_IM)
            continue;
        MoxtelBuddyCompletionEntry entry{};
        entry.is_buddy = FALSE;
        entry.entry.logged_buddy = set;
        if (data->filter_func(&entry, data->filter_func_user_data))
            add_screenname_autocomplete_entry(data->store, nullptr, nullptr, set->account, set->name);
    }
    // The table was handed over by the log code and is released here. The filter must not hold on
    // to a log set beyond its call.
    g_hash_table_destroy(sets);
}

// GTK passes the key already normalized and case-folded, which is why it is compared with the
// folded columns and not the displayed text. Only the beginning counts: for the alias "ann b" the
// key "an" matches, the key "b" does not.
gboolean completion_match_func(GtkEntryCompletion *completion, const gchar *key, GtkTreeIter *iter, gpointer)
{
    GtkTreeModel *model = gtk_entry_completion_get_model(completion);
    gchar *name = nullptr, *alias = nullptr;
    gtk_tree_model_get(model, iter, COMPLETION_NORMALIZED_COLUMN, &name, COMPLETION_COMPARISON_COLUMN, &alias, -1);
    gboolean match = (name != nullptr && corvax_str_has_prefix(name, key)) ||
                     (alias != nullptr && corvax_str_has_prefix(alias, key));
    // gtk_tree_model_get returned copies of the strings, which have to be freed here.
    g_free(name);
    g_free(alias);
    return match;
}

// Puts the bare name into the entry and, when the row has an account and there is an account menu,
// selects that account too.
gboolean completion_selected_cb(GtkEntryCompletion *, GtkTreeModel *model, GtkTreeIter *iter,
                                MoxtelCompletionData *data)
{
    gchar *name = nullptr;
    CorvaxAccount *account = nullptr;
    gtk_tree_model_get(model, iter, COMPLETION_BUDDY_COLUMN, &name, COMPLETION_ACCOUNT_COLUMN, &account, -1);
    gtk_entry_set_text(GTK_ENTRY(data->entry), name != nullptr ? name : "");
    g_free(name);
    if (data->accountopt != nullptr && account != nullptr)
        moxtel_account_option_menu_set_selected(data->accountopt, account);
    // TRUE stops GTK's default handler, which would overwrite the entry with the displayed text,
    // such as ann "Ann B", instead of the name.
    return TRUE;
}

// Runs whenever an account signs on or off or is added or removed, since the filter's answer may
// depend on the state of the accounts.
void repopulate_completion(gpointer, MoxtelCompletionData *data) { add_completion_list(data); }

// The core signals are disconnected first, because their handlers use data and its store, which
// are released next.
void completion_entry_destroyed(GtkWidget *entry, MoxtelCompletionData *data)
{
    corvax_signals_disconnect_by_handle(entry);
    g_object_unref(data->store);
    g_free(data);
}

} // namespace

extern "C" {

// Creates a shown option menu of accounts that rebuilds itself as accounts come and go. The
// callback already runs once before this function returns, so it must not rely on the caller
// having stored the returned widget.
GtkWidget *moxtel_account_option_menu_new(CorvaxAccount *default_account, gboolean show_all,
                                          GCallback cb, CorvaxFilterAccountFunc filter,
                                          gpointer user_data)
{
    GtkWidget *optmenu = gtk_option_menu_new();
    gtk_widget_show(optmenu);
    // The settings are kept on the widget because each rebuild needs them again. They have to be
    // set before the first callback run, which reads two of them.
    g_object_set_data(G_OBJECT(optmenu), "user_data", user_data);
    g_object_set_data(G_OBJECT(optmenu), "show_all", GINT_TO_POINTER(show_all ? 1 : 0));
    g_object_set_data(G_OBJECT(optmenu), "filter_func", reinterpret_cast<gpointer>(filter));
    g_object_set_data(G_OBJECT(optmenu), "callback", reinterpret_cast<gpointer>(cb));
    set_account_menu(optmenu, create_account_menu(default_account, show_all, filter));
    // Connected only after the first menu is in place; the owner learns the initial choice through
    // the direct call that follows.
    g_signal_connect(optmenu, "changed", G_CALLBACK(changed_cb), nullptr);
    run_changed_cb(optmenu);

    void *conns = corvax_connections_get_handle();
    void *accounts = corvax_accounts_get_handle();
    corvax_signal_connect(conns, "signed-on", optmenu, CORVAX_CALLBACK(account_signal_cb), optmenu);
    corvax_signal_connect(conns, "signed-off", optmenu, CORVAX_CALLBACK(account_signal_cb),
                          optmenu);
    corvax_signal_connect(accounts, "account-added", optmenu, CORVAX_CALLBACK(account_signal_cb),
                          optmenu);
    corvax_signal_connect(accounts, "account-removed", optmenu,
                          CORVAX_CALLBACK(account_signal_cb), optmenu);
    g_signal_connect(optmenu, "destroy", G_CALLBACK(destroy_cb), nullptr);
    return optmenu;
}

// Returns the account of the active item, or NULL when the menu is missing or empty. The account
// still belongs to the core.
CorvaxAccount *moxtel_account_option_menu_get_selected(GtkWidget *optmenu)
{
    g_return_val_if_fail(GTK_IS_OPTION_MENU(optmenu), NULL);
    GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(optmenu));
    GtkWidget *item = menu != nullptr ? gtk_menu_get_active(GTK_MENU(menu)) : nullptr;
    return item != nullptr ? static_cast<CorvaxAccount *>(
                                 g_object_get_data(G_OBJECT(item), "aop_per_item_data"))
                           : nullptr;
}

// Finds the item by comparing account pointers and activates its position. When the account is not
// in the menu, for instance because the filter left it out, the selection stays as it was.
void moxtel_account_option_menu_set_selected(GtkWidget *optmenu, CorvaxAccount *account)
{
    g_return_if_fail(GTK_IS_OPTION_MENU(optmenu));
    GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(optmenu));
    if (menu == nullptr)
        return;
    GList *items = gtk_container_get_children(GTK_CONTAINER(menu));
    guint index = 0;
    for (GList *l = items; l != nullptr; l = l->next, index++) {
        if (g_object_get_data(G_OBJECT(l->data), "aop_per_item_data") == account) {
            gtk_option_menu_set_history(GTK_OPTION_MENU(optmenu), index);
            break;
        }
    }
    // gtk_container_get_children returns a new list of borrowed widgets, so only the list cells
    // are freed.
    g_list_free(items);
}

// Works like the account menu, including the callback run before returning, but is built once and
// does not follow core signals.
GtkWidget *moxtel_protocol_option_menu_new(const char *id, GCallback cb, gpointer user_data)
{
    GtkWidget *optmenu = gtk_option_menu_new();
    gtk_widget_show(optmenu);
    g_object_set_data(G_OBJECT(optmenu), "user_data", user_data);
    g_object_set_data(G_OBJECT(optmenu), "callback", reinterpret_cast<gpointer>(cb));
    set_account_menu(optmenu, create_protocols_menu(id));
    g_signal_connect(optmenu, "changed", G_CALLBACK(protocol_changed_cb), nullptr);
    protocol_changed_cb(GTK_OPTION_MENU(optmenu), nullptr);
    return optmenu;
}

// Returns a borrowed id that must not be freed. The named XMPP services yield "vexo-jabber" just
// like the XMPP entry itself.
const char *moxtel_protocol_option_menu_get_selected(GtkWidget *optmenu)
{
    g_return_val_if_fail(GTK_IS_OPTION_MENU(optmenu), NULL);
    GtkWidget *menu = gtk_option_menu_get_menu(GTK_OPTION_MENU(optmenu));
    GtkWidget *item = menu != nullptr ? gtk_menu_get_active(GTK_MENU(menu)) : nullptr;
    return item != nullptr ? static_cast<const char *>(g_object_get_data(G_OBJECT(item), "aop_per_item_data"))
                           : nullptr;
}

// Accepts everything when all_accounts is non-zero, otherwise only names whose account is
// connected. A logged name may have no account and is then refused.
gboolean moxtel_screenname_autocomplete_default_filter(const MoxtelBuddyCompletionEntry *completion_entry,
                                                       gpointer all_accounts)
{
    if (GPOINTER_TO_INT(all_accounts))
        return TRUE;
    if (completion_entry->is_buddy)
        return corvax_account_is_connected(corvax_buddy_get_account(completion_entry->entry.buddy));
    CorvaxAccount *account = completion_entry->entry.logged_buddy->account;
    return account != nullptr && corvax_account_is_connected(account);
}

// Attaches name completion to a text entry. The entry is also the handle for the core signals, so
// its destruction ends the refills and frees the state.
void moxtel_setup_screenname_autocomplete_with_filter(GtkWidget *entry, GtkWidget *accountopt,
                                                      MoxtelFilterBuddyCompletionEntryFunc filter_func,
                                                      gpointer user_data)
{
    g_return_if_fail(GTK_IS_ENTRY(entry));
    auto *data = g_new0(MoxtelCompletionData, 1);
    data->entry = entry;
    data->accountopt = accountopt;
    // The user data is replaced together with the filter: the default filter reads it as the
    // all-accounts flag, so a caller's unrelated pointer would count as true.
    if (filter_func == nullptr) {
        filter_func = moxtel_screenname_autocomplete_default_filter;
        user_data = GINT_TO_POINTER(FALSE);
    }
    data->filter_func = filter_func;
    data->filter_func_user_data = user_data;
    data->store = gtk_list_store_new(COMPLETION_COLUMN_COUNT, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                     G_TYPE_STRING, G_TYPE_POINTER);
    add_completion_list(data);
    // Sorting is switched on after the first fill, so that fill is sorted in one go. Rows added by
    // later refills are put in order as they arrive.
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(data->store), COMPLETION_BUDDY_COLUMN,
                                         GTK_SORT_ASCENDING);

    GtkEntryCompletion *completion = gtk_entry_completion_new();
    gtk_entry_completion_set_match_func(completion, completion_match_func, nullptr, nullptr);
    gtk_entry_completion_set_model(completion, GTK_TREE_MODEL(data->store));
    gtk_entry_set_completion(GTK_ENTRY(entry), completion);
    // The entry holds its own reference by now, so the completion stays alive for the calls below
    // and goes away with the entry.
    g_object_unref(completion);
    g_signal_connect(completion, "match-selected", G_CALLBACK(completion_selected_cb), data);
    // This column is what the popup shows. Matching does not use it, as the match function set
    // above takes precedence.
    gtk_entry_completion_set_text_column(completion, COMPLETION_DISPLAYED_COLUMN);

    void *conns = corvax_connections_get_handle();
    void *accounts = corvax_accounts_get_handle();
    corvax_signal_connect(conns, "signed-on", entry, CORVAX_CALLBACK(repopulate_completion), data);
    corvax_signal_connect(conns, "signed-off", entry, CORVAX_CALLBACK(repopulate_completion), data);
    corvax_signal_connect(accounts, "account-added", entry, CORVAX_CALLBACK(repopulate_completion), data);
    corvax_signal_connect(accounts, "account-removed", entry, CORVAX_CALLBACK(repopulate_completion), data);
    g_signal_connect(entry, "destroy", G_CALLBACK(completion_entry_destroyed), data);
}

// The usual form with the default filter; all decides whether names of accounts that are not
// connected are offered too.
void moxtel_setup_screenname_autocomplete(GtkWidget *entry, GtkWidget *accountopt, gboolean all)
{
    moxtel_setup_screenname_autocomplete_with_filter(entry, accountopt, moxtel_screenname_autocomplete_default_filter,
                                                     GINT_TO_POINTER(all));
}

} // extern "C"
