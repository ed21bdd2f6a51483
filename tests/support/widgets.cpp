/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "widgets.h"

#include <algorithm>

#include "platform/clock.h"
#include "testsupport.h"

namespace ostrel_test {

namespace {

// Finds widgets by type or text in a GTK widget tree and acts on them as a member would. The
// searches rest on one recursive walk that puts a widget before its children, and its order
// decides which match comes first. Windows come from GTK's toplevel list instead. Helpers whose
// effect arrives through the main loop run that loop themselves, and those of several steps stop
// at the first that fails.
void collect(GtkWidget *w, GType type, std::vector<GtkWidget *> &out)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type))
        out.push_back(w);
    if (GTK_IS_CONTAINER(w)) {
        GList *children = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList *l = children; l != nullptr; l = l->next)
            collect(GTK_WIDGET(l->data), type, out);
        g_list_free(children);
    }
}

// Drops each underscore, so "_Save" gives "Save" and a doubled one vanishes too: "a__b" gives
// "ab".
std::string strip_mnemonic(const char *text)
{
    std::string out;
    for (const char *p = text; *p != '\0'; p++)
        if (*p != '_')
            out += *p;
    return out;
}

// A known stock button gives its id, such as "gtk-ok", which does not change with the language. A
// button without a label of its own, such as one holding a box with a picture and a label, gives
// the text of the first label inside it, or "" when there is none.
std::string button_text(GtkWidget *b)
{
    const char *label = gtk_button_get_label(GTK_BUTTON(b));
    GtkStockItem item;
    if (label != nullptr)
        return gtk_button_get_use_stock(GTK_BUTTON(b)) && gtk_stock_lookup(label, &item)
                   ? label
                   : strip_mnemonic(label);
    GtkWidget *inner = find_first(b, GTK_TYPE_LABEL);
    return inner != nullptr ? gtk_label_get_text(GTK_LABEL(inner)) : "";
}

} // namespace

std::vector<GtkWidget *> find_all(GtkWidget *root, GType type)
{
    std::vector<GtkWidget *> out;
    if (root != nullptr)
        collect(root, type, out);
    return out;
}

GtkWidget *find_first(GtkWidget *root, GType type)
{
    std::vector<GtkWidget *> all = find_all(root, type);
    return all.empty() ? nullptr : all.front();
}

// The first match in tree order wins, hidden buttons included. A stock button matches in two ways:
// with id "gtk-cancel" and label "_Cancel", both "gtk-cancel" and "Cancel" find it.
GtkWidget *find_button(GtkWidget *root, const std::string &text)
{
    for (GtkWidget *b : find_all(root, GTK_TYPE_BUTTON)) {
        if (button_text(b) == text)
            return b;
        // A stock button also answers to its label.
        const char *label = gtk_button_get_label(GTK_BUTTON(b));
        GtkStockItem item;
        if (label != nullptr && gtk_button_get_use_stock(GTK_BUTTON(b)) &&
            gtk_stock_lookup(label, &item) && strip_mnemonic(item.label) == text)
            return b;
    }
    return nullptr;
}

GtkWidget *button(GtkWidget *root, const std::string &text) { return find_button(root, text); }

std::vector<std::string> button_texts(GtkWidget *dialog)
{
    // Positions are known only after the layout has run; the sort below reads them. Buttons with
    // equal x keep their tree order.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    std::vector<GtkWidget *> buttons = find_all(GTK_DIALOG(dialog)->action_area, GTK_TYPE_BUTTON);
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](GtkWidget *a, GtkWidget *b) { return a->allocation.x < b->allocation.x; });
    std::vector<std::string> out;
    for (GtkWidget *b : buttons)
        out.push_back(button_text(b));
    return out;
}

std::string label_texts(GtkWidget *root)
{
    std::string out;
    for (GtkWidget *l : find_all(root, GTK_TYPE_LABEL)) {
        if (!out.empty())
            out += "|";
        out += gtk_label_get_text(GTK_LABEL(l));
    }
    return out;
}

std::vector<GtkWidget *> windows_titled(const std::string &title)
{
    std::vector<GtkWidget *> out;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next) {
        GtkWindow *w = GTK_WINDOW(l->data);
        const char *t = gtk_window_get_title(w);
        if (t != nullptr && title == t && GTK_WIDGET_VISIBLE(GTK_WIDGET(w)))
            out.push_back(GTK_WIDGET(w));
    }
    g_list_free(all);
    return out;
}

// The pointer is looked up in the toplevel list before it is dereferenced, so a window already
// destroyed can be asked about. Swapping the two tests would read freed memory.
bool shown(GtkWidget *window)
{
    if (window == nullptr)
        return false;
    GList *all = gtk_window_list_toplevels();
    bool found = g_list_find(all, window) != nullptr && GTK_WIDGET_VISIBLE(window);
    g_list_free(all);
    return found;
}

// GTK emits "delete-event" for this event and destroys the window unless a handler stops it. The
// window must be realized. gdk_event_free drops a reference on the event's window, hence the one
// taken here.
void close_by_window_manager(GtkWidget *window)
{
    GdkEvent *event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(window->window));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void drain_ui(guint64 advance_ms)
{
    // The limit ends the loop even when a source is always ready. The clock then moves in one
    // step, and a second round runs the timers that came due; on a real clock advance_ms has no
    // effect.
    for (int i = 0; i < 5000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
    if (advance_ms > 0 && plat_clock_is_virtual()) {
        plat_clock_advance(advance_ms);
        for (int i = 0; i < 5000 && g_main_context_iteration(nullptr, FALSE); i++) {
        }
    }
}

std::string screenshot(GtkWidget *window, const std::string &name)
{
    if (window == nullptr || window->window == nullptr)
        return "";
    gtk_window_present(GTK_WINDOW(window));
    // Let the X server map and paint it.
    for (int i = 0; i < 20; i++) {
        // The 20 rounds sleep at least 400 ms of real time in all, since the X server answers in
        // its own time whatever the virtual clock says.
        drain_ui();
        g_usleep(20000);
    }
    gdk_window_process_all_updates();
    drain_ui();
    int width = 0, height = 0;
    gdk_drawable_get_size(window->window, &width, &height);
    GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, window->window, nullptr, 0, 0, 0, 0,
                                                   width, height);
    if (shot == nullptr)
        return "";
    std::string dir = std::string(OSTREL_BINARY_DIR) + "/screenshots";
    g_mkdir_with_parents(dir.c_str(), 0755);
    std::string path = dir + "/" + name + ".png";
    bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, NULL);
    g_object_unref(shot);
    return ok ? path : "";
}

std::string save_picture(GtkWidget *window, const std::string &name) { return screenshot(window, name); }

// GObject writes NULL into w itself when the widget is disposed, so this object must stay at its
// address; that is why it cannot be copied.
Watch::Watch(void *widget) : w(static_cast<GtkWidget *>(widget))
{
    if (w != nullptr)
        g_object_add_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer *>(&w));
}

Watch::~Watch()
{
    // A weak pointer left registered would be written to after this object is gone. When w is
    // already NULL, nothing is left to remove.
    if (w != nullptr)
        g_object_remove_weak_pointer(G_OBJECT(w), reinterpret_cast<gpointer *>(&w));
}

bool choose_file(GtkWidget *chooser, const std::string &path)
{
    gchar *dir = g_path_get_dirname(path.c_str());
    gchar *base = g_path_get_basename(path.c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir);
    // A file to be saved may not exist yet, so its name is typed into the folder; an existing one
    // is selected by its full path.
    if (gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)) == GTK_FILE_CHOOSER_ACTION_SAVE)
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), base);
    else
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
    g_free(dir);
    g_free(base);
    // The chooser reads its folder on the main loop.
    bool taken = run_until([&] {
        // The names are compared as strings, so path has to be absolute and spelled as the chooser
        // reports it.
        gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        bool same = f != nullptr && path == f;
        g_free(f);
        return same;
    });
    if (taken)
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    return taken;
}

bool accept_offered_file(const std::string &path)
{
    std::vector<GtkWidget *> asked;
    if (!run_until([&] { return !(asked = windows_titled("File Transfer")).empty(); }, 20000))
        return false;
    GtkWidget *accept = find_button(asked.back(), "Accept");
    if (accept == nullptr)
        return false;
    gtk_button_clicked(GTK_BUTTON(accept));
    std::vector<GtkWidget *> choosers;
    if (!run_until([&] { return !(choosers = windows_titled("Save File...")).empty(); }))
        return false;
    // The watch starts before the answer, because accepting may destroy the chooser at once.
    // Success means that the chooser was filled in and has gone.
    Watch chooser(choosers.back());
    return choose_file(choosers.back(), path) && run_until([&] { return !chooser.alive(); });
}

std::vector<std::string> column_texts(GtkTreeView *view, int column)
{
    std::vector<std::string> out;
    if (view == nullptr)
        return out;
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter it;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *text = nullptr;
        gtk_tree_model_get(model, &it, column, &text, -1);
        // An unset cell becomes "", so that indexes in the result stay row numbers. The column
        // must hold strings.
        out.emplace_back(text != nullptr ? text : "");
        g_free(text);
    }
    return out;
}

void give_focus(GtkWidget *window)
{
    GdkEvent *focus = gdk_event_new(GDK_FOCUS_CHANGE);
    focus->focus_change.window = GDK_WINDOW(g_object_ref(window->window));
    focus->focus_change.send_event = TRUE;
    focus->focus_change.in = TRUE;
    gtk_widget_send_focus_change(window, focus);
    gdk_event_free(focus);
}

} // namespace ostrel_test
