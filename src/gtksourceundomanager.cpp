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
#include "gtksourceundomanager.h"

#include <deque>
#include <string>
#include <vector>

namespace {

// Records changes of a text buffer from the buffer's signals and replays them backwards or
// forwards. The handlers build actions, which add_action merges into the newest one or pushes on
// the front of one list. next_redo splits that list: actions up to that index are undone, the one
// after it is the next to undo. Actions of one user action are numbered from 1 in the order they
// happened, and undo and redo move over such a group as a whole. During a replay a counter keeps
// the handlers from recording it. A mark on one action tells where the buffer was last unmodified.
constexpr gint DEFAULT_MAX_UNDO_LEVELS = 25;
constexpr gunichar OBJECT_CHAR = 0xFFFC;

enum ActionType { ACTION_INSERT = 0, ACTION_DELETE = 1, ACTION_INSERT_ANCHOR = 2 };

// What an anchor carried, so that a new one can take its place.
struct AnchorCopy {
    // Counted in characters, not bytes; merge_action shifts it when two texts are joined.
    int index = 0; // character index inside the action's text
    // These tell missing markup from empty markup, so that build_anchor can pass NULL for the
    // first.
    bool has_html = false, has_plain = false;
    std::string html, plain;
};

struct Action {
    ActionType type = ACTION_INSERT;
    // Insert: pos, text, chars. Delete: start (= pos), end, text, forward, anchors.
    // Anchor: pos, anchor, anchors[0] once undone.
    gint pos = 0;
    // Exclusive, and used by deletions, where end - pos equals chars even after merging.
    gint end = 0;
    std::string text;
    gint chars = 0;
    // True when the cursor stood at or before the deleted text, as with the Delete key. Undo then
    // puts the cursor before the restored text, otherwise after it.
    bool forward = false;
    // Holds a reference of its own, so the anchor's data can still be read when its insertion is
    // undone.
    GtkTextChildAnchor *anchor = nullptr;
    std::vector<AnchorCopy> anchors;
    // 1 for the first action of a group, then 2, 3 and so on; undo runs down to 1, and redo stops
    // before the next action numbered 1.
    gint order_in_group = 0;
    // Set for single characters other than a newline, and cleared for good once a neighbour did
    // not fit.
    bool mergeable = false;
    // Crossing this action, by undo or redo, brings back the unmodified buffer. It is set on a
    // group's first action.
    bool modified = false;

    ~Action()
    {
        if (anchor != nullptr)
            g_object_unref(anchor);
    }
};

// Stands for "the action that marked the saved state was freed".
Action invalid_marker;

enum { CAN_UNDO, CAN_REDO, LAST_SIGNAL };
guint signals[LAST_SIGNAL];
GObjectClass *parent_class = nullptr;

} // namespace

struct _GtkSourceUndoManagerPrivate {
    GtkTextBuffer *document = nullptr;
    std::deque<Action *> actions; // newest first
    // Index of the last undone action, or -1 when nothing is undone. With 2, the actions 0 to 2
    // can be redone and action 3 is the next to undo.
    gint next_redo = -1;
    gint actions_in_current_group = 0;
    // A nesting count: the recording handlers do nothing while it is above zero.
    gint running_not_undoable_actions = 0;
    gint num_of_groups = 0;
    gint max_undo_levels = DEFAULT_MAX_UNDO_LEVELS;
    bool can_undo = false;
    bool can_redo = false;
    // Set when the buffer turned modified at a later action of a group, so that the undo running
    // through that group does not take the fresh mark on its first action for the saved state.
    bool modified_undoing_group = false;
    // Null while the buffer is unmodified, the marked action otherwise, or invalid_marker once
    // that action was freed.
    Action *modified_action = nullptr;
    GtkSourceUndoAnchorBuilder builder = nullptr;
    gpointer builder_data = nullptr;
};

namespace {

using Priv = GtkSourceUndoManagerPrivate;

// The new value is stored before the signal goes out, so a listener that asks back gets it; an
// unchanged value emits nothing.
void set_can_undo(GtkSourceUndoManager *um, bool value)
{
    if (um->priv->can_undo == value)
        return;
    um->priv->can_undo = value;
    g_signal_emit(um, signals[CAN_UNDO], 0, value ? TRUE : FALSE);
}

void set_can_redo(GtkSourceUndoManager *um, bool value)
{
    if (um->priv->can_redo == value)
        return;
    um->priv->can_redo = value;
    g_signal_emit(um, signals[CAN_REDO], 0, value ? TRUE : FALSE);
}

// Every action in the list must be freed through here: a plain delete of the marked one would
// leave modified_action dangling.
void free_action(Priv *p, Action *a)
{
    if (a == p->modified_action)
        p->modified_action = &invalid_marker;
    delete a;
}

void free_action_list(GtkSourceUndoManager *um)
{
    Priv *p = um->priv;
    for (Action *a : p->actions)
        free_action(p, a);
    p->actions.clear();
    p->num_of_groups = 0;
    p->next_redo = -1;
}

// Drops whole groups from the oldest end until the limit holds.
void check_list_size(GtkSourceUndoManager *um)
{
    Priv *p = um->priv;
    if (p->max_undo_levels < 1)
        return;
    // The oldest action is the first of its group, so it lowers the count and the inner loop then
    // drops the group's later actions. With a limit of 2 and three groups, an oldest group
    // numbered 1, 2, 3 goes as a whole.
    while (p->num_of_groups > p->max_undo_levels && !p->actions.empty()) {
        Action *oldest = p->actions.back();
        p->actions.pop_back();
        if (oldest->order_in_group == 1)
            p->num_of_groups--;
        free_action(p, oldest);
        while (!p->actions.empty() && p->actions.back()->order_in_group > 1) {
            Action *a = p->actions.back();
            p->actions.pop_back();
            free_action(p, a);
        }
    }
}

void free_first_n_actions(Priv *p, gint n)
{
    for (gint i = 0; i < n && !p->actions.empty(); i++) {
        Action *a = p->actions.front();
        p->actions.pop_front();
        if (a->order_in_group == 1)
            p->num_of_groups--;
        free_action(p, a);
    }
}

// Works on single bytes, which is enough for UTF-8, where no byte of a longer character equals a
// space or tab.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Joins a to the newest action when they make one word; true when merged.
bool merge_action(Priv *p, Action *a)
{
    if (p->actions.empty())
        return false;
    Action *last = p->actions.front();
    if (!last->mergeable)
        return false;
    // A refused merge also closes the newest action, so nothing typed later can join it across the
    // change in between.
    if (!a->mergeable || last->type != a->type) {
        last->mergeable = false;
        return false;
    }
    if (a->type == ACTION_DELETE) {
        // With Delete the text slides to the cursor, so the next deletion has the same pos. With
        // Backspace it ends where the last one began: after removing 2 to 3, removing 1 to 2 fits.
        if (last->forward != a->forward || (a->forward ? a->pos != last->pos : a->end != last->pos)) {
            last->mergeable = false;
            return false;
        }
        if (a->forward) { // the text comes after
            if (!is_blank(a->text[0]) && is_blank(last->text.back())) {
                last->mergeable = false;
                return false;
            }
            // The joined text goes on after the old one, so the new indexes move by the old
            // length; this must happen before chars grows below.
            for (AnchorCopy c : a->anchors) {
                c.index += last->chars;
                last->anchors.push_back(std::move(c));
            }
            last->text += a->text;
            last->end += a->end - a->pos;
        } else { // backspace: the text comes before
            if (!is_blank(a->text[0]) && is_blank(last->text[0])) {
                last->mergeable = false;
                return false;
            }
            // Here the new text goes in front, so the old indexes move and the new copies are put
            // first. That keeps the list ascending, as insert_text_with_anchors needs.
            for (AnchorCopy &c : last->anchors)
                c.index += a->chars;
            last->anchors.insert(last->anchors.begin(), a->anchors.begin(), a->anchors.end());
            last->text = a->text + last->text;
            last->pos = a->pos;
        }
        last->chars += a->chars;
        return true;
    }
    if (a->type == ACTION_INSERT) {
        // Typing goes on only right behind the last text: with "ab" at 5 the next character must
        // come at 7.
        if (a->pos != last->pos + last->chars) {
            last->mergeable = false;
            return false;
        }
        // Blanks stay with the word before them: "foo" and a space merge, and the next letter
        // opens a new step.
        if (!is_blank(a->text[0]) && is_blank(last->text.back())) {
            // A new word starts.
            last->mergeable = false;
            return false;
        }
        last->text += a->text;
        last->chars += a->chars;
        return true;
    }
    last->mergeable = false;
    return false;
}

void add_action(GtkSourceUndoManager *um, Action *a)
{
    Priv *p = um->priv;
    // A new change makes the undone actions unreachable, as their offsets no longer fit the text.
    // With next_redo at 1, the two newest are dropped.
    if (p->next_redo >= 0) {
        free_first_n_actions(p, p->next_redo + 1);
        p->next_redo = -1;
    }
    // A merged action takes no number in the group and leaves the group count alone.
    if (merge_action(p, a)) {
        delete a;
    } else {
        a->order_in_group = ++p->actions_in_current_group;
        if (a->order_in_group == 1)
            p->num_of_groups++;
        p->actions.push_front(a);
    }
    check_list_size(um);
    set_can_undo(um, true);
    set_can_redo(um, false);
}

GtkTextIter iter_at(Priv *p, gint offset)
{
    GtkTextIter it;
    gtk_text_buffer_get_iter_at_offset(p->document, &it, offset);
    return it;
}

void delete_text(Priv *p, gint start, gint end)
{
    GtkTextIter s = iter_at(p, start), e = iter_at(p, end);
    gtk_text_buffer_delete(p->document, &s, &e);
}

void place_cursor(Priv *p, gint offset)
{
    GtkTextIter it = iter_at(p, offset);
    gtk_text_buffer_place_cursor(p->document, &it);
}

GtkTextChildAnchor *build_anchor(Priv *p, GtkTextIter *it, const AnchorCopy *copy)
{
    // A missing builder, or one that returns NULL, leads to a bare anchor, so the object character
    // is put back in each case.
    if (p->builder != nullptr) {
        GtkTextChildAnchor *made =
            p->builder(p->document, it, copy != nullptr && copy->has_html ? copy->html.c_str() : nullptr,
                       copy != nullptr && copy->has_plain ? copy->plain.c_str() : nullptr,
                       p->builder_data);
        if (made != nullptr)
            return made;
    }
    return gtk_text_buffer_create_child_anchor(p->document, it);
}

// Inserts text at offset, giving every object character that stood for an anchor a new one.
void insert_text_with_anchors(Priv *p, gint offset, const std::string &text,
                              const std::vector<AnchorCopy> &anchors)
{
    GtkTextIter it = iter_at(p, offset);
    if (anchors.empty()) {
        gtk_text_buffer_insert(p->document, &it, text.data(), gint(text.size()));
        return;
    }
    const char *s = text.c_str();
    const char *run = s;
    int index = 0;
    size_t next = 0;
    // Text between anchors is inserted in runs, and an anchor replaces each object character whose
    // index was kept. For "a", an anchor and "b", that makes three insertions. An object character
    // without a copy stays in its run as text.
    for (const char *q = s; *q != '\0'; q = g_utf8_next_char(q), index++) {
        if (next >= anchors.size() || anchors[next].index != index)
            continue;
        if (q > run)
            gtk_text_buffer_insert(p->document, &it, run, gint(q - run));
        // The builder may leave the iterator invalid, so the place is kept as an offset. One
        // character further is right only if it inserted exactly one.
        gint at = gtk_text_iter_get_offset(&it);
        build_anchor(p, &it, &anchors[next]);
        it = iter_at(p, at + 1);
        run = g_utf8_next_char(q);
        next++;
    }
    if (*run != '\0')
        gtk_text_buffer_insert(p->document, &it, run, -1);
}

void keep_anchor_copy(GtkTextChildAnchor *anchor, int index, std::vector<AnchorCopy> &out)
{
    AnchorCopy c;
    // The strings are copied because the anchor's data may be gone by the time the copy is used.
    c.index = index;
    auto *html = static_cast<const char *>(g_object_get_data(G_OBJECT(anchor), "gtkimhtml_htmltext"));
    auto *plain = static_cast<const char *>(g_object_get_data(G_OBJECT(anchor), "gtkimhtml_plaintext"));
    if (html != nullptr) {
        c.has_html = true;
        c.html = html;
    }
    if (plain != nullptr) {
        c.has_plain = true;
        c.plain = plain;
    }
    out.push_back(std::move(c));
}

// --- recording ---

void insert_text_handler(GtkTextBuffer *, GtkTextIter *pos, const gchar *text, gint length,
                         GtkSourceUndoManager *um)
{
    if (um->priv->running_not_undoable_actions > 0 || length <= 0)
        return;
    auto *a = new Action;
    a->type = ACTION_INSERT;
    a->pos = gtk_text_iter_get_offset(pos);
    a->text.assign(text, size_t(length));
    // Buffer offsets count characters while length counts bytes, so "é" gives chars 1 with two
    // bytes.
    a->chars = gint(g_utf8_strlen(text, length));
    a->mergeable = a->chars == 1 && text[0] != '\n';
    add_action(um, a);
}

void insert_anchor_handler(GtkTextBuffer *, GtkTextIter *pos, GtkTextChildAnchor *anchor,
                           GtkSourceUndoManager *um)
{
    if (um->priv->running_not_undoable_actions > 0)
        return;
    auto *a = new Action;
    a->type = ACTION_INSERT_ANCHOR;
    a->pos = gtk_text_iter_get_offset(pos);
    a->anchor = GTK_TEXT_CHILD_ANCHOR(g_object_ref(anchor));
    a->chars = 1;
    add_action(um, a);
}

void delete_range_handler(GtkTextBuffer *buffer, GtkTextIter *start, GtkTextIter *end,
                          GtkSourceUndoManager *um)
{
    if (um->priv->running_not_undoable_actions > 0)
        return;
    GtkTextIter s = *start, e = *end;
    // Copies are put in order, so the iterators the buffer still has to use are left as they were.
    gtk_text_iter_order(&s, &e);
    if (gtk_text_iter_equal(&s, &e))
        return;
    auto *a = new Action;
    a->type = ACTION_DELETE;
    a->pos = gtk_text_iter_get_offset(&s);
    a->end = gtk_text_iter_get_offset(&e);
    a->chars = a->end - a->pos;
    // The handler runs before the text goes. A slice, unlike plain text, keeps one object
    // character for each anchor or picture, so positions in it match buffer offsets.
    gchar *slice = gtk_text_buffer_get_slice(buffer, &s, &e, TRUE);
    a->text = slice;
    // Anchors appear in the slice as object characters.
    int index = 0;
    for (const char *q = slice; *q != '\0'; q = g_utf8_next_char(q), index++) {
        if (g_utf8_get_char(q) != OBJECT_CHAR)
            continue;
        GtkTextIter it = s;
        gtk_text_iter_forward_chars(&it, index);
        GtkTextChildAnchor *anchor = gtk_text_iter_get_child_anchor(&it);
        if (anchor != nullptr)
            keep_anchor_copy(anchor, index, a->anchors);
    }
    g_free(slice);
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    a->forward = gtk_text_iter_get_offset(&cursor) <= a->pos;
    a->mergeable = a->chars == 1 && a->text != "\n";
    add_action(um, a);
}

void begin_user_action_handler(GtkTextBuffer *, GtkSourceUndoManager *um)
{
    // The next recorded change gets number 1 and opens a group. Changes made outside a user action
    // go on with the numbers of the group before.
    um->priv->actions_in_current_group = 0;
}

void modified_changed_handler(GtkTextBuffer *buffer, GtkSourceUndoManager *um)
{
    Priv *p = um->priv;
    // This is the newest action still in effect: index 0 when nothing is undone.
    size_t last_done = size_t(p->next_redo + 1);
    Action *action = last_done < p->actions.size() ? p->actions[last_done] : nullptr;

    if (!gtk_text_buffer_get_modified(buffer)) {
        // Typing after this point must start a new step; merged into the old one, it could not be
        // undone back to the unmodified text.
        if (action != nullptr)
            action->mergeable = false;
        if (p->modified_action != nullptr) {
            // The marker is shared by all managers, so its fields are left alone.
            if (p->modified_action != &invalid_marker)
                p->modified_action->modified = false;
            p->modified_action = nullptr;
        }
        return;
    }
    // With no action in effect, the change must have come from a section that is not recorded.
    if (action == nullptr) {
        g_return_if_fail(p->running_not_undoable_actions > 0);
        return;
    }
    g_return_if_fail(p->modified_action == nullptr);
    if (action->order_in_group > 1)
        p->modified_undoing_group = true;
    size_t i = last_done;
    // Older actions have higher indexes, so counting up leads to the group's first action, which
    // alone may carry the mark.
    while (action->order_in_group > 1) {
        i++;
        g_return_if_fail(i < p->actions.size());
        action = p->actions[i];
    }
    action->modified = true;
    p->modified_action = action;
}

void begin_internal(GtkSourceUndoManager *um) { um->priv->running_not_undoable_actions++; }

void end_internal(GtkSourceUndoManager *um)
{
    g_return_if_fail(um->priv->running_not_undoable_actions > 0);
    um->priv->running_not_undoable_actions--;
}

// --- object ---

void undo_manager_init(GTypeInstance *instance, gpointer)
{
    auto *um = GTK_SOURCE_UNDO_MANAGER(instance);
    // The private part has C++ members, so it is made with new, not by GObject's zero-filled
    // allocation.
    um->priv = new GtkSourceUndoManagerPrivate;
}

void undo_manager_finalize(GObject *object)
{
    auto *um = GTK_SOURCE_UNDO_MANAGER(object);
    Priv *p = um->priv;
    // Null here means that the buffer died first and cleared the weak pointer.
    if (p->document != nullptr) {
        g_signal_handlers_disconnect_matched(p->document, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                             nullptr, um);
        // The weak pointer's address lies inside the private part, so it must be withdrawn before
        // that is freed.
        g_object_remove_weak_pointer(G_OBJECT(p->document), reinterpret_cast<gpointer *>(&p->document));
    }
    free_action_list(um);
    delete p;
    um->priv = nullptr;
    parent_class->finalize(object);
}

void undo_manager_class_init(gpointer klass, gpointer)
{
    parent_class = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = undo_manager_finalize;
    signals[CAN_UNDO] = g_signal_new("can_undo", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                                     G_STRUCT_OFFSET(GtkSourceUndoManagerClass, can_undo), nullptr,
                                     nullptr, g_cclosure_marshal_VOID__BOOLEAN, G_TYPE_NONE, 1,
                                     G_TYPE_BOOLEAN);
    signals[CAN_REDO] = g_signal_new("can_redo", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                                     G_STRUCT_OFFSET(GtkSourceUndoManagerClass, can_redo), nullptr,
                                     nullptr, g_cclosure_marshal_VOID__BOOLEAN, G_TYPE_NONE, 1,
                                     G_TYPE_BOOLEAN);
}

} // namespace

extern "C" {

GType gtk_source_undo_manager_get_type(void)
{
    static gsize type_id = 0;
    if (g_once_init_enter(&type_id)) {
        static const GTypeInfo info = {
            sizeof(GtkSourceUndoManagerClass), nullptr, nullptr, undo_manager_class_init, nullptr,
            nullptr, sizeof(GtkSourceUndoManager), 0, undo_manager_init, nullptr,
        };
        GType t = g_type_register_static(G_TYPE_OBJECT, "GtkSourceUndoManager", &info, GTypeFlags(0));
        g_once_init_leave(&type_id, t);
    }
    return type_id;
}

GtkSourceUndoManager *gtk_source_undo_manager_new(GtkTextBuffer *buffer)
{
    g_return_val_if_fail(GTK_IS_TEXT_BUFFER(buffer), nullptr);
    auto *um = GTK_SOURCE_UNDO_MANAGER(g_object_new(GTK_SOURCE_TYPE_UNDO_MANAGER, nullptr));
    Priv *p = um->priv;
    p->document = buffer;
    // The manager lives with the buffer's view and may outlive the buffer during teardown.
    g_object_add_weak_pointer(G_OBJECT(buffer), reinterpret_cast<gpointer *>(&p->document));
    // Connected handlers run before the buffer's default ones, so offsets, slices and anchors are
    // read while the text is still unchanged.
    g_signal_connect(buffer, "insert_text", G_CALLBACK(insert_text_handler), um);
    g_signal_connect(buffer, "insert_child_anchor", G_CALLBACK(insert_anchor_handler), um);
    g_signal_connect(buffer, "delete_range", G_CALLBACK(delete_range_handler), um);
    g_signal_connect(buffer, "begin_user_action", G_CALLBACK(begin_user_action_handler), um);
    g_signal_connect(buffer, "modified_changed", G_CALLBACK(modified_changed_handler), um);
    return um;
}

gboolean gtk_source_undo_manager_can_undo(const GtkSourceUndoManager *um)
{
    g_return_val_if_fail(GTK_SOURCE_IS_UNDO_MANAGER(um), FALSE);
    return um->priv->can_undo;
}

gboolean gtk_source_undo_manager_can_redo(const GtkSourceUndoManager *um)
{
    g_return_val_if_fail(GTK_SOURCE_IS_UNDO_MANAGER(um), FALSE);
    return um->priv->can_redo;
}

void gtk_source_undo_manager_begin_not_undoable_action(GtkSourceUndoManager *um)
{
    g_return_if_fail(GTK_SOURCE_IS_UNDO_MANAGER(um));
    begin_internal(um);
}

void gtk_source_undo_manager_end_not_undoable_action(GtkSourceUndoManager *um)
{
    g_return_if_fail(GTK_SOURCE_IS_UNDO_MANAGER(um));
    end_internal(um);
    // The kept offsets do not count the unrecorded changes, so the history is useless once the
    // outermost section ends.
    if (um->priv->running_not_undoable_actions == 0) {
        free_action_list(um);
        set_can_undo(um, false);
        set_can_redo(um, false);
    }
}

void gtk_source_undo_manager_undo(GtkSourceUndoManager *um)
{
    g_return_if_fail(GTK_SOURCE_IS_UNDO_MANAGER(um));
    g_return_if_fail(um->priv->can_undo);
    Priv *p = um->priv;
    g_return_if_fail(p->document != nullptr);

    p->modified_undoing_group = false;
    // Replaying changes the buffer, and its signals must not be recorded as new actions.
    begin_internal(um);
    bool modified = false;
    Action *a = nullptr;
    do {
        size_t index = size_t(p->next_redo + 1);
        if (index >= p->actions.size()) {
            g_critical("gtk_source_undo_manager_undo: the history ends inside a group");
            break;
        }
        a = p->actions[index];
        if (a->order_in_group > 1 && a->modified) {
            g_critical("gtk_source_undo_manager_undo: a saved state inside a group");
            end_internal(um);
            return;
        }
        // Read before the replay below, since that change can itself turn the buffer modified and
        // mark this very action.
        if (a->order_in_group <= 1)
            modified = a->modified && !p->modified_undoing_group;

        switch (a->type) {
        case ACTION_DELETE:
            insert_text_with_anchors(p, a->pos, a->text, a->anchors);
            place_cursor(p, a->forward ? a->pos : a->end);
            break;
        case ACTION_INSERT:
            delete_text(p, a->pos, a->pos + a->chars);
            place_cursor(p, a->pos);
            break;
        case ACTION_INSERT_ANCHOR: {
            // Its widgets go with the character; what it showed is kept for a redo.
            a->anchors.clear();
            if (a->anchor != nullptr)
                keep_anchor_copy(a->anchor, 0, a->anchors);
            delete_text(p, a->pos, a->pos + 1);
            place_cursor(p, a->pos);
            break;
        }
        }
        // Moved on after the change, so modified_changed_handler finds the action being undone at
        // next_redo + 1.
        ++p->next_redo;
    } while (a->order_in_group > 1);

    if (modified) {
        // One step back for the moment lets modified_changed_handler find the group's first
        // action, just undone, and clear its mark.
        --p->next_redo;
        gtk_text_buffer_set_modified(p->document, FALSE);
        ++p->next_redo;
    }
    end_internal(um);
    p->modified_undoing_group = false;

    set_can_redo(um, true);
    // At the last index everything is undone: with three actions that is next_redo at 2.
    if (p->next_redo >= gint(p->actions.size()) - 1)
        set_can_undo(um, false);
}

void gtk_source_undo_manager_redo(GtkSourceUndoManager *um)
{
    g_return_if_fail(GTK_SOURCE_IS_UNDO_MANAGER(um));
    g_return_if_fail(um->priv->can_redo);
    Priv *p = um->priv;
    g_return_if_fail(p->document != nullptr);

    begin_internal(um);
    bool modified = false;
    Action *a = p->next_redo >= 0 ? p->actions[size_t(p->next_redo)] : nullptr;
    while (a != nullptr) {
        if (a->modified) {
            if (a->order_in_group > 1) {
                g_critical("gtk_source_undo_manager_redo: a saved state inside a group");
                break;
            }
            modified = true;
        }
        // Lowered before the change, so modified_changed_handler sees the action being redone as
        // the newest one in effect.
        --p->next_redo;
        switch (a->type) {
        case ACTION_DELETE:
            delete_text(p, a->pos, a->end);
            place_cursor(p, a->pos);
            break;
        case ACTION_INSERT: {
            place_cursor(p, a->pos);
            GtkTextIter it = iter_at(p, a->pos);
            gtk_text_buffer_insert(p->document, &it, a->text.data(), gint(a->text.size()));
            break;
        }
        case ACTION_INSERT_ANCHOR: {
            place_cursor(p, a->pos);
            GtkTextIter it = iter_at(p, a->pos);
            GtkTextChildAnchor *made = build_anchor(p, &it, a->anchors.empty() ? nullptr : &a->anchors[0]);
            // The old anchor is swapped for the new one, whose data the next undo has to copy.
            if (a->anchor != nullptr)
                g_object_unref(a->anchor);
            a->anchor = GTK_TEXT_CHILD_ANCHOR(g_object_ref(made));
            break;
        }
        }
        a = p->next_redo >= 0 ? p->actions[size_t(p->next_redo)] : nullptr;
        // The next newer action is the first of another group, so this redo ends here.
        if (a != nullptr && a->order_in_group <= 1)
            break;
    }

    // Declared only when the whole group is back, as the single steps are changes to the buffer
    // themselves.
    if (modified) {
        ++p->next_redo;
        gtk_text_buffer_set_modified(p->document, FALSE);
        --p->next_redo;
    }
    end_internal(um);

    if (p->next_redo < 0)
        set_can_redo(um, false);
    set_can_undo(um, true);
}

gint gtk_source_undo_manager_get_max_undo_levels(GtkSourceUndoManager *um)
{
    g_return_val_if_fail(GTK_SOURCE_IS_UNDO_MANAGER(um), 0);
    return um->priv->max_undo_levels;
}

void gtk_source_undo_manager_set_max_undo_levels(GtkSourceUndoManager *um, gint undo_levels)
{
    g_return_if_fail(GTK_SOURCE_IS_UNDO_MANAGER(um));
    Priv *p = um->priv;
    gint old = p->max_undo_levels;
    p->max_undo_levels = undo_levels;
    if (undo_levels < 1)
        return;
    // Raising a real limit drops nothing; coming from "no limit" the list may be too long and is
    // trimmed.
    if (old < undo_levels && old > 0)
        return;
    // Redo-able steps go first, newest first.
    while (p->next_redo >= 0 && p->num_of_groups > undo_levels && !p->actions.empty()) {
        Action *a = p->actions.front();
        p->actions.pop_front();
        if (a->order_in_group == 1)
            p->num_of_groups--;
        free_action(p, a);
        p->next_redo--;
    }
    check_list_size(um);
    if (p->next_redo < 0)
        set_can_redo(um, false);
    if (p->next_redo >= gint(p->actions.size()) - 1)
        set_can_undo(um, false);
}

void gtk_source_undo_manager_set_anchor_builder(GtkSourceUndoManager *um,
                                                GtkSourceUndoAnchorBuilder builder, gpointer data)
{
    g_return_if_fail(GTK_SOURCE_IS_UNDO_MANAGER(um));
    // data is kept as a bare pointer and handed to each build, so it must live as long as the
    // builder is set.
    um->priv->builder = builder;
    um->priv->builder_data = data;
}

} // extern "C"
