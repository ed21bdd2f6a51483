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
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/prefs.h>
#include <corvax/util.h>
#include <corvax/xmlnode.h>

#include <string.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core-private.h"
#include "model-i18n.h"

namespace {

// Keeps preferences as a tree of typed values, addressed by paths such as "/corvax/away", and
// mirrors it to prefs.xml. Defaults enter through the add functions and stored values through
// corvax_prefs_load, in either order; a stored value of a fitting type wins. Setters go through
// set_value, which finds or creates the pref, applies the change, schedules a save and calls the
// watchers of that path and of the folders above it. Strings and lists returned by the value
// getters still belong to the tree. One State object holds everything, without locking.
constexpr const char *PREFS_FILE = "prefs.xml";
// Counted from the first unsaved change; later changes do not push the write back.
constexpr guint SAVE_DELAY_SECONDS = 5;

// A node of the tree. CORVAX_PREF_NONE makes it a folder, and the other types use just the
// matching value field. A node holding a value has no children: parent_for refuses to go through
// it, and a folder with children is not turned into a value.
struct Pref {
    CorvaxPrefType type = CORVAX_PREF_NONE;
    std::string name; // the last path component; "" for the root
    // Registered by add_*; FALSE for values only read from the file or set beforehand.
    bool registered = false;
    gboolean b = FALSE;
    int i = 0;
    char *s = nullptr;
    GList *list = nullptr; // of strings
    // Not owning; null for the root and for a node that detach has taken out.
    Pref *parent = nullptr;
    // Owns the subtree. Because the nodes sit behind unique_ptr, a Pref pointer stays valid when
    // siblings are added or removed.
    std::vector<std::unique_ptr<Pref>> children;

    // The children free themselves through their unique_ptr, so just the C strings and the list
    // need help.
    ~Pref() { clear_value(); }

    // Releases text and list values and leaves b and i alone. The pointers become null, so a
    // second call or the destructor finds nothing to free.
    void clear_value()
    {
        g_free(s);
        s = nullptr;
        g_list_free_full(list, g_free);
        list = nullptr;
    }
};

struct Callback {
    guint id;
    void *handle;
    std::string path;
    CorvaxPrefCallback func;
    gpointer data;
    // Set on disconnecting, for the benefit of a do_callbacks run that still holds this entry in
    // its snapshot.
    bool removed = false;
};

struct State {
    std::unique_ptr<Pref> root = std::make_unique<Pref>();
    // Shared pointers, so an entry that is disconnected while callbacks run lives until the
    // snapshot is gone.
    std::vector<std::shared_ptr<Callback>> callbacks;
    // Starts at 1 because corvax_prefs_connect_callback returns 0 for failure.
    guint next_cb_id = 1;
    guint save_timer = 0;
    // True from a change until a write succeeds. It outlives the timer, so a change made without
    // an event loop is still written by corvax_prefs_uninit.
    bool dirty = false;
    // Keeps schedule_save quiet while the file is being read.
    bool loading = false;
    // Tells whether corvax_prefs_load has run since the start or the last uninit. Until then
    // corvax_prefs_save_now will not replace an existing file.
    bool load_attempted = false;
};

// Created on first use and never deleted, so it can still be used while other static objects are
// being destroyed at exit.
State &state()
{
    static auto *s = new State;
    return *s;
}

int prefs_handle;

bool is_list(CorvaxPrefType t) { return t == CORVAX_PREF_STRING_LIST || t == CORVAX_PREF_PATH_LIST; }
bool is_text(CorvaxPrefType t) { return t == CORVAX_PREF_STRING || t == CORVAX_PREF_PATH; }

// String and path (and their lists) hold the same data and may stand for each other.
bool compatible(CorvaxPrefType a, CorvaxPrefType b)
{
    // A string may stand for a path and a string list for a path list, but a string does not stand
    // for a list, nor an int for a boolean.
    return a == b || (is_text(a) && is_text(b)) || (is_list(a) && is_list(b));
}

// Copies cells and strings. Prepending and reversing once keeps the order without walking to the
// end for each item.
GList *copy_list(GList *l)
{
    GList *out = nullptr;
    for (; l != nullptr; l = l->next)
        out = g_list_prepend(out, g_strdup(static_cast<const char *>(l->data)));
    return g_list_reverse(out);
}

// Order counts. When one list runs out first, its pointer alone is null and the result is false.
bool lists_equal(GList *a, GList *b)
{
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
        if (g_strcmp0(static_cast<const char *>(a->data), static_cast<const char *>(b->data)) != 0)
            return false;
    return a == nullptr && b == nullptr;
}

// Accepts "/" and "/a/b"; refuses "a", "/a//b", "/a/" and text that is not UTF-8. Callers that
// need a named pref reject "/" themselves.
bool valid_path(const char *name)
{
    if (name == nullptr || name[0] != '/')
        return false;
    if (name[1] == '\0')
        return true;
    // No empty components and no trailing slash.
    for (const char *p = name; *p != '\0'; p++)
        if (*p == '/' && (p[1] == '/' || p[1] == '\0'))
            return false;
    return g_utf8_validate(name, -1, nullptr);
}

// Builds the path by climbing to the root, whose own name is empty. The test for "/" keeps a
// top-level name from becoming "//corvax".
std::string full_name(const Pref *pref)
{
    if (pref->parent == nullptr)
        return "/";
    std::string parent = full_name(pref->parent);
    return parent == "/" ? "/" + pref->name : parent + "/" + pref->name;
}

Pref *find_child(Pref *parent, std::string_view name)
{
    for (auto &c : parent->children)
        if (c->name == name)
            return c.get();
    return nullptr;
}

// Walks one component at a time: for "/corvax/away" it looks up "corvax" under the root, then
// "away" under that. "/" leaves nothing to walk and gives the root; a missing component gives
// null.
Pref *find_pref(const char *name)
{
    if (name == nullptr || name[0] != '/')
        return nullptr;
    Pref *p = state().root.get();
    std::string_view rest(name + 1);
    while (!rest.empty() && p != nullptr) {
        size_t slash = rest.find('/');
        p = find_child(p, rest.substr(0, slash));
        // Without a slash the last component was just used, so the rest becomes empty and the loop
        // ends.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return p;
}

// Finds the folder that holds name, creating missing folders (unregistered) on the way.
// NULL when a value stands where a folder is needed.
Pref *parent_for(const char *name, std::string &leaf)
{
    // Needs a path that valid_path accepts. For "/a/b/c" it walks or creates "a" and "b", sets
    // leaf to "c" and returns "b"; whether "c" exists is left to the caller.
    Pref *p = state().root.get();
    std::string_view rest(name + 1);
    for (;;) {
        size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            leaf = std::string(rest);
            return p;
        }
        std::string_view part = rest.substr(0, slash);
        Pref *c = find_child(p, part);
        if (c == nullptr) {
            auto folder = std::make_unique<Pref>();
            folder->name = std::string(part);
            folder->parent = p;
            c = folder.get();
            p->children.push_back(std::move(folder));
        } else if (c->type != CORVAX_PREF_NONE) {
            // This can happen among existing nodes alone, since below a newly created folder
            // everything is new. A refusal therefore leaves no folders behind.
            return nullptr;
        }
        p = c;
        rest = rest.substr(slash + 1);
    }
}

// Booleans and ints travel inside the pointer itself, while text and lists are handed out as the
// tree's own data. A folder gives null.
gconstpointer value_of(const Pref *pref)
{
    switch (pref->type) {
    case CORVAX_PREF_BOOLEAN: return GINT_TO_POINTER(pref->b);
    case CORVAX_PREF_INT: return GINT_TO_POINTER(pref->i);
    case CORVAX_PREF_STRING:
    case CORVAX_PREF_PATH: return pref->s;
    case CORVAX_PREF_STRING_LIST:
    case CORVAX_PREF_PATH_LIST: return pref->list;
    default: return nullptr;
    }
}

// Calls the watchers of name and of the folders above it, in the order they were connected. They
// get the path that changed, not the one they watch.
void do_callbacks(const char *name)
{
    // A snapshot: callbacks may connect and disconnect others while running.
    std::vector<std::shared_ptr<Callback>> snapshot = state().callbacks;
    std::string_view n(name);
    for (auto &cb : snapshot) {
        if (cb->removed)
            continue;
        const std::string &path = cb->path;
        // The character after the prefix must be a slash: a change of "/corvax/away/auto_reply"
        // reaches a watcher of "/corvax/away" but not one of "/corvax/aw". The size test keeps
        // that index inside the name.
        bool match = path == n || path == "/" ||
                     (n.size() > path.size() && n.starts_with(path) && n[path.size()] == '/');
        if (!match)
            continue;
        // The value may have been changed by an earlier callback; read it afresh.
        Pref *now = find_pref(name);
        // An earlier callback removed the pref, so there is no value left to report to the others.
        if (now == nullptr)
            return;
        cb->func(name, now->type, value_of(now), cb->data);
    }
}

gboolean save_cb(gpointer);

// Marks the tree as changed and makes sure that one timer is running. A timer already started is
// kept, so a stream of changes cannot postpone the write for ever.
void schedule_save()
{
    State &st = state();
    if (st.loading)
        return;
    st.dirty = true;
    if (st.save_timer != 0)
        return;
    // Without an event loop (tools, early start) the change is written at quit or by
    // corvax_prefs_save_now.
    CorvaxEventLoopUiOps *ops = corvax_eventloop_get_ui_ops();
    if (ops == nullptr || (ops->timeout_add_seconds == nullptr && ops->timeout_add == nullptr))
        return;
    st.save_timer = corvax_timeout_add_seconds(SAVE_DELAY_SECONDS, save_cb, nullptr);
}

// Writes a pref and its subtree. A folder gets no type attribute, and that is how read_pref
// recognises it.
void to_xml(const Pref *pref, xmlnode *parent)
{
    xmlnode *node = xmlnode_new_child(parent, "pref");
    xmlnode_set_attrib(node, "name", pref->name.c_str());
    switch (pref->type) {
    case CORVAX_PREF_BOOLEAN:
        xmlnode_set_attrib(node, "type", "bool");
        xmlnode_set_attrib(node, "value", pref->b ? "1" : "0");
        break;
    case CORVAX_PREF_INT: {
        xmlnode_set_attrib(node, "type", "int");
        // Room enough for the longest int: "-2147483648" takes 11 characters and the terminator.
        char buf[24];
        g_snprintf(buf, sizeof buf, "%d", pref->i);
        xmlnode_set_attrib(node, "value", buf);
        break;
    }
    case CORVAX_PREF_STRING:
    case CORVAX_PREF_PATH:
        xmlnode_set_attrib(node, "type", pref->type == CORVAX_PREF_STRING ? "string" : "path");
        // The attribute cannot tell null from empty, so a null string comes back as "" after the
        // next load.
        xmlnode_set_attrib(node, "value", pref->s != nullptr ? pref->s : "");
        break;
    case CORVAX_PREF_STRING_LIST:
    case CORVAX_PREF_PATH_LIST:
        xmlnode_set_attrib(node, "type", pref->type == CORVAX_PREF_STRING_LIST ? "stringlist" : "pathlist");
        for (GList *l = pref->list; l != nullptr; l = l->next)
            xmlnode_set_attrib(xmlnode_new_child(node, "item"), "value", static_cast<const char *>(l->data));
        break;
    default:
        break;
    }
    for (auto &c : pref->children)
        to_xml(c.get(), node);
}

gboolean save_cb(gpointer)
{
    // The source ends by returning FALSE, so its id is cleared before corvax_prefs_save_now could
    // try to remove it.
    state().save_timer = 0;
    corvax_prefs_save_now();
    return FALSE;
}

// pref is null when add_pref refused. fresh is true just when there is a pref to fill, so the add
// functions need to test nothing else.
struct Added {
    Pref *pref = nullptr;
    bool fresh = false; // the default must be stored
};

// Registers a pref and tells the caller whether to store its default. A value that came from the
// file or was set earlier is adopted as it is, which makes loading before registering work.
Added add_pref(const char *name, CorvaxPrefType type)
{
    if (!valid_path(name) || strcmp(name, "/") == 0) {
        g_critical("corvax_prefs_add: invalid preference path %s", name != nullptr ? name : "(null)");
        return {};
    }
    Pref *existing = find_pref(name);
    // For a stored string registered as a path the type becomes path and the text stays. Once a
    // pref is registered, its exact type is required.
    if (existing != nullptr) {
        // Registered twice, or a stored value: the value stays.
        if (existing->type == type || (!existing->registered && compatible(existing->type, type))) {
            existing->type = type;
            existing->registered = true;
            return {existing, false};
        }
        if (existing->registered) {
            corvax_debug_error("prefs", "%s is already registered with another type\n", name);
            return {};
        }
        // Turning a folder into a value would leave its children below a node that cannot have
        // any.
        if (!existing->children.empty()) {
            corvax_debug_error("prefs", "%s holds preferences and cannot become a value\n", name);
            return {};
        }
        // A stored value of another type cannot be used: the default replaces it.
        corvax_debug_warning("prefs", "Stored %s has another type; the default is used\n", name);
        existing->clear_value();
        existing->type = type;
        existing->registered = true;
        existing->b = FALSE;
        existing->i = 0;
        schedule_save();
        return {existing, true};
    }
    std::string leaf;
    Pref *parent = parent_for(name, leaf);
    if (parent == nullptr) {
        corvax_debug_error("prefs", "Cannot add %s: a parent is not a folder\n", name);
        return {};
    }
    auto pref = std::make_unique<Pref>();
    pref->name = leaf;
    pref->type = type;
    pref->registered = true;
    pref->parent = parent;
    // Taken before the move, which leaves pref empty.
    Pref *raw = pref.get();
    parent->children.push_back(std::move(pref));
    schedule_save();
    return {raw, true};
}

// The pref to store a value of type in: the existing one when compatible, or a new
// unregistered one. NULL when the type is refused.
Pref *pref_for_set(const char *name, CorvaxPrefType type, const char *caller)
{
    if (!valid_path(name) || strcmp(name, "/") == 0) {
        g_critical("%s: invalid preference path %s", caller, name != nullptr ? name : "(null)");
        return nullptr;
    }
    Pref *pref = find_pref(name);
    if (pref != nullptr) {
        if (compatible(pref->type, type))
            return pref;
        // A registered type is binding and a folder in use cannot become a value. An unregistered
        // pref without children has no owner yet, so it takes the type of the new value.
        if (pref->registered || !pref->children.empty()) {
            g_critical("%s: %s is not of the type asked for", caller, name);
            return nullptr;
        }
        pref->clear_value();
        pref->type = type;
        return pref;
    }
    std::string leaf;
    Pref *parent = parent_for(name, leaf);
    if (parent == nullptr) {
        g_critical("%s: a parent of %s is not a folder", caller, name);
        return nullptr;
    }
    auto p = std::make_unique<Pref>();
    p->name = leaf;
    p->type = type;
    p->parent = parent;
    Pref *raw = p.get();
    // The new pref stays unregistered. A later add call of a fitting type will adopt it and keep
    // its value.
    parent->children.push_back(std::move(p));
    return raw;
}

// Common lookup of the getters; ok says which types will do. An unknown name or a wrong type is
// logged and gives null, for which each getter returns its own fallback.
Pref *pref_for_get(const char *name, bool (*ok)(CorvaxPrefType), const char *caller)
{
    Pref *pref = find_pref(name);
    if (pref == nullptr) {
        g_critical("%s: Unknown pref %s", caller, name != nullptr ? name : "(null)");
        return nullptr;
    }
    if (!ok(pref->type)) {
        g_critical("%s: %s is not of the type asked for", caller, name);
        return nullptr;
    }
    return pref;
}

// Frees the pref and everything below it, so neither pref nor a pointer into its subtree may be
// used afterwards. The root has no parent and must not be passed.
void remove_from_parent(Pref *pref)
{
    Pref *parent = pref->parent;
    std::erase_if(parent->children, [&](const std::unique_ptr<Pref> &c) { return c.get() == pref; });
}

// Takes the node out of the tree without freeing it and hands its ownership, subtree included, to
// the caller.
std::unique_ptr<Pref> detach(Pref *pref)
{
    Pref *parent = pref->parent;
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it)
        if (it->get() == pref) {
            std::unique_ptr<Pref> owned = std::move(*it);
            parent->children.erase(it);
            owned->parent = nullptr;
            return owned;
        }
    return nullptr;
}

// Copies the value of src onto dst (compatible types) and reports a change.
void move_value(Pref *src, Pref *dst)
{
    // The comparison has to come before the assignment, because watchers are called just for a
    // real change. The type of dst is kept, so a string moved onto a path becomes a path.
    bool changed = false;
    if (dst->type == CORVAX_PREF_BOOLEAN) {
        changed = dst->b != src->b;
        dst->b = src->b;
    } else if (dst->type == CORVAX_PREF_INT) {
        changed = dst->i != src->i;
        dst->i = src->i;
    } else if (is_text(dst->type)) {
        changed = g_strcmp0(dst->s, src->s) != 0;
        g_free(dst->s);
        dst->s = g_strdup(src->s);
    } else if (is_list(dst->type)) {
        changed = !lists_equal(dst->list, src->list);
        g_list_free_full(dst->list, g_free);
        dst->list = copy_list(src->list);
    }
    if (changed) {
        // The path is put together before the callbacks run, as one of them may remove dst.
        std::string n = full_name(dst);
        do_callbacks(n.c_str());
    }
}

// Moves src (value or folder) onto name, merging into what is there.
void rename_onto(Pref *src, const std::string &newname)
{
    // Three cases follow: nothing at the new path, two folders, and two values. Anything else is
    // refused and src stays where it is.
    Pref *dst = find_pref(newname.c_str());
    if (dst == nullptr) {
        std::string leaf;
        Pref *parent = parent_for(newname.c_str(), leaf);
        if (parent == nullptr) {
            corvax_debug_error("prefs", "Cannot move %s: a parent of %s is not a folder\n",
                               full_name(src).c_str(), newname.c_str());
            return;
        }
        // parent_for may not create a folder inside src itself (moving a folder below itself).
        for (Pref *p = parent; p != nullptr; p = p->parent)
            if (p == src) {
                corvax_debug_error("prefs", "Cannot move %s below itself\n", full_name(src).c_str());
                return;
            }
        // Nothing is copied here: the node moves with its subtree and its registered flag. The
        // pointer to parent stays good although a children vector changes.
        std::unique_ptr<Pref> owned = detach(src);
        owned->name = leaf;
        owned->parent = parent;
        parent->children.push_back(std::move(owned));
        return;
    }
    if (dst == src)
        return;
    if (src->type == CORVAX_PREF_NONE && dst->type == CORVAX_PREF_NONE) {
        // Merge: every child goes in, replacing what has the same name.
        std::vector<Pref *> kids;
        // Taken down first, because moving a child removes it from src->children while the loop
        // would still be walking it.
        for (auto &c : src->children)
            kids.push_back(c.get());
        for (Pref *c : kids)
            rename_onto(c, newname + "/" + c->name);
        // A child whose type did not fit was left behind, and then the old folder stays to hold
        // it.
        if (src->children.empty())
            remove_from_parent(src);
        return;
    }
    // src has to be a value. Its content replaces that of dst, and the old node is then dropped.
    if (src->type != CORVAX_PREF_NONE && compatible(src->type, dst->type)) {
        move_value(src, dst);
        remove_from_parent(src);
        return;
    }
    corvax_debug_error("prefs", "Cannot move %s onto %s: the types differ\n", full_name(src).c_str(),
                       newname.c_str());
}

// Reads one pref element and those nested in it. Values are written straight into the tree, so
// loading calls no watchers.
void read_pref(xmlnode *node, const std::string &parent_path)
{
    const char *name = xmlnode_get_attrib(node, "name");
    // A slash inside a name would turn one component into two and put the value somewhere else.
    if (name == nullptr || *name == '\0' || strchr(name, '/') != nullptr)
        return;
    std::string path = parent_path == "/" ? "/" + std::string(name) : parent_path + "/" + name;
    if (!valid_path(path.c_str()))
        return;
    const char *type = xmlnode_get_attrib(node, "type");
    const char *value = xmlnode_get_attrib(node, "value");
    if (type == nullptr) {
        // An existing node is left as it is, so a folder that is already registered keeps its
        // flag.
        if (find_pref(path.c_str()) == nullptr) {
            std::string leaf;
            Pref *parent = parent_for(path.c_str(), leaf);
            if (parent != nullptr && find_child(parent, leaf) == nullptr) {
                auto folder = std::make_unique<Pref>();
                folder->name = leaf;
                folder->parent = parent;
                parent->children.push_back(std::move(folder));
            }
        }
    } else if (strcmp(type, "bool") == 0) {
        // Goes through pref_for_set, so a stored value overwrites a registered default of a
        // fitting type but is refused when the registered type differs. A missing value or "0"
        // reads as FALSE, other text as TRUE.
        if (Pref *p = pref_for_set(path.c_str(), CORVAX_PREF_BOOLEAN, "corvax_prefs_load"))
            p->b = value != nullptr && strcmp(value, "0") != 0;
    } else if (strcmp(type, "int") == 0) {
        if (Pref *p = pref_for_set(path.c_str(), CORVAX_PREF_INT, "corvax_prefs_load"))
            p->i = value != nullptr ? int(g_ascii_strtoll(value, nullptr, 10)) : 0;
    } else if (strcmp(type, "string") == 0 || strcmp(type, "path") == 0) {
        CorvaxPrefType t = strcmp(type, "string") == 0 ? CORVAX_PREF_STRING : CORVAX_PREF_PATH;
        if (Pref *p = pref_for_set(path.c_str(), t, "corvax_prefs_load")) {
            g_free(p->s);
            // A missing value attribute becomes an empty string, not null.
            p->s = g_strdup(value != nullptr ? value : "");
        }
    } else if (strcmp(type, "stringlist") == 0 || strcmp(type, "pathlist") == 0) {
        CorvaxPrefType t = strcmp(type, "stringlist") == 0 ? CORVAX_PREF_STRING_LIST : CORVAX_PREF_PATH_LIST;
        if (Pref *p = pref_for_set(path.c_str(), t, "corvax_prefs_load")) {
            GList *items = nullptr;
            for (xmlnode *item = xmlnode_get_child(node, "item"); item != nullptr; item = xmlnode_get_next_twin(item)) {
                const char *v = xmlnode_get_attrib(item, "value");
                if (v != nullptr)
                    items = g_list_prepend(items, g_strdup(v));
            }
            // The stored list replaces the default list; the two are not joined.
            g_list_free_full(p->list, g_free);
            p->list = g_list_reverse(items);
        }
        // A list keeps its content in item elements, so there are no nested prefs to look for.
        return;
    } else {
        corvax_debug_warning("prefs", "Unknown type %s of %s in the preference file\n", type, path.c_str());
        // Leaves before the children are read, so the whole subtree of an unknown type is skipped.
        return;
    }
    for (xmlnode *c = xmlnode_get_child(node, "pref"); c != nullptr; c = xmlnode_get_next_twin(c))
        read_pref(c, path);
}

// Shared path of the typed setters. apply stores the value and returns whether it differed;
// setting the same value again neither saves nor calls watchers.
template <typename Apply> void set_value(const char *name, CorvaxPrefType type, const char *caller, Apply apply)
{
    Pref *pref = pref_for_set(name, type, caller);
    if (pref == nullptr)
        return;
    if (!apply(pref))
        return; // unchanged
    // Scheduled before the callbacks, so a callback that saves at once covers this change as well.
    schedule_save();
    do_callbacks(name);
}

// Plain functions so that pref_for_get can take them as a pointer. The text and list versions
// accept both kinds, which lets the string getter read a path and the other way round.
bool is_bool(CorvaxPrefType t) { return t == CORVAX_PREF_BOOLEAN; }
bool is_int(CorvaxPrefType t) { return t == CORVAX_PREF_INT; }
bool is_string_or_path(CorvaxPrefType t) { return is_text(t); }
bool is_any_list(CorvaxPrefType t) { return is_list(t); }

} // namespace

extern "C" {

void *corvax_prefs_get_handle(void) { return &prefs_handle; }

// Registers the built-in preferences with their defaults. Values already loaded are kept, as
// add_pref stores a default just for a fresh pref.
void corvax_prefs_init(void)
{
    // Folders are added before what they hold, so that they are registered themselves. parent_for
    // would create them too, but unregistered.
    corvax_prefs_add_none("/corvax");
    corvax_prefs_add_none("/plugins");
    corvax_prefs_add_none("/plugins/core");
    corvax_prefs_add_none("/plugins/vexo");

    corvax_prefs_add_none("/corvax/away");
    corvax_prefs_add_string("/corvax/away/idle_reporting", "system");
    corvax_prefs_add_bool("/corvax/away/away_when_idle", TRUE);
    corvax_prefs_add_int("/corvax/away/mins_before_away", 5);
    corvax_prefs_add_string("/corvax/away/auto_reply", "awayidle");

    corvax_prefs_add_none("/corvax/debug");
    corvax_prefs_add_bool("/corvax/debug/timestamps", TRUE);

    corvax_prefs_add_none("/corvax/logging");
    corvax_prefs_add_bool("/corvax/logging/log_ims", FALSE);
    corvax_prefs_add_bool("/corvax/logging/log_chats", FALSE);
    corvax_prefs_add_bool("/corvax/logging/log_system", FALSE);

    corvax_prefs_add_none("/corvax/savedstatus");
    corvax_prefs_add_bool("/corvax/savedstatus/startup_current_status", FALSE);

    corvax_prefs_add_none("/corvax/conversations");
    corvax_prefs_add_none("/corvax/conversations/im");
    corvax_prefs_add_bool("/corvax/conversations/im/send_typing", TRUE);

    corvax_prefs_add_none("/corvax/sound");
    corvax_prefs_add_int("/corvax/sound/while_status", 1);
}

// Saves, then empties the tree, then drops the watchers. The save must come first, since
// afterwards the tree has nothing to write.
void corvax_prefs_uninit(void)
{
    State &st = state();
    if (st.save_timer != 0) {
        // The timer belongs to the event loop, so with no loop operations left there is nothing to
        // ask for its removal and just the id is forgotten.
        if (corvax_eventloop_get_ui_ops() != nullptr)
            corvax_timeout_remove(st.save_timer);
        st.save_timer = 0;
    }
    if (st.dirty)
        corvax_prefs_save_now();
    corvax_prefs_destroy();
    // Whatever could not be saved went with the tree.
    st.dirty = false;
    // A do_callbacks run still in progress holds its own references, and the flag makes it pass
    // over them.
    for (auto &cb : st.callbacks)
        cb->removed = true;
    st.callbacks.clear();
    st.load_attempted = false;
}

// Returns FALSE for a missing file and for a damaged one. In both cases the values already in the
// tree stay in use.
gboolean corvax_prefs_load(void)
{
    State &st = state();
    // Set whatever the outcome, because a missing or damaged file must not keep later saves from
    // being written.
    st.load_attempted = true;
    gchar *path = g_build_filename(corvax_user_dir(), PREFS_FILE, nullptr);
    if (!g_file_test(path, G_FILE_TEST_EXISTS)) {
        corvax_debug_info("prefs", "No preference file %s yet\n", path);
        g_free(path);
        return FALSE;
    }
    xmlnode *root = corvax_util_read_user_xml(PREFS_FILE, _("preferences"), "pref");
    // The root element has to be the pref named "/". Another one is set aside and then handled
    // like a file that could not be read.
    if (root != nullptr && g_strcmp0(xmlnode_get_attrib(root, "name"), "/") != 0) {
        xmlnode_free(root);
        root = nullptr;
        corvax_util_set_aside(path, _("preferences"));
    }
    if (root == nullptr) {
        corvax_debug_error("prefs", "The preference file %s is damaged; the defaults are used\n", path);
        g_free(path);
        // What is written now must not replace the damaged file; it is aside already.
        return FALSE;
    }
    // Keeps the values just read from being marked as changes and written straight back.
    st.loading = true;
    for (xmlnode *c = xmlnode_get_child(root, "pref"); c != nullptr; c = xmlnode_get_next_twin(c))
        read_pref(c, "/");
    st.loading = false;
    xmlnode_free(root);
    corvax_debug_info("prefs", "Finished reading %s\n", path);
    g_free(path);
    return TRUE;
}

// Writes the whole tree at once, whether or not something changed. A pending timer is dropped
// first, because this write covers it.
void corvax_prefs_save_now(void)
{
    State &st = state();
    if (st.save_timer != 0) {
        if (corvax_eventloop_get_ui_ops() != nullptr)
            corvax_timeout_remove(st.save_timer);
        st.save_timer = 0;
    }
    if (!st.load_attempted) {
        // Never replace a file nobody has read: its values would be lost.
        gchar *path = g_build_filename(corvax_user_dir(), PREFS_FILE, nullptr);
        bool exists = g_file_test(path, G_FILE_TEST_EXISTS);
        g_free(path);
        if (exists) {
            corvax_debug_warning("prefs", "Not saving: the preference file was never loaded\n");
            return;
        }
    }
    // The root is written by hand: it carries the version, and its name in the file is "/" while
    // its name in the tree is empty.
    xmlnode *node = xmlnode_new("pref");
    xmlnode_set_attrib(node, "version", "1");
    xmlnode_set_attrib(node, "name", "/");
    for (auto &c : st.root->children)
        to_xml(c.get(), node);
    int len = 0;
    char *data = xmlnode_to_formatted_str(node, &len);
    xmlnode_free(node);
    // After a failed write the tree stays marked as changed, so the next change or
    // corvax_prefs_uninit brings another attempt.
    if (corvax_util_write_data_to_file(PREFS_FILE, data, len))
        st.dirty = false;
    g_free(data);
}

gboolean corvax_prefs_save_pending(void) { return state().dirty; }

void corvax_prefs_add_none(const char *name)
{
    add_pref(name, CORVAX_PREF_NONE);
}

// Registers a boolean with its default. The default goes straight into the pref, without calling
// watchers, and is dropped when a usable value is already there.
void corvax_prefs_add_bool(const char *name, gboolean value)
{
    Added a = add_pref(name, CORVAX_PREF_BOOLEAN);
    if (a.fresh)
        a.pref->b = value ? TRUE : FALSE;
}

void corvax_prefs_add_int(const char *name, int value)
{
    Added a = add_pref(name, CORVAX_PREF_INT);
    if (a.fresh)
        a.pref->i = value;
}

// Text that is not UTF-8 is refused before anything is registered. A null default is allowed, and
// the getter then returns null.
void corvax_prefs_add_string(const char *name, const char *value)
{
    if (value != nullptr && !g_utf8_validate(value, -1, nullptr)) {
        g_critical("corvax_prefs_add_string: value of %s is not UTF-8", name);
        return;
    }
    Added a = add_pref(name, CORVAX_PREF_STRING);
    if (a.fresh)
        a.pref->s = g_strdup(value);
}

// The default list is copied, so the caller keeps its own.
void corvax_prefs_add_string_list(const char *name, GList *value)
{
    Added a = add_pref(name, CORVAX_PREF_STRING_LIST);
    if (a.fresh)
        a.pref->list = copy_list(value);
}

void corvax_prefs_add_path(const char *name, const char *value)
{
    Added a = add_pref(name, CORVAX_PREF_PATH);
    if (a.fresh)
        a.pref->s = g_strdup(value);
}

void corvax_prefs_add_path_list(const char *name, GList *value)
{
    Added a = add_pref(name, CORVAX_PREF_PATH_LIST);
    if (a.fresh)
        a.pref->list = copy_list(value);
}

// Removes a pref or a folder with all it holds, without calling watchers. An unknown name is
// ignored, and so is the root, the one node without a parent.
void corvax_prefs_remove(const char *name)
{
    g_return_if_fail(name != NULL);
    Pref *pref = find_pref(name);
    if (pref == nullptr || pref->parent == nullptr)
        return;
    remove_from_parent(pref);
    schedule_save();
}

// Moves a value or a folder to another path and creates missing folders there. Watchers are called
// just where a value already at the new path changes.
void corvax_prefs_rename(const char *oldname, const char *newname)
{
    g_return_if_fail(oldname != NULL);
    g_return_if_fail(newname != NULL);
    if (!valid_path(newname) || strcmp(newname, "/") == 0) {
        g_critical("corvax_prefs_rename: invalid preference path %s", newname);
        return;
    }
    Pref *old = find_pref(oldname);
    // A missing old pref is no error, so a rename may be repeated on each start.
    if (old == nullptr || old->parent == nullptr || strcmp(oldname, newname) == 0)
        return;
    rename_onto(old, newname);
    schedule_save();
}

// Moves a boolean and inverts it, for a setting whose sense is reversed: an old TRUE becomes FALSE
// under the new name.
void corvax_prefs_rename_boolean_toggle(const char *oldname, const char *newname)
{
    g_return_if_fail(oldname != NULL);
    g_return_if_fail(newname != NULL);
    Pref *old = find_pref(oldname);
    if (old == nullptr)
        return;
    if (old->type != CORVAX_PREF_BOOLEAN) {
        corvax_debug_error("prefs", "Cannot toggle %s: it is no boolean\n", oldname);
        return;
    }
    // Read now, because old is freed before the new value is set.
    gboolean value = !old->b;
    Pref *dst = find_pref(newname);
    // Checked before the removal, so that a type conflict does not cost the old value.
    if (dst != nullptr && dst->type != CORVAX_PREF_BOOLEAN) {
        corvax_debug_error("prefs", "Cannot move %s onto %s: the types differ\n", oldname, newname);
        return;
    }
    remove_from_parent(old);
    corvax_prefs_set_bool(newname, value);
    // corvax_prefs_set_bool saves just for a change. An old TRUE becomes FALSE, which a newly
    // created pref holds already, so without this call the removal would not be saved.
    schedule_save();
}

// Replaces the tree with an empty root, so lookups still work and find nothing. Strings and lists
// got from the value getters are freed with the old tree; watchers stay connected.
void corvax_prefs_destroy(void)
{
    State &st = state();
    st.root = std::make_unique<Pref>();
}

// Picks the setter by the type the pref has now, so it cannot create one. For booleans and ints
// the pointer is the number itself, made with GINT_TO_POINTER.
void corvax_prefs_set_generic(const char *name, gpointer value)
{
    Pref *pref = find_pref(name);
    if (pref == nullptr) {
        g_critical("corvax_prefs_set_generic: Unknown pref %s", name != nullptr ? name : "(null)");
        return;
    }
    switch (pref->type) {
    case CORVAX_PREF_BOOLEAN: corvax_prefs_set_bool(name, GPOINTER_TO_INT(value)); break;
    case CORVAX_PREF_INT: corvax_prefs_set_int(name, GPOINTER_TO_INT(value)); break;
    case CORVAX_PREF_STRING: corvax_prefs_set_string(name, static_cast<const char *>(value)); break;
    case CORVAX_PREF_PATH: corvax_prefs_set_path(name, static_cast<const char *>(value)); break;
    case CORVAX_PREF_STRING_LIST: corvax_prefs_set_string_list(name, static_cast<GList *>(value)); break;
    case CORVAX_PREF_PATH_LIST: corvax_prefs_set_path_list(name, static_cast<GList *>(value)); break;
    default: g_critical("corvax_prefs_set_generic: %s is a folder", name); break;
    }
}

void corvax_prefs_set_bool(const char *name, gboolean value)
{
    // Brought down to 0 or 1 first, so that setting 2 over TRUE does not count as a change.
    value = value ? TRUE : FALSE;
    set_value(name, CORVAX_PREF_BOOLEAN, "corvax_prefs_set_bool", [&](Pref *p) {
        bool changed = p->b != value;
        p->b = value;
        return changed;
    });
}

void corvax_prefs_set_int(const char *name, int value)
{
    set_value(name, CORVAX_PREF_INT, "corvax_prefs_set_int", [&](Pref *p) {
        bool changed = p->i != value;
        p->i = value;
        return changed;
    });
}

// Shared by strings and paths. Null is allowed and compares as different from "".
static void set_text(const char *name, const char *value, CorvaxPrefType type, const char *caller)
{
    if (value != nullptr && !g_utf8_validate(value, -1, nullptr)) {
        g_critical("%s: value of %s is not UTF-8", caller, name != nullptr ? name : "(null)");
        return;
    }
    set_value(name, type, caller, [&](Pref *p) {
        if (g_strcmp0(p->s, value) == 0)
            return false;
        // value may be p->s itself (got from the getter); copy before freeing.
        char *copy = g_strdup(value);
        g_free(p->s);
        p->s = copy;
        return true;
    });
}

void corvax_prefs_set_string(const char *name, const char *value)
{
    set_text(name, value, CORVAX_PREF_STRING, "corvax_prefs_set_string");
}

void corvax_prefs_set_path(const char *name, const char *value)
{
    set_text(name, value, CORVAX_PREF_PATH, "corvax_prefs_set_path");
}

static void set_list(const char *name, GList *value, CorvaxPrefType type, const char *caller)
{
    // All items are checked before the pref is touched, so one bad item leaves the old list
    // complete. A null item is refused too.
    for (GList *l = value; l != nullptr; l = l->next)
        if (l->data == nullptr || !g_utf8_validate(static_cast<const char *>(l->data), -1, nullptr)) {
            g_critical("%s: an item of %s is not UTF-8", caller, name != nullptr ? name : "(null)");
            return;
        }
    set_value(name, type, caller, [&](Pref *p) {
        if (lists_equal(p->list, value))
            return false;
        // Copied before the old list is freed, because value may contain strings borrowed from it,
        // such as a list built from what the getter returned.
        GList *copy = copy_list(value);
        g_list_free_full(p->list, g_free);
        p->list = copy;
        return true;
    });
}

void corvax_prefs_set_string_list(const char *name, GList *value)
{
    set_list(name, value, CORVAX_PREF_STRING_LIST, "corvax_prefs_set_string_list");
}

void corvax_prefs_set_path_list(const char *name, GList *value)
{
    set_list(name, value, CORVAX_PREF_PATH_LIST, "corvax_prefs_set_path_list");
}

gboolean corvax_prefs_exists(const char *name) { return find_pref(name) != nullptr; }

// CORVAX_PREF_NONE is the answer for an unknown path as well as for a folder; corvax_prefs_exists
// tells them apart.
CorvaxPrefType corvax_prefs_get_type(const char *name)
{
    Pref *p = find_pref(name);
    return p != nullptr ? p->type : CORVAX_PREF_NONE;
}

gboolean corvax_prefs_get_bool(const char *name)
{
    Pref *p = pref_for_get(name, is_bool, "corvax_prefs_get_bool");
    return p != nullptr ? p->b : FALSE;
}

int corvax_prefs_get_int(const char *name)
{
    Pref *p = pref_for_get(name, is_int, "corvax_prefs_get_int");
    return p != nullptr ? p->i : 0;
}

// The string belongs to the pref: the caller must not free it, and it lasts until the value
// changes or the pref goes. Null means unknown, a wrong type or a null value.
const char *corvax_prefs_get_string(const char *name)
{
    Pref *p = pref_for_get(name, is_string_or_path, "corvax_prefs_get_string");
    return p != nullptr ? p->s : nullptr;
}

// Returns the pref's own list. The caller must neither change nor free it, and must copy what it
// needs beyond the next change.
GList *corvax_prefs_get_string_list(const char *name)
{
    Pref *p = pref_for_get(name, is_any_list, "corvax_prefs_get_string_list");
    return p != nullptr ? p->list : nullptr;
}

const char *corvax_prefs_get_path(const char *name)
{
    Pref *p = pref_for_get(name, is_string_or_path, "corvax_prefs_get_path");
    return p != nullptr ? p->s : nullptr;
}

GList *corvax_prefs_get_path_list(const char *name)
{
    Pref *p = pref_for_get(name, is_any_list, "corvax_prefs_get_path_list");
    return p != nullptr ? p->list : nullptr;
}

// Returns full paths, not bare names, so each can go straight into another call. The caller frees
// the list and its strings; null means an unknown path or no children.
GList *corvax_prefs_get_children_names(const char *name)
{
    Pref *p = find_pref(name);
    if (p == nullptr)
        return nullptr;
    GList *out = nullptr;
    std::string base = full_name(p);
    for (auto &c : p->children)
        out = g_list_prepend(out, g_strdup((base == "/" ? "/" + c->name : base + "/" + c->name).c_str()));
    return g_list_reverse(out);
}

// Watches a path and everything below it, so "/" watches the whole tree. The pref need not exist
// yet. The returned id is for corvax_prefs_disconnect_callback, and 0 means failure.
guint corvax_prefs_connect_callback(void *handle, const char *name, CorvaxPrefCallback func,
                                    gpointer data)
{
    g_return_val_if_fail(name != NULL, 0);
    g_return_val_if_fail(func != NULL, 0);
    if (!valid_path(name)) {
        g_critical("corvax_prefs_connect_callback: invalid preference path %s", name);
        return 0;
    }
    State &st = state();
    auto cb = std::make_shared<Callback>(Callback{st.next_cb_id++, handle, name, func, data});
    st.callbacks.push_back(cb);
    return cb->id;
}

void corvax_prefs_disconnect_callback(guint callback_id)
{
    std::erase_if(state().callbacks, [&](const std::shared_ptr<Callback> &cb) {
        if (cb->id != callback_id)
            return false;
        // Marked as well as erased, so a do_callbacks run already under way skips it.
        cb->removed = true;
        return true;
    });
}

// Drops all watchers connected with this handle at once, so their owner need not keep the ids.
void corvax_prefs_disconnect_by_handle(void *handle)
{
    g_return_if_fail(handle != NULL);
    std::erase_if(state().callbacks, [&](const std::shared_ptr<Callback> &cb) {
        if (cb->handle != handle)
            return false;
        cb->removed = true;
        return true;
    });
}

// Calls the watchers although nothing changed, and does not save. For a folder they get type
// CORVAX_PREF_NONE and a null value.
void corvax_prefs_trigger_callback(const char *name)
{
    Pref *p = find_pref(name);
    if (p == nullptr) {
        g_critical("corvax_prefs_trigger_callback: Unknown pref %s", name != nullptr ? name : "(null)");
        return;
    }
    do_callbacks(name);
}

} // extern "C"
