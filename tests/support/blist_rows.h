/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// For tests that link the front end: where the friends list files a node.

#include "gtkblist.h"

#include <string>

namespace ostrel_test {

// The name of the group whose row holds the node's row, "" when it has none.
inline std::string group_row_of(CorvaxBlistNode *node)
{
    MoxtelBuddyList *gtkblist = moxtel_blist_get_default_gtk_blist();
    auto *rec = node != nullptr ? static_cast<MoxtelBlistNode *>(node->ui_data) : nullptr;
    if (gtkblist == nullptr || rec == nullptr || rec->row == nullptr ||
        !gtk_tree_store_iter_is_valid(gtkblist->treemodel, rec->row))
        return "";
    GtkTreeModel *model = GTK_TREE_MODEL(gtkblist->treemodel);
    GtkTreeIter parent;
    std::string out;
    if (gtk_tree_model_iter_parent(model, &parent, rec->row)) {
        CorvaxBlistNode *g = nullptr;
        gtk_tree_model_get(model, &parent, NODE_COLUMN, &g, -1);
        if (g != nullptr && CORVAX_BLIST_NODE_IS_GROUP(g))
            out = corvax_group_get_name(CORVAX_GROUP(g));
    }
    return out;
}

} // namespace ostrel_test
