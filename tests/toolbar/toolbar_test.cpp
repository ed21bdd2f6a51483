/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "toolbar_test.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>

#include <corvax/prefs.h>
#include <corvax/smiley.h>
#include <corvax/util.h>

#include <cstring>

#include "gtkthemes.h"
#include "gtkutils.h"
#include "loopback.h"
#include "testsupport.h"

namespace tb_test {

namespace {

// Recursive callback: out carries a std::vector<std::string>, and each label adds its text before
// any of its siblings' subtrees are entered, which gives tree order.
void collect_labels(GtkWidget *w, gpointer out)
{
    if (GTK_IS_LABEL(w))
        static_cast<std::vector<std::string> *>(out)->push_back(gtk_label_get_text(GTK_LABEL(w)));
    // forall also visits a container's internal children, which gtk_container_foreach would leave
    // out.
    if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), collect_labels, out);
}

// State passed through the gpointer of search_type; found doubles as the stop flag, so it must
// start out null.
struct Search {
    const char *type;
    GtkWidget *found;
};

void search_type(GtkWidget *w, gpointer data)
{
    auto *s = static_cast<Search *>(data);
    // gtk_container_forall can't be interrupted, so once there is a match the remaining callbacks
    // return here and the first hit is kept.
    if (s->found != nullptr)
        return;
    // The name is compared exactly: a subclass of the wanted type does not match.
    if (strcmp(G_OBJECT_TYPE_NAME(w), s->type) == 0) {
        s->found = w;
        return;
    }
    if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), search_type, data);
}

/* A path bar button labelled name (its buttons hold the folders' names). */
bool path_bar_shows(GtkWidget *path_bar, const char *name)
{
    bool found = false;
    // The list belongs to the caller but the buttons in it do not, so only the list is freed
    // below.
    GList *buttons = gtk_container_get_children(GTK_CONTAINER(path_bar));
    for (GList *l = buttons; l != nullptr && !found; l = l->next) {
        std::vector<std::string> texts;
        collect_labels(GTK_WIDGET(l->data), &texts);
        for (const std::string &text : texts)
            found = found || (name != nullptr && text == name);
    }
    g_list_free(buttons);
    return found;
}

// Empties a folder before removing it, because g_rmdir only takes empty ones. A path that doesn't
// exist falls to g_unlink, whose failure is ignored.
void remove_tree(const std::string &path)
{
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
        for (const std::string &e : ostrel_test::dir_entries(path))
            remove_tree(path + "/" + e);
        g_rmdir(path.c_str());
    } else {
        g_unlink(path.c_str());
    }
}

} // namespace

// The result is borrowed: no reference is taken, so it holds only while the window lives. Untitled
// and hidden windows are passed over.
GtkWidget *toplevel_titled(const std::string &title)
{
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr && found == nullptr; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (t != nullptr && title == t && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    }
    g_list_free(tops);
    return found;
}

std::vector<std::string> label_texts(GtkWidget *root)
{
    std::vector<std::string> out;
    collect_labels(root, &out);
    return out;
}

// The search begins with root itself, so root is returned when its own type has that name.
GtkWidget *find_descendant(GtkWidget *root, const char *type_name)
{
    Search s{type_name, nullptr};
    search_type(root, &s);
    return s.found;
}

// The widget must be realized, since its GdkWindow is read, and must outlive the press, since the
// release reads it again.
void press(GtkWidget *widget, guint button, bool press_only)
{
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        if (type == GDK_BUTTON_RELEASE && press_only)
            break;
        GdkEvent *event = gdk_event_new(type);
        // A button takes its input on a separate event_window, while widget->window is its
        // parent's. gtk_main_do_event finds the target widget through the event's window, so the
        // wrong one would send the click elsewhere.
        GdkWindow *window = GTK_IS_BUTTON(widget) && GTK_BUTTON(widget)->event_window != nullptr
                                ? GTK_BUTTON(widget)->event_window
                                : widget->window;
        // gdk_event_free drops a reference on the window, so the event needs one of its own.
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = gtk_get_current_event_time();
        event->button.button = button;
        // The middle of the widget: a width of 25 gives x = 12.5.
        event->button.x = widget->allocation.width / 2.0;
        event->button.y = widget->allocation.height / 2.0;
        event->button.device = gdk_device_get_core_pointer();
        // Buttons get it through the toolkit's routing (grabs included), as a real one; a
        // widget without a window of its own directly.
        if (GTK_IS_BUTTON(widget))
            gtk_main_do_event(event);
        else
            gtk_widget_event(widget, event);
        gdk_event_free(event);
    }
    drain();
}

std::string last_sent()
{
    const LoopbackRecord *r = loopback_last("im");
    return r != nullptr && r->text != nullptr ? r->text : "";
}

void wait_for_activation()
{
    // 400 ms leaves a margin over the quarter second the activation lasts.
    ostrel_test::run_for(400);
    drain();
}

// The path must be absolute, because the folder and file name the chooser reports are compared
// with it as plain strings.
bool choose_file(GtkWidget *chooser, const std::string &path)
{
    // The toolkit's path bar drops, without freeing, the buttons of a folder it was still
    // reading when it is sent elsewhere: each move waits until the folder is shown.
    GtkWidget *path_bar = find_descendant(chooser, "GtkPathBar");
    if (path_bar == nullptr)
        return false;
    // True once the chooser reports the folder and the path bar has a button for it: for
    // /tmp/a/x.png, folder "/tmp/a" and a button "a". A null want accepts any folder.
    auto shows = [&](const char *want) {
        char *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        char *base = folder != nullptr ? g_path_get_basename(folder) : nullptr;
        bool ok = folder != nullptr && (want == nullptr || strcmp(folder, want) == 0) &&
                  path_bar_shows(path_bar, base);
        g_free(base);
        g_free(folder);
        return ok;
    };
    char *dir = g_path_get_dirname(path.c_str());
    // The steps short-circuit: the file is chosen only after its folder is shown, and the first
    // refusal or timeout ends the chain with false.
    bool ok = gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), dir) &&
              ostrel_test::run_until([&] { return shows(dir); }) &&
              gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str()) &&
              ostrel_test::run_until([&] {
                  char *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
                  bool chosen = f != nullptr && path == f;
                  g_free(f);
                  return chosen;
              });
    g_free(dir);
    return ok;
}

std::vector<std::string> take_notices()
{
    std::vector<std::string> out;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (g_strcmp0(gtk_window_get_role(GTK_WINDOW(w)), "notify_dialog") != 0 || !gtk_widget_get_visible(w))
            continue;
        // The labels are read before the window is destroyed. Labels "A" and "B" give "A\nB\n"; a
        // notice without labels still adds an empty string, so the count of notices stays right.
        std::string text;
        for (const std::string &label : label_texts(w))
            text += label + "\n";
        out.push_back(text);
        gtk_widget_destroy(w);
    }
    g_list_free(tops);
    drain();
    return out;
}

std::string user_smileys_dir() { return std::string(corvax_user_dir()) + "/smileys"; }


std::string make_theme(const std::string &folder, const std::string &theme_text,
                       const std::vector<std::string> &pictures, int side)
{
    std::string dir = user_smileys_dir() + "/" + folder;
    // An existing folder is accepted too, so a second call with the same name adds to it.
    g_mkdir_with_parents(dir.c_str(), 0700);
    guint32 colour = 0x3050a0ff;
    for (const std::string &p : pictures) {
        write_png(dir + "/" + p, side, side, colour);
        // Each picture differs from the one before: 0x3050a0ff is followed by 0x4070d0ff. The
        // lowest byte stays ff.
        colour += 0x10203000;
    }
    ostrel_test::write_file(dir + "/theme", theme_text);
    return dir + "/theme";
}

void ToolbarTest::SetUp()
{
    ConvTest::SetUp();
    conv = open_im("bruno@ostrel.test");
    // A failure leaves SetUp here, before pane(conv) is dereferenced.
    ASSERT_NE(conv, nullptr);
    toolbar = GTK_IMHTMLTOOLBAR(pane(conv)->toolbar);
    entry = GTK_IMHTML(pane(conv)->entry);
}

CorvaxConversation *ToolbarTest::open_im(const char *who)
{
    add_friend(me, who);
    CorvaxConversation *c = receive(me, who, "hello");
    // Drops what was recorded so far, so last_sent() reports only later messages; read it before
    // opening another IM.
    loopback_clear_records();
    return c;
}

void ToolbarTest::send(const std::string &text)
{
    send_line(conv, text);
}

void ToolbarTest::TearDown()
{
    GList *smileys = corvax_smileys_get_all();
    for (GList *l = smileys; l != nullptr; l = l->next)
        corvax_smiley_delete(CORVAX_SMILEY(l->data));
    g_list_free(smileys);
    ConvTest::TearDown();
    // Toolbar dialogs of other windows go with the windows; what a test opened on its own goes.
    // One at a time: a dialog may take others (its file chooser) with it.
    for (bool more = true; more;) {
        // Each pass destroys at most one dialog and then lists the windows afresh, since pointers
        // from the old list may be dead. The loop ends with a pass that meets no dialog.
        more = false;
        GList *tops = gtk_window_list_toplevels();
        for (GList *l = tops; l != nullptr && !more; l = l->next)
            if (GTK_IS_DIALOG(l->data)) {
                if (GTK_IS_FILE_CHOOSER(l->data))
                    moxtel_file_chooser_destroy(GTK_WIDGET(l->data));
                else
                    gtk_widget_destroy(GTK_WIDGET(l->data));
                more = true;
            }
        g_list_free(tops);
    }
    // The theme files go before the probe, so that it can't find them again.
    remove_tree(user_smileys_dir());
    moxtel_themes_smiley_theme_probe();
    corvax_prefs_set_string("/moxtel/smileys/theme", "Default");
    for (GSList *l = smiley_themes; l != nullptr; l = l->next) {
        auto *theme = static_cast<struct smiley_theme *>(l->data);
        if (g_strcmp0(theme->name, "Default") == 0) {
            // A copy, valid whatever loading does to the theme's own strings; the break then
            // leaves the list untouched after the load.
            std::string path = theme->path;
            moxtel_themes_load_smiley_theme(path.c_str(), TRUE);
            break;
        }
    }
    corvax_prefs_set_bool("/moxtel/conversations/toolbar/wide", FALSE);
    drain();
}

} // namespace tb_test
