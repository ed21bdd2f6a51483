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
/* The buddy list: its tree, counts, aliases, settings and "blist.xml". */

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/buddyicon.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/notify.h>
#include <corvax/pounce.h>
#include <corvax/vexo.h>
#include <corvax/request.h>
#include <corvax/server.h>
#include <corvax/signals.h>
#include <corvax/util.h>
#include <corvax/value.h>
#include <corvax/xmlnode.h>

#include "model-i18n.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "model-private.h"
#include "core-private.h"

namespace {

// The kind of value a node setting holds. It is kept beside the value so that a getter can refuse
// a setting of another kind, and it goes into blist.xml as the type "int", "string" or "bool", by
// which settings_from_xml picks the setter when it reads the setting back.
enum class SettingType { Int, String, Bool };

// One value in a node's settings table. Int and Bool both use i, Bool as 0 or 1; String uses s,
// which the setting owns. Once in a table, the setting is freed by the table through
// node_setting_free.
struct NodeSetting {
    SettingType type;
    int i = 0;
    char *s = nullptr;
};

// The value destructor of the settings tables. The struct comes from new and its string from
// g_strdup, so each goes back to its own allocator. The null s of an Int or Bool is fine for
// g_free.
void node_setting_free(gpointer p)
{
    auto *s = static_cast<NodeSetting *>(p);
    g_free(s->s);
    delete s;
}

// The list in use, or null before one is made. Its root is the first group; groups hold contacts
// and chats, contacts hold buddies, and the nodes of one level are chained by prev and next. A
// change to the tree goes through link_node and unlink_node, the counts and the buddy index are
// adjusted to it, and the UI hooks, the delayed save and the signals pass it on.
CorvaxBuddyList *blist;
CorvaxBlistUiOps *blist_ui_ops;
// The timer of the pending save, 0 when none is due. sync_blist and save_cb reset it, so a value
// other than 0 means that changes still wait to be written.
guint save_timer;
// Set at the end of corvax_blist_load. Until then no save is scheduled and sync_blist refuses to
// write, so a list that was not read yet cannot replace the stored one.
gboolean blist_loaded;
// Only its address matters: corvax_blist_get_handle gives it out as the identity the list's
// signals are registered and emitted under.
int blist_handle;

/* (account, normalised name) -> buddies of that name, for corvax_find_buddy. */
std::unordered_multimap<std::string, CorvaxBuddy *> *buddy_index;

// The account enters the key by its address, so the same name on two accounts gives two keys. For
// an account whose address prints as 0x1000 the key is "0x1000/" followed by the name as
// normalised for that account. Names that normalise alike share a key.
std::string buddy_key(const CorvaxAccount *account, const char *name)
{
    // A 64-bit address takes up to 16 hex digits, 18 characters with 0x; the slash and the closing
    // zero make 20, which fits.
    char ptr[32];
    g_snprintf(ptr, sizeof ptr, "%p/", (const void *)account);
    return std::string(ptr) + corvax_model_normalize(account, name);
}

// The index must exist by now, so corvax_blist_init has to run before buddies are added. The key
// is made from the present name, which therefore must not change while the entry is in the index.
void index_add(CorvaxBuddy *b)
{
    buddy_index->emplace(buddy_key(b->account, b->name), b);
}

// Goes through the entries that share the buddy's key and drops the one that points to this very
// buddy; a namesake in another group keeps its entry. Call it before the name changes, because the
// key is made again from the current name. A buddy without an entry is left alone.
void index_remove(CorvaxBuddy *b)
{
    auto range = buddy_index->equal_range(buddy_key(b->account, b->name));
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == b) {
            // The erase invalidates the iterator, so the loop must not go on after it.
            buddy_index->erase(it);
            return;
        }
    }
}

/* The key a group name is compared by, without regard to case or composition. */
std::string group_key(const char *name)
{
    char *folded = g_utf8_casefold(name, -1);
    char *norm = g_utf8_normalize(folded, -1, G_NORMALIZE_ALL);
    // g_utf8_normalize gives null for text that is not valid UTF-8; the folded text then serves as
    // the key.
    std::string key = norm != nullptr ? norm : folded;
    g_free(folded);
    g_free(norm);
    return key;
}

/* Keys are made once per group name and per name asked for: a roster asks for the same few
 * groups once per friend. A group's key is made again when its name was replaced. */
struct GroupKey {
    const char *made_from;
    std::string key;
};
// Keyed by the group's address. corvax_group_destroy erases the entry, because a later group may
// be given the same address.
std::unordered_map<const CorvaxGroup *, GroupKey> group_keys;
std::unordered_map<std::string, std::string> asked_keys;

// The reference points into group_keys. It stays valid while the map grows and ends when
// corvax_group_destroy erases the entry.
const std::string &key_of_group(const CorvaxGroup *g)
{
    GroupKey &k = group_keys[g];
    if (k.made_from != g->name) {
        k.key = group_key(g->name);
        k.made_from = g->name;
    }
    return k.key;
}

// The reference points into asked_keys and should be used up before the next call, which may empty
// the map. corvax_find_group can hold one while it calls key_of_group, since that works on the
// other map.
const std::string &key_of_name(const char *name)
{
    auto it = asked_keys.find(name);
    if (it != asked_keys.end())
        return it->second;
    // Keeps the map from growing without end. With 4097 names stored, the next unknown name clears
    // them all and is then stored alone. Only work is lost: a key is made again when its name is
    // asked for.
    if (asked_keys.size() > 4096)
        asked_keys.clear();
    return asked_keys.emplace(name, group_key(name)).first->second;
}

// Makes the list on first use, so the functions that add nodes need no list beforehand.
// corvax_blist_new calls the UI's new_list hook before the list is set here, so blist is still
// null inside that hook.
CorvaxBuddyList *ensure_list()
{
    if (blist == nullptr)
        corvax_set_blist(corvax_blist_new());
    return blist;
}

// Gives a node its type and an empty settings table that owns its keys and values. The UI's
// new_node hook comes last and sees the node as the caller left it, so the constructors fill in
// their own fields before they call this. The node is not in the tree yet.
void init_node(CorvaxBlistNode *node, CorvaxBlistNodeType type)
{
    node->type = type;
    node->settings = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, node_setting_free);
    if (blist_ui_ops != nullptr && blist_ui_ops->new_node != nullptr)
        blist_ui_ops->new_node(node);
}

// Does nothing without a UI, without the hook or without a list, so callers need no checks of
// their own.
void ui_update(CorvaxBlistNode *node)
{
    if (blist_ui_ops != nullptr && blist_ui_ops->update != nullptr && blist != nullptr)
        blist_ui_ops->update(blist, node);
}

// Speaks to the UI only and leaves the tree alone: corvax_blist_remove_account uses it for chats
// that stay on the list.
void ui_remove(CorvaxBlistNode *node)
{
    if (blist_ui_ops != nullptr && blist_ui_ops->remove != nullptr && blist != nullptr)
        blist_ui_ops->remove(blist, node);
}

void schedule_save_internal();

void save_node(CorvaxBlistNode *node)
{
    if (blist_ui_ops != nullptr && blist_ui_ops->save_node != nullptr)
        blist_ui_ops->save_node(node);
    schedule_save_internal();
}

// A null account counts as not connected.
gboolean account_online(const CorvaxAccount *a)
{
    return a != nullptr && corvax_account_is_connected(a);
}

// The account must be connected too, so a presence that still says online after its account
// dropped is not counted.
gboolean buddy_online(CorvaxBuddy *b)
{
    return account_online(b->account) && b->presence != nullptr &&
           corvax_presence_is_online(b->presence);
}

// Makes three counts that narrow down: all buddies, those on a connected account, and those of
// them who are online. Three buddies, two on connected accounts and one of these online, give
// totalsize 3, currentsize 2 and online 1. The group's counts are not touched; refresh_contact
// passes the difference on.
void recount_contact(CorvaxContact *c)
{
    c->totalsize = c->currentsize = c->online = 0;
    for (CorvaxBlistNode *n = c->node.child; n; n = n->next) {
        auto *b = reinterpret_cast<CorvaxBuddy *>(n);
        c->totalsize++;
        if (account_online(b->account))
            c->currentsize++;
        if (buddy_online(b))
            c->online++;
    }
    // The choice of priority buddy depends on the same states, so it is dropped here and made
    // again when corvax_contact_get_priority_buddy is next called.
    c->priority_valid = FALSE;
}

// Counts children, not buddies: a contact adds at most 1 to each count, and a chat on a connected
// account counts as online. The result must equal the sum of group_share over the children,
// because later changes are applied as such shares; a new rule has to go into both.
void recount_group(CorvaxGroup *g)
{
    g->totalsize = g->currentsize = g->online = 0;
    for (CorvaxBlistNode *n = g->node.child; n; n = n->next) {
        if (n->type == CORVAX_BLIST_CONTACT_NODE) {
            auto *c = reinterpret_cast<CorvaxContact *>(n);
            recount_contact(c);
            g->totalsize++;
            if (c->currentsize > 0)
                g->currentsize++;
            if (c->online > 0)
                g->online++;
        } else if (n->type == CORVAX_BLIST_CHAT_NODE) {
            auto *chat = reinterpret_cast<CorvaxChat *>(n);
            g->totalsize++;
            if (account_online(chat->account)) {
                g->currentsize++;
                g->online++;
            }
        }
    }
}

/*
 * Group and contact counts are kept up to date change by change rather than recounted:
 * recounting walks the whole group, and a big roster changes one friend at a time. Each
 * change adjusts a group by what its one child (contact or chat) now adds minus what it
 * added before.
 *
 * An account that connects or drops changes what many nodes add, and the connection does
 * not always tell the list at the moment it happens (a connection closes after the list
 * was told). So the counts hold for the set of connected accounts they were made with;
 * every use first compares that set with the current one and recounts everything when it
 * differs. A member has a handful of accounts, so the comparison is cheap.
 */
struct Share {
    // For one child each number is 0 or 1. All stay 0 for a node that is neither contact nor chat.
    int total = 0, current = 0, online = 0;
};

/* What a group's child adds to the group's counts. */
Share group_share(const CorvaxBlistNode *n)
{
    Share s;
    if (n->type == CORVAX_BLIST_CONTACT_NODE) {
        auto *c = reinterpret_cast<const CorvaxContact *>(n);
        s.total = 1;
        // However many buddies of a contact count, the contact counts once: currentsize 2 and
        // online 0 give current 1 and online 0. The contact's own counts are only read here, so
        // they must be up to date.
        s.current = c->currentsize > 0;
        s.online = c->online > 0;
    } else if (n->type == CORVAX_BLIST_CHAT_NODE) {
        // A chat stores no counts, so its account is asked at this moment. The code that moves or
        // removes chats calls sync_counts first, which makes this answer the one the group was
        // counted with.
        gboolean on = account_online(reinterpret_cast<const CorvaxChat *>(n)->account);
        s.total = 1;
        s.current = s.online = on ? 1 : 0;
    }
    return s;
}

// Pass +1 as sign when the child joins the group and -1 when it leaves. A null parent is ignored,
// so removal code can hand over the old parent without a check.
void add_share(CorvaxBlistNode *group, const Share &s, int sign)
{
    if (group == nullptr || group->type != CORVAX_BLIST_GROUP_NODE)
        return;
    auto *g = reinterpret_cast<CorvaxGroup *>(group);
    g->totalsize += sign * s.total;
    g->currentsize += sign * s.current;
    g->online += sign * s.online;
}

// The connected accounts the stored counts were made with, in the order online_accounts gives
// them.
std::vector<const CorvaxAccount *> counted_online;
// FALSE before the first count and again after corvax_blist_destroy, so that the next sync_counts
// recounts even if the same accounts are connected.
gboolean counts_made;

// Takes the connected accounts in list order, then those known only through a connection; the
// search in the result keeps an account found both ways from being added twice. sync_counts
// compares the vectors element by element, so a mere change of order costs a recount but does no
// harm.
std::vector<const CorvaxAccount *> online_accounts()
{
    std::vector<const CorvaxAccount *> now;
    for (GList *l = corvax_accounts_get_all(); l; l = l->next)
        if (account_online(static_cast<CorvaxAccount *>(l->data)))
            now.push_back(static_cast<CorvaxAccount *>(l->data));
    /* A connection whose account is not (or no longer) listed still counts. */
    for (GList *l = corvax_connections_get_all(); l; l = l->next) {
        CorvaxAccount *a = corvax_connection_get_account(static_cast<CorvaxConnection *>(l->data));
        if (account_online(a) && std::find(now.begin(), now.end(), a) == now.end())
            now.push_back(a);
    }
    return now;
}

// Counts what is linked at this moment and nothing else. The code that moves chats and contacts
// builds on that: a node that is out of the tree during a recount is left out and gets its share
// added afterwards.
void recount_all()
{
    for (CorvaxBlistNode *g = blist != nullptr ? blist->root : nullptr; g; g = g->next)
        if (g->type == CORVAX_BLIST_GROUP_NODE)
            recount_group(reinterpret_cast<CorvaxGroup *>(g));
}

/* Makes the stored counts hold for the accounts connected now; TRUE when it recounted. */
gboolean sync_counts()
{
    std::vector<const CorvaxAccount *> now = online_accounts();
    // Mostly nothing has connected or dropped and the stored counts hold. Without counts_made, a
    // start with no account connected would compare two empty sets as equal, and the nodes would
    // never get their first count.
    if (counts_made && now == counted_online)
        return FALSE;
    recount_all();
    counted_online = std::move(now);
    counts_made = TRUE;
    return TRUE;
}

/* Recounts one contact after its buddies or their states changed, and passes the change of
 * its share on to its group. */
void refresh_contact(CorvaxContact *c)
{
    // Applies the difference instead of recounting the group. When the only online buddy of a
    // contact signs off, the share goes from 1/1/1 to 1/1/0, so the group's online count falls by
    // 1 and the other two end as they were. Call sync_counts before this, or the share taken off
    // may not be the one the group was counted with.
    CorvaxBlistNode *group = c->node.parent;
    // Has to be read before recount_contact overwrites the counts it is made from.
    Share before = group_share(&c->node);
    recount_contact(c);
    if (group == nullptr)
        return;
    add_share(group, before, -1);
    add_share(group, group_share(&c->node), +1);
}

/* The last child of each parent (key NULL: the last group), so appending does not walk. */
std::unordered_map<const CorvaxBlistNode *, CorvaxBlistNode *> last_children;

// Gives the end of a child list, mostly without a walk. The remembered node is looked into here,
// so a node must be unlinked before it is freed; unlink_node then moves the entry to the node
// before it or drops it.
CorvaxBlistNode *last_child_of(const CorvaxBlistNode *parent)
{
    CorvaxBlistNode *head = parent != nullptr ? parent->child
                                              : (blist != nullptr ? blist->root : nullptr);
    if (head == nullptr)
        return nullptr;
    auto it = last_children.find(parent);
    // The remembered node is believed only if nothing follows it and it still sits under this
    // parent; otherwise the walk below finds the real end.
    if (it != last_children.end() && it->second->next == nullptr &&
        it->second->parent == parent)
        return it->second;
    /* Not known (a list handed over, say): find it once and remember it. */
    CorvaxBlistNode *last = head;
    while (last->next != nullptr)
        last = last->next;
    last_children[parent] = last;
    return last;
}

/* A buddy's state changed: its contact and that contact's group count it anew. */
void recount_for_buddy(CorvaxBuddy *buddy)
{
    // A buddy without a contact, or whose contact is in no group, is part of no group count.
    auto *contact = reinterpret_cast<CorvaxContact *>(buddy->node.parent);
    if (contact == nullptr || contact->node.parent == nullptr)
        return;
    sync_counts();
    refresh_contact(contact);
}

gboolean is_linked(CorvaxBlistNode *node);

/* Unlinks node from its parent and siblings; keeps its children. */
void unlink_node(CorvaxBlistNode *node)
{
    // Comes before the links change, because is_linked and prev are read while the node is still
    // in place. With the children a, b and c, unlinking c makes b the remembered last child;
    // unlinking an only child drops the entry.
    if (is_linked(node) && node->next == nullptr) {
        if (node->prev != nullptr)
            last_children[node->parent] = node->prev;
        else
            last_children.erase(node->parent);
    }
    if (node->prev != nullptr)
        node->prev->next = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    if (node->parent != nullptr && node->parent->child == node)
        node->parent->child = node->next;
    // A group has no parent, so the head of its level is blist->root rather than a parent's child
    // pointer.
    if (node->parent == nullptr && blist != nullptr && blist->root == node)
        blist->root = node->next;
    // With its links cleared the node no longer answers to is_linked. Code that still needs the
    // old parent has to read it before calling this.
    node->prev = node->next = node->parent = nullptr;
}

/* Links node under parent (NULL: the root level) after `after` (NULL: at the end). */
void link_node(CorvaxBlistNode *node, CorvaxBlistNode *parent, CorvaxBlistNode *after)
{
    // The node must not be linked elsewhere, since its old neighbours are not put right here. With
    // a null parent blist is read directly, so the list has to exist; the functions that add nodes
    // call ensure_list first.
    CorvaxBlistNode **head = parent != nullptr ? &parent->child : &blist->root;
    // A node from another parent cannot give the place, and the new node then goes to the end.
    // Linking x after a in the row a, b gives a, x, b; linking it after b makes x the remembered
    // last child.
    if (after != nullptr && after->parent == parent) {
        node->parent = parent;
        node->prev = after;
        node->next = after->next;
        if (after->next != nullptr)
            after->next->prev = node;
        else
            last_children[parent] = node;
        after->next = node;
        return;
    }
    CorvaxBlistNode *last = last_child_of(parent);
    node->parent = parent;
    node->next = nullptr;
    node->prev = last;
    if (last == nullptr)
        *head = node;
    else
        last->next = node;
    last_children[parent] = node;
}

// The first group has neither parent nor prev and is recognised as the root. The other groups have
// a prev, and contacts, chats and buddies have a parent while they are in the tree.
gboolean is_linked(CorvaxBlistNode *node)
{
    if (node->parent != nullptr || node->prev != nullptr)
        return TRUE;
    return blist != nullptr && blist->root == node;
}

// The table frees its own keys and values. The pointer is cleared, so a second call does nothing.
void free_node_settings(CorvaxBlistNode *node)
{
    if (node->settings != nullptr)
        g_hash_table_destroy(node->settings);
    node->settings = nullptr;
}

// Finds the group or adds it as the last one. Callers pass translated names, so which group this
// is depends on the language in use.
CorvaxGroup *default_group(const char *name)
{
    CorvaxGroup *g = corvax_find_group(name);
    if (g == nullptr) {
        g = corvax_group_new(name);
        corvax_blist_add_group(g, corvax_blist_get_last_sibling_or_null());
    }
    return g;
}

/* Saving */

void settings_to_xml(xmlnode *parent, CorvaxBlistNode *node)
{
    // The table has no set order, so the settings may be written in a different order from one
    // save to the next. Each element carries its name and type, and reading does not depend on the
    // order.
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, node->settings);
    while (g_hash_table_iter_next(&it, &k, &v)) {
        auto *s = static_cast<NodeSetting *>(v);
        xmlnode *child = xmlnode_new_child(parent, "setting");
        xmlnode_set_attrib(child, "name", static_cast<const char *>(k));
        // The longest int, -2147483648, takes 11 characters and the closing zero.
        char buf[32];
        switch (s->type) {
        case SettingType::Int:
            g_snprintf(buf, sizeof buf, "%d", s->i);
            xmlnode_set_attrib(child, "type", "int");
            xmlnode_insert_data(child, buf, -1);
            break;
        case SettingType::Bool:
            xmlnode_set_attrib(child, "type", "bool");
            xmlnode_insert_data(child, s->i ? "1" : "0", -1);
            break;
        case SettingType::String:
            xmlnode_set_attrib(child, "type", "string");
            // An empty string leaves an element without data, which settings_from_xml turns back
            // into an empty string.
            if (s->s != nullptr && *s->s != '\0')
                xmlnode_insert_data(child, s->s, -1);
            break;
        }
    }
}

// The account is stored as user name and protocol id, the pair account_of needs to find it again.
// The server alias is not written. The caller puts the returned node into the tree of the
// document, which then owns it.
xmlnode *buddy_to_xml(CorvaxBuddy *b)
{
    xmlnode *node = xmlnode_new("buddy");
    xmlnode_set_attrib(node, "account", corvax_account_get_username(b->account));
    xmlnode_set_attrib(node, "proto", corvax_account_get_protocol_id(b->account));
    xmlnode_insert_data(xmlnode_new_child(node, "name"), b->name, -1);
    if (b->alias != nullptr)
        xmlnode_insert_data(xmlnode_new_child(node, "alias"), b->alias, -1);
    settings_to_xml(node, &b->node);
    return node;
}

// A component without a value still gets its element, so its name is kept; parse_chat reads it
// back with an empty value.
xmlnode *chat_to_xml(CorvaxChat *chat)
{
    xmlnode *node = xmlnode_new("chat");
    xmlnode_set_attrib(node, "proto", corvax_account_get_protocol_id(chat->account));
    xmlnode_set_attrib(node, "account", corvax_account_get_username(chat->account));
    if (chat->alias != nullptr)
        xmlnode_insert_data(xmlnode_new_child(node, "alias"), chat->alias, -1);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, chat->components);
    while (g_hash_table_iter_next(&it, &k, &v)) {
        xmlnode *c = xmlnode_new_child(node, "component");
        xmlnode_set_attrib(c, "name", static_cast<const char *>(k));
        if (v != nullptr && *static_cast<const char *>(v) != '\0')
            xmlnode_insert_data(c, static_cast<const char *>(v), -1);
    }
    settings_to_xml(node, &chat->node);
    return node;
}

// Searches the account list on each call. blist_to_xml leaves out the buddies and chats of an
// account that is no longer listed.
gboolean account_listed(CorvaxAccount *a)
{
    return a != nullptr && g_list_find(corvax_accounts_get_all(), a) != nullptr;
}

// Builds the whole document from the tree: groups, in them contacts and chats, and in the contacts
// their buddies. A node that should not be saved is left out with everything below it, while an
// empty group is kept. Without a list the blist element stays empty. The caller frees the result.
xmlnode *blist_to_xml()
{
    xmlnode *root = xmlnode_new("corvax");
    xmlnode_set_attrib(root, "version", "1.0");
    xmlnode *list = xmlnode_new_child(root, "blist");
    for (CorvaxBlistNode *g = blist != nullptr ? blist->root : nullptr; g; g = g->next) {
        if (g->type != CORVAX_BLIST_GROUP_NODE || !CORVAX_BLIST_NODE_SHOULD_SAVE(g))
            continue;
        xmlnode *gx = xmlnode_new_child(list, "group");
        xmlnode_set_attrib(gx, "name", reinterpret_cast<CorvaxGroup *>(g)->name);
        settings_to_xml(gx, g);
        for (CorvaxBlistNode *c = g->child; c; c = c->next) {
            if (!CORVAX_BLIST_NODE_SHOULD_SAVE(c))
                continue;
            if (c->type == CORVAX_BLIST_CONTACT_NODE) {
                // Made when the first buddy to be saved turns up, so a contact without one leaves
                // no empty element in the file.
                xmlnode *cx = nullptr;
                for (CorvaxBlistNode *b = c->child; b; b = b->next) {
                    auto *buddy = reinterpret_cast<CorvaxBuddy *>(b);
                    if (!CORVAX_BLIST_NODE_SHOULD_SAVE(b) || !account_listed(buddy->account))
                        continue;
                    if (cx == nullptr) {
                        cx = xmlnode_new_child(gx, "contact");
                        auto *contact = reinterpret_cast<CorvaxContact *>(c);
                        if (contact->alias != nullptr)
                            xmlnode_set_attrib(cx, "alias", contact->alias);
                        settings_to_xml(cx, c);
                    }
                    xmlnode_insert_child(cx, buddy_to_xml(buddy));
                }
            } else if (c->type == CORVAX_BLIST_CHAT_NODE) {
                auto *chat = reinterpret_cast<CorvaxChat *>(c);
                if (account_listed(chat->account))
                    xmlnode_insert_child(gx, chat_to_xml(chat));
            }
        }
    }
    return root;
}

// Writes the complete list at once. A pending timer is cancelled first, since this write covers
// the changes it was waiting for.
void sync_blist()
{
    if (save_timer != 0) {
        corvax_timeout_remove(save_timer);
        save_timer = 0;
    }
    // Before the load the list in memory is not the stored one, and writing it would replace the
    // file.
    if (!blist_loaded) {
        corvax_debug_warning("blist", "Not saving the buddy list before it was read\n");
        return;
    }
    xmlnode *root = blist_to_xml();
    int len = 0;
    char *data = xmlnode_to_formatted_str(root, &len);
    corvax_util_write_data_to_file("blist.xml", data, len);
    g_free(data);
    xmlnode_free(root);
}

gboolean save_cb(gpointer)
{
    // Has to come before sync_blist, which would otherwise remove the timer that is running this
    // callback. The timer ends by the FALSE returned below.
    save_timer = 0;
    sync_blist();
    return FALSE;
}

// The first change starts a wait of five seconds and later ones join it without starting it anew,
// so a steady stream of changes cannot put the save off. While the file is being read blist_loaded
// is FALSE, and the loader's own changes schedule nothing.
void schedule_save_internal()
{
    if (!blist_loaded)
        return;
    if (save_timer == 0)
        save_timer = corvax_timeout_add_seconds(5, save_cb, nullptr);
}

/* Loading */

void settings_from_xml(CorvaxBlistNode *node, xmlnode *parent)
{
    // Uses the public setters, so a value already on the node is replaced. Elements without a
    // name, with an unknown type, or of type int or bool without data are skipped.
    for (xmlnode *s = xmlnode_get_child(parent, "setting"); s; s = xmlnode_get_next_twin(s)) {
        const char *name = xmlnode_get_attrib(s, "name");
        const char *type = xmlnode_get_attrib(s, "type");
        if (name == nullptr)
            continue;
        char *data = xmlnode_get_data(s);
        // A setting without a type is read as a string, and a string without data as an empty one.
        // For a bool only the first character counts: "0" gives FALSE and "1" gives TRUE.
        if (type == nullptr || strcmp(type, "string") == 0)
            corvax_blist_node_set_string(node, name, data != nullptr ? data : "");
        else if (strcmp(type, "int") == 0 && data != nullptr)
            corvax_blist_node_set_int(node, name, (int)g_ascii_strtoll(data, nullptr, 10));
        else if (strcmp(type, "bool") == 0 && data != nullptr)
            corvax_blist_node_set_bool(node, name, data[0] != '0');
        g_free(data);
    }
}

// Null when there is no such child. Otherwise the text is the caller's to free.
char *child_text(xmlnode *node, const char *name)
{
    xmlnode *c = xmlnode_get_child(node, name);
    return c != nullptr ? xmlnode_get_data(c) : nullptr;
}

// Needs both attributes, because one user name can exist on several protocols. The callers skip an
// element for which this gives null.
CorvaxAccount *account_of(xmlnode *node)
{
    const char *acct = xmlnode_get_attrib(node, "account");
    const char *proto = xmlnode_get_attrib(node, "proto");
    if (acct == nullptr || proto == nullptr)
        return nullptr;
    return corvax_accounts_find(acct, proto);
}

/* Set when the file held a buddy twice: the merged list is written back. */
gboolean merged_on_load;

/* A second buddy of one name and account in the file (older versions wrote copies) merges
 * into the first: what the first lacks of its alias and settings comes from the copy. */
void merge_copy(CorvaxBuddy *first, const char *alias, xmlnode *bnode)
{
    // Fills a gap only: an alias the first buddy already has stays.
    if (first->alias == nullptr && alias != nullptr && *alias != '\0')
        first->alias = g_strstrip(g_strdup(alias));
    // Serves only to carry a settings table, so that the copy's settings can be read by
    // settings_from_xml before it is decided which of them the first buddy takes.
    CorvaxBuddy scratch = {};
    scratch.node.settings = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, node_setting_free);
    settings_from_xml(&scratch.node, bnode);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, scratch.node.settings);
    while (g_hash_table_iter_next(&it, &k, &v)) {
        // The first buddy's value wins. If it has a=1 and the copy has a=2 and b=3, the result is
        // a=1 and b=3.
        if (g_hash_table_contains(first->node.settings, k))
            continue;
        // Stealing takes the entry out without freeing key and value, which then belong to the
        // first buddy's table; the destroy below frees only what was left behind. Going through
        // the iterator keeps the loop valid while entries leave the table.
        g_hash_table_iter_steal(&it);
        g_hash_table_insert(first->node.settings, k, v);
    }
    g_hash_table_destroy(scratch.node.settings);
    merged_on_load = TRUE;
}

// An element without a known account or a name is skipped. A name already on the list for this
// account, whatever its group, is merged into the buddy that was read first, so this contact may
// end up with no buddies at all; parse_group deals with that.
void parse_buddy(CorvaxGroup *group, CorvaxContact *contact, xmlnode *bnode)
{
    CorvaxAccount *account = account_of(bnode);
    if (account == nullptr)
        return;
    char *name = child_text(bnode, "name");
    if (name == nullptr || *name == '\0') {
        g_free(name);
        return;
    }
    char *alias = child_text(bnode, "alias");
    if (CorvaxBuddy *first = corvax_find_buddy(account, name)) {
        merge_copy(first, alias, bnode);
        g_free(name);
        g_free(alias);
        return;
    }
    CorvaxBuddy *buddy = corvax_buddy_new(account, name, alias);
    // Placing each buddy after the last one keeps the order of the file. For the first buddy there
    // is no last child, and the contact argument gives the place.
    corvax_blist_add_buddy(buddy, contact, group,
                           corvax_blist_node_get_last_child_or_null(&contact->node));
    settings_from_xml(&buddy->node, bnode);
    g_free(name);
    g_free(alias);
}

void parse_chat(CorvaxGroup *group, xmlnode *cnode)
{
    CorvaxAccount *account = account_of(cnode);
    if (account == nullptr)
        return;
    char *alias = child_text(cnode, "alias");
    // The chat made below takes this table over and destroys it with itself, so the table owns its
    // keys and values and is not freed here.
    GHashTable *components = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    for (xmlnode *c = xmlnode_get_child(cnode, "component"); c; c = xmlnode_get_next_twin(c)) {
        const char *name = xmlnode_get_attrib(c, "name");
        if (name == nullptr)
            continue;
        char *value = xmlnode_get_data(c);
        // Of two components with one name the later wins, and the table frees the earlier value. A
        // missing text becomes an empty string, so no null is stored.
        g_hash_table_replace(components, g_strdup(name), value != nullptr ? value : g_strdup(""));
    }
    CorvaxChat *chat = corvax_chat_new(account, alias, components);
    corvax_blist_add_chat(chat, group, corvax_blist_node_get_last_child_or_null(&group->node));
    settings_from_xml(&chat->node, cnode);
    g_free(alias);
}

void parse_group(xmlnode *gnode)
{
    const char *name = xmlnode_get_attrib(gnode, "name");
    // A group element without a name goes into the default group for buddies.
    if (name == nullptr)
        name = _("Buddies");
    // Two elements whose names compare alike fill one group, with the settings of the later one
    // replacing those of the earlier.
    CorvaxGroup *group = corvax_find_group(name);
    if (group == nullptr) {
        group = corvax_group_new(name);
        corvax_blist_add_group(group, corvax_blist_get_last_sibling_or_null());
    }
    settings_from_xml(&group->node, gnode);
    // Contacts are read before chats, so the chats of an element land behind its contacts whatever
    // their order in the file.
    for (xmlnode *c = xmlnode_get_child(gnode, "contact"); c; c = xmlnode_get_next_twin(c)) {
        CorvaxContact *contact = corvax_contact_new();
        corvax_blist_add_contact(contact, group,
                                 corvax_blist_node_get_last_child_or_null(&group->node));
        const char *alias = xmlnode_get_attrib(c, "alias");
        if (alias != nullptr)
            corvax_blist_alias_contact(contact, alias);
        for (xmlnode *b = xmlnode_get_child(c, "buddy"); b; b = xmlnode_get_next_twin(b))
            parse_buddy(group, contact, b);
        settings_from_xml(&contact->node, c);
        // All its buddies may have been skipped or merged into earlier ones. An empty contact
        // would still add 1 to the group's total.
        if (contact->node.child == nullptr)
            corvax_blist_remove_contact(contact);
    }
    for (xmlnode *c = xmlnode_get_child(gnode, "chat"); c; c = xmlnode_get_next_twin(c))
        parse_chat(group, c);
}

} // namespace

/* Used by the loader above and by default_group. */
CorvaxBlistNode *corvax_blist_get_last_sibling_or_null(void)
{
    // Null when there is no list or it has no groups; corvax_blist_add_group reads that as a
    // request to append.
    return last_child_of(nullptr);
}

// Also null for a node without children. The functions that add nodes take a null node as no place
// given and go by their other arguments.
CorvaxBlistNode *corvax_blist_node_get_last_child_or_null(CorvaxBlistNode *node)
{
    if (node == nullptr)
        return nullptr;
    return last_child_of(node);
}

/* The list */

CorvaxBuddyList *corvax_blist_new(void)
{
    // Only makes the list; corvax_set_blist puts it in use.
    auto *list = g_new0(CorvaxBuddyList, 1);
    list->buddies = g_hash_table_new(g_direct_hash, g_direct_equal); /* kept for the layout */
    if (blist_ui_ops != nullptr && blist_ui_ops->new_list != nullptr)
        blist_ui_ops->new_list(list);
    return list;
}

// Puts a list in use. If there is one already, its groups pass to the new list and the old struct
// is freed: pointers to the old list become invalid, while pointers to nodes stay good. The buddy
// index and the remembered last children live outside the struct and need no change. Setting the
// same list again must return at once, or it would be freed while in use.
void corvax_set_blist(CorvaxBuddyList *list)
{
    if (list == blist)
        return;
    if (blist != nullptr && list != nullptr) {
        /* A list that already holds nodes hands them over. */
        list->root = blist->root;
        blist->root = nullptr;
        g_hash_table_destroy(blist->buddies);
        g_free(blist);
    }
    blist = list;
}

CorvaxBuddyList *corvax_get_blist(void)
{
    return blist;
}

CorvaxBlistNode *corvax_blist_get_root(void)
{
    return blist != nullptr ? blist->root : nullptr;
}

// The order is that of the hash index and means nothing. The caller frees the list cells but not
// the buddies. Needs the index that corvax_blist_init makes.
GSList *corvax_blist_get_buddies(void)
{
    GSList *list = nullptr;
    for (auto &entry : *buddy_index)
        list = g_slist_prepend(list, entry.second);
    return list;
}

void *corvax_blist_get_ui_data(void)
{
    return blist != nullptr ? blist->ui_data : nullptr;
}

void corvax_blist_set_ui_data(void *ui_data)
{
    g_return_if_fail(blist != NULL);
    blist->ui_data = ui_data;
}

// Walks the tree depth first: to the first child, else to the next sibling, else to the next
// sibling of the nearest ancestor that has one. From the last buddy of group A it climbs over
// contact and group to group B. With offline FALSE, buddies and chats on accounts that are not
// connected are passed over, but groups and contacts are returned even if nothing below them
// qualifies.
CorvaxBlistNode *corvax_blist_node_next(CorvaxBlistNode *node, gboolean offline)
{
    if (node == nullptr)
        return nullptr;
    auto skip = [offline](CorvaxBlistNode *n) -> gboolean {
        if (offline || n == nullptr)
            return FALSE;
        // Goes by the account, not by the presence: an offline buddy on a connected account is
        // still returned.
        if (n->type == CORVAX_BLIST_BUDDY_NODE)
            return !account_online(reinterpret_cast<CorvaxBuddy *>(n)->account);
        if (n->type == CORVAX_BLIST_CHAT_NODE)
            return !account_online(reinterpret_cast<CorvaxChat *>(n)->account);
        return FALSE;
    };
    CorvaxBlistNode *n = node;
    do {
        if (n->child != nullptr) {
            n = n->child;
        } else {
            // Climbs until a node has a next sibling. Running out of parents means the last group
            // is finished and the walk is over.
            while (n != nullptr && n->next == nullptr)
                n = n->parent;
            if (n == nullptr)
                return nullptr;
            n = n->next;
        }
    } while (n != nullptr && skip(n));
    return n;
}

CorvaxBlistNode *corvax_blist_node_get_parent(CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    return node->parent;
}

CorvaxBlistNode *corvax_blist_node_get_first_child(CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    return node->child;
}

CorvaxBlistNode *corvax_blist_node_get_sibling_next(CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    return node->next;
}

CorvaxBlistNode *corvax_blist_node_get_sibling_prev(CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    return node->prev;
}

void *corvax_blist_node_get_ui_data(const CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    return node->ui_data;
}

void corvax_blist_node_set_ui_data(CorvaxBlistNode *node, void *ui_data)
{
    g_return_if_fail(node != NULL);
    node->ui_data = ui_data;
}

// The list is made first, so that the show hook gets one even when nothing has been added yet.
void corvax_blist_show(void)
{
    ensure_list();
    if (blist_ui_ops != nullptr && blist_ui_ops->show != nullptr)
        blist_ui_ops->show(blist);
}

// Frees the whole tree directly, without the unlinking, counting, saving and signals that removing
// single nodes involves. The UI is told first, while the nodes still exist.
void corvax_blist_destroy(void)
{
    if (blist == nullptr)
        return;
    if (blist_ui_ops != nullptr && blist_ui_ops->destroy != nullptr)
        blist_ui_ops->destroy(blist);
    CorvaxBlistNode *g = blist->root;
    while (g != nullptr) {
        // Read before g is destroyed at the end of the round; cnext and bnext are there for the
        // same reason.
        CorvaxBlistNode *gnext = g->next;
        CorvaxBlistNode *c = g->child;
        while (c != nullptr) {
            CorvaxBlistNode *cnext = c->next;
            if (c->type == CORVAX_BLIST_CONTACT_NODE) {
                CorvaxBlistNode *b = c->child;
                while (b != nullptr) {
                    CorvaxBlistNode *bnext = b->next;
                    corvax_buddy_destroy(reinterpret_cast<CorvaxBuddy *>(b));
                    b = bnext;
                }
                corvax_contact_destroy(reinterpret_cast<CorvaxContact *>(c));
            } else if (c->type == CORVAX_BLIST_CHAT_NODE) {
                corvax_chat_destroy(reinterpret_cast<CorvaxChat *>(c));
            }
            c = cnext;
        }
        corvax_group_destroy(reinterpret_cast<CorvaxGroup *>(g));
        g = gnext;
    }
    // The index and the remembered last children point to nodes that are now freed and must not
    // outlive them. Resetting counts_made gives the next list a fresh count.
    buddy_index->clear();
    last_children.clear();
    counts_made = FALSE;
    g_hash_table_destroy(blist->buddies);
    g_free(blist);
    blist = nullptr;
}

void corvax_blist_set_visible(gboolean show)
{
    if (blist_ui_ops != nullptr && blist_ui_ops->set_visible != nullptr && blist != nullptr)
        blist_ui_ops->set_visible(blist, show);
}

/* Changes reported by presences and protocols */

void corvax_blist_buddy_presence_changed(CorvaxBuddy *buddy, CorvaxStatus *old_status,
                                         CorvaxStatus *new_status)
{
    // A buddy that is not in the tree has no contact to count it and no row to redraw, so the
    // change is ignored.
    if (!is_linked(&buddy->node))
        return;
    // The list goes first, so that a pounce meets counts that already include the new status.
    corvax_blist_update_buddy_status(buddy, old_status);
    corvax_pounces_presence_changed(buddy, old_status, new_status);
}

void corvax_blist_buddy_idle_changed(CorvaxBuddy *buddy, gboolean old_idle, gboolean idle)
{
    if (!is_linked(&buddy->node))
        return;
    // The cached priority buddy was chosen by comparing presences, so it is dropped before the
    // redraw. The counts do not look at idleness and need no refresh.
    corvax_contact_invalidate_priority_buddy(corvax_buddy_get_contact(buddy));
    ui_update(&buddy->node);
    corvax_signal_emit(corvax_blist_get_handle(), "buddy-idle-changed", buddy, old_idle, idle);
    corvax_pounce_execute(buddy->account, buddy->name,
                          idle ? CORVAX_POUNCE_IDLE : CORVAX_POUNCE_IDLE_RETURN);
}

// Compares old_status with the presence's active status, which is already the new one, to tell
// whether the buddy signed on or off. The counts are refreshed before the first signal, so
// handlers read current numbers, and "buddy-status-changed" follows a sign-on or sign-off signal.
void corvax_blist_update_buddy_status(CorvaxBuddy *buddy, CorvaxStatus *old_status)
{
    g_return_if_fail(buddy != NULL);
    CorvaxStatus *status = corvax_presence_get_active_status(buddy->presence);
    // Only an exclusive status that is online shows that the buddy was online. A null old_status
    // counts as offline, so an online status after it is a sign-on.
    gboolean was_online = old_status != nullptr && corvax_status_is_online(old_status) &&
                          corvax_status_is_exclusive(old_status);
    gboolean is_online = status != nullptr && corvax_status_is_online(status);
    if (old_status != nullptr && corvax_status_is_independent(old_status))
        was_online = is_online; /* an independent status does not sign anyone on or off */

    recount_for_buddy(buddy);
    if (!was_online && is_online) {
        // The setter also schedules a save, so a sign-on, and likewise a sign-off, leads to the
        // list being written.
        corvax_blist_node_set_int(&buddy->node, "last_seen", (int)time(nullptr));
        corvax_signal_emit(corvax_blist_get_handle(), "buddy-signed-on", buddy);
    } else if (was_online && !is_online) {
        corvax_blist_node_set_int(&buddy->node, "last_seen", (int)time(nullptr));
        corvax_signal_emit(corvax_blist_get_handle(), "buddy-signed-off", buddy);
    }
    ui_update(&buddy->node);
    // The last argument is the status that changed. An independent status is passed as both old
    // and new, because the presence's active status is not the one concerned.
    corvax_signal_emit(corvax_blist_get_handle(), "buddy-status-changed", buddy, old_status,
                       old_status != nullptr && corvax_status_is_independent(old_status)
                           ? old_status
                           : status);
}

void corvax_blist_update_node_icon(CorvaxBlistNode *node)
{
    g_return_if_fail(node != NULL);
    ui_update(node);
}

// Announces a new picture but does not set it. corvax_buddy_set_icon calls this once the buddy
// holds the icon.
void corvax_blist_update_buddy_icon(CorvaxBuddy *buddy)
{
    g_return_if_fail(buddy != NULL);
    ui_update(&buddy->node);
    corvax_signal_emit(corvax_blist_get_handle(), "buddy-icon-changed", buddy);
}

// The index key is made from the name, so the entry is taken out under the old name and put back
// under the new one. Were the name changed first, the old entry would not be found and would stay
// behind.
void corvax_blist_rename_buddy(CorvaxBuddy *buddy, const char *name)
{
    g_return_if_fail(buddy != NULL);
    g_return_if_fail(name != NULL);
    index_remove(buddy);
    g_free(buddy->name);
    buddy->name = g_strdup(name);
    index_add(buddy);
    ui_update(&buddy->node);
    save_node(&buddy->node);
}

namespace {

// Null and the empty string both give null, which clears the alias. Otherwise the result is a copy
// for the caller; g_strstrip works in place and returns the same pointer, so it can be freed as
// usual.
char *trimmed_alias(const char *alias)
{
    return alias != nullptr && *alias != '\0' ? g_strstrip(g_strdup(alias)) : nullptr;
}

// Takes new_alias. When it differs from *field, stores it, saves and redraws the node and
// returns the previous alias (which aliased() announces and frees); else frees it.
bool replace_alias(CorvaxBlistNode *node, char **field, char *new_alias, char **old)
{
    // g_strcmp0 accepts nulls, so clearing an alias that is not set counts as no change. The
    // callers then skip the signal as well.
    if (g_strcmp0(*field, new_alias) == 0) {
        g_free(new_alias);
        return false;
    }
    *old = *field;
    *field = new_alias;
    // The field already holds the new alias, so the save hook and the redraw show it, while the
    // old one stays alive for the signal.
    save_node(node);
    ui_update(node);
    return true;
}

// Does nothing when there is no IM conversation with the buddy.
void retitle_im(CorvaxBuddy *buddy)
{
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, buddy->name, buddy->account);
    if (conv != nullptr)
        corvax_conversation_autoset_title(conv);
}

// The last step of a change of alias. Handlers get the previous alias, which may be null and is
// freed right after the signal, so a handler that wants to keep it has to copy it.
void aliased(CorvaxBlistNode *node, char *old)
{
    corvax_signal_emit(corvax_blist_get_handle(), "blist-node-aliased", node, old);
    g_free(old);
}

} // namespace

void corvax_blist_alias_contact(CorvaxContact *contact, const char *alias)
{
    g_return_if_fail(contact != NULL);
    char *old = nullptr;
    if (!replace_alias(&contact->node, &contact->alias, trimmed_alias(alias), &old))
        return;
    // corvax_buddy_get_contact_alias may answer with the contact's alias for each buddy in it, so
    // a conversation with any of them may need a new title.
    for (CorvaxBlistNode *b = contact->node.child; b; b = b->next)
        retitle_im(reinterpret_cast<CorvaxBuddy *>(b));
    aliased(&contact->node, old);
}

void corvax_blist_alias_buddy(CorvaxBuddy *buddy, const char *alias)
{
    g_return_if_fail(buddy != NULL);
    char *old = nullptr;
    if (!replace_alias(&buddy->node, &buddy->alias, trimmed_alias(alias), &old))
        return;
    retitle_im(buddy);
    aliased(&buddy->node, old);
}

// Kept apart from the alias given on this side, which stays as it is. Text that is not valid UTF-8
// counts as no alias, so it also clears an earlier server alias.
void corvax_blist_server_alias_buddy(CorvaxBuddy *buddy, const char *alias)
{
    g_return_if_fail(buddy != NULL);
    char *new_alias = g_utf8_validate(alias != nullptr ? alias : "", -1, nullptr)
                          ? trimmed_alias(alias)
                          : nullptr;
    char *old = nullptr;
    if (!replace_alias(&buddy->node, &buddy->server_alias, new_alias, &old))
        return;
    retitle_im(buddy);
    aliased(&buddy->node, old);
}

void corvax_blist_alias_chat(CorvaxChat *chat, const char *alias)
{
    g_return_if_fail(chat != NULL);
    char *old = nullptr;
    if (!replace_alias(&chat->node, &chat->alias, trimmed_alias(alias), &old))
        return;
    aliased(&chat->node, old);
}

// Either renames the group in place or, when another group has that name, moves the children there
// and removes source. In the second case source is freed, so the caller must not use it
// afterwards. Both ways collect the buddies concerned in moved, and each connected account's
// protocol gets its own share of them with the old name.
void corvax_blist_rename_group(CorvaxGroup *source, const char *name)
{
    g_return_if_fail(source != NULL);
    g_return_if_fail(name != NULL);
    char *new_name = g_strstrip(g_strdup(name));
    // An empty or unchanged name does nothing. strcmp heeds case, so a change from "friends" to
    // "Friends" goes on; corvax_find_group, which ignores case, then finds source itself and the
    // rename is done in place.
    if (*new_name == '\0' || strcmp(new_name, source->name) == 0) {
        g_free(new_name);
        return;
    }
    CorvaxGroup *dest = corvax_find_group(new_name);
    GList *moved = nullptr;
    // Renaming in place frees source->name, and the rename_group hooks below still need the old
    // name.
    char *old_name = g_strdup(source->name);
    if (dest != nullptr && dest != source) {
        /* Another group has that name: merge into it. */
        CorvaxBlistNode *prev = corvax_blist_node_get_last_child_or_null(&dest->node);
        CorvaxBlistNode *child = source->node.child;
        while (child != nullptr) {
            // Read before the child moves, since the move links it behind the children of dest.
            CorvaxBlistNode *next = child->next;
            if (child->type == CORVAX_BLIST_CONTACT_NODE) {
                for (CorvaxBlistNode *b = child->child; b; b = b->next)
                    moved = g_list_append(moved, b);
                corvax_blist_add_contact(reinterpret_cast<CorvaxContact *>(child), dest, prev);
            } else if (child->type == CORVAX_BLIST_CHAT_NODE) {
                corvax_blist_add_chat(reinterpret_cast<CorvaxChat *>(child), dest, prev);
            }
            // The next child goes behind this one, so the children keep their order after those
            // dest already had.
            prev = child;
            child = next;
        }
    } else {
        dest = source;
        g_free(source->name);
        source->name = g_strdup(new_name);
        for (CorvaxBlistNode *c = source->node.child; c; c = c->next)
            if (c->type == CORVAX_BLIST_CONTACT_NODE)
                for (CorvaxBlistNode *b = c->child; b; b = b->next)
                    moved = g_list_append(moved, b);
        save_node(&source->node);
        ui_update(&source->node);
    }

    /* Tell each connected account's server of the buddies that changed group. */
    for (GList *a = corvax_accounts_get_all(); a; a = a->next) {
        auto *account = static_cast<CorvaxAccount *>(a->data);
        CorvaxConnection *gc = corvax_account_get_connection(account);
        if (gc == nullptr || !corvax_account_is_connected(account))
            continue;
        // May stay empty: the hook is called even when the account has no buddy in the group, and
        // so learns of the rename itself.
        GList *mine = nullptr;
        for (GList *m = moved; m; m = m->next)
            if (static_cast<CorvaxBuddy *>(m->data)->account == account)
                mine = g_list_append(mine, m->data);
        CorvaxPluginProtocolInfo *info = CORVAX_PLUGIN_PROTOCOL_INFO(gc->vexo);
        if (info != nullptr && info->rename_group != nullptr)
            info->rename_group(gc, old_name, dest, mine);
        g_list_free(mine);
    }
    g_list_free(moved);

    // corvax_blist_remove_group accepts only an empty group, which source is after the merge. It
    // comes after the hooks because it also has the connected accounts remove the group.
    if (dest != source && source->node.child == nullptr)
        corvax_blist_remove_group(source);
    g_free(old_name);
    g_free(new_name);
}

/* Chats */

CorvaxChat *corvax_chat_new(CorvaxAccount *account, const char *alias, GHashTable *components)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(components != NULL, NULL);
    auto *chat = g_new0(CorvaxChat, 1);
    chat->account = account;
    if (alias != nullptr && *alias != '\0')
        chat->alias = g_strdup(alias);
    // From here the chat owns the table. When one of the checks above fails it stays with the
    // caller.
    chat->components = components;
    init_node(&chat->node, CORVAX_BLIST_CHAT_NODE);
    return chat;
}

// Does not unlink the chat: the caller has done so or, like corvax_blist_destroy, is freeing the
// whole tree.
void corvax_chat_destroy(CorvaxChat *chat)
{
    g_return_if_fail(chat != NULL);
    g_hash_table_destroy(chat->components);
    free_node_settings(&chat->node);
    corvax_request_close_with_handle(chat);
    g_free(chat->alias);
    g_free(chat);
}

// Adds a chat, or moves one that is on the list already. A contact or chat as node gives both the
// place and the group, and the group argument is then ignored; a node of another type counts as
// none. Without a node the chat goes to the end of group, and without a group to the default group
// for chats.
void corvax_blist_add_chat(CorvaxChat *chat, CorvaxGroup *group, CorvaxBlistNode *node)
{
    g_return_if_fail(chat != NULL);
    ensure_list();
    CorvaxBlistNode *cnode = &chat->node;
    if (node != nullptr && node->type != CORVAX_BLIST_CHAT_NODE &&
        node->type != CORVAX_BLIST_CONTACT_NODE)
        node = nullptr;
    if (node == nullptr) {
        if (group == nullptr)
            group = default_group(_("Chats"));
        else if (!is_linked(&group->node))
            corvax_blist_add_group(group, corvax_blist_get_last_sibling_or_null());
    } else {
        group = reinterpret_cast<CorvaxGroup *>(node->parent);
    }
    // A chat cannot be put after itself: once unlinked, it could not give the place any more.
    if (cnode == node)
        return;
    gboolean is_new = !is_linked(cnode);
    CorvaxBlistNode *old_parent = cnode->parent;
    sync_counts();
    if (!is_new) {
        unlink_node(cnode);
        // Uses the parent saved above, because unlink_node has cleared the one in the node.
        add_share(old_parent, group_share(cnode), -1);
        ui_remove(cnode);
        if (old_parent != nullptr)
            ui_update(old_parent);
    }
    // Calls to the UI lie between this and the first sync, and accounts may have connected or
    // dropped meanwhile. A recount at this point finds the chat out of the tree, so the share
    // added below counts it once.
    sync_counts();
    link_node(cnode, &group->node, node != nullptr ? node : last_child_of(&group->node));
    add_share(&group->node, group_share(cnode), +1);
    save_node(cnode);
    ui_update(&group->node);
    ui_update(cnode);
    // A move emits no signal.
    if (is_new)
        corvax_signal_emit(corvax_blist_get_handle(), "blist-node-added", cnode);
}

/* Buddies */

CorvaxBuddy *corvax_buddy_new(CorvaxAccount *account, const char *name, const char *alias)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(name != NULL, NULL);
    auto *buddy = g_new0(CorvaxBuddy, 1);
    buddy->account = account;
    buddy->name = g_strdup(name);
    if (alias != nullptr && *alias != '\0')
        buddy->alias = g_strdup(alias);
    buddy->presence = corvax_presence_new_for_buddy(buddy);
    // A new buddy starts offline if its presence knows that status. The buddy is not linked at
    // this point, so corvax_blist_buddy_presence_changed would return at once for it.
    if (corvax_presence_get_status(buddy->presence, "offline") != nullptr)
        corvax_presence_set_status_active(buddy->presence, "offline", TRUE);
    init_node(&buddy->node, CORVAX_BLIST_BUDDY_NODE);
    return buddy;
}

void corvax_buddy_destroy(CorvaxBuddy *buddy)
{
    g_return_if_fail(buddy != NULL);
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(buddy->account));
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    // The protocol's hook runs first, while the buddy is still whole. proto_data is not freed
    // below, so releasing it is up to the hook.
    if (info != nullptr && info->buddy_free != nullptr)
        info->buddy_free(buddy);
    corvax_request_close_with_handle(buddy);
    // Gives back the reference that corvax_buddy_set_icon took.
    if (buddy->icon != nullptr)
        corvax_buddy_icon_unref(buddy->icon);
    corvax_presence_destroy(buddy->presence);
    free_node_settings(&buddy->node);
    g_free(buddy->name);
    g_free(buddy->alias);
    g_free(buddy->server_alias);
    g_free(buddy);
}

// The buddy holds one reference to its icon. Setting the same icon again skips the swap, so a last
// reference is not dropped before it would be taken anew; a linked buddy is still redrawn and
// announced.
void corvax_buddy_set_icon(CorvaxBuddy *buddy, CorvaxBuddyIcon *icon)
{
    g_return_if_fail(buddy != NULL);
    if (buddy->icon != icon) {
        if (buddy->icon != nullptr)
            corvax_buddy_icon_unref(buddy->icon);
        buddy->icon = icon != nullptr ? corvax_buddy_icon_ref(icon) : nullptr;
    }
    if (is_linked(&buddy->node))
        corvax_blist_update_buddy_icon(buddy);
}

CorvaxBuddyIcon *corvax_buddy_get_icon(const CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    return buddy->icon;
}

CorvaxAccount *corvax_buddy_get_account(const CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    return buddy->account;
}

const char *corvax_buddy_get_name(const CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    return buddy->name;
}

void *corvax_buddy_get_protocol_data(const CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    return buddy->proto_data;
}

void corvax_buddy_set_protocol_data(CorvaxBuddy *buddy, void *data)
{
    g_return_if_fail(buddy != NULL);
    buddy->proto_data = data;
}

// Null while the buddy is in no contact, since its parent link is read as it stands.
CorvaxContact *corvax_buddy_get_contact(CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    return reinterpret_cast<CorvaxContact *>(buddy->node.parent);
}

CorvaxPresence *corvax_buddy_get_presence(const CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    return buddy->presence;
}

// Goes up two levels, from buddy to contact to group. Null when the buddy has no contact or the
// contact is in no group.
CorvaxGroup *corvax_buddy_get_group(CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    if (buddy->node.parent == nullptr)
        return nullptr;
    return reinterpret_cast<CorvaxGroup *>(buddy->node.parent->parent);
}

// The own alias goes before the server's, and an empty string counts as unset. There is no
// fallback to the name, so null tells the caller that the buddy has no alias.
const char *corvax_buddy_get_alias_only(CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    if (buddy->alias != nullptr && *buddy->alias != '\0')
        return buddy->alias;
    if (buddy->server_alias != nullptr && *buddy->server_alias != '\0')
        return buddy->server_alias;
    return nullptr;
}

const char *corvax_buddy_get_server_alias(CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    return buddy->server_alias != nullptr && *buddy->server_alias != '\0' ? buddy->server_alias
                                                                          : nullptr;
}

// Takes the first that is set of own alias, contact alias, server alias and name. With no own
// alias, the contact alias "Ann" and the server alias "ann_k", the answer is "Ann".
const char *corvax_buddy_get_contact_alias(CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    if (buddy->alias != nullptr)
        return buddy->alias;
    CorvaxContact *c = corvax_buddy_get_contact(buddy);
    if (c != nullptr && c->alias != nullptr)
        return c->alias;
    if (buddy->server_alias != nullptr)
        return buddy->server_alias;
    return buddy->name;
}

// Leaves out the server alias: after the own alias and the contact's comes the name.
const char *corvax_buddy_get_local_alias(CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    if (buddy->alias != nullptr)
        return buddy->alias;
    CorvaxContact *c = corvax_buddy_get_contact(buddy);
    if (c != nullptr && c->alias != nullptr)
        return c->alias;
    return buddy->name;
}

const char *corvax_buddy_get_local_buddy_alias(CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    return buddy->alias != nullptr ? buddy->alias : buddy->name;
}

// Leaves out the contact's alias, so corvax_contact_get_alias can use it for a contact that has
// none.
const char *corvax_buddy_get_alias(CorvaxBuddy *buddy)
{
    g_return_val_if_fail(buddy != NULL, NULL);
    if (buddy->alias != nullptr)
        return buddy->alias;
    if (buddy->server_alias != nullptr)
        return buddy->server_alias;
    return buddy->name;
}

// Adds a buddy or moves it. Another buddy as node decides first, and its contact and group
// override the arguments. Next comes contact, whose own group overrides group. Failing both, a new
// contact for this buddy is made in group or in the default group.
void corvax_blist_add_buddy(CorvaxBuddy *buddy, CorvaxContact *contact, CorvaxGroup *group,
                            CorvaxBlistNode *node)
{
    g_return_if_fail(buddy != NULL);
    ensure_list();
    CorvaxBlistNode *bnode = &buddy->node;
    CorvaxContact *c;
    CorvaxGroup *g;

    if (node != nullptr && node->type == CORVAX_BLIST_BUDDY_NODE && node != bnode) {
        c = reinterpret_cast<CorvaxContact *>(node->parent);
        g = reinterpret_cast<CorvaxGroup *>(node->parent->parent);
    } else if (contact != nullptr) {
        c = contact;
        g = corvax_contact_get_group(c);
        // A contact that is in no group is linked first, because the counts and
        // corvax_buddy_get_group go through the contact's parent.
        if (g == nullptr) {
            g = group != nullptr ? group : default_group(_("Buddies"));
            corvax_blist_add_contact(c, g, corvax_blist_node_get_last_child_or_null(&g->node));
        }
        node = nullptr;
    } else {
        g = group != nullptr ? group : default_group(_("Buddies"));
        if (!is_linked(&g->node))
            corvax_blist_add_group(g, corvax_blist_get_last_sibling_or_null());
        c = corvax_contact_new();
        corvax_blist_add_contact(c, g, corvax_blist_node_get_last_child_or_null(&g->node));
        node = nullptr;
    }
    if (bnode == node)
        return;

    gboolean is_new = bnode->parent == nullptr;
    if (!is_new) {
        auto *old_contact = reinterpret_cast<CorvaxContact *>(bnode->parent);
        CorvaxGroup *old_group = reinterpret_cast<CorvaxGroup *>(old_contact->node.parent);
        // The old contact and its group are put right while the buddy is out of the tree, before
        // the UI or the server code below can look at their counts.
        sync_counts();
        unlink_node(bnode);
        refresh_contact(old_contact);
        // index_add does not look for an existing entry, so without this the buddy would be in the
        // index twice.
        index_remove(buddy);
        ui_remove(bnode);
        // Only a change of group goes to the server; a move between two contacts of one group
        // stays local.
        if (old_group != g)
            serv_move_buddy(buddy, old_group, g);
        // A contact that lost its last buddy is removed, unless it is also the target, which gets
        // the buddy back just below.
        if (old_contact->node.child == nullptr && old_contact != c)
            corvax_blist_remove_contact(old_contact);
        else
            ui_update(&old_contact->node);
    }

    link_node(bnode, &c->node, node != nullptr ? node : last_child_of(&c->node));
    index_add(buddy);
    // Should this recount everything, the buddy is already linked and included. refresh_contact
    // then takes off and adds the same share, so nothing is counted twice.
    sync_counts();
    refresh_contact(c);
    save_node(bnode);
    ui_update(bnode);
    if (is_new) {
        corvax_signal_emit(corvax_blist_get_handle(), "buddy-added", buddy);
        corvax_signal_emit(corvax_blist_get_handle(), "blist-node-added", bnode);
    }
}

/* Groups */

CorvaxGroup *corvax_group_new(const char *name)
{
    g_return_val_if_fail(name != NULL, NULL);
    g_return_val_if_fail(*name != '\0', NULL);
    // A name that compares equal to one on the list gives back that group, so the result need not
    // be new and may already hold children.
    CorvaxGroup *existing = corvax_find_group(name);
    if (existing != nullptr)
        return existing;
    auto *g = g_new0(CorvaxGroup, 1);
    g->name = g_strstrip(g_strdup(name));
    init_node(&g->node, CORVAX_BLIST_GROUP_NODE);
    return g;
}

void corvax_group_destroy(CorvaxGroup *group)
{
    g_return_if_fail(group != NULL);
    group_keys.erase(group);
    corvax_request_close_with_handle(group);
    free_node_settings(&group->node);
    g_free(group->name);
    g_free(group);
}

// Puts a group after node, or at the end when node is null or not a group. A linked group moves
// together with its children and emits no signal. A new group whose name is already on the list is
// refused with a warning: it stays unlinked and still belongs to the caller.
void corvax_blist_add_group(CorvaxGroup *group, CorvaxBlistNode *node)
{
    g_return_if_fail(group != NULL);
    ensure_list();
    CorvaxBlistNode *gnode = &group->node;
    if (node != nullptr && node->type != CORVAX_BLIST_GROUP_NODE)
        node = nullptr;
    if (gnode == node)
        return;
    gboolean is_new = !is_linked(gnode);
    if (!is_new) {
        unlink_node(gnode);
        ui_remove(gnode);
    } else {
        CorvaxGroup *other = corvax_find_group(group->name);
        if (other != nullptr && other != group) {
            corvax_debug_warning("blist", "A group named %s is already on the list\n",
                                 group->name);
            return;
        }
    }
    link_node(gnode, nullptr, node != nullptr ? node : corvax_blist_get_last_sibling_or_null());
    save_node(gnode);
    ui_update(gnode);
    // Redraws what is below the group as well, from the top down, since the UI was told to drop
    // the group when it was moved.
    for (CorvaxBlistNode *c = gnode->child; c; c = c->next) {
        ui_update(c);
        if (c->type == CORVAX_BLIST_CONTACT_NODE)
            for (CorvaxBlistNode *b = c->child; b; b = b->next)
                ui_update(b);
    }
    if (is_new)
        corvax_signal_emit(corvax_blist_get_handle(), "blist-node-added", gnode);
}

/* Contacts */

CorvaxContact *corvax_contact_new(void)
{
    auto *c = g_new0(CorvaxContact, 1);
    init_node(&c->node, CORVAX_BLIST_CONTACT_NODE);
    return c;
}

// Does not look at the buddies, so they must be gone by now: corvax_blist_remove_contact and
// corvax_blist_destroy both see to that.
void corvax_contact_destroy(CorvaxContact *contact)
{
    g_return_if_fail(contact != NULL);
    corvax_request_close_with_handle(contact);
    free_node_settings(&contact->node);
    g_free(contact->alias);
    g_free(contact);
}

CorvaxGroup *corvax_contact_get_group(const CorvaxContact *contact)
{
    g_return_val_if_fail(contact != NULL, NULL);
    return reinterpret_cast<CorvaxGroup *>(contact->node.parent);
}

// Adds a contact or moves it with its buddies. A contact or chat as node gives place and group;
// otherwise the contact goes to the end of group, or of the default group for buddies.
void corvax_blist_add_contact(CorvaxContact *contact, CorvaxGroup *group, CorvaxBlistNode *node)
{
    g_return_if_fail(contact != NULL);
    ensure_list();
    CorvaxBlistNode *cnode = &contact->node;
    if (node != nullptr && node->type != CORVAX_BLIST_CONTACT_NODE &&
        node->type != CORVAX_BLIST_CHAT_NODE)
        node = nullptr;
    CorvaxGroup *g;
    if (node != nullptr)
        g = reinterpret_cast<CorvaxGroup *>(node->parent);
    else if (group != nullptr)
        g = group;
    else
        g = default_group(_("Buddies"));
    // Under a group that is not in the tree, the contact would be missed by walks from the root
    // and by recounts.
    if (!is_linked(&g->node))
        corvax_blist_add_group(g, corvax_blist_get_last_sibling_or_null());
    if (cnode == node)
        return;

    gboolean is_new = cnode->parent == nullptr;
    CorvaxGroup *old_group = reinterpret_cast<CorvaxGroup *>(cnode->parent);
    if (!is_new) {
        /* The UI drops the contact's row before it moves; the tree is consistent again
         * before any UI call below, so the UI may call back in. */
        sync_counts();
        unlink_node(cnode);
        add_share(&old_group->node, group_share(cnode), -1);
        if (old_group != g) {
            // The contact is in neither group at this point. Only buddies whose account is
            // connected are reported to the server code.
            for (CorvaxBlistNode *b = cnode->child; b; b = b->next) {
                auto *buddy = reinterpret_cast<CorvaxBuddy *>(b);
                if (account_online(buddy->account))
                    serv_move_buddy(buddy, old_group, g);
            }
        }
    }
    // An account may have connected or dropped during the server calls above. A recount here
    // leaves out the unlinked contact, and its share is then added once.
    sync_counts();
    link_node(cnode, &g->node, node != nullptr ? node : last_child_of(&g->node));
    // A recount passes over the contact while it is out of the tree, and a new contact was never
    // counted, so its own counts are made before its share is read.
    recount_contact(contact);
    add_share(&g->node, group_share(cnode), +1);

    // Comes after the relinking, so a UI that looks at the tree from its remove hook finds the
    // contact in its new place.
    if (!is_new)
        ui_remove(cnode);
    save_node(cnode);
    ui_update(cnode);
    /* Take a snapshot: the UI may move things from inside update. */
    GList *buddies = nullptr;
    for (CorvaxBlistNode *b = cnode->child; b; b = b->next)
        buddies = g_list_append(buddies, b);
    for (GList *l = buddies; l; l = l->next) {
        auto *b = static_cast<CorvaxBlistNode *>(l->data);
        // An update may have moved this buddy to another contact, and it is then no longer part of
        // this redraw.
        if (b->parent == cnode)
            ui_update(b);
    }
    g_list_free(buddies);
    if (old_group != nullptr && old_group != g && is_linked(&old_group->node))
        ui_update(&old_group->node);
    if (is_new)
        corvax_signal_emit(corvax_blist_get_handle(), "blist-node-added", cnode);
}

// Moves the buddies of source one by one behind those of the target; a buddy as node stands for
// its contact. The last move empties source, which is then freed, so the caller must not use it
// afterwards. A source without buddies stays as it is, and merging a contact with itself does
// nothing.
void corvax_blist_merge_contact(CorvaxContact *source, CorvaxBlistNode *node)
{
    g_return_if_fail(source != NULL);
    g_return_if_fail(node != NULL);
    CorvaxContact *target;
    if (node->type == CORVAX_BLIST_CONTACT_NODE)
        target = reinterpret_cast<CorvaxContact *>(node);
    else if (node->type == CORVAX_BLIST_BUDDY_NODE)
        target = reinterpret_cast<CorvaxContact *>(node->parent);
    else
        return;
    if (source == target || target == nullptr)
        return;
    CorvaxBlistNode *prev = corvax_blist_node_get_last_child_or_null(&target->node);
    CorvaxBlistNode *b = source->node.child;
    while (b != nullptr) {
        CorvaxBlistNode *next = b->next;
        // prev is null only if the target had no buddies; the target argument then gives the
        // place.
        corvax_blist_add_buddy(reinterpret_cast<CorvaxBuddy *>(b), target, nullptr, prev);
        prev = b;
        b = next;
    }
    /* corvax_blist_add_buddy removed the emptied source contact */
}

// Picks the buddy that stands for the contact. One on a connected account beats one that is not;
// between equals corvax_presence_compare decides, with a result below 0 favouring the later buddy,
// so the earlier one wins a tie. The choice is kept until a recount or
// corvax_contact_invalidate_priority_buddy drops it. An empty contact gives null.
CorvaxBuddy *corvax_contact_get_priority_buddy(CorvaxContact *contact)
{
    g_return_val_if_fail(contact != NULL, NULL);
    if (contact->priority_valid)
        return contact->priority;
    CorvaxBuddy *best = nullptr;
    for (CorvaxBlistNode *n = contact->node.child; n; n = n->next) {
        auto *b = reinterpret_cast<CorvaxBuddy *>(n);
        if (best == nullptr) {
            best = b;
            continue;
        }
        gboolean bo = account_online(b->account), besto = account_online(best->account);
        if (bo != besto) {
            if (bo)
                best = b;
            continue;
        }
        if (corvax_presence_compare(b->presence, best->presence) < 0)
            best = b;
    }
    contact->priority = best;
    contact->priority_valid = TRUE;
    return best;
}

void corvax_contact_set_alias(CorvaxContact *contact, const char *alias)
{
    corvax_blist_alias_contact(contact, alias);
}

// Without an alias of its own the contact goes by its priority buddy, so the answer can change as
// buddies sign on and off. Null when it has no buddies either.
const char *corvax_contact_get_alias(CorvaxContact *contact)
{
    g_return_val_if_fail(contact != NULL, NULL);
    if (contact->alias != nullptr)
        return contact->alias;
    CorvaxBuddy *b = corvax_contact_get_priority_buddy(contact);
    return b != nullptr ? corvax_buddy_get_alias(b) : nullptr;
}

gboolean corvax_contact_on_account(CorvaxContact *contact, CorvaxAccount *account)
{
    g_return_val_if_fail(contact != NULL, FALSE);
    g_return_val_if_fail(account != NULL, FALSE);
    for (CorvaxBlistNode *n = contact->node.child; n; n = n->next)
        if (reinterpret_cast<CorvaxBuddy *>(n)->account == account)
            return TRUE;
    return FALSE;
}

// Meant for changes the counts do not see, such as idleness; recount_contact clears the flag by
// itself.
void corvax_contact_invalidate_priority_buddy(CorvaxContact *contact)
{
    g_return_if_fail(contact != NULL);
    contact->priority_valid = FALSE;
}

/* Removal */

void corvax_blist_remove_buddy(CorvaxBuddy *buddy)
{
    g_return_if_fail(buddy != NULL);
    CorvaxBlistNode *bnode = &buddy->node;
    // Kept here because unlink_node clears the parent, and the contact is needed again after the
    // buddy is freed.
    auto *contact = reinterpret_cast<CorvaxContact *>(bnode->parent);
    if (contact != nullptr) {
        sync_counts();
        // The buddy leaves the tree, the counts and the index before the UI and the signal
        // handlers hear of it, so their lookups no longer find it. The struct itself stays valid
        // until corvax_buddy_destroy.
        unlink_node(bnode);
        refresh_contact(contact);
        index_remove(buddy);
    }
    if (blist_ui_ops != nullptr && blist_ui_ops->remove_node != nullptr)
        blist_ui_ops->remove_node(bnode);
    schedule_save_internal();
    ui_remove(bnode);
    corvax_signal_emit(corvax_blist_get_handle(), "buddy-removed", buddy);
    corvax_signal_emit(corvax_blist_get_handle(), "blist-node-removed", bnode);

    /* Conversations keep their name; drop only their link to this buddy's icon. */
    CorvaxConversation *conv =
        corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, buddy->name, buddy->account);
    // The buddy has left the index by now, so a hit means another buddy of this name on the
    // account, and the conversation is then left alone.
    if (conv != nullptr && corvax_find_buddy(buddy->account, buddy->name) == nullptr)
        corvax_conversation_update(conv, CORVAX_CONV_UPDATE_REMOVE);

    // Pounces are found by the buddy, so they go before it is freed.
    corvax_pounce_destroy_all_by_buddy(buddy);
    corvax_buddy_destroy(buddy);
    // A contact does not outlast its last buddy. The call takes the path for an empty contact, so
    // it does not come back here.
    if (contact != nullptr && contact->node.child == nullptr)
        corvax_blist_remove_contact(contact);
    else if (contact != nullptr)
        ui_update(&contact->node);
}

// Removes a contact with all its buddies. While there are buddies, the work is left to
// corvax_blist_remove_buddy, which calls this function again once the contact is empty; the part
// after the loop handles that case.
void corvax_blist_remove_contact(CorvaxContact *contact)
{
    g_return_if_fail(contact != NULL);
    CorvaxBlistNode *cnode = &contact->node;
    if (cnode->child != nullptr) {
        /* Removing its last buddy removes the contact too. */
        while (cnode->child != nullptr) {
            CorvaxBlistNode *b = cnode->child;
            // Removing the last buddy frees the contact too, so cnode must not be read after the
            // call.
            if (b->next == nullptr) {
                corvax_blist_remove_buddy(reinterpret_cast<CorvaxBuddy *>(b));
                return;
            }
            corvax_blist_remove_buddy(reinterpret_cast<CorvaxBuddy *>(b));
        }
        return;
    }
    // Read before unlink_node clears it. It is null for a contact in no group, which add_share
    // ignores.
    CorvaxGroup *group = reinterpret_cast<CorvaxGroup *>(cnode->parent);
    if (is_linked(cnode)) {
        sync_counts();
        unlink_node(cnode);
        add_share(reinterpret_cast<CorvaxBlistNode *>(group), group_share(cnode), -1);
    }
    if (blist_ui_ops != nullptr && blist_ui_ops->remove_node != nullptr)
        blist_ui_ops->remove_node(cnode);
    schedule_save_internal();
    ui_remove(cnode);
    corvax_signal_emit(corvax_blist_get_handle(), "blist-node-removed", cnode);
    corvax_contact_destroy(contact);
    if (group != nullptr)
        ui_update(&group->node);
}

// The counts are synced before the chat leaves the tree: group_share asks for the account's
// connection now, and the share taken off must be the one the group was counted with.
void corvax_blist_remove_chat(CorvaxChat *chat)
{
    g_return_if_fail(chat != NULL);
    CorvaxBlistNode *cnode = &chat->node;
    CorvaxGroup *group = reinterpret_cast<CorvaxGroup *>(cnode->parent);
    if (is_linked(cnode)) {
        sync_counts();
        unlink_node(cnode);
        add_share(reinterpret_cast<CorvaxBlistNode *>(group), group_share(cnode), -1);
    }
    if (blist_ui_ops != nullptr && blist_ui_ops->remove_node != nullptr)
        blist_ui_ops->remove_node(cnode);
    schedule_save_internal();
    ui_remove(cnode);
    corvax_signal_emit(corvax_blist_get_handle(), "blist-node-removed", cnode);
    corvax_chat_destroy(chat);
    if (group != nullptr)
        ui_update(&group->node);
}

void corvax_blist_remove_group(CorvaxGroup *group)
{
    g_return_if_fail(group != NULL);
    CorvaxBlistNode *gnode = &group->node;
    // Only an empty group can be removed. Otherwise the user gets a message and nothing changes,
    // so callers have to move or remove the children first.
    if (gnode->child != nullptr) {
        char *msg = g_strdup_printf(_("%s is not empty."), group->name);
        corvax_notify_error(nullptr, nullptr, _("Cannot remove group"), msg);
        g_free(msg);
        return;
    }
    if (is_linked(gnode))
        unlink_node(gnode);
    if (blist_ui_ops != nullptr && blist_ui_ops->remove_node != nullptr)
        blist_ui_ops->remove_node(gnode);
    schedule_save_internal();
    ui_remove(gnode);
    corvax_signal_emit(corvax_blist_get_handle(), "blist-node-removed", gnode);
    // The connected accounts are told while the group still exists, since the call is given the
    // group itself.
    for (GList *l = corvax_connections_get_all(); l; l = l->next) {
        auto *gc = static_cast<CorvaxConnection *>(l->data);
        if (corvax_connection_get_state(gc) == CORVAX_CONNECTED)
            corvax_account_remove_group(corvax_connection_get_account(gc), group);
    }
    corvax_group_destroy(group);
}

/* Lookup */

namespace {

/* The chat's name as its protocol knows it: the first of its chat-info components. */
const char *chat_component_name(CorvaxChat *chat)
{
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(chat->account));
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    // The chat_info hook lists the protocol's components, and the first entry's identifier is the
    // key looked up in the chat. Without the hook, or when the chat lacks that component, "room"
    // is tried below.
    if (info != nullptr && info->chat_info != nullptr) {
        GList *parts = info->chat_info(corvax_account_get_connection(chat->account));
        const char *name = nullptr;
        if (parts != nullptr) {
            auto *pce = static_cast<struct proto_chat_entry *>(parts->data);
            name = static_cast<const char *>(g_hash_table_lookup(chat->components, pce->identifier));
        }
        // Frees the entries of the list, but name points into the chat's own components and stays
        // valid.
        g_list_free_full(parts, g_free);
        if (name != nullptr)
            return name;
    }
    return static_cast<const char *>(g_hash_table_lookup(chat->components, "room"));
}

} // namespace

// An empty alias counts as none. The result belongs to the chat and may be null when there is
// neither an alias nor a fitting component.
const char *corvax_chat_get_name(CorvaxChat *chat)
{
    g_return_val_if_fail(chat != NULL, NULL);
    if (chat->alias != nullptr && *chat->alias != '\0')
        return chat->alias;
    return chat_component_name(chat);
}

CorvaxGroup *corvax_chat_get_group(CorvaxChat *chat)
{
    g_return_val_if_fail(chat != NULL, NULL);
    return reinterpret_cast<CorvaxGroup *>(chat->node.parent);
}

CorvaxAccount *corvax_chat_get_account(CorvaxChat *chat)
{
    g_return_val_if_fail(chat != NULL, NULL);
    return chat->account;
}

GHashTable *corvax_chat_get_components(CorvaxChat *chat)
{
    g_return_val_if_fail(chat != NULL, NULL);
    return chat->components;
}

// Looks in the index, so with no match or one match the list is not walked. The name is compared
// as normalised for the account, and the buddy may be in whichever group.
CorvaxBuddy *corvax_find_buddy(CorvaxAccount *account, const char *name)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(name != NULL && *name != '\0', NULL);
    if (buddy_index == nullptr)
        return nullptr;
    auto range = buddy_index->equal_range(buddy_key(account, name));
    if (range.first == range.second)
        return nullptr;
    if (std::next(range.first) == range.second)
        return range.first->second;
    /* The first in list order, for a stable answer. */
    CorvaxBuddy *found = nullptr;
    // Several buddies share the name, and their order in the index means nothing. The walk
    // includes offline buddies and stops at the first one that is among the candidates.
    for (CorvaxBlistNode *n = corvax_blist_get_root(); n != nullptr && range.first != range.second;
         n = corvax_blist_node_next(n, TRUE)) {
        if (n->type != CORVAX_BLIST_BUDDY_NODE)
            continue;
        for (auto it = range.first; it != range.second; ++it)
            if (&it->second->node == n)
                return it->second;
    }
    return found;
}

// Narrows the index's candidates by their group instead of walking the list. With a null group a
// buddy of that name from another group will do.
CorvaxBuddy *corvax_find_buddy_in_group(CorvaxAccount *account, const char *name,
                                        CorvaxGroup *group)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(name != NULL && *name != '\0', NULL);
    if (group == nullptr)
        return corvax_find_buddy(account, name);
    std::string key = buddy_key(account, name);
    auto range = buddy_index->equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (corvax_buddy_get_group(it->second) == group)
            return it->second;
    return nullptr;
}

// With a name this gives the account's buddies of that name, in no set order; with a null or empty
// name it gives all buddies of the account in list order. The caller frees the list cells, not the
// buddies.
GSList *corvax_find_buddies(CorvaxAccount *account, const char *name)
{
    g_return_val_if_fail(account != NULL, NULL);
    GSList *list = nullptr;
    if (name != nullptr && *name != '\0') {
        auto range = buddy_index->equal_range(buddy_key(account, name));
        for (auto it = range.first; it != range.second; ++it)
            list = g_slist_prepend(list, it->second);
        return list;
    }
    for (CorvaxBlistNode *n = corvax_blist_get_root(); n; n = corvax_blist_node_next(n, TRUE))
        if (n->type == CORVAX_BLIST_BUDDY_NODE &&
            reinterpret_cast<CorvaxBuddy *>(n)->account == account)
            list = g_slist_prepend(list, n);
    // Prepending and reversing once gives list order without running to the end of the result for
    // each buddy.
    return g_slist_reverse(list);
}

// Compares keys from group_key, so "Friends" and "FRIENDS" are one group. Only the root level is
// walked, and the group's and the asked name's keys come from their caches.
CorvaxGroup *corvax_find_group(const char *name)
{
    g_return_val_if_fail(name != NULL && *name != '\0', NULL);
    const std::string &key = key_of_name(name);
    for (CorvaxBlistNode *n = corvax_blist_get_root(); n != nullptr; n = n->next) {
        if (n->type != CORVAX_BLIST_GROUP_NODE)
            continue;
        auto *g = reinterpret_cast<CorvaxGroup *>(n);
        if (key_of_group(g) == key)
            return g;
    }
    return nullptr;
}

// Gives null for an account that is not connected, even if the chat is on the list. A protocol
// with a find_blist_chat hook decides alone. Otherwise normalised names are compared, using the
// chat's component and not its alias, so renaming a chat here does not hide it.
CorvaxChat *corvax_blist_find_chat(CorvaxAccount *account, const char *name)
{
    g_return_val_if_fail(account != NULL, NULL);
    g_return_val_if_fail(name != NULL && *name != '\0', NULL);
    if (!corvax_account_is_connected(account))
        return nullptr;
    CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
    CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
    if (info != nullptr && info->find_blist_chat != nullptr)
        return info->find_blist_chat(account, name);
    std::string norm = corvax_model_normalize(account, name);
    for (CorvaxBlistNode *n = corvax_blist_get_root(); n; n = corvax_blist_node_next(n, TRUE)) {
        if (n->type != CORVAX_BLIST_CHAT_NODE)
            continue;
        auto *chat = reinterpret_cast<CorvaxChat *>(n);
        if (chat->account != account)
            continue;
        const char *cname = chat_component_name(chat);
        if (cname != nullptr && corvax_model_normalize(account, cname) == norm)
            return chat;
    }
    return nullptr;
}

// Each account appears once, in the order of its first chat or buddy in the group. The caller
// frees the list cells.
GSList *corvax_group_get_accounts(CorvaxGroup *group)
{
    g_return_val_if_fail(group != NULL, NULL);
    GSList *list = nullptr;
    for (CorvaxBlistNode *c = group->node.child; c; c = c->next) {
        if (c->type == CORVAX_BLIST_CHAT_NODE) {
            auto *a = reinterpret_cast<CorvaxChat *>(c)->account;
            if (g_slist_find(list, a) == nullptr)
                list = g_slist_append(list, a);
        } else if (c->type == CORVAX_BLIST_CONTACT_NODE) {
            for (CorvaxBlistNode *b = c->child; b; b = b->next) {
                auto *a = reinterpret_cast<CorvaxBuddy *>(b)->account;
                if (g_slist_find(list, a) == nullptr)
                    list = g_slist_append(list, a);
            }
        }
    }
    return list;
}

// A null account asks whether something in the group is on a connected account: a chat is judged
// by its own account, a contact by a currentsize above 0.
gboolean corvax_group_on_account(CorvaxGroup *group, CorvaxAccount *account)
{
    g_return_val_if_fail(group != NULL, FALSE);
    for (CorvaxBlistNode *c = group->node.child; c; c = c->next) {
        if (c->type == CORVAX_BLIST_CHAT_NODE) {
            auto *chat = reinterpret_cast<CorvaxChat *>(c);
            if ((account == nullptr && account_online(chat->account)) || chat->account == account)
                return TRUE;
        } else if (c->type == CORVAX_BLIST_CONTACT_NODE) {
            auto *contact = reinterpret_cast<CorvaxContact *>(c);
            if (account != nullptr ? corvax_contact_on_account(contact, account)
                                   : contact->currentsize > 0)
                return TRUE;
        }
    }
    return FALSE;
}

const char *corvax_group_get_name(CorvaxGroup *group)
{
    g_return_val_if_fail(group != NULL, NULL);
    return group->name;
}

// Adds no nodes: it recounts and redraws those the account already has. Within a contact only the
// account's own buddies are redrawn, and a group only if something in it belongs to the account.
void corvax_blist_add_account(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    if (blist == nullptr)
        return;
    /* Once for the whole list: the account's nodes count anew. */
    if (!sync_counts())
        recount_all();
    for (CorvaxBlistNode *g = blist->root; g; g = g->next) {
        if (g->type != CORVAX_BLIST_GROUP_NODE)
            continue;
        gboolean touched = FALSE;
        for (CorvaxBlistNode *c = g->child; c; c = c->next) {
            if (c->type == CORVAX_BLIST_CONTACT_NODE) {
                gboolean mine = FALSE;
                for (CorvaxBlistNode *b = c->child; b; b = b->next)
                    if (reinterpret_cast<CorvaxBuddy *>(b)->account == account)
                        mine = TRUE;
                if (!mine)
                    continue;
                touched = TRUE;
                ui_update(c);
                for (CorvaxBlistNode *b = c->child; b; b = b->next)
                    if (reinterpret_cast<CorvaxBuddy *>(b)->account == account)
                        ui_update(b);
            } else if (c->type == CORVAX_BLIST_CHAT_NODE &&
                       reinterpret_cast<CorvaxChat *>(c)->account == account) {
                touched = TRUE;
                ui_update(c);
            }
        }
        if (touched)
            ui_update(g);
    }
}

// Takes nothing off the list. The account's chats lose their rows in the UI, its buddies are set
// offline, and then the counts are made again and the groups redrawn.
void corvax_blist_remove_account(CorvaxAccount *account)
{
    g_return_if_fail(account != NULL);
    if (blist == nullptr)
        return;
    // Collected during the walk and changed afterwards, because a change of status can lead back
    // into the list through corvax_blist_buddy_presence_changed.
    GList *offline = nullptr;
    for (CorvaxBlistNode *g = blist->root; g; g = g->next) {
        for (CorvaxBlistNode *c = g->child; c; c = c->next) {
            if (c->type == CORVAX_BLIST_CONTACT_NODE) {
                for (CorvaxBlistNode *b = c->child; b; b = b->next)
                    if (reinterpret_cast<CorvaxBuddy *>(b)->account == account)
                        offline = g_list_append(offline, b);
            } else if (c->type == CORVAX_BLIST_CHAT_NODE &&
                       reinterpret_cast<CorvaxChat *>(c)->account == account) {
                ui_remove(c);
            }
        }
    }
    /* Its buddies go offline: their statuses and idleness are reset. */
    for (GList *l = offline; l; l = l->next) {
        auto *b = static_cast<CorvaxBuddy *>(l->data);
        CorvaxPresence *p = b->presence;
        if (corvax_presence_is_online(p) &&
            corvax_presence_get_status(p, "offline") != nullptr)
            corvax_presence_set_status_active(p, "offline", TRUE);
        for (GList *s = corvax_presence_get_statuses(p); s; s = s->next) {
            auto *st = static_cast<CorvaxStatus *>(s->data);
            // Independent statuses are handled apart from the offline status set above, so those
            // still active are switched off one by one.
            if (corvax_status_is_independent(st) && corvax_status_is_active(st))
                corvax_status_set_active(st, FALSE);
        }
        if (corvax_presence_is_idle(p))
            corvax_presence_set_idle(p, FALSE, 0);
        corvax_presence_set_login_time(p, 0);
    }
    g_list_free(offline);
    // One recount in either case: sync_counts makes it if the set of connected accounts changed,
    // and otherwise it is forced, as the buddies' states have changed.
    if (!sync_counts())
        recount_all();
    for (CorvaxBlistNode *g = blist->root; g; g = g->next) {
        if (g->type != CORVAX_BLIST_GROUP_NODE)
            continue;
        ui_update(g);
    }
}

// Counts contacts and chats, not buddies. Of six contacts, four with a buddy on a connected
// account and two of these online, it gives 6 with offline TRUE and 4 with FALSE, while
// corvax_blist_get_group_online_count gives 2.
int corvax_blist_get_group_size(CorvaxGroup *group, gboolean offline)
{
    if (group == nullptr)
        return 0;
    sync_counts();
    return offline ? group->totalsize : group->currentsize;
}

int corvax_blist_get_group_online_count(CorvaxGroup *group)
{
    if (group == nullptr)
        return 0;
    sync_counts();
    return group->online;
}

// Reads the stored list once; further calls return early until corvax_blist_uninit resets the
// flag. Accounts have to be known before this, since elements whose account is not found are
// skipped.
void corvax_blist_load(void)
{
    ensure_list();
    if (blist_loaded)
        return;
    xmlnode *root = corvax_util_read_user_xml("blist.xml", _("buddy list"), "corvax");
    if (root != nullptr) {
        xmlnode *list = xmlnode_get_child(root, "blist");
        if (list != nullptr)
            for (xmlnode *g = xmlnode_get_child(list, "group"); g; g = xmlnode_get_next_twin(g))
                parse_group(g);
        xmlnode_free(root);
    }
    // Set only after the parsing, so that adding the nodes just read schedules no save. It is also
    // set when nothing could be read, so that a new list can be saved.
    blist_loaded = TRUE;
    if (merged_on_load) {
        corvax_debug_warning("blist", "The stored buddy list held friends twice; merged\n");
        merged_on_load = FALSE;
        // Must follow the setting of blist_loaded, without which the request would be ignored.
        schedule_save_internal();
    }
}

void corvax_blist_schedule_save(void)
{
    schedule_save_internal();
}

// Does nothing when no save is pending, so an unchanged list is not written again.
void corvax_blist_save_now(void)
{
    if (save_timer != 0)
        sync_blist();
}

// Only passes the request to the UI. Nothing is added here, and without the hook nothing happens.
void corvax_blist_request_add_buddy(CorvaxAccount *account, const char *username,
                                    const char *group, const char *alias)
{
    if (blist_ui_ops != nullptr && blist_ui_ops->request_add_buddy != nullptr)
        blist_ui_ops->request_add_buddy(account, username, group, alias);
}

void corvax_blist_request_add_chat(CorvaxAccount *account, CorvaxGroup *group, const char *alias,
                                   const char *name)
{
    if (blist_ui_ops != nullptr && blist_ui_ops->request_add_chat != nullptr)
        blist_ui_ops->request_add_chat(account, group, alias, name);
}

void corvax_blist_request_add_group(void)
{
    if (blist_ui_ops != nullptr && blist_ui_ops->request_add_group != nullptr)
        blist_ui_ops->request_add_group();
}

/* Node settings */

namespace {

// Takes over s, which the table frees when the setting is replaced or removed. Replacing also
// frees the old value, so a string got earlier for this key is no longer valid.
void set_setting(CorvaxBlistNode *node, const char *key, NodeSetting *s)
{
    g_hash_table_replace(node->settings, g_strdup(key), s);
    save_node(node);
}

// A setting of another type counts as missing, which keeps the getters from reading the wrong
// member. An Int of 1 asked for as a Bool therefore gives FALSE.
NodeSetting *get_setting(CorvaxBlistNode *node, const char *key, SettingType type)
{
    auto *s = static_cast<NodeSetting *>(g_hash_table_lookup(node->settings, key));
    if (s == nullptr || s->type != type)
        return nullptr;
    return s;
}

} // namespace

void corvax_blist_node_set_bool(CorvaxBlistNode *node, const char *key, gboolean value)
{
    g_return_if_fail(node != NULL && node->settings != NULL);
    g_return_if_fail(key != NULL);
    auto *s = new NodeSetting{SettingType::Bool};
    // Stored as 1 for each value other than FALSE, the same form settings_to_xml writes.
    s->i = value != FALSE;
    set_setting(node, key, s);
}

gboolean corvax_blist_node_get_bool(CorvaxBlistNode *node, const char *key)
{
    g_return_val_if_fail(node != NULL && node->settings != NULL, FALSE);
    g_return_val_if_fail(key != NULL, FALSE);
    NodeSetting *s = get_setting(node, key, SettingType::Bool);
    return s != nullptr ? s->i : FALSE;
}

void corvax_blist_node_set_int(CorvaxBlistNode *node, const char *key, int value)
{
    g_return_if_fail(node != NULL && node->settings != NULL);
    g_return_if_fail(key != NULL);
    auto *s = new NodeSetting{SettingType::Int};
    s->i = value;
    set_setting(node, key, s);
}

// A missing setting gives 0 as well; corvax_blist_node_has_setting tells it from a stored 0.
int corvax_blist_node_get_int(CorvaxBlistNode *node, const char *key)
{
    g_return_val_if_fail(node != NULL && node->settings != NULL, 0);
    g_return_val_if_fail(key != NULL, 0);
    NodeSetting *s = get_setting(node, key, SettingType::Int);
    return s != nullptr ? s->i : 0;
}

void corvax_blist_node_set_string(CorvaxBlistNode *node, const char *key, const char *value)
{
    g_return_if_fail(node != NULL && node->settings != NULL);
    g_return_if_fail(key != NULL);
    auto *s = new NodeSetting{SettingType::String};
    // Null becomes an empty string, so a stored setting differs from a missing one, for which the
    // getter gives null.
    s->s = g_strdup(value != nullptr ? value : "");
    set_setting(node, key, s);
}

// The string belongs to the node's table. It holds until the setting is set again or removed, or
// the node is freed.
const char *corvax_blist_node_get_string(CorvaxBlistNode *node, const char *key)
{
    g_return_val_if_fail(node != NULL && node->settings != NULL, NULL);
    g_return_val_if_fail(key != NULL, NULL);
    NodeSetting *s = get_setting(node, key, SettingType::String);
    return s != nullptr ? s->s : nullptr;
}

// A save is due only if there was such a setting.
void corvax_blist_node_remove_setting(CorvaxBlistNode *node, const char *key)
{
    g_return_if_fail(node != NULL && node->settings != NULL);
    g_return_if_fail(key != NULL);
    if (g_hash_table_remove(node->settings, key))
        save_node(node);
}

// Goes by the key alone, whatever the type of the setting.
gboolean corvax_blist_node_has_setting(CorvaxBlistNode *node, const char *key)
{
    g_return_val_if_fail(node != NULL && node->settings != NULL, FALSE);
    g_return_val_if_fail(key != NULL, FALSE);
    return g_hash_table_contains(node->settings, key);
}

// Changes the flags and nothing else: no save is scheduled and the UI is not told.
void corvax_blist_node_set_flags(CorvaxBlistNode *node, CorvaxBlistNodeFlags flags)
{
    g_return_if_fail(node != NULL);
    node->flags = flags;
}

CorvaxBlistNodeFlags corvax_blist_node_get_flags(CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, (CorvaxBlistNodeFlags)0);
    return node->flags;
}

CorvaxBlistNodeType corvax_blist_node_get_type(CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, CORVAX_BLIST_OTHER_NODE);
    return node->type;
}

// Handlers get the address of menu and can add their entries to it. Without a handler the result
// is null, an empty list.
GList *corvax_blist_node_get_extended_menu(CorvaxBlistNode *node)
{
    g_return_val_if_fail(node != NULL, NULL);
    GList *menu = nullptr;
    corvax_signal_emit(corvax_blist_get_handle(), "blist-node-extended-menu", node, &menu);
    return menu;
}

void corvax_blist_set_ui_ops(CorvaxBlistUiOps *ops)
{
    blist_ui_ops = ops;
    /* A list made before the UI was ready still gets its record. */
    if (ops != nullptr && blist != nullptr && blist->ui_data == nullptr && ops->new_list != nullptr)
        ops->new_list(blist);
}

CorvaxBlistUiOps *corvax_blist_get_ui_ops(void)
{
    return blist_ui_ops;
}

void *corvax_blist_get_handle(void)
{
    return &blist_handle;
}

void corvax_blist_init(void)
{
    // Must exist before the first buddy is added, so this function has to run before
    // corvax_blist_load.
    buddy_index = new std::unordered_multimap<std::string, CorvaxBuddy *>();
    void *h = corvax_blist_get_handle();
    auto node_v = [] { return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_BLIST_NODE); };
    auto buddy_v = [] { return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_BLIST_BUDDY); };
    auto status_v = [] { return corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_STATUS); };
    // These signals pass just the buddy. The number and kinds of arguments registered here have to
    // match the corvax_signal_emit calls above. buddy_v runs once per signal, which gives each
    // registration a value object of its own.
    for (const char *name : {"buddy-added", "buddy-removed", "buddy-signed-on",
                             "buddy-signed-off", "buddy-icon-changed", "buddy-privacy-changed",
                             "buddy-got-login-time"})
        corvax_signal_register(h, name, corvax_marshal_VOID__POINTER, nullptr, 1, buddy_v());
    corvax_signal_register(h, "buddy-status-changed", corvax_marshal_VOID__POINTER_POINTER_POINTER,
                           nullptr, 3, buddy_v(), status_v(), status_v());
    corvax_signal_register(h, "buddy-idle-changed", corvax_marshal_VOID__POINTER_INT_INT, nullptr,
                           3, buddy_v(), corvax_value_new(CORVAX_TYPE_INT),
                           corvax_value_new(CORVAX_TYPE_INT));
    corvax_signal_register(h, "update-idle", corvax_marshal_VOID, nullptr, 0);
    corvax_signal_register(h, "blist-node-added", corvax_marshal_VOID__POINTER, nullptr, 1,
                           node_v());
    corvax_signal_register(h, "blist-node-removed", corvax_marshal_VOID__POINTER, nullptr, 1,
                           node_v());
    corvax_signal_register(h, "blist-node-aliased", corvax_marshal_VOID__POINTER_POINTER, nullptr,
                           2, node_v(), corvax_value_new(CORVAX_TYPE_STRING));
    corvax_signal_register(h, "blist-node-extended-menu", corvax_marshal_VOID__POINTER_POINTER,
                           nullptr, 2, node_v(), corvax_value_new(CORVAX_TYPE_POINTER));
}

void corvax_blist_uninit(void)
{
    // Pending changes are written while the tree still exists; after corvax_blist_destroy the list
    // would be written empty.
    if (save_timer != 0)
        sync_blist();
    corvax_blist_destroy();
    // Lets a later corvax_blist_load read the file again, and keeps a save from happening before
    // that.
    blist_loaded = FALSE;
    // Comes after corvax_blist_destroy, which still clears the index. corvax_find_buddy checks for
    // the null pointer left here.
    delete buddy_index;
    buddy_index = nullptr;
    corvax_signals_disconnect_by_handle(corvax_blist_get_handle());
    corvax_signals_unregister_by_instance(corvax_blist_get_handle());
}
