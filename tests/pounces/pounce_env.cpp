/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "pounce_env.h"

#include <gtest/gtest.h>

#include <corvax/blist.h>
#include <corvax/core.h>
#include <corvax/privacy.h>
#include <corvax/request.h>
#include <corvax/util.h>

#include "gtk_dialogs.h"
#include "gtk_pictures.h"
#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkconv.h"
#include "gtknotify-private.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "gtkprivacy.h"
#include "gtkrequest.h"
#include "gtksound.h"
#include "gtkstock.h"
#include "loopback.h"
#include "loopback_env.h"
#include "testsupport.h"

namespace pounce_test {

namespace {

// The core is started under this id and accounts are made for it. The tests hand the same text to
// corvax_pounce_new as a literal, so a change here must be made there too.
const char *const kUi = "gtk-yelt";

// The program's start-up, of it the modules the pounces meet, in their order.
void ui_init()
{
    moxtel_stock_init();
    // The core gets the tables of window functions before the modules below are initialised.
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_privacy_set_ui_ops(moxtel_privacy_get_ui_ops());
    corvax_request_set_ui_ops(moxtel_request_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_conversations_init();
    moxtel_pounces_init();
    moxtel_privacy_init();
    moxtel_notify_init();
}

// Not an exact reversal of ui_init: conversations go before pounces although pounces came up
// later. Notify still goes first and accounts last.
void ui_quit()
{
    moxtel_notify_uninit();
    moxtel_conversations_uninit();
    moxtel_pounces_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, nullptr, ui_init, ui_quit, nullptr};

class PounceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A fatal failure here skips the load below and keeps googletest from running any test.
        // The core then serves all tests of the process, which is why each fixture ends with
        // wipe().
        ASSERT_TRUE(ostrel_test::start_core_with_friends_list("pounces", &core_ops, kUi));
        corvax_pounces_load();
    }
    void TearDown() override { ostrel_test::stop_core(); }
};

} // namespace

CorvaxAccount *new_account(const char *name) { return ostrel_test::loopback_account(name, kUi); }

void add_friend(CorvaxAccount *account, const char *who, const char *status)
{
    // The roster entry comes first, so that the presence meets a friend already on the list. No
    // alias is given, so notices show the plain name.
    loopback_inject_roster(account, who, nullptr, "Friends");
    loopback_inject_presence(account, who, status, nullptr);
    drain();
}

void drain(guint64 advance_ms) { ostrel_test::drain_clock(advance_ms); }

void wipe()
{
    moxtel_pounces_manager_hide();
    moxtel_notify_lists_destroy();
    // Destroying a pounce takes it off the core's list, so the head is read afresh on each pass
    // instead of walking links that are being freed.
    while (corvax_pounces_get_all() != nullptr)
        corvax_pounce_destroy(static_cast<CorvaxPounce *>(corvax_pounces_get_all()->data));
    // Held while the dialogs go: a dialog takes windows of its own with it.
    GList *tops = gtk_window_list_toplevels();
    // The list itself holds no references. With one on each window, the type check below still
    // reads valid memory when an earlier dialog has already destroyed that window.
    g_list_foreach(tops, reinterpret_cast<GFunc>(g_object_ref), nullptr);
    for (GList *l = tops; l != nullptr; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
            gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free_full(tops, g_object_unref);
    // A copy, because destroying a conversation changes the core's own list.
    GList *convs = g_list_copy(corvax_get_conversations());
    for (GList *l = convs; l != nullptr; l = l->next)
        corvax_conversation_destroy(static_cast<CorvaxConversation *>(l->data));
    g_list_free(convs);
    ostrel_test::wipe_blist();
    loopback_clear_records();
}

GtkWidget *window_titled(const std::string &title)
{
    // Lets pending work open or close windows before counting. Two windows of one title give null
    // just as none does.
    drain();
    std::vector<GtkWidget *> all = ostrel_test::windows_titled(title);
    return all.size() == 1 ? all.front() : nullptr;
}

bool click(GtkWidget *root, const std::string &text)
{
    GtkWidget *b = ostrel_test::button_labelled(root, text);
    if (b == nullptr || !GTK_WIDGET_IS_SENSITIVE(b))
        return false;
    gtk_button_clicked(GTK_BUTTON(b));
    // Work the handler put off is done before the return. By then root may be gone, since a
    // successful save closes its editor.
    drain();
    return true;
}

void set_active(GtkWidget *toggle, bool on)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on);
}

bool active(GtkWidget *toggle) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)); }

// GTK counts the parents too: a field inside a greyed box is insensitive.
bool sensitive(GtkWidget *w) { return GTK_WIDGET_IS_SENSITIVE(w); }

std::string user_file(const std::string &name)
{
    return std::string(corvax_user_dir()) + "/" + name;
}

std::string pounces_file()
{
    // Writes at once, so that the file read below holds the current pounces.
    corvax_pounces_save_now();
    std::string path = user_file("pounces.xml");
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) ? ostrel_test::read_file(path) : "";
}

std::vector<GtkWidget *> dialogs_saying(const std::string &text)
{
    drain();
    std::vector<GtkWidget *> out;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l != nullptr; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (GTK_IS_DIALOG(w) && gtk_widget_get_visible(w) &&
            ostrel_test::label_texts_of(w).find(text) != std::string::npos)
            out.push_back(w);
    }
    g_list_free(tops);
    return out;
}

std::string save_picture(GtkWidget *window, const std::string &name)
{
    std::string path = std::string(OSTREL_BINARY_DIR) + "/" + name + ".png";
    return ostrel_test::save_window_picture(window, path) ? path : "";
}

} // namespace pounce_test

int main(int argc, char **argv)
{
    // GTK takes its own options out of argv before googletest reads the rest.
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new pounce_test::PounceEnvironment);
    return RUN_ALL_TESTS();
}
