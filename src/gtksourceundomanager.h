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
#pragma once

/*
 * The undo manager of a text buffer: records insertions, deletions and child anchors as
 * actions grouped by the buffer's user actions, merges typing into word-sized steps, keeps a
 * bounded number of groups, and undoes and redoes whole groups. Every rich-text view owns one.
 */

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define GTK_SOURCE_TYPE_UNDO_MANAGER (gtk_source_undo_manager_get_type())
#define GTK_SOURCE_UNDO_MANAGER(obj) \
    (G_TYPE_CHECK_INSTANCE_CAST((obj), GTK_SOURCE_TYPE_UNDO_MANAGER, GtkSourceUndoManager))
#define GTK_SOURCE_UNDO_MANAGER_CLASS(klass) \
    (G_TYPE_CHECK_CLASS_CAST((klass), GTK_SOURCE_TYPE_UNDO_MANAGER, GtkSourceUndoManagerClass))
#define GTK_SOURCE_IS_UNDO_MANAGER(obj) \
    (G_TYPE_CHECK_INSTANCE_TYPE((obj), GTK_SOURCE_TYPE_UNDO_MANAGER))
#define GTK_SOURCE_IS_UNDO_MANAGER_CLASS(klass) \
    (G_TYPE_CHECK_CLASS_TYPE((klass), GTK_SOURCE_TYPE_UNDO_MANAGER))
#define GTK_SOURCE_UNDO_MANAGER_GET_CLASS(obj) \
    (G_TYPE_INSTANCE_GET_CLASS((obj), GTK_SOURCE_TYPE_UNDO_MANAGER, GtkSourceUndoManagerClass))

typedef struct _GtkSourceUndoManager GtkSourceUndoManager;
typedef struct _GtkSourceUndoManagerClass GtkSourceUndoManagerClass;
typedef struct _GtkSourceUndoManagerPrivate GtkSourceUndoManagerPrivate;

struct _GtkSourceUndoManager {
    GObject base;
    GtkSourceUndoManagerPrivate *priv;
};

struct _GtkSourceUndoManagerClass {
    GObjectClass parent_class;
    void (*can_undo)(GtkSourceUndoManager *um, gboolean can_undo);
    void (*can_redo)(GtkSourceUndoManager *um, gboolean can_redo);
};

GType gtk_source_undo_manager_get_type(void) G_GNUC_CONST;
GtkSourceUndoManager *gtk_source_undo_manager_new(GtkTextBuffer *buffer);

gboolean gtk_source_undo_manager_can_undo(const GtkSourceUndoManager *um);
gboolean gtk_source_undo_manager_can_redo(const GtkSourceUndoManager *um);
void gtk_source_undo_manager_undo(GtkSourceUndoManager *um);
void gtk_source_undo_manager_redo(GtkSourceUndoManager *um);

/* Changes between these two calls are not recorded; ending the outermost section forgets
 * the whole history. */
void gtk_source_undo_manager_begin_not_undoable_action(GtkSourceUndoManager *um);
void gtk_source_undo_manager_end_not_undoable_action(GtkSourceUndoManager *um);

gint gtk_source_undo_manager_get_max_undo_levels(GtkSourceUndoManager *um);
/* 0 or less: no limit. */
void gtk_source_undo_manager_set_max_undo_levels(GtkSourceUndoManager *um, gint undo_levels);

/*
 * The toolkit destroys the widgets of a child anchor when its character is deleted and never
 * inserts one anchor twice, so undoing the deletion of an anchor (and redoing its insertion)
 * makes a new anchor. The builder, set by the buffer's view, inserts that anchor at the
 * iterator and rebuilds its widget from the markup the old anchor carried as its object data
 * "gtkimhtml_htmltext" (NULL when it had none); it must insert exactly one character and
 * returns the new anchor. Without a builder a bare anchor is inserted.
 */
typedef GtkTextChildAnchor *(*GtkSourceUndoAnchorBuilder)(GtkTextBuffer *buffer, GtkTextIter *iter,
                                                          const char *htmltext,
                                                          const char *plaintext, gpointer data);
void gtk_source_undo_manager_set_anchor_builder(GtkSourceUndoManager *um,
                                                GtkSourceUndoAnchorBuilder builder, gpointer data);

G_END_DECLS
