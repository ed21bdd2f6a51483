/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "conv_env.h"

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>

#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/eventloop.h>
#include <corvax/plugin.h>
#include <corvax/prefs.h>
#include <corvax/request.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkdocklet.h"
#include "gtkimhtml.h"
#include "gtkmain.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "gtkrequest.h"
#include "gtksmiley.h"
#include "gtkstock.h"
#include "gtkthemes.h"
#include "loopback.h"
#include "platform/clock.h"

#ifdef CONV_ENV_WITH_WORLD
#include "ostrel.h"
#include "world_start.h"
#endif

namespace conv_test {

// Runs conversation tests against a real core and GTK front end, with a loopback protocol in place
// of a server and a virtual clock in place of time. main registers ConvEnvironment, whose SetUp
// prepares clock and directory before starting the core; the core gets ui_init and ui_quit through
// core_ops. The helpers play the remote side or the member at the keyboard and then drain the main
// loop, so a test can look at the result as soon as they return. Between tests wipe removes
// conversations and accounts and restores the preferences recorded at start-up.
const char *const kUi = "gtk-yelt";

namespace {

// The program's start-up, of it the modules the conversation windows meet, in their order.
void ui_init()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_request_set_ui_ops(moxtel_request_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_conversations_init();
    moxtel_docklet_init();
    moxtel_smileys_init();
    moxtel_notify_init();
#ifdef CONV_ENV_WITH_WORLD
    // A failure here is recorded but does not stop start-up, so the tests still run and report on
    // their own.
    EXPECT_TRUE(ostrel_test::start_world_layer()) << "the world layer did not start (patcher component missing?)";
#endif
}

// The world layer started last and goes first, while the modules set up before it are still there.
void ui_quit()
{
#ifdef CONV_ENV_WITH_WORLD
    ostrel_uninit();
#endif
    moxtel_notify_uninit();
    moxtel_smileys_uninit();
    moxtel_conversations_uninit();
    moxtel_docklet_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr, nullptr, nullptr,
                            nullptr};

/* Preferences the tests change, with the values start-up gave them. */
struct SavedPref {
    std::string name;
    // Tells which field holds the value: text for strings, number for integers and booleans alike.
    CorvaxPrefType type;
    std::string text;
    int number;
};
std::vector<SavedPref> saved_prefs;

// Appends without clearing, so it is meant to run once. Whatever is neither string nor integer is
// read as a boolean; a name added here must have one of these three types.
void save_prefs()
{
    const char *names[] = {
        "/moxtel/conversations/im/hide_new",     "/moxtel/conversations/im/close_immediately",
        "/moxtel/conversations/show_timestamps", "/moxtel/conversations/scrollback_lines",
        "/moxtel/conversations/placement",       "/moxtel/conversations/tabs",
        "/moxtel/conversations/tab_side",        "/moxtel/conversations/im/show_buddy_icons",
        "/corvax/conversations/im/send_typing",  "/moxtel/conversations/show_incoming_formatting",
    };
    for (const char *n : names) {
        CorvaxPrefType t = corvax_prefs_get_type(n);
        SavedPref p{n, t, "", 0};
        if (t == CORVAX_PREF_STRING)
            p.text = corvax_prefs_get_string(n);
        else if (t == CORVAX_PREF_INT)
            p.number = corvax_prefs_get_int(n);
        else
            p.number = corvax_prefs_get_bool(n);
        saved_prefs.push_back(p);
    }
}

void restore_prefs()
{
    for (const SavedPref &p : saved_prefs) {
        if (p.type == CORVAX_PREF_STRING)
            corvax_prefs_set_string(p.name.c_str(), p.text.c_str());
        else if (p.type == CORVAX_PREF_INT)
            corvax_prefs_set_int(p.name.c_str(), p.number);
        else
            corvax_prefs_set_bool(p.name.c_str(), p.number);
    }
}

/* Without a window manager the window under the pointer has the focus: the pointer rests
 * where no window opens, so that only what a test does focuses a window. */
void park_pointer()
{
    GdkScreen *screen = gdk_screen_get_default();
    // Coordinates start at 0, so the last pixel of a 1280 by 1024 screen is 1279, 1023.
    gdk_display_warp_pointer(gdk_display_get_default(), screen, gdk_screen_get_width(screen) - 1,
                             gdk_screen_get_height(screen) - 1);
    // The warp is only a request to the display server; the sync waits until it has been handled.
    gdk_display_sync(gdk_display_get_default());
}

class ConvEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Comes first so that the whole start-up already runs under the virtual clock.
        plat_clock_install_virtual(1000000);
        char *dir = g_build_filename(g_get_user_config_dir(), "Ostrel", "3296", nullptr);
        g_mkdir_with_parents(dir, 0700);
        corvax_util_set_user_dir(dir);
        g_free(dir);
        if (g_getenv("CONV_TEST_DEBUG") != nullptr)
            corvax_debug_set_enabled(TRUE);
        corvax_core_set_ui_ops(&core_ops);
        corvax_eventloop_set_ui_ops(moxtel_eventloop_get_ui_ops());
        corvax_plugins_add_search_path(OSTREL_TEST_PLUGIN_DIR);
        // A fatal assertion leaves SetUp at once, so the steps below only run with a working core.
        ASSERT_TRUE(corvax_core_init(kUi));
        ASSERT_TRUE(loopback_load());
        moxtel_blist_load();
        moxtel_themes_init();
        moxtel_blist_setup_sort_methods();
        corvax_blist_show();
        corvax_blist_set_visible(FALSE);
        // Taken after start-up has set the values and before a test can change them.
        save_prefs();
        park_pointer();
        drain();
    }

    void TearDown() override
    {
        // Clears what is left while the core can still delete it; the virtual clock goes last
        // because the core shuts down under it.
        wipe();
        corvax_core_quit();
        plat_clock_uninstall_virtual();
    }
};

// Takes the signal's one argument, then the SignalCounter registered as data, so it suits signals
// that pass a single pointer. The pointer is kept without a reference and may outlive its object.
void count_cb(void *arg, SignalCounter *counter)
{
    counter->count++;
    counter->last = arg;
}


} // namespace

// Never blocks: each loop ends when nothing is pending, or after 5000 rounds so that a source that
// is always ready cannot hang the test. With advance_ms 0 the clock is not touched.
void drain(guint64 advance_ms)
{
    for (int i = 0; i < 5000 && g_main_context_iteration(nullptr, FALSE); i++) {
    }
    // Pending work runs before the clock moves, so a 500 ms timer it starts on that clock is due
    // within the same drain(500). The second loop then handles what the advance made ready.
    if (advance_ms > 0) {
        plat_clock_advance(advance_ms);
        for (int i = 0; i < 5000 && g_main_context_iteration(nullptr, FALSE); i++) {
        }
    }
}

// The password is set before the account is enabled, so a sign-on started by enabling finds it.
// wipe deletes the account, so the pointer is good for one test.
CorvaxAccount *new_account(const char *name)
{
    CorvaxAccount *a = corvax_account_new(name, LOOPBACK_PROTOCOL_ID);
    corvax_account_set_password(a, "secret");
    corvax_account_set_remember_password(a, TRUE);
    corvax_accounts_add(a);
    corvax_account_set_enabled(a, kUi, TRUE);
    drain();
    return a;
}

void wipe()
{
    // Walks a copy because destroying a conversation changes the core's own list; the accounts
    // below are handled the same way. Only the list nodes are copied and freed here.
    GList *convs = g_list_copy(corvax_get_conversations());
    for (GList *l = convs; l != nullptr; l = l->next)
        corvax_conversation_destroy(static_cast<CorvaxConversation *>(l->data));
    g_list_free(convs);
    GList *accounts = g_list_copy(corvax_accounts_get_all());
    for (GList *l = accounts; l != nullptr; l = l->next)
        corvax_accounts_delete(static_cast<CorvaxAccount *>(l->data));
    g_list_free(accounts);
    restore_prefs();
    park_pointer();
    loopback_set_options(OPT_PROTO_CHAT_TOPIC);
    loopback_set_connection_flags(CorvaxConnectionFlags(0));
    // Cleared after the accounts are deleted, so records made by their removal do not count in the
    // next test.
    loopback_clear_records();
    drain();
}

// The roster entry goes in first, so the presence that follows has a buddy to apply to.
CorvaxBuddy *add_friend(CorvaxAccount *account, const char *who, const char *alias, const char *group)
{
    loopback_inject_roster(account, who, alias, group);
    loopback_inject_presence(account, who, "available", nullptr);
    drain();
    return corvax_find_buddy(account, who);
}

CorvaxConversation *receive(CorvaxAccount *account, const char *who, const char *text,
                            CorvaxMessageFlags flags)
{
    loopback_inject_im(account, who, text, flags);
    drain();
    return corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, who, account);
}

// Null for a null conversation or one without front-end data; history_text and entry_text turn
// that into an empty string, so a test that must tell it from an empty text checks the pane
// itself.
MoxtelConversation *pane(CorvaxConversation *conv)
{
    return conv != nullptr ? static_cast<MoxtelConversation *>(conv->ui_data) : nullptr;
}

std::string history_text(CorvaxConversation *conv)
{
    MoxtelConversation *p = pane(conv);
    if (p == nullptr)
        return {};
    char *t = gtk_imhtml_get_text(GTK_IMHTML(p->imhtml), nullptr, nullptr);
    std::string s = t != nullptr ? t : "";
    g_free(t);
    return s;
}

std::string entry_text(CorvaxConversation *conv)
{
    MoxtelConversation *p = pane(conv);
    if (p == nullptr)
        return {};
    char *t = gtk_imhtml_get_text(GTK_IMHTML(p->entry), nullptr, nullptr);
    std::string s = t != nullptr ? t : "";
    g_free(t);
    return s;
}

// Hands a press and a release straight to the widget, without the toplevel's key handler seeing
// them first as it would with a real key. The toplevel must be realized, since the events carry
// its window.
void press_key(GtkWidget *widget, guint keyval, GdkModifierType state)
{
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    guint16 code = 0;
    // A key missing from the current keymap keeps hardware code 0 and is still sent by its keyval.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n) && n > 0)
        code = guint16(keys[0].keycode);
    g_free(keys);
    gunichar c = gdk_keyval_to_unicode(keyval);
    char buf[8] = {};
    // g_unichar_to_utf8 returns the length and adds no terminator: U+00E9 fills two bytes and the
    // zero goes to buf[2]. With Control held the string stays empty.
    if (c != 0 && !(state & GDK_CONTROL_MASK))
        buf[g_unichar_to_utf8(c, buf)] = '\0';
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent *event = gdk_event_new(type);
        // gdk_event_free drops a reference on the window and frees the string, so each of the two
        // events needs its own reference and its own copy.
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_toplevel(widget)->window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = code;
        event->key.string = g_strdup(buf);
        event->key.length = gint(strlen(buf));
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    }
    drain();
}

void type_text(CorvaxConversation *conv, const std::string &text)
{
    MoxtelConversation *p = pane(conv);
    ASSERT_NE(p, nullptr);
    gtk_widget_grab_focus(p->entry);
    // Steps by character, not byte, so a two-byte letter is one key press; the text must be valid
    // UTF-8.
    for (const char *s = text.c_str(); *s != '\0'; s = g_utf8_next_char(s)) {
        gunichar c = g_utf8_get_char(s);
        press_key(p->entry, c == ' ' ? GDK_space : gdk_unicode_to_keyval(c));
    }
}

// The conversation must have a pane, as its entry is used directly for the Return key.
void send_line(CorvaxConversation *conv, const std::string &text)
{
    type_text(conv, text);
    press_key(pane(conv)->entry, GDK_Return);
}

// A snapshot of the list, so a test may close windows while walking it; the pointers themselves do
// not outlast their windows.
std::vector<MoxtelWindow *> windows()
{
    std::vector<MoxtelWindow *> out;
    for (GList *l = moxtel_conv_windows_get_list(); l != nullptr; l = l->next)
        out.push_back(static_cast<MoxtelWindow *>(l->data));
    return out;
}

// The id given by the join ties the members to this room, so the join has to come first.
CorvaxConversation *join_chat(CorvaxAccount *account, const char *room,
                              const std::vector<std::string> &members)
{
    int id = loopback_inject_chat_joined(account, room);
    for (const std::string &m : members)
        loopback_inject_chat_member(account, id, m.c_str(), CORVAX_CBFLAGS_NONE, TRUE);
    drain();
    return corvax_find_conversation_with_account(CORVAX_CONV_TYPE_CHAT, room, account);
}

// Reads the root window, so whatever lies on top of the area is in the picture too. Returns the
// path of the PNG, or an empty string on failure.
std::string screenshot_area(const std::string &name, int x, int y, int width, int height)
{
    drain();
    gdk_display_sync(gdk_display_get_default());
    GdkWindow *root = gdk_get_default_root_window();
    int rw, rh;
    gdk_drawable_get_size(root, &rw, &rh);
    x = CLAMP(x, 0, rw - 1);
    y = CLAMP(y, 0, rh - 1);
    // Cuts the area at the screen's edge: on a 1280 wide root, x 1200 with width 200 leaves 80.
    width = MIN(width, rw - x);
    height = MIN(height, rh - y);
    GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, root, nullptr, x, y, 0, 0, width, height);
    if (shot == nullptr)
        return {};
    std::string dir = std::string(OSTREL_BINARY_DIR) + "/screenshots";
    g_mkdir_with_parents(dir.c_str(), 0755);
    std::string path = dir + "/" + name + ".png";
    gboolean ok = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    return ok ? path : std::string();
}

std::string screenshot_window(const std::string &name, GtkWidget *window)
{
    if (window == nullptr || window->window == nullptr)
        return {};
    // Pending moves and resizes must be done before the geometry is read; the origin is in root
    // coordinates, as screenshot_area expects.
    drain();
    int x, y, w, h;
    gdk_window_get_origin(window->window, &x, &y);
    gdk_drawable_get_size(window->window, &w, &h);
    return screenshot_area(name, x, y, w, h);
}

void ConvTest::TearDown()
{
    // Handlers connected with the fixture as handle go first, so they are not called while wipe
    // tears things down.
    corvax_signals_disconnect_by_handle(this);
    wipe();
}

// The object's address serves as both handle and callback data, so it must stay in place until the
// destructor disconnects it.
SignalCounter::SignalCounter(const char *signal)
{
    corvax_signal_connect(moxtel_conversations_get_handle(), signal, this, CORVAX_CALLBACK(count_cb),
                          this);
}

SignalCounter::~SignalCounter() { corvax_signals_disconnect_by_handle(this); }

} // namespace conv_test

// GTK and GoogleTest each take their own options out of argv. The environment's SetUp runs inside
// RUN_ALL_TESTS, by which time GTK is ready.
int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new conv_test::ConvEnvironment);
    return RUN_ALL_TESTS();
}
