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
#include "gtkdebug.h"

#include <glib/gi18n-lib.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "corvax/eventloop.h"
#include "corvax/notify.h"
#include "corvax/prefs.h"
#include "corvax/request.h"
#include "corvax/util.h"

#include "gtkimhtml.h"
#include "gtkstock.h"
#include "gtkutils.h"

namespace {

// Nothing reads its value. Its address is the handle under which the preference callback that
// outlives the window is registered, kept apart from debug_win so that closing the window does not
// disconnect it.
int debug_handle;

// State of the one open window, allocated zeroed when it is shown and freed in
// debug_window_destroy(). The toolbar widgets stay null when the toolbar preference is off, so
// code reachable without a toolbar has to test them.
struct DebugWindow {
    GtkWidget *window;
    // Null while the window is being built, although the store already accepts lines by then.
    // row_changed_cb() tests for this.
    GtkWidget *text;
    // Keeps each printed line as markup with its level, whether or not the view shows it. The view
    // can therefore be rebuilt after a change of filter, level or pause.
    GtkListStore *store;
    // Stops new lines from reaching the view, but not from reaching the store.
    gboolean paused;
    GtkWidget *filter;
    GtkWidget *expression;
    gboolean invert;
    gboolean highlight;
    // Source id of the delayed save of the expression, or 0 when no save is pending.
    guint timer;
    // Null when the expression is empty or does not compile. Owned here and replaced on each edit.
    GRegex *regex;
    GtkWidget *filterlevel;
    GtkWidget *toolbar;
};

DebugWindow *debug_win = nullptr;
guint debug_enabled_timer = 0;
// A line printed while a line is being shown (a toolkit warning raised by the view, say)
// is dropped instead of recursing.
bool printing = false;
// Set while a GLib message is being passed on. A message logged in the meantime goes to GLib's
// default handler, which ends the recursion.
bool in_log_handler = false;

// Indexed by debug level, so the order has to follow the numeric order of the levels.
// moxtel_debug_print() clamps the index to this table.
const char *const debug_fg_colors[] = {
    "#000000", "#666666", "#000000", "#660000", "#FF0000", "#FF0000",
};

// The null entry covers messages logged without a domain.
const char *const log_domains[] = {
    nullptr, "Gdk", "Gtk", "GdkPixbuf", "GLib", "GModule", "GLib-GObject", "GThread",
};
guint log_handler_ids[G_N_ELEMENTS(log_domains)];

// Column numbers of the store. They must agree with the type order passed to gtk_list_store_new():
// a string, then an int.
enum { COLUMN_LINE, COLUMN_LEVEL };

// Turns a GLib log message into a debug line, with the log domain as its category. A warning from
// domain "Gtk" becomes a CORVAX_DEBUG_WARNING line of category "Gtk".
void moxtel_glib_log_handler(const gchar *domain, GLogLevelFlags flags, const gchar *msg,
                             gpointer user_data)
{
    if (in_log_handler) {
        g_log_default_handler(domain, flags, msg, user_data);
        return;
    }
    in_log_handler = true;

    CorvaxDebugLevel level;
    // Bits are tested instead of comparing for equality because GLib can add flags such as
    // G_LOG_FLAG_FATAL to the level.
    if (flags & G_LOG_LEVEL_ERROR)
        level = CORVAX_DEBUG_ERROR;
    else if (flags & G_LOG_LEVEL_CRITICAL)
        level = CORVAX_DEBUG_FATAL;
    else if (flags & G_LOG_LEVEL_WARNING)
        level = CORVAX_DEBUG_WARNING;
    else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
        level = CORVAX_DEBUG_INFO;
    else if (flags & G_LOG_LEVEL_DEBUG)
        level = CORVAX_DEBUG_MISC;
    else {
        corvax_debug_warning("gtkdebug", "Unknown glib logging level in %d\n", int(flags));
        level = CORVAX_DEBUG_MISC;
    }

    // Both conversions can yield null. Without a usable message nothing is logged, while a missing
    // domain only falls back to "g_log".
    gchar *new_msg = msg ? corvax_utf8_try_convert(msg) : nullptr;
    gchar *new_domain = domain ? corvax_utf8_try_convert(domain) : nullptr;
    if (new_msg)
        corvax_debug(level, new_domain ? new_domain : "g_log", "%s\n", new_msg);
    g_free(new_msg);
    g_free(new_domain);
    in_log_handler = false;
}

void discard_print(const gchar *) {}

/* ---- Showing lines ---- */

GtkIMHtml *view() { return GTK_IMHTML(debug_win->text); }

void clear_view()
{
    gtk_imhtml_delete(view(), nullptr, nullptr);
}

void append_line(const char *markup)
{
    gtk_imhtml_append_text(view(), markup, GtkIMHtmlOptions(0));
}

// Applies the highlight to every match of the plain line, counted from start in the view.
void highlight_matches(const char *plain, int start)
{
    // The "regex" tag applied below is created in this buffer by moxtel_debug_window_show(). The
    // plain text must correspond character for character to what the view displays from start on,
    // otherwise the marks shift.
    GtkTextBuffer *buffer = view()->text_buffer;
    int groups = g_regex_get_capture_count(debug_win->regex);
    gsize len = strlen(plain);
    gsize pos = 0;
    // The bound includes len so that an expression matching the empty string is also tried at the
    // end of the line.
    while (pos <= len) {
        GMatchInfo *info = nullptr;
        if (!g_regex_match_full(debug_win->regex, plain, len, pos, G_REGEX_MATCH_NOTBOL, &info,
                                nullptr)) {
            g_match_info_free(info);
            break;
        }
        // With groups in the expression, the groups are what the member marked; without, the
        // whole match is.
        int first = groups > 0 ? 1 : 0;
        gint next = -1;
        for (int g = first; g <= groups; g++) {
            gint s = -1, e = -1;
            // A group that took no part in the match has position -1, as the group in "a(b)?" does
            // on the text "a".
            if (!g_match_info_fetch_pos(info, g, &s, &e) || s < 0)
                continue;
            GtkTextIter ms, me;
            // GRegex reports bytes while the text buffer counts characters. In "né ok" the match
            // "ok" spans bytes 4 to 6 but characters 3 to 5, so with start 100 the tag covers 103
            // to 105.
            gtk_text_buffer_get_iter_at_offset(buffer, &ms,
                                               start + g_utf8_pointer_to_offset(plain, plain + s));
            gtk_text_buffer_get_iter_at_offset(buffer, &me,
                                               start + g_utf8_pointer_to_offset(plain, plain + e));
            gtk_text_buffer_apply_tag_by_name(buffer, "regex", &ms, &me);
            next = MAX(next, e);
        }
        // No group took part, so the search resumes after the whole match instead.
        if (next < 0) {
            gint s, e;
            g_match_info_fetch_pos(info, 0, &s, &e);
            next = e;
        }
        g_match_info_free(info);
        // An empty match would find itself again: move on by one character.
        if (gsize(next) <= pos) {
            if (pos >= len)
                break;
            next = g_utf8_next_char(plain + pos) - plain;
        }
        pos = gsize(next);
    }
}

// Shows a line if it passes the expression. The test runs on the text without markup, so an
// expression such as "font" does not hit the tags that moxtel_debug_print() wraps around the line.
void regex_match(const char *line)
{
    if (line == nullptr || *line == '\0')
        return;
    // The filter can be on without a compiled expression, for instance when its preference is set
    // while the entry is empty. Lines then pass unfiltered.
    if (debug_win->regex == nullptr) {
        append_line(line);
        return;
    }
    gchar *plain = corvax_markup_strip_html(line);
    gboolean matches = g_regex_match(debug_win->regex, plain, GRegexMatchFlags(0), nullptr);
    // Both sides have to be plain 0 or 1 for this to work as an exclusive or: a match is shown
    // with invert 0 and dropped with invert 1, and a line without a match the reverse.
    if (matches != debug_win->invert) {
        GtkTextIter end;
        // The end offset is taken before appending because it becomes the position of the new
        // line's first character. Inverted lines are not highlighted, since a line shown that way
        // has no match to mark.
        gtk_text_buffer_get_end_iter(view()->text_buffer, &end);
        int start = gtk_text_iter_get_offset(&end);
        append_line(line);
        if (debug_win->highlight && !debug_win->invert)
            highlight_matches(plain, start);
    }
    g_free(plain);
}

// The toggle button itself holds the filter state. Without a toolbar there is no button and the
// filter counts as off.
gboolean filter_active()
{
    return debug_win->filter != nullptr &&
           gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(debug_win->filter));
}

// Passes every stored line at or above the filter level to show.
template <typename Show> void refill(Show show)
{
    // The view is emptied first because the rows are replayed from the oldest on. The level is
    // read once for the whole pass, so with a minimum of 3, rows of level 3 and up are shown.
    clear_view();
    int minimum = corvax_prefs_get_int("/moxtel/debug/filterlevel");
    GtkTreeModel *model = GTK_TREE_MODEL(debug_win->store);
    GtkTreeIter iter;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar *line = nullptr;
        int level = 0;
        // The string is a copy made for the caller. It is freed after show returns, so show must
        // not keep the pointer.
        gtk_tree_model_get(model, &iter, COLUMN_LINE, &line, COLUMN_LEVEL, &level, -1);
        if (level >= minimum)
            show(line);
        g_free(line);
    }
}

void regex_show_all() { refill(append_line); }
void regex_filter_all() { refill(regex_match); }

// Rebuilds the view from the store according to the current filter state. Does nothing when no
// window is open.
void refresh()
{
    if (debug_win == nullptr)
        return;
    if (filter_active())
        regex_filter_all();
    else
        regex_show_all();
}

// Shows a newly stored line. moxtel_debug_print() appends an empty row and then sets both columns
// in one call, and it is that call which emits "row-changed", so the text and the level are both
// in place here.
void row_changed_cb(GtkTreeModel *model, GtkTreePath *, GtkTreeIter *iter, gpointer)
{
    // A line skipped here stays in the store and appears the next time the view is refilled, for
    // example when the pause ends.
    if (debug_win == nullptr || debug_win->paused || debug_win->text == nullptr)
        return;
    gchar *line = nullptr;
    int level = 0;
    gtk_tree_model_get(model, iter, COLUMN_LINE, &line, COLUMN_LEVEL, &level, -1);
    if (level >= corvax_prefs_get_int("/moxtel/debug/filterlevel")) {
        if (filter_active())
            regex_match(line);
        else
            append_line(line);
    }
    g_free(line);
}

/* ---- The expression ---- */

void save_expression()
{
    corvax_prefs_set_string("/moxtel/debug/regex",
                            gtk_entry_get_text(GTK_ENTRY(debug_win->expression)));
}

// Runs once. The id is cleared because returning FALSE removes the source, and a stale id would
// keep regex_changed_cb() from scheduling the next save.
gboolean save_expression_cb(gpointer)
{
    if (debug_win != nullptr) {
        debug_win->timer = 0;
        save_expression();
    }
    return FALSE;
}

// Recompiles the expression on each edit. The filter is switched off first, which makes
// filter_cb() redraw the unfiltered log, and the user turns it on again with the button or Enter.
void regex_changed_cb(GtkEntry *entry, gpointer)
{
    if (filter_active())
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(debug_win->filter), FALSE);
    // An edit does not restart a running timer. Typing at 0, 2 and 4 seconds gives a single save
    // at about 5 seconds, holding the text as it stands then.
    if (debug_win->timer == 0)
        debug_win->timer = corvax_timeout_add_seconds(5, save_expression_cb, nullptr);

    const char *text = gtk_entry_get_text(entry);
    if (debug_win->regex != nullptr) {
        g_regex_unref(debug_win->regex);
        debug_win->regex = nullptr;
    }
    if (*text == '\0') {
        // A null colour brings back the theme's own background.
        gtk_widget_modify_base(GTK_WIDGET(entry), GTK_STATE_NORMAL, nullptr);
        gtk_widget_set_sensitive(debug_win->filter, FALSE);
        return;
    }
    // G_REGEX_EXTENDED ignores unescaped white space outside character classes, so "foo bar"
    // matches "foobar". An invalid expression yields null, which tints the entry red and greys out
    // the filter button.
    debug_win->regex = g_regex_new(text, GRegexCompileFlags(G_REGEX_CASELESS | G_REGEX_EXTENDED),
                                   GRegexMatchFlags(0), nullptr);
    GdkColor color;
    color.pixel = 0;
    if (debug_win->regex != nullptr) {
        color.red = 0xAFFF;
        color.green = 0xFFFF;
        color.blue = 0xAFFF;
    } else {
        color.red = 0xFFFF;
        color.green = 0xAFFF;
        color.blue = 0xAFFF;
    }
    gtk_widget_modify_base(GTK_WIDGET(entry), GTK_STATE_NORMAL, &color);
    gtk_widget_set_sensitive(debug_win->filter, debug_win->regex != nullptr);
    if (filter_active())
        regex_filter_all();
}

// Enter switches the filter on but not off. The button is insensitive without a valid expression,
// so Enter has no effect then. Returning FALSE lets other handlers see the key.
gboolean regex_key_release_cb(GtkWidget *, GdkEventKey *event, gpointer)
{
    if ((event->keyval == GDK_Return || event->keyval == GDK_KP_Enter) &&
        GTK_WIDGET_IS_SENSITIVE(debug_win->filter) && !filter_active())
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(debug_win->filter), TRUE);
    return FALSE;
}

// Only writes the preference named by path. The window's own copy and the view are updated by the
// callback connected to that preference.
void pref_toggle_cb(GtkCheckMenuItem *item, gpointer path)
{
    corvax_prefs_set_bool(static_cast<const char *>(path), gtk_check_menu_item_get_active(item));
}

void regex_popup_cb(GtkEntry *, GtkMenu *menu, gpointer)
{
    moxtel_separator(GTK_WIDGET(menu));
    // The path travels as the callback's user data and is not copied here, so it has to outlive
    // the menu item. A string literal does.
    moxtel_new_check_item(GTK_WIDGET(menu), _("Invert"), G_CALLBACK(pref_toggle_cb),
                          (gpointer) "/moxtel/debug/invert",
                          corvax_prefs_get_bool("/moxtel/debug/invert"));
    moxtel_new_check_item(GTK_WIDGET(menu), _("Highlight matches"), G_CALLBACK(pref_toggle_cb),
                          (gpointer) "/moxtel/debug/highlight",
                          corvax_prefs_get_bool("/moxtel/debug/highlight"));
}

/* ---- Preferences followed by the open window ---- */

void filter_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    gboolean on = GPOINTER_TO_INT(value);
    // The comparison ends a loop: setting the button runs filter_cb(), which writes the same
    // preference again.
    if (filter_active() != on)
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(debug_win->filter), on);
}

void regex_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    const char *text = static_cast<const char *>(value);
    // Saving the typed text also arrives here. It equals the entry's content then and is left
    // alone, whereas a change from elsewhere goes through regex_changed_cb() and gets compiled.
    if (g_strcmp0(text, gtk_entry_get_text(GTK_ENTRY(debug_win->expression))) != 0)
        gtk_entry_set_text(GTK_ENTRY(debug_win->expression), text != nullptr ? text : "");
}

void invert_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    debug_win->invert = GPOINTER_TO_INT(value);
    if (filter_active())
        regex_filter_all();
}

void highlight_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    debug_win->highlight = GPOINTER_TO_INT(value);
    if (filter_active())
        regex_filter_all();
}

// Redraws after a level change from either the combo box or another writer of the preference. The
// box is only moved when it differs, since moving it writes the preference again.
void filterlevel_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    int level = GPOINTER_TO_INT(value);
    if (debug_win->filterlevel != nullptr &&
        gtk_combo_box_get_active(GTK_COMBO_BOX(debug_win->filterlevel)) != level)
        gtk_combo_box_set_active(GTK_COMBO_BOX(debug_win->filterlevel), level);
    refresh();
}

void style_pref_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    if (debug_win->toolbar != nullptr)
        gtk_toolbar_set_style(GTK_TOOLBAR(debug_win->toolbar), GtkToolbarStyle(GPOINTER_TO_INT(value)));
}

/* ---- Buttons ---- */

void save_writefile_cb(void *, const char *filename)
{
    if (filename == nullptr || debug_win == nullptr)
        return;
    // The log may hold what only the member should read.
    int fd = open(filename, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // Once fdopen() succeeds the stream owns the descriptor and fclose() closes it. If it fails,
    // the descriptor has to be closed separately.
    FILE *fp = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (fp == nullptr) {
        if (fd >= 0)
            close(fd);
        corvax_notify_error(debug_win, nullptr, _("Unable to open file."), nullptr);
        return;
    }
    fchmod(fd, S_IRUSR | S_IWUSR);
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    // The text is taken from the view, not from the store, so lines hidden by the filter, the
    // level or a pause are not saved.
    gchar *text = gtk_imhtml_get_text(view(), nullptr, nullptr);
    fprintf(fp, "Moxtel Debug Log : %s\n", corvax_date_format_full(&tm));
    fputs(text, fp);
    fclose(fp);
    g_free(text);
}

void save_cb(GtkWidget *, gpointer)
{
    // debug_win is the request's handle, which lets debug_window_destroy() close a dialog that is
    // still open.
    corvax_request_file(debug_win, _("Save Debug Log"), "corvax-debug.log", TRUE,
                        G_CALLBACK(save_writefile_cb), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The store has to be emptied along with the view, or the next refill would bring the old lines
// back.
void clear_cb(GtkWidget *, gpointer)
{
    clear_view();
    gtk_list_store_clear(debug_win->store);
}

// Lines that arrived during the pause are in the store, so resuming rebuilds the view from there.
void pause_cb(GtkToggleToolButton *button, gpointer)
{
    debug_win->paused = gtk_toggle_tool_button_get_active(button);
    if (!debug_win->paused)
        refresh();
}

// The redraw is done here because filter_pref_cb() finds the button already in the new state and
// does nothing.
void filter_cb(GtkToggleToolButton *button, gpointer)
{
    corvax_prefs_set_bool("/moxtel/debug/filter", gtk_toggle_tool_button_get_active(button));
    refresh();
}

// The position in the combo box is stored as the level itself. The redraw follows through
// filterlevel_pref_cb().
void filter_level_changed_cb(GtkComboBox *combo, gpointer)
{
    corvax_prefs_set_int("/moxtel/debug/filterlevel", gtk_combo_box_get_active(combo));
}

void toolbar_style_cb(GtkCheckMenuItem *item, gpointer style)
{
    // "toggled" is also emitted when an item is unticked, so choosing the current style again
    // leaves the preference as it is.
    if (gtk_check_menu_item_get_active(item))
        corvax_prefs_set_int("/moxtel/debug/style", GPOINTER_TO_INT(style));
}

// Opens the style menu on a right click and lets other buttons through. The menu is built anew
// each time, so its tick follows the current preference, and it is destroyed once the selection is
// done.
gboolean toolbar_context_cb(GtkWidget *, GdkEventButton *event, gpointer)
{
    if (event->button != 3)
        return FALSE;
    struct {
        const char *label;
        int style;
    } const styles[] = {
        {N_("_Icon Only"), GTK_TOOLBAR_ICONS},
        {N_("_Text Only"), GTK_TOOLBAR_TEXT},
        {N_("_Both Icon & Text"), GTK_TOOLBAR_BOTH_HORIZ},
    };
    int current = corvax_prefs_get_int("/moxtel/debug/style");
    GtkWidget *menu = gtk_menu_new();
    for (const auto &s : styles) {
        GtkWidget *item = gtk_check_menu_item_new_with_mnemonic(_(s.label));
        // Set before the handler is connected, so that ticking the current style does not write
        // the preference.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), s.style == current);
        g_signal_connect(item, "toggled", G_CALLBACK(toolbar_style_cb), GINT_TO_POINTER(s.style));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    g_signal_connect(menu, "selection-done", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button, event->time);
    return TRUE;
}

// Remembers the size for the next time the window is built. It has to return FALSE, because GTK's
// own handler for this event still needs to lay out the window.
gboolean configure_cb(GtkWidget *w, GdkEventConfigure *event, gpointer)
{
    if (GTK_WIDGET_VISIBLE(w)) {
        corvax_prefs_set_int("/moxtel/debug/width", event->width);
        corvax_prefs_set_int("/moxtel/debug/height", event->height);
    }
    return FALSE;
}

// Runs on "destroy", whether the user closed the window or moxtel_debug_window_hide() did. The
// child widgets still exist at this point, as GTK destroys them after the connected handlers, so
// the entry can still be read.
void debug_window_destroy(GtkWidget *, gpointer)
{
    DebugWindow *win = debug_win;
    // Comes first so that the save below does not call back into regex_pref_cb().
    corvax_prefs_disconnect_by_handle(win);
    // A pending save is carried out now instead of being lost. save_expression() goes through
    // debug_win, so this has to precede clearing the pointer.
    if (win->timer != 0) {
        corvax_timeout_remove(win->timer);
        win->timer = 0;
        save_expression();
    }
    if (win->regex != nullptr)
        g_regex_unref(win->regex);
    corvax_request_close_with_handle(win);
    // Drops the reference obtained from gtk_list_store_new().
    g_object_unref(win->store);
    // Cleared before the preference changes. If that change schedules debug_enabled_timeout(),
    // moxtel_debug_window_hide() finds no window and does nothing.
    debug_win = nullptr;
    g_free(win);
    corvax_prefs_set_bool("/moxtel/debug/enabled", FALSE);
}

// The toggle flag picks both the button class and the signal. cb must fit the signal, since
// pause_cb() expects a toggle button as its first argument.
GtkToolItem *tool_button(GtkWidget *toolbar, const char *stock, const char *tip, GCallback cb,
                         bool toggle)
{
    GtkToolItem *item = toggle ? gtk_toggle_tool_button_new_from_stock(stock)
                               : gtk_tool_button_new_from_stock(stock);
    gtk_tool_item_set_is_important(item, TRUE);
    gtk_tool_item_set_tooltip_text(item, tip);
    g_signal_connect(item, toggle ? "toggled" : "clicked", cb, nullptr);
    gtk_toolbar_insert(GTK_TOOLBAR(toolbar), item, -1);
    return item;
}

void separator(GtkWidget *toolbar)
{
    gtk_toolbar_insert(GTK_TOOLBAR(toolbar), gtk_separator_tool_item_new(), -1);
}

GtkToolItem *wrap(GtkWidget *toolbar, GtkWidget *widget)
{
    GtkToolItem *item = gtk_tool_item_new();
    gtk_container_add(GTK_CONTAINER(item), widget);
    gtk_toolbar_insert(GTK_TOOLBAR(toolbar), item, -1);
    return item;
}

// Builds the toolbar from the stored preferences. The view does not exist yet, so no handler that
// redraws may run here: initial states are set before the matching signals are connected.
void build_toolbar(GtkWidget *vbox)
{
    GtkWidget *toolbar = gtk_toolbar_new();
    debug_win->toolbar = toolbar;
    gtk_toolbar_set_show_arrow(GTK_TOOLBAR(toolbar), TRUE);
    gtk_toolbar_set_icon_size(GTK_TOOLBAR(toolbar), GTK_ICON_SIZE_SMALL_TOOLBAR);
    gtk_toolbar_set_style(GTK_TOOLBAR(toolbar),
                          GtkToolbarStyle(corvax_prefs_get_int("/moxtel/debug/style")));
    g_signal_connect(toolbar, "button-press-event", G_CALLBACK(toolbar_context_cb), nullptr);
    corvax_prefs_connect_callback(debug_win, "/moxtel/debug/style", style_pref_cb, nullptr);
    gtk_box_pack_start(GTK_BOX(vbox), toolbar, FALSE, FALSE, 0);

    tool_button(toolbar, GTK_STOCK_SAVE, _("Save"), G_CALLBACK(save_cb), false);
    tool_button(toolbar, GTK_STOCK_CLEAR, _("Clear"), G_CALLBACK(clear_cb), false);
    separator(toolbar);
    tool_button(toolbar, MOXTEL_STOCK_PAUSE, _("Pause"), G_CALLBACK(pause_cb), true);
    separator(toolbar);

    GtkToolItem *filter = gtk_toggle_tool_button_new_from_stock(GTK_STOCK_FIND);
    gtk_tool_item_set_is_important(filter, TRUE);
    gtk_tool_button_set_label(GTK_TOOL_BUTTON(filter), _("Filter"));
    gtk_tool_item_set_tooltip_text(filter, _("Filter"));
    gtk_toolbar_insert(GTK_TOOLBAR(toolbar), filter, -1);
    // Has to be set before the expression is loaded, because regex_changed_cb() uses the button.
    debug_win->filter = GTK_WIDGET(filter);

    debug_win->expression = gtk_entry_new();
    gtk_widget_set_tooltip_text(debug_win->expression, _("Right click for more options."));
    wrap(toolbar, debug_win->expression);
    g_signal_connect(debug_win->expression, "populate-popup", G_CALLBACK(regex_popup_cb), nullptr);
    g_signal_connect(debug_win->expression, "key-release-event", G_CALLBACK(regex_key_release_cb),
                     nullptr);
    // The stored expression is checked like a typed one, but the member did not change it.
    gtk_widget_set_sensitive(debug_win->filter, FALSE);
    const char *stored = corvax_prefs_get_string("/moxtel/debug/regex");
    // Connected before the stored text is set so that regex_changed_cb() compiles and tints it.
    // That handler also starts the save timer, which is cancelled below.
    g_signal_connect(debug_win->expression, "changed", G_CALLBACK(regex_changed_cb), nullptr);
    if (stored != nullptr && *stored != '\0') {
        gtk_entry_set_text(GTK_ENTRY(debug_win->expression), stored);
        if (debug_win->timer != 0) {
            corvax_timeout_remove(debug_win->timer);
            debug_win->timer = 0;
        }
    }
    // The stored filter state is restored only for an expression that compiled. "toggled" is
    // connected afterwards, since filter_cb() would try to redraw the missing view.
    if (GTK_WIDGET_IS_SENSITIVE(debug_win->filter))
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(filter),
                                          corvax_prefs_get_bool("/moxtel/debug/filter"));
    g_signal_connect(filter, "toggled", G_CALLBACK(filter_cb), nullptr);
    separator(toolbar);

    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(_("Level ")), FALSE, FALSE, 0);
    debug_win->filterlevel = gtk_combo_box_new_text();
    gtk_widget_set_tooltip_text(debug_win->filterlevel, _("Select the debug filter level."));
    // The order matters: the index chosen here is compared directly with the level of each line.
    const char *const levels[] = {N_("All"), N_("Misc"), N_("Info"), N_("Warning"), N_("Error "),
                                  N_("Fatal Error")};
    for (const char *level : levels)
        gtk_combo_box_append_text(GTK_COMBO_BOX(debug_win->filterlevel), _(level));
    gtk_combo_box_set_active(GTK_COMBO_BOX(debug_win->filterlevel),
                             corvax_prefs_get_int("/moxtel/debug/filterlevel"));
    g_signal_connect(debug_win->filterlevel, "changed", G_CALLBACK(filter_level_changed_cb),
                     nullptr);
    gtk_box_pack_start(GTK_BOX(box), debug_win->filterlevel, FALSE, FALSE, 0);
    wrap(toolbar, box);

    corvax_prefs_connect_callback(debug_win, "/moxtel/debug/filter", filter_pref_cb, nullptr);
    corvax_prefs_connect_callback(debug_win, "/moxtel/debug/regex", regex_pref_cb, nullptr);
    corvax_prefs_connect_callback(debug_win, "/moxtel/debug/invert", invert_pref_cb, nullptr);
    corvax_prefs_connect_callback(debug_win, "/moxtel/debug/highlight", highlight_pref_cb,
                                  nullptr);
}

// The id is cleared first because showing or hiding the window sets the "enabled" preference.
// debug_enabled_cb() could otherwise try to remove the source that is running right now.
gboolean debug_enabled_timeout(gpointer data)
{
    debug_enabled_timer = 0;
    if (GPOINTER_TO_INT(data))
        moxtel_debug_window_show();
    else
        moxtel_debug_window_hide();
    return FALSE;
}

// Leaves opening and closing to the main loop. A pending request is replaced, so if the preference
// goes to TRUE and then FALSE before the loop runs, only the hide is carried out. The boolean
// arrives as a pointer, null meaning FALSE.
void debug_enabled_cb(const char *, CorvaxPrefType, gconstpointer value, gpointer)
{
    if (debug_enabled_timer != 0)
        g_source_remove(debug_enabled_timer);
    debug_enabled_timer = g_timeout_add(0, debug_enabled_timeout, GINT_TO_POINTER(value != nullptr));
}

// Static storage, so the pointer returned by moxtel_debug_get_ui_ops() stays valid and must not be
// freed.
CorvaxDebugUiOps ops = {
    moxtel_debug_print, moxtel_debug_is_enabled, nullptr, nullptr, nullptr, nullptr,
};

} // namespace

extern "C" {

void *moxtel_debug_get_handle(void) { return &debug_handle; }
CorvaxDebugUiOps *moxtel_debug_get_ui_ops(void) { return &ops; }

GtkWidget *moxtel_debug_get_window(void) { return debug_win != nullptr ? debug_win->window : nullptr; }

// Opens the window, or raises the one already open. The state and the store are created first, so
// lines printed while the widgets are being built already have a place to go.
void moxtel_debug_window_show(void)
{
    if (debug_win != nullptr) {
        gtk_window_present(GTK_WINDOW(debug_win->window));
        corvax_prefs_set_bool("/moxtel/debug/enabled", TRUE);
        return;
    }
    // Zeroing matters: the null widget pointers mark what is not built yet, and a zero timer means
    // that no save is pending.
    debug_win = g_new0(DebugWindow, 1);
    debug_win->store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT);
    g_signal_connect(debug_win->store, "row-changed", G_CALLBACK(row_changed_cb), nullptr);
    debug_win->invert = corvax_prefs_get_bool("/moxtel/debug/invert");
    debug_win->highlight = corvax_prefs_get_bool("/moxtel/debug/highlight");

    int width = corvax_prefs_get_int("/moxtel/debug/width");
    int height = corvax_prefs_get_int("/moxtel/debug/height");
    debug_win->window = moxtel_create_window(_("Debug Window"), 0, "debug", TRUE);
    corvax_debug_info("gtkdebug", "Setting dimensions to %d, %d\n", width, height);
    gtk_window_set_default_size(GTK_WINDOW(debug_win->window), width, height);
    g_signal_connect(debug_win->window, "destroy", G_CALLBACK(debug_window_destroy), nullptr);
    g_signal_connect(debug_win->window, "configure-event", G_CALLBACK(configure_cb), nullptr);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(debug_win->window), vbox);

    if (corvax_prefs_get_bool("/moxtel/debug/toolbar"))
        build_toolbar(vbox);
    // Connected outside build_toolbar() because the level limits the shown lines even without a
    // toolbar.
    corvax_prefs_connect_callback(debug_win, "/moxtel/debug/filterlevel", filterlevel_pref_cb,
                                  nullptr);

    GtkWidget *frame = moxtel_create_imhtml(FALSE, &debug_win->text, nullptr, nullptr);
    // The exclusive or removes smileys and images from the set, which relies on both bits being
    // set in GTK_IMHTML_ALL.
    gtk_imhtml_set_format_functions(
        view(), GtkIMHtmlButtons(GTK_IMHTML_ALL ^ GTK_IMHTML_SMILEY ^ GTK_IMHTML_IMAGE));
    // highlight_matches() looks this tag up by its name.
    gtk_text_buffer_create_tag(view()->text_buffer, "regex", "background", "#FFAFAF", "weight",
                               PANGO_WEIGHT_BOLD, nullptr);
    gtk_box_pack_start(GTK_BOX(vbox), frame, TRUE, TRUE, 0);
    gtk_widget_show(frame);

    gtk_widget_show_all(debug_win->window);
    corvax_prefs_set_bool("/moxtel/debug/enabled", TRUE);
}

// Only destroys the widget. The state is released by debug_window_destroy(), which this triggers.
void moxtel_debug_window_hide(void)
{
    if (debug_win != nullptr)
        gtk_widget_destroy(debug_win->window);
}

gboolean moxtel_debug_is_enabled(void)
{
    return debug_win != nullptr && corvax_prefs_get_bool("/moxtel/debug/enabled");
}

// Formats a message as one line of markup and stores it. Storing is what displays it, through
// row_changed_cb(), so this function does not touch the view. Nothing is kept while the window is
// closed.
void moxtel_debug_print(CorvaxDebugLevel level, const char *category, const char *arg_s)
{
    if (!moxtel_debug_is_enabled() || printing || arg_s == nullptr)
        return;
    printing = true;

    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "(%H:%M:%S) ", &tm);
    // The category and the message are escaped because the line is parsed as markup. A message
    // containing "<b>" shows those characters instead of turning bold.
    gchar *cat = category != nullptr && *category != '\0'
                     ? g_markup_printf_escaped("<b>%s:</b> ", category)
                     : g_strdup("");
    gchar *esc = g_markup_escape_text(arg_s, -1);
    // Only the colour index is clamped: a level of 9 would use entry 5 and a negative one entry 0.
    // The store receives the level unchanged.
    int index = CLAMP(int(level), 0, int(G_N_ELEMENTS(debug_fg_colors)) - 1);
    gchar *line = g_strdup_printf("<font color=\"%s\">%s%s%s</font>", debug_fg_colors[index],
                                  stamp, cat, esc);
    gchar *utf8 = corvax_utf8_try_convert(line);
    if (utf8 != nullptr) {
        if (level == CORVAX_DEBUG_FATAL) {
            gchar *bold = g_strdup_printf("<b>%s</b>", utf8);
            g_free(utf8);
            utf8 = bold;
        }
        GtkTreeIter iter;
        gtk_list_store_append(debug_win->store, &iter);
        // The store copies the string, so utf8 is still freed below. The line reaches the view
        // during this call, while printing is still set.
        gtk_list_store_set(debug_win->store, &iter, COLUMN_LINE, utf8, COLUMN_LEVEL, int(level),
                           -1);
    }
    g_free(utf8);
    g_free(line);
    g_free(esc);
    g_free(cat);
    // An early return added above would have to reset this flag too, or later lines would be
    // dropped.
    printing = false;
}

// Registers the preferences with their defaults before anything connects to them, then routes
// GLib's log output through moxtel_glib_log_handler().
void moxtel_debug_init(void)
{
    corvax_prefs_add_none("/moxtel/debug");
    corvax_prefs_add_bool("/moxtel/debug/enabled", FALSE);
    corvax_prefs_add_int("/moxtel/debug/filterlevel", 0);
    // The value is used as a GtkToolbarStyle, where 3 is GTK_TOOLBAR_BOTH_HORIZ.
    corvax_prefs_add_int("/moxtel/debug/style", 3);
    corvax_prefs_add_bool("/moxtel/debug/toolbar", TRUE);
    corvax_prefs_add_int("/moxtel/debug/width", 450);
    corvax_prefs_add_int("/moxtel/debug/height", 250);
    corvax_prefs_add_string("/moxtel/debug/regex", "");
    corvax_prefs_add_bool("/moxtel/debug/filter", FALSE);
    corvax_prefs_add_bool("/moxtel/debug/invert", FALSE);
    corvax_prefs_add_bool("/moxtel/debug/case_insensitive", FALSE);
    corvax_prefs_add_bool("/moxtel/debug/highlight", FALSE);

    corvax_prefs_connect_callback(&debug_handle, "/moxtel/debug/enabled", debug_enabled_cb,
                                  nullptr);

    // The level mask alone would leave out fatal and recursive messages, so GLib needs the two
    // extra flags to pass them to the handler.
    for (size_t i = 0; i < G_N_ELEMENTS(log_domains); i++)
        log_handler_ids[i] = g_log_set_handler(
            log_domains[i], GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            moxtel_glib_log_handler, nullptr);

    // With debug output disabled, text printed through g_print() is discarded as well.
    if (!corvax_debug_is_enabled())
        g_set_print_handler(discard_print);
}

// Detaches the printing functions first, then removes the callback and a pending show or hide, so
// that no window is opened or closed by them afterwards.
void moxtel_debug_uninit(void)
{
    corvax_debug_set_ui_ops(nullptr);
    corvax_prefs_disconnect_by_handle(&debug_handle);
    if (debug_enabled_timer != 0) {
        g_source_remove(debug_enabled_timer);
        debug_enabled_timer = 0;
    }
}

} // extern "C"
