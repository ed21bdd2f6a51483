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
#include <glib/gi18n-lib.h>

#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <corvax/blist.h>
#include <corvax/debug.h>
#include <corvax/log.h>
#include <corvax/prefs.h>
#include <corvax/util.h>

#include "gtkblist-private.h"
#include "ostrel/gtknotification.h"

#define BLIST_CAT "gtkblist"

namespace {

gboolean loading_blist = FALSE;
gboolean in_presence_pass = FALSE;
// Set while a change of method redraws the list: rows are not in the new order yet.
gboolean reordering = FALSE;
GList *moxtel_blist_sort_methods = nullptr;
moxtel_blist_sort_method *current_sort_method = nullptr;

struct BuiltinGroup {
    const char *name;
    int flags;
    gboolean collapsed;
};

// Untranslated: these names are the keys under which the pass finds the groups.
const BuiltinGroup builtin_groups[] = {
    {"Friends Offline", MOXTEL_BLIST_GROUP_IS_BUILTIN | MOXTEL_BLIST_GROUP_IS_VISIBLE, TRUE},
    {"Friends Online",
     MOXTEL_BLIST_GROUP_IS_BUILTIN | MOXTEL_BLIST_GROUP_IS_ONLINE | MOXTEL_BLIST_GROUP_IS_VISIBLE,
     FALSE},
    {"Friends in World",
     MOXTEL_BLIST_GROUP_IS_BUILTIN | MOXTEL_BLIST_GROUP_IS_IN_WORLD |
         MOXTEL_BLIST_GROUP_IS_VISIBLE,
     FALSE},
};

GtkTreeModel *model() { return GTK_TREE_MODEL(moxtel_blist_record()->treemodel); }
GtkTreeStore *store() { return moxtel_blist_record()->treemodel; }

CorvaxBlistNode *row_node(GtkTreeIter *iter)
{
    CorvaxBlistNode *n = nullptr;
    gtk_tree_model_get(model(), iter, NODE_COLUMN, &n, -1);
    return n;
}

// ---------------------------------------------------------------------------------------------
// Children of each parent row, in order

struct ChildRows {
    gpointer owner; // the parent's row (the store's node) the index was made for
    std::vector<gpointer> rows;
};
std::unordered_map<CorvaxBlistNode *, ChildRows> child_rows;

ChildRows *index_of_parent(GtkTreeIter *parent)
{
    CorvaxBlistNode *pnode = row_node(parent);
    auto it = pnode != nullptr ? child_rows.find(pnode) : child_rows.end();
    if (it == child_rows.end())
        return nullptr;
    if (it->second.owner != parent->user_data) {
        child_rows.erase(it);
        return nullptr;
    }
    return &it->second;
}

void row_inserted_cb(GtkTreeModel *m, GtkTreePath *path, GtkTreeIter *iter, gpointer)
{
    GtkTreeIter parent;
    if (!gtk_tree_model_iter_parent(m, &parent, iter))
        return;
    ChildRows *index = index_of_parent(&parent);
    size_t at = size_t(gtk_tree_path_get_indices(path)[gtk_tree_path_get_depth(path) - 1]);
    if (index == nullptr)
        return;
    if (at > index->rows.size()) {
        child_rows.erase(row_node(&parent));
        return;
    }
    index->rows.insert(index->rows.begin() + std::ptrdiff_t(at), iter->user_data);
}

void row_deleted_cb(GtkTreeModel *m, GtkTreePath *path, gpointer)
{
    if (gtk_tree_path_get_depth(path) < 2)
        return;
    size_t at = size_t(gtk_tree_path_get_indices(path)[gtk_tree_path_get_depth(path) - 1]);
    GtkTreePath *up = gtk_tree_path_copy(path);
    gtk_tree_path_up(up);
    GtkTreeIter parent;
    if (gtk_tree_model_get_iter(m, &parent, up)) {
        ChildRows *index = index_of_parent(&parent);
        if (index != nullptr && at < index->rows.size())
            index->rows.erase(index->rows.begin() + std::ptrdiff_t(at));
        else if (index != nullptr)
            child_rows.erase(row_node(&parent));
    }
    gtk_tree_path_free(up);
}

void rows_reordered_cb(GtkTreeModel *, GtkTreePath *, GtkTreeIter *parent, gpointer, gpointer)
{
    if (parent != nullptr) {
        if (CorvaxBlistNode *pnode = row_node(parent))
            child_rows.erase(pnode);
    }
}

// The index of the group row's children, made by one walk when there is none.
std::vector<gpointer> &rows_of(GtkTreeIter *parent)
{
    if (ChildRows *index = index_of_parent(parent))
        return index->rows;
    ChildRows &made = child_rows[row_node(parent)];
    made.owner = parent->user_data;
    made.rows.clear();
    GtkTreeIter child;
    if (gtk_tree_model_iter_children(model(), &child, parent)) {
        do
            made.rows.push_back(child.user_data);
        while (gtk_tree_model_iter_next(model(), &child));
    }
    return made.rows;
}

GtkTreeIter iter_for(const GtkTreeIter &like, gpointer row)
{
    GtkTreeIter it = like;
    it.user_data = row;
    return it;
}

// ---------------------------------------------------------------------------------------------
// Presence pass

void move_to_group(GList *contacts, const char *name)
{
    CorvaxGroup *group = corvax_find_group(name);
    for (GList *l = contacts; l != nullptr; l = l->next) {
        auto *contact = static_cast<CorvaxContact *>(l->data);
        if (group == nullptr) {
            corvax_debug_warning(BLIST_CAT, "move_node_to_group: NULL presence group\n");
            continue;
        }
        corvax_debug_info(BLIST_CAT, "move node %s to %s\n",
                          corvax_contact_get_alias(contact), corvax_group_get_name(group));
        corvax_blist_add_contact(contact, group, nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Sort methods

void sort_method_none(CorvaxBlistNode *node, CorvaxBuddyList *, GtkTreeIter parent_iter,
                      GtkTreeIter *cur, GtkTreeIter *iter)
{
    if (cur != nullptr) {
        *iter = *cur;
        return;
    }
    CorvaxBlistNode *sibling = node->prev;
    GtkTreeIter sibling_iter;
    while (sibling != nullptr && !moxtel_blist_get_iter_from_node(sibling, &sibling_iter))
        sibling = sibling->prev;
    gtk_tree_store_insert_after(store(), iter, node->parent != nullptr ? &parent_iter : nullptr,
                                sibling != nullptr ? &sibling_iter : nullptr);
}

// Whether a row of the group comes after node under a method; the node's own row never does.
using ComesAfter = gboolean (*)(CorvaxBlistNode *node, CorvaxBlistNode *row);

const char *sort_name(CorvaxBlistNode *n)
{
    if (n == nullptr)
        return nullptr;
    if (CORVAX_BLIST_NODE_IS_CONTACT(n))
        return corvax_contact_get_alias(CORVAX_CONTACT(n));
    if (CORVAX_BLIST_NODE_IS_CHAT(n))
        return corvax_chat_get_name(CORVAX_CHAT(n));
    return nullptr;
}

/*
 * Names compare without regard to case through their collation keys, made once per name: a
 * row placed by bisection compares its name a dozen times, and folding both names for each
 * comparison was most of the cost. Comparing keys gives the order of comparing the names.
 */
struct SortKey {
    std::string name;
    std::string key;
    bool valid = false; // valid UTF-8: the key stands for the name
};
std::unordered_map<const CorvaxBlistNode *, SortKey> sort_keys;

const SortKey &sort_key(const CorvaxBlistNode *n, const char *name)
{
    SortKey &k = sort_keys[n];
    if (k.key.empty() || k.name != name) {
        k.name = name;
        k.valid = g_utf8_validate(name, -1, nullptr);
        if (k.valid) {
            gchar *folded = g_utf8_casefold(name, -1);
            gchar *norm = g_utf8_normalize(folded, -1, G_NORMALIZE_ALL);
            gchar *key = g_utf8_collate_key(norm, -1);
            // Never empty, so that an empty key means "not made".
            k.key = std::string("k") + key;
            g_free(key);
            g_free(norm);
            g_free(folded);
        } else {
            k.key = "x";
        }
    }
    return k;
}

int compare_names(const CorvaxBlistNode *a, const char *an, const CorvaxBlistNode *b, const char *bn)
{
    if (an == nullptr || bn == nullptr)
        return corvax_utf8_strcasecmp(an, bn);
    const SortKey &ka = sort_key(a, an);
    const SortKey &kb = sort_key(b, bn);
    if (!ka.valid || !kb.valid)
        return corvax_utf8_strcasecmp(an, bn);
    return strcmp(ka.key.c_str(), kb.key.c_str());
}

gboolean alphabetical_after(CorvaxBlistNode *node, CorvaxBlistNode *row)
{
    if (row == node)
        return FALSE;
    const char *row_name = sort_name(row);
    if (row_name == nullptr)
        return FALSE;
    int cmp = compare_names(node, sort_name(node), row, row_name);
    return cmp < 0 || (cmp == 0 && node < row);
}

CorvaxBuddy *priority_of(CorvaxBlistNode *n)
{
    return n != nullptr && CORVAX_BLIST_NODE_IS_CONTACT(n)
               ? corvax_contact_get_priority_buddy(CORVAX_CONTACT(n))
               : nullptr;
}

gboolean status_after(CorvaxBlistNode *node, CorvaxBlistNode *row)
{
    if (row == node)
        return FALSE;
    CorvaxBuddy *mine = priority_of(node);
    CorvaxBuddy *theirs = priority_of(row);
    if (theirs == nullptr)
        return TRUE;
    int cmp = corvax_presence_compare(corvax_buddy_get_presence(mine),
                                      corvax_buddy_get_presence(theirs));
    if (cmp != 0)
        return cmp < 0;
    cmp = compare_names(node, corvax_contact_get_alias(CORVAX_CONTACT(node)), row,
                        corvax_contact_get_alias(CORVAX_CONTACT(row)));
    return cmp < 0 || (cmp == 0 && node < row);
}

int log_score(CorvaxBlistNode *cnode)
{
    int score = 0;
    for (CorvaxBlistNode *b = cnode->child; b != nullptr; b = b->next) {
        if (!CORVAX_BLIST_NODE_IS_BUDDY(b))
            continue;
        CorvaxBuddy *buddy = CORVAX_BUDDY(b);
        score += corvax_log_get_activity_score(CORVAX_LOG_IM, corvax_buddy_get_name(buddy),
                                               corvax_buddy_get_account(buddy));
    }
    return score;
}

// Places the row by walking the group from its first row.
void place_by_walk(CorvaxBlistNode *node, GtkTreeIter *groupiter, GtkTreeIter *cur,
                   GtkTreeIter *iter, const std::function<gboolean(CorvaxBlistNode *)> &after)
{
    GtkTreeIter more_z;
    if (!gtk_tree_model_iter_children(model(), &more_z, groupiter)) {
        gtk_tree_store_insert(store(), iter, groupiter, 0);
        return;
    }
    do {
        if (after(row_node(&more_z))) {
            if (cur != nullptr) {
                gtk_tree_store_move_before(store(), cur, &more_z);
                *iter = *cur;
            } else {
                gtk_tree_store_insert_before(store(), iter, groupiter, &more_z);
            }
            return;
        }
    } while (gtk_tree_model_iter_next(model(), &more_z));

    if (cur != nullptr) {
        gtk_tree_store_move_before(store(), cur, nullptr);
        *iter = *cur;
    } else {
        gtk_tree_store_append(store(), iter, groupiter);
    }
}

/*
 * The group's rows are kept in the method's order, so the first row that comes after the node
 * is found by bisection, and a row that is still in its place stays without a walk. While a
 * change of method redraws the list the order does not hold yet and the plain walk is used.
 */
void place_sorted(CorvaxBlistNode *node, GtkTreeIter groupiter, GtkTreeIter *cur,
                  GtkTreeIter *iter, ComesAfter after)
{
    auto pred = [&](CorvaxBlistNode *row) { return after(node, row); };
    if (reordering) {
        place_by_walk(node, &groupiter, cur, iter, pred);
        return;
    }

    if (cur != nullptr) {
        GtkTreeIter prev = *cur, next = *cur;
        GtkTreePath *path = gtk_tree_model_get_path(model(), cur);
        gboolean has_prev = gtk_tree_path_prev(path) && gtk_tree_model_get_iter(model(), &prev, path);
        gtk_tree_path_free(path);
        gboolean has_next = gtk_tree_model_iter_next(model(), &next);
        if ((!has_prev || !pred(row_node(&prev))) && (!has_next || pred(row_node(&next)))) {
            *iter = *cur;
            return;
        }
        place_by_walk(node, &groupiter, cur, iter, pred);
        return;
    }

    const std::vector<gpointer> &rows = rows_of(&groupiter);
    size_t n = rows.size();
    if (n == 0) {
        gtk_tree_store_insert(store(), iter, &groupiter, 0);
        return;
    }
    size_t lo = 0, hi = n; // the first index whose row comes after the node
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        GtkTreeIter probe = iter_for(groupiter, rows[mid]);
        if (pred(row_node(&probe)))
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo == n) {
        gtk_tree_store_append(store(), iter, &groupiter);
    } else {
        GtkTreeIter sibling = iter_for(groupiter, rows[lo]);
        gtk_tree_store_insert_before(store(), iter, &groupiter, &sibling);
    }
}

void sort_method_alphabetical(CorvaxBlistNode *node, CorvaxBuddyList *blist,
                              GtkTreeIter groupiter, GtkTreeIter *cur, GtkTreeIter *iter)
{
    if (!CORVAX_BLIST_NODE_IS_CONTACT(node) && !CORVAX_BLIST_NODE_IS_CHAT(node)) {
        sort_method_none(node, blist, groupiter, cur, iter);
        return;
    }
    place_sorted(node, groupiter, cur, iter, alphabetical_after);
}

void keep_or_append(GtkTreeIter *groupiter, GtkTreeIter *cur, GtkTreeIter *iter)
{
    if (cur != nullptr)
        *iter = *cur;
    else
        gtk_tree_store_append(store(), iter, groupiter);
}

void sort_method_status(CorvaxBlistNode *node, CorvaxBuddyList *blist, GtkTreeIter groupiter,
                        GtkTreeIter *cur, GtkTreeIter *iter)
{
    if (CORVAX_BLIST_NODE_IS_CHAT(node)) {
        keep_or_append(&groupiter, cur, iter);
        return;
    }
    if (!CORVAX_BLIST_NODE_IS_CONTACT(node) || priority_of(node) == nullptr) {
        sort_method_none(node, blist, groupiter, cur, iter);
        return;
    }
    place_sorted(node, groupiter, cur, iter, status_after);
}

void sort_method_log_activity(CorvaxBlistNode *node, CorvaxBuddyList *blist,
                              GtkTreeIter groupiter, GtkTreeIter *cur, GtkTreeIter *iter)
{
    if (CORVAX_BLIST_NODE_IS_CHAT(node)) {
        keep_or_append(&groupiter, cur, iter);
        return;
    }
    if (!CORVAX_BLIST_NODE_IS_CONTACT(node)) {
        sort_method_none(node, blist, groupiter, cur, iter);
        return;
    }
    if (cur != nullptr && gtk_tree_model_iter_n_children(model(), &groupiter) == 1) {
        *iter = *cur;
        return;
    }
    // Scores come from the logs on disk and change without a row update, so no order is
    // assumed: walk the group.
    int score = log_score(node);
    const char *alias = corvax_contact_get_alias(CORVAX_CONTACT(node));
    place_by_walk(node, &groupiter, cur, iter, [&](CorvaxBlistNode *row) -> gboolean {
        if (row == node)
            return FALSE;
        if (row == nullptr || !CORVAX_BLIST_NODE_IS_CONTACT(row))
            return TRUE;
        int theirs = log_score(row);
        if (theirs != score)
            return theirs < score;
        int cmp = corvax_utf8_strcasecmp(alias, corvax_contact_get_alias(CORVAX_CONTACT(row)));
        return cmp < 0 || (cmp == 0 && node < row);
    });
}

moxtel_blist_sort_method *find_method(const char *id)
{
    for (GList *l = moxtel_blist_sort_methods; l != nullptr; l = l->next) {
        auto *m = static_cast<moxtel_blist_sort_method *>(l->data);
        if (strcmp(m->id, id) == 0)
            return m;
    }
    return nullptr;
}

void free_method(moxtel_blist_sort_method *m)
{
    g_free(m->id);
    g_free(m->name);
    g_free(m);
}

} // namespace

gboolean moxtel_blist_is_loading(void) { return loading_blist; }

void moxtel_blist_rows_index_attach(GtkTreeStore *st)
{
    child_rows.clear();
    g_signal_connect(st, "row-inserted", G_CALLBACK(row_inserted_cb), nullptr);
    g_signal_connect(st, "row-deleted", G_CALLBACK(row_deleted_cb), nullptr);
    g_signal_connect(st, "rows-reordered", G_CALLBACK(rows_reordered_cb), nullptr);
}

void moxtel_blist_rows_index_forget(CorvaxBlistNode *node)
{
    child_rows.erase(node);
    sort_keys.erase(node);
}

void moxtel_blist_rows_index_clear(void)
{
    child_rows.clear();
    sort_keys.clear();
}

void moxtel_blist_update_presence_groups(CorvaxContact *only)
{
    // Moves made by the pass report back through the row updates, which ask for a pass of
    // their own; the one running already covers them.
    if (in_presence_pass)
        return;
    in_presence_pass = TRUE;

    corvax_debug_info(BLIST_CAT, "*** sort contacts by presence groups\n");
    CorvaxBuddyList *list = corvax_get_blist();
    if (list == nullptr)
        corvax_debug_warning(BLIST_CAT, "update_presence_group: blist is NULL\n");

    GList *in_world = nullptr, *online = nullptr, *offline = nullptr;
    for (CorvaxBlistNode *gnode = list != nullptr ? list->root : nullptr; gnode != nullptr;
         gnode = gnode->next) {
        if (!CORVAX_BLIST_NODE_IS_GROUP(gnode))
            continue;
        if (only != nullptr && only->node.parent != gnode)
            continue;
        auto *grec = static_cast<MoxtelBlistNode *>(gnode->ui_data);
        int flags = 0;
        if (grec == nullptr)
            corvax_debug_warning(BLIST_CAT, "filter_nodes_by_presence: ui_data is NULL\n");
        else
            flags = grec->conv.flags;
        gboolean builtin = (flags & MOXTEL_BLIST_GROUP_IS_BUILTIN) != 0;
        gboolean group_online = (flags & MOXTEL_BLIST_GROUP_IS_ONLINE) != 0;
        gboolean group_in_world =
            (flags & MOXTEL_BLIST_GROUP_IS_IN_WORLD) == MOXTEL_BLIST_GROUP_IS_IN_WORLD;

        for (CorvaxBlistNode *cnode = only != nullptr ? &only->node : gnode->child;
             cnode != nullptr; cnode = only != nullptr ? nullptr : cnode->next) {
            if (!CORVAX_BLIST_NODE_IS_CONTACT(cnode))
                continue;
            CorvaxBuddy *buddy = corvax_contact_get_priority_buddy(CORVAX_CONTACT(cnode));
            gboolean buddy_in_world = FALSE;
            gboolean buddy_online =
                buddy != nullptr && ostrel_checkBuddyPresence(buddy, &buddy_in_world, nullptr,
                                                              nullptr);
            if (builtin && group_online == buddy_online && group_in_world == buddy_in_world)
                continue;
            if (buddy_in_world)
                in_world = g_list_prepend(in_world, cnode);
            else if (buddy_online)
                online = g_list_prepend(online, cnode);
            else
                offline = g_list_prepend(offline, cnode);
        }
    }

    move_to_group(in_world, "Friends in World");
    move_to_group(online, "Friends Online");
    move_to_group(offline, "Friends Offline");
    g_list_free(in_world);
    g_list_free(online);
    g_list_free(offline);

    in_presence_pass = FALSE;
}

void moxtel_blist_place_node(CorvaxBlistNode *node, CorvaxBuddyList *list, GtkTreeIter parent,
                             GtkTreeIter *cur, GtkTreeIter *iter)
{
    if ((CORVAX_BLIST_NODE_IS_CONTACT(node) || CORVAX_BLIST_NODE_IS_CHAT(node)) &&
        current_sort_method != nullptr && node->parent != nullptr)
        current_sort_method->func(node, list, parent, cur, iter);
    else
        sort_method_none(node, list, parent, cur, iter);
}

void moxtel_blist_sort_methods_free(void)
{
    g_list_free_full(moxtel_blist_sort_methods,
                     [](gpointer m) { free_method(static_cast<moxtel_blist_sort_method *>(m)); });
    moxtel_blist_sort_methods = nullptr;
    current_sort_method = nullptr;
}

extern "C" {

void moxtel_blist_load(void)
{
    CorvaxBuddyList *old = corvax_get_blist();
    auto *old_rec = old != nullptr ? static_cast<MoxtelBuddyList *>(old->ui_data) : nullptr;

    CorvaxBuddyList *list = corvax_blist_new();
    corvax_set_blist(list);
    // The list the core made at its start is gone now; its record had no window yet.
    if (old_rec != nullptr && old != list && old_rec != list->ui_data &&
        old_rec->window == nullptr) {
        if (moxtel_blist_record() == old_rec)
            moxtel_blist_set_record(nullptr);
        g_hash_table_destroy(old_rec->connection_errors);
        g_free(old_rec->priv);
        g_free(old_rec);
    }

    loading_blist = TRUE;
    corvax_blist_load();

    for (const auto &bg : builtin_groups) {
        CorvaxGroup *group = corvax_find_group(bg.name);
        if (group == nullptr) {
            group = corvax_group_new(bg.name);
            corvax_blist_add_group(group, nullptr);
            group = corvax_find_group(bg.name);
            if (group != nullptr && bg.collapsed)
                corvax_blist_node_set_bool(&group->node, "collapsed", TRUE);
        }
        auto *rec = group != nullptr ? static_cast<MoxtelBlistNode *>(group->node.ui_data)
                                     : nullptr;
        if (rec == nullptr) {
            corvax_debug_error(BLIST_CAT, "ui_data not defined for newly created built-in group\n");
            continue;
        }
        rec->conv.flags = (MoxtelBlistNodeFlags)(rec->conv.flags | bg.flags);
    }

    moxtel_blist_update_presence_groups(nullptr);
    loading_blist = FALSE;
}

void moxtel_blist_sort_method_reg(const char *id, const char *name,
                                  moxtel_blist_sort_function func)
{
    g_return_if_fail(id != NULL);
    g_return_if_fail(name != NULL);
    g_return_if_fail(func != NULL);
    auto *method = g_new0(moxtel_blist_sort_method, 1);
    method->id = g_strdup(id);
    method->name = g_strdup(name);
    method->func = func;
    moxtel_blist_sort_methods = g_list_append(moxtel_blist_sort_methods, method);
}

void moxtel_blist_sort_method_unreg(const char *id)
{
    g_return_if_fail(id != NULL);
    moxtel_blist_sort_method *m = find_method(id);
    if (m == nullptr)
        return;
    moxtel_blist_sort_methods = g_list_remove(moxtel_blist_sort_methods, m);
    if (current_sort_method == m)
        current_sort_method = nullptr;
    free_method(m);
}

void moxtel_blist_sort_method_set(const char *id)
{
    if (id == nullptr)
        id = "none";
    moxtel_blist_sort_method *m = find_method(id);
    if (m != nullptr)
        current_sort_method = m;
    else if (current_sort_method == nullptr)
        current_sort_method = find_method("none");

    reordering = TRUE;
    moxtel_blist_redo_buddy_list(corvax_get_blist(), strcmp(id, "none") == 0, FALSE);
    reordering = FALSE;
}

GList *moxtel_blist_get_sort_methods(void) { return moxtel_blist_sort_methods; }

void moxtel_blist_setup_sort_methods(void)
{
    moxtel_blist_sort_method_reg("none", _("Manually"), sort_method_none);
    moxtel_blist_sort_method_reg("alphabetical", _("Alphabetically"), sort_method_alphabetical);
    moxtel_blist_sort_method_reg("status", _("By status"), sort_method_status);
    moxtel_blist_sort_method_reg("log_size", _("By recent log activity"),
                                 sort_method_log_activity);

    const char *id = corvax_prefs_get_string("/moxtel/blist/sort_type");
    if (id == nullptr) {
        corvax_debug_warning(BLIST_CAT, "Sort method was NULL, resetting to alphabetical\n");
        id = "alphabetical";
    }
    moxtel_blist_sort_method_set(id);
}

} // extern "C"
