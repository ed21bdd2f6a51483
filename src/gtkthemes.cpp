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
/* Smiley themes: the list of themes found in the installation's and the member's folders, the
 * current theme whose smileys are loaded, and the views filled with them. A view holds its own
 * references to the smileys it recognises; a released theme's smileys stop being recognised
 * everywhere at once, and every view filled before is filled again from the new theme. */

#include "gtkthemes.h"

#include <glib/gstdio.h>

#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/util.h>
#include <corvax/vexo.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gtkconv.h"
#include "gtksmiley.h"
#include "gtkthemes-private.h"

extern "C" {
// Points at an entry of smiley_themes, or is null. Between loads this is the one theme whose
// section list is filled; the other entries carry just their header fields and path. It must be
// cleared or moved on before its entry is freed, which is why drop_current or a new load precedes
// forget_theme for the current theme.
struct smiley_theme *current_smiley_theme = nullptr;
// Owns the theme structs. New finds are prepended, so the head is the latest theme found and the
// tail the earliest.
GSList *smiley_themes = nullptr;
}

namespace {

constexpr const char *kThemePref = "/moxtel/smileys/theme";
constexpr const char *kCustomKey = "moxtel-themes-custom";

/* Every view filled with a theme, so that it follows the next one. */
GSList *themed_views;

// Runs while the view is being disposed of, so it uses the pointer purely as a key to unlink and
// does not touch the widget.
void view_gone(gpointer, GObject *view) { themed_views = g_slist_remove(themed_views, view); }

// Updates the custom flag even for a view already known, so the latest call decides how later
// refills treat it. The early return keeps one list entry and one weak reference per view; the
// weak reference does not keep the view alive.
void remember_view(GtkWidget *view, gboolean custom)
{
    g_object_set_data(G_OBJECT(view), kCustomKey, GINT_TO_POINTER(custom));
    if (g_slist_find(themed_views, view) != nullptr)
        return;
    themed_views = g_slist_prepend(themed_views, view);
    g_object_weak_ref(G_OBJECT(view), view_gone, nullptr);
}

// Remembers the view before looking at the theme: a view made while no theme is loaded stays
// unfilled for now, and the next load fills it through rethemeize_views. Old associations are
// removed first, so calling it again for the same view does not pile up duplicates.
void themeize(GtkWidget *widget, gboolean custom)
{
    g_return_if_fail(GTK_IS_IMHTML(widget));
    remember_view(widget, custom);
    if (current_smiley_theme == nullptr)
        return;
    GtkIMHtml *view = GTK_IMHTML(widget);
    gtk_imhtml_remove_smileys(view);
    GSList *customs = custom ? moxtel_smileys_get_all() : nullptr;
    for (struct smiley_list *list = current_smiley_theme->list; list != nullptr; list = list->next) {
        // The section called "default" is registered under a null key; other sections use their
        // own name as the key.
        const char *key = strcmp(list->sml, "default") == 0 ? nullptr : list->sml;
        for (GSList *l = list->smileys; l != nullptr; l = l->next)
            gtk_imhtml_associate_smiley(view, key, static_cast<GtkIMHtmlSmiley *>(l->data));
        // The member's smileys are added under the key of each section, after the theme's own, so
        // a theme without sections gives the view no custom smileys either.
        for (GSList *l = customs; l != nullptr; l = l->next)
            gtk_imhtml_associate_smiley(view, key, static_cast<GtkIMHtmlSmiley *>(l->data));
    }
}

// Pops sections off the head until the caller's pointer is null, so the same list can be emptied
// again or refilled at once.
void destroy_smiley_theme_smileys(struct smiley_list **list)
{
    while (*list != nullptr) {
        struct smiley_list *section = *list;
        *list = section->next;
        for (GSList *l = section->smileys; l != nullptr; l = l->next)
            gtk_imhtml_smiley_destroy(static_cast<GtkIMHtmlSmiley *>(l->data));
        g_slist_free(section->smileys);
        g_free(section->sml);
        g_free(section);
    }
}

// Frees the struct and all it owns, but leaves smiley_themes and current_smiley_theme alone;
// forget_theme does the unlinking.
void destroy_smiley_theme(struct smiley_theme *theme)
{
    destroy_smiley_theme_smileys(&theme->list);
    g_free(theme->name);
    g_free(theme->desc);
    g_free(theme->author);
    g_free(theme->icon);
    g_free(theme->path);
    g_free(theme);
}

// Compares the text of the paths as given, with no links resolved, so one file reached by two
// spellings counts as two themes.
struct smiley_theme *find_by_path(const char *path)
{
    for (GSList *l = smiley_themes; l != nullptr; l = l->next) {
        auto *theme = static_cast<struct smiley_theme *>(l->data);
        if (strcmp(theme->path, path) == 0)
            return theme;
    }
    return nullptr;
}

// With duplicate names the entry nearest the head wins, which is the one found later.
struct smiley_theme *find_by_name(const char *name)
{
    for (GSList *l = smiley_themes; l != nullptr; l = l->next) {
        auto *theme = static_cast<struct smiley_theme *>(l->data);
        if (g_strcmp0(theme->name, name) == 0)
            return theme;
    }
    return nullptr;
}

// A key missing from the file leaves the field as it was, so reading a known theme again cannot
// blank its name, description or author.
void set_header(char *&field, const std::optional<std::string> &value)
{
    if (!value)
        return;
    g_free(field);
    field = g_strdup(value->c_str());
}

/* The conversations this front end shows are themed as they were made: the history without
 * the member's own smileys, the input with them. Other views keep what they had. */
void rethemeize_views()
{
    // Holds both conversation structs and their widgets. Several conversations can share one
    // MoxtelConversation, which is then handled once, and the second loop skips the widgets
    // already filled here.
    GSList *done = nullptr;
    for (GList *l = corvax_get_conversations(); l != nullptr; l = l->next) {
        auto *conv = static_cast<CorvaxConversation *>(l->data);
        if (corvax_conversation_get_ui_ops(conv) != moxtel_conversations_get_conv_ui_ops())
            continue;
        auto *gtkconv = static_cast<MoxtelConversation *>(conv->ui_data);
        if (gtkconv == nullptr || g_slist_find(done, gtkconv) != nullptr)
            continue;
        done = g_slist_prepend(done, gtkconv);
        themeize(gtkconv->imhtml, FALSE);
        themeize(gtkconv->entry, TRUE);
        done = g_slist_prepend(done, gtkconv->imhtml);
        done = g_slist_prepend(done, gtkconv->entry);
    }
    // Walks a copy, because themeize and view_gone can both change themed_views while views are
    // being filled.
    GSList *views = g_slist_copy(themed_views);
    for (GSList *l = views; l != nullptr; l = l->next)
        if (g_slist_find(done, l->data) == nullptr)
            themeize(GTK_WIDGET(l->data), GPOINTER_TO_INT(g_object_get_data(G_OBJECT(l->data), kCustomKey)));
    g_slist_free(views);
    g_slist_free(done);
}

// Unlinks the theme, then frees it. The theme must not be the current one, or current_smiley_theme
// would be left dangling.
void forget_theme(struct smiley_theme *theme)
{
    smiley_themes = g_slist_remove(smiley_themes, theme);
    destroy_smiley_theme(theme);
}

/* The theme after this one in the list, else the first; NULL when it is the only one. */
struct smiley_theme *successor(struct smiley_theme *theme)
{
    // With themes A, B, C the successor of B is C and that of C wraps round to A. With A alone the
    // wrap yields A itself, which the last line turns into null.
    GSList *l = g_slist_find(smiley_themes, theme);
    struct smiley_theme *next = l != nullptr && l->next != nullptr
                                    ? static_cast<struct smiley_theme *>(l->next->data)
                                    : smiley_themes != nullptr ? static_cast<struct smiley_theme *>(smiley_themes->data)
                                                               : nullptr;
    return next != theme ? next : nullptr;
}

/* The current theme stops being current; its smileys go from every view. */
void drop_current()
{
    if (current_smiley_theme == nullptr)
        return;
    // Empties the sections but keeps the entry and its headers in smiley_themes, so the theme can
    // still be listed and loaded again. Views are not refilled here; that happens at the next
    // load.
    destroy_smiley_theme_smileys(&current_smiley_theme->list);
    current_smiley_theme = nullptr;
}

// Reads the header of the "theme" file in each direct sub-folder, without building smileys, so a
// scan does not change the current theme. A sub-folder lacking that file is passed over because
// the load cannot open it. When the folder itself cannot be opened, create makes it for the member
// alone, and there is nothing to scan yet.
void scan_folder(const char *folder, bool create)
{
    GDir *dir = g_dir_open(folder, 0, nullptr);
    if (dir == nullptr) {
        if (create)
            g_mkdir_with_parents(folder, 0700);
        return;
    }
    for (const char *entry; (entry = g_dir_read_name(dir)) != nullptr;) {
        char *sub = g_build_filename(folder, entry, nullptr);
        if (g_file_test(sub, G_FILE_TEST_IS_DIR)) {
            char *path = g_build_filename(sub, "theme", nullptr);
            moxtel_themes_load_smiley_theme(path, FALSE);
            g_free(path);
        }
        g_free(sub);
    }
    g_dir_close(dir);
}

char *user_smileys_folder() { return g_build_filename(corvax_user_dir(), "smileys", nullptr); }

/* The theme's folder when it is a folder of its own right inside the member's "smileys"
 * folder (links resolved), else NULL. */
char *removable_folder(const char *theme_path)
{
    // Memory from realpath belongs to free and GLib's to g_free, so the result is copied at the
    // end and the caller can use g_free.
    char *folder = g_path_get_dirname(theme_path);
    char *real = realpath(folder, nullptr);
    char *smileys = user_smileys_folder();
    char *real_smileys = realpath(smileys, nullptr);
    char *parent = real != nullptr ? g_path_get_dirname(real) : nullptr;
    // Requires a direct child: "smileys/a/theme" gives "smileys/a", while "smileys/a/b/theme"
    // gives null because its parent is "a". The null checks come first, as parent is null when
    // real is.
    const bool inside = real != nullptr && real_smileys != nullptr && strcmp(parent, real_smileys) == 0 &&
                        strcmp(real, real_smileys) != 0;
    g_free(parent);
    g_free(smileys);
    free(real_smileys);
    g_free(folder);
    if (!inside) {
        free(real);
        return nullptr;
    }
    char *out = g_strdup(real);
    free(real);
    return out;
}

/* Deletes the folder's entries (sub-folders are not entered), then the folder; failures
 * leave what could not go. */
void delete_theme_folder(const char *folder)
{
    // Fails if the last path component is a link, so a link put in place of the folder is not
    // followed. The entries are then unlinked relative to this descriptor.
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    GDir *dir = g_dir_open(folder, 0, nullptr);
    if (dir != nullptr) {
        // Without AT_REMOVEDIR, unlinkat refuses directories, so a sub-folder survives and makes
        // the final g_rmdir fail on a folder that is not empty.
        for (const char *entry; (entry = g_dir_read_name(dir)) != nullptr;)
            unlinkat(fd, entry, 0);
        g_dir_close(dir);
    }
    close(fd);
    g_rmdir(folder);
}

} // namespace

void moxtel_themes::refresh_custom_views()
{
    GSList *views = g_slist_copy(themed_views);
    // The flag is stored as a pointer, so FALSE reads back as null and views filled without custom
    // smileys are skipped.
    for (GSList *l = views; l != nullptr; l = l->next)
        if (g_object_get_data(G_OBJECT(l->data), kCustomKey) != nullptr)
            themeize(GTK_WIDGET(l->data), TRUE);
    g_slist_free(views);
}

extern "C" {

// Finds or creates the entry for the file and refreshes its headers; with load it also builds the
// sections and makes the theme current. Name, description and author are required, the icon is
// not. A file that cannot be opened changes nothing, not even the list.
void moxtel_themes_load_smiley_theme(const char *file, gboolean load)
{
    g_return_if_fail(file != NULL);
    FILE *f = g_fopen(file, "rb");
    if (f == nullptr)
        return;
    struct smiley_theme *theme = find_by_path(file);
    // Loading the current theme again does nothing, so edits to its file are not picked up. This
    // also ensures that the code below, which may forget the theme or empty its sections, works on
    // one that is not current.
    if (theme != nullptr && theme == current_smiley_theme) {
        fclose(f);
        return;
    }
    if (theme == nullptr) {
        theme = g_new0(struct smiley_theme, 1);
        theme->path = g_strdup(file);
        smiley_themes = g_slist_prepend(smiley_themes, theme);
    }

    moxtel_themes::FileHeader header;
    std::vector<moxtel_themes::FileSection> sections;
    moxtel_themes::read_theme_file(f, load, header, sections);
    fclose(f);

    char *folder = g_path_get_dirname(file);
    set_header(theme->name, header.name);
    set_header(theme->desc, header.desc);
    set_header(theme->author, header.author);
    if (header.icon) {
        g_free(theme->icon);
        // The file gives the icon relative to the theme's folder, so it is stored as a joined
        // path.
        theme->icon = g_build_filename(folder, header.icon->c_str(), nullptr);
    }
    if (theme->name == nullptr || theme->desc == nullptr || theme->author == nullptr) {
        corvax_debug_error("gtkthemes", "Invalid file format, not loading smiley theme from '%s'\n", file);
        forget_theme(theme);
        g_free(folder);
        return;
    }
    if (!load) {
        g_free(folder);
        return;
    }

    // Sections are appended through the tail pointer to keep file order, which matters because
    // moxtel_themes_get_proto_smileys falls back to the first one. Emptying the list leaves
    // theme->list null, so tail still points at the right place.
    struct smiley_list **tail = &theme->list;
    destroy_smiley_theme_smileys(&theme->list);
    for (const auto &s : sections) {
        auto *section = g_new0(struct smiley_list, 1);
        section->sml = g_strdup(s.name.c_str());
        for (const auto &sm : s.smileys) {
            char *image = g_build_filename(folder, sm.image.c_str(), nullptr);
            // Prepending and reversing once afterwards keeps file order without walking the list
            // for each smiley.
            section->smileys = g_slist_prepend(
                section->smileys,
                gtk_imhtml_smiley_create(image, sm.shortcut.c_str(), sm.hidden, GtkIMHtmlSmileyFlags(0)));
            g_free(image);
        }
        section->smileys = g_slist_reverse(section->smileys);
        *tail = section;
        tail = &section->next;
    }
    g_free(folder);

    // The old theme must be dropped before the pointer moves, as drop_current would otherwise
    // empty the sections just built. Views are refilled last, from the new theme.
    drop_current();
    current_smiley_theme = theme;
    rethemeize_views();
}

// Forgets vanished themes, picks a replacement if the current one went, then scans both folders
// for new themes. If at least one listed theme loads, a current theme exists at the end.
void moxtel_themes_smiley_theme_probe(void)
{
    // Themes whose file went are forgotten; a current one gives way to the next first.
    struct smiley_theme *replacement = nullptr;
    bool current_went = false;
    // Vanished themes are gathered first, because forget_theme changes the list that this loop
    // walks.
    GSList *gone = nullptr;
    for (GSList *l = smiley_themes; l != nullptr; l = l->next) {
        auto *theme = static_cast<struct smiley_theme *>(l->data);
        if (!g_file_test(theme->path, G_FILE_TEST_EXISTS))
            gone = g_slist_prepend(gone, theme);
    }
    for (GSList *l = gone; l != nullptr; l = l->next) {
        auto *theme = static_cast<struct smiley_theme *>(l->data);
        if (theme == current_smiley_theme) {
            current_went = true;
            GSList *at = g_slist_find(smiley_themes, theme);
            replacement = at->next != nullptr ? static_cast<struct smiley_theme *>(at->next->data) : nullptr;
        }
    }
    if (current_went)
        drop_current();
    for (GSList *l = gone; l != nullptr; l = l->next) {
        // The replacement may have vanished too. With A current, then B and C, and the files of A
        // and B gone, B is picked, cleared here before it is freed, and the step further down
        // loads C.
        if (l->data == replacement)
            replacement = nullptr;
        forget_theme(static_cast<struct smiley_theme *>(l->data));
    }
    g_slist_free(gone);
    if (replacement != nullptr) {
        // The path belongs to the theme, so a copy keeps the argument valid whatever the load does
        // to that entry.
        char *path = g_strdup(replacement->path);
        moxtel_themes_load_smiley_theme(path, TRUE);
        g_free(path);
    }

    // Reached when no replacement was found or its load failed. On a first probe the list is still
    // empty, so this is skipped.
    if (current_smiley_theme == nullptr && smiley_themes != nullptr) {
        char *path = g_strdup(static_cast<struct smiley_theme *>(g_slist_last(smiley_themes)->data)->path);
        moxtel_themes_load_smiley_theme(path, TRUE);
        g_free(path);
    }

    char *installed = g_build_filename(wcorvax_install_dir(), "pixmaps", "emotes", nullptr);
    scan_folder(installed, false);
    g_free(installed);
    // Scanned after the installed themes, so newly found themes of the member end up ahead of them
    // in the list.
    char *mine = user_smileys_folder();
    scan_folder(mine, true);
    g_free(mine);

    // Covers the first run: with nothing current before the scan, the theme found last is loaded.
    if (current_smiley_theme == nullptr && smiley_themes != nullptr) {
        char *path = g_strdup(static_cast<struct smiley_theme *>(smiley_themes->data)->path);
        moxtel_themes_load_smiley_theme(path, TRUE);
        g_free(path);
    }
}

void moxtel_themes_init(void)
{
    char *wanted = g_strdup(corvax_prefs_get_string(kThemePref));
    moxtel_themes_smiley_theme_probe();
    // The probe may already have loaded some theme. A match on the preferred name replaces it, or
    // does nothing if it is the same one; with no match the probe's choice stays.
    if (struct smiley_theme *theme = find_by_name(wanted); theme != nullptr) {
        char *path = g_strdup(theme->path);
        moxtel_themes_load_smiley_theme(path, TRUE);
        g_free(path);
    }
    g_free(wanted);
    if (current_smiley_theme == nullptr && smiley_themes != nullptr) {
        char *path = g_strdup(static_cast<struct smiley_theme *>(smiley_themes->data)->path);
        moxtel_themes_load_smiley_theme(path, TRUE);
        g_free(path);
    }
}

// Acts on listed themes whose file exists and whose folder passes removable_folder. The entry is
// forgotten even if some files could not be deleted; a later probe lists the theme again if its
// "theme" file is still there.
void moxtel_themes_remove_smiley_theme(const char *file)
{
    g_return_if_fail(file != NULL);
    struct smiley_theme *theme = find_by_path(file);
    if (theme == nullptr || !g_file_test(file, G_FILE_TEST_EXISTS))
        return;
    char *folder = removable_folder(file);
    if (folder == nullptr) {
        corvax_debug_warning("gtkthemes", "Not removing %s: it is no theme of the member's\n", file);
        return;
    }
    delete_theme_folder(folder);
    g_free(folder);

    if (theme == current_smiley_theme) {
        struct smiley_theme *next = successor(theme);
        if (next != nullptr) {
            // The name comes from a theme file, so it is checked to be UTF-8 before it goes into
            // the preferences.
            if (next->name != nullptr && g_utf8_validate(next->name, -1, nullptr))
                corvax_prefs_set_string(kThemePref, next->name);
            // The preference may already hold that name, or name another theme first.
            if (current_smiley_theme == theme) {
                char *path = g_strdup(next->path);
                moxtel_themes_load_smiley_theme(path, TRUE);
                g_free(path);
            }
        }
        // Still current when there was no successor or its load failed. It has to be dropped
        // before forget_theme frees it.
        if (current_smiley_theme == theme)
            drop_current();
    }
    forget_theme(theme);
}

void moxtel_themes_smiley_themeize(GtkWidget *imhtml) { themeize(imhtml, FALSE); }

void moxtel_themes_smiley_themeize_custom(GtkWidget *imhtml) { themeize(imhtml, TRUE); }

// Returns a list the theme still owns: callers must not free it, and it dies when the theme is
// dropped. A null id gives the first section.
GSList *moxtel_themes_get_proto_smileys(const char *id)
{
    if (current_smiley_theme == nullptr || current_smiley_theme->list == nullptr)
        return nullptr;
    struct smiley_list *list = current_smiley_theme->list;
    if (id == nullptr)
        return list->smileys;
    CorvaxPlugin *vexo = corvax_find_vexo(id);
    const char *name = vexo != nullptr && vexo->info != nullptr ? vexo->info->name : nullptr;
    // An exact match on the plugin's name wins, then a "default" section, then the first section.
    // With sections "default" and "Foo", the name "Foo" gets its own list and "Bar" gets that of
    // "default".
    struct smiley_list *fallback = list;
    for (; list != nullptr; list = list->next) {
        if (name != nullptr && strcmp(list->sml, name) == 0)
            return list->smileys;
        if (strcmp(list->sml, "default") == 0)
            fallback = list;
    }
    return fallback->smileys;
}

// A theme named "none" counts as smileys switched off, just like having no theme loaded.
gboolean moxtel_themes_smileys_disabled(void)
{
    return current_smiley_theme == nullptr || g_strcmp0(current_smiley_theme->name, "none") == 0;
}

} // extern "C"
