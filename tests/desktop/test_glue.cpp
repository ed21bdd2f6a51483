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

// The optional modules of an installation, flashing and placement.

#include "desktop_env.h"
#include "tray_env.h"
#include "winmoxtel.h"

#include <corvax/conversation.h>
#include <corvax/prefs.h>
#include <corvax/util.h>
#include <platform/opener.h>

#include <dlfcn.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "gtkconv.h"
#include "loopback.h"
#include "loopback_env.h"
#include "testsupport.h"
#include "widgets.h"

namespace {

template <typename F> F fake_function(const std::string &module, const char *name)
{
    void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return handle != nullptr ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

TEST(OptionalModules, CrashReportModuleIsToldWhereTheReportGoes)
{
    auto log_file = fake_function<const char *(*)()>(desktop_test::install_dir() + "/exchndl.so", "fake_log_file");
    ASSERT_NE(log_file, nullptr) << "the installation's crash-report module was not loaded";
    gchar *expected = g_build_filename(corvax_user_dir(), "moxtel.RPT", nullptr);
    EXPECT_STREQ(log_file(), expected);
    g_free(expected);
}

// Without GtkSpell the pointers stay stubs; a copy in the installation's "spellcheck" folder
// is then loaded by its path, and the environment stays as it was.
TEST(OptionalModules, SpellCheckerIsAStubUntilTheInstallationHasOne)
{
    GtkWidget *view = gtk_text_view_new();
    g_object_ref_sink(view);
    EXPECT_EQ(wmoxtelspell_new_attach(GTK_TEXT_VIEW(view), "en", nullptr), nullptr);
    EXPECT_EQ(wmoxtelspell_get_from_text_view(GTK_TEXT_VIEW(view)), nullptr);
    EXPECT_FALSE(wmoxtelspell_set_language(nullptr, "de", nullptr));

    ostrel_test::TempDir install;
    std::string lib = install.file("spellcheck/libgtkspell.so.0");
    g_mkdir_with_parents(install.file("spellcheck").c_str(), 0700);
    ostrel_test::write_file(lib, ostrel_test::read_file(g_getenv("OSTREL_FAKE_MODULE")));
    std::string path_before = g_getenv("PATH") != nullptr ? g_getenv("PATH") : "";
    std::string saved = g_getenv("OSTREL_INSTALL_DIR");
    g_setenv("OSTREL_INSTALL_DIR", install.path().c_str(), TRUE);
    winmoxtel_spell_init();
    g_setenv("OSTREL_INSTALL_DIR", saved.c_str(), TRUE);
    EXPECT_EQ(path_before, g_getenv("PATH") != nullptr ? g_getenv("PATH") : "");

    GtkSpell *spell = wmoxtelspell_new_attach(GTK_TEXT_VIEW(view), "en_GB", nullptr);
    EXPECT_NE(spell, nullptr);
    EXPECT_EQ(wmoxtelspell_get_from_text_view(GTK_TEXT_VIEW(view)), spell);
    EXPECT_TRUE(wmoxtelspell_set_language(spell, "de_DE", nullptr));
    wmoxtelspell_recheck_all(spell);
    wmoxtelspell_detach(spell);
    auto lang = fake_function<const char *(*)()>(lib, "fake_spell_lang");
    auto detached = fake_function<int (*)()>(lib, "fake_spell_detached");
    auto rechecked = fake_function<int (*)()>(lib, "fake_spell_rechecked");
    ASSERT_TRUE(lang != nullptr && detached != nullptr && rechecked != nullptr);
    EXPECT_STREQ(lang(), "de_DE");
    EXPECT_EQ(detached(), 1);
    EXPECT_EQ(rechecked(), 1);
    g_object_unref(view);
}

TEST(Flash, TheUrgencyHintComesAndGoes)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(window);
    tray_test::drain();
    winmoxtel_window_flash(GTK_WINDOW(window), TRUE);
    EXPECT_TRUE(gtk_window_get_urgency_hint(GTK_WINDOW(window)));
    winmoxtel_window_flash(GTK_WINDOW(window), FALSE);
    EXPECT_FALSE(gtk_window_get_urgency_hint(GTK_WINDOW(window)));
    gtk_widget_destroy(window);
}

// A message that arrives in a conversation window the member is not looking at flags the
// window; the member's own and system lines do not, nor anything with blinking switched off,
// and the window's focus takes the flag away.
TEST(Flash, AnArrivingMessageFlagsItsConversationWindow)
{
    // An account of the core's own, not the world's, which the world layer remarks on.
    ostrel_test::ExpectLog foreign("ostrel", ostrel_test::LogLevel::Error,
                                   "Unrecognized account from corvax signal - modified client?",
                                   ostrel_test::ExpectLog::Optional);
    CorvaxAccount *account = ostrel_test::loopback_account("blinker@ostrel.test");
    tray_test::drain();
    loopback_inject_im(account, "bob@ostrel.test", "hello", CORVAX_MESSAGE_RECV);
    tray_test::drain();
    CorvaxConversation *conv = corvax_find_conversation_with_account(CORVAX_CONV_TYPE_IM, "bob@ostrel.test", account);
    ASSERT_NE(conv, nullptr);
    MoxtelWindow *win = moxtel_conv_get_window(static_cast<MoxtelConversation *>(conv->ui_data));
    ASSERT_NE(win, nullptr);
    GtkWindow *window = GTK_WINDOW(win->window);
    ASSERT_FALSE(gtk_window_is_active(window)) << "nothing gives focus under the test's X server";
    EXPECT_TRUE(gtk_window_get_urgency_hint(window));

    ostrel_test::give_focus(GTK_WIDGET(window));
    EXPECT_FALSE(gtk_window_get_urgency_hint(window));

    for (CorvaxMessageFlags flags : {CORVAX_MESSAGE_SEND, CORVAX_MESSAGE_SYSTEM}) {
        corvax_conv_im_write(CORVAX_CONV_IM(conv), nullptr, "a line", flags, time(nullptr));
        tray_test::drain();
        EXPECT_FALSE(gtk_window_get_urgency_hint(window)) << "flags " << flags;
    }
    corvax_prefs_set_bool("/moxtel/win32/blink_im", FALSE);
    loopback_inject_im(account, "bob@ostrel.test", "again", CORVAX_MESSAGE_RECV);
    tray_test::drain();
    EXPECT_FALSE(gtk_window_get_urgency_hint(window));
    corvax_prefs_set_bool("/moxtel/win32/blink_im", TRUE);
    corvax_conversation_destroy(conv);
    tray_test::wipe_accounts();
}

// Xvfb's screen is 1280 by 1024 and no window manager claims a work area.
TEST(Placement, WindowsComeBackIntoTheScreenTheLeastDistance)
{
    struct Case {
        const char *what;
        int x, y, w, h;
        int want_x, want_y;
    } cases[] = {
        {"100 pixels below the bottom", 200, 1024 - 300 + 100, 400, 300, 200, 1024 - 300},
        {"over the left edge", -50, 100, 400, 300, 0, 100},
        {"over the right and the top edges", 1000, -20, 400, 300, 1280 - 400, 0},
        {"inside", 10, 10, 400, 300, 10, 10},
        {"larger than the screen", 300, 200, 1400, 500, 0, 0},
    };
    for (const auto &c : cases) {
        GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), c.w, c.h);
        gtk_window_move(GTK_WINDOW(window), c.x, c.y);
        gtk_widget_show(window);
        ostrel_test::run_until([&] {
            GdkRectangle r;
            gdk_window_get_frame_extents(window->window, &r);
            return r.x == c.x && r.y == c.y && r.width == c.w;
        }, 2000);
        winmoxtel_ensure_onscreen(window);
        GdkRectangle r{};
        ostrel_test::run_until([&] {
            gdk_window_get_frame_extents(window->window, &r);
            return r.x == c.want_x && r.y == c.want_y;
        }, 2000);
        EXPECT_EQ(r.x, c.want_x) << c.what;
        EXPECT_EQ(r.y, c.want_y) << c.what;
        EXPECT_EQ(r.width, c.w) << c.what << ": the size stays";
        EXPECT_EQ(r.height, c.h) << c.what << ": the size stays";
        gtk_widget_destroy(window);
    }
}

} // namespace

namespace {

std::vector<std::string> opened()
{
    std::vector<std::string> out;
    const gchar *const *r = plat_opener_recorded_for_testing();
    for (; r != nullptr && *r != nullptr; r++)
        out.emplace_back(*r);
    return out;
}

// Links and files open through the desktop's opener; the opener's own rules decide.
TEST(Shell, OpensThroughTheOpener)
{
    plat_opener_record_for_testing(TRUE);
    winmoxtel_notify_uri("https://www.example.org/profile?id=3");
    winmoxtel_shell_execute("mailto:ava@example.org", "open", nullptr);
    {
        ostrel_test::ExpectLog verb("winmoxtel", ostrel_test::LogLevel::Error, "Unknown verb edit");
        ostrel_test::ExpectLog failed("winmoxtel", ostrel_test::LogLevel::Error, "Error opening URI: * error: 0");
        winmoxtel_shell_execute("https://www.example.org/edit", "edit", nullptr);
        // Not an address: with the browser's class nothing opens.
        winmoxtel_shell_execute("/etc/passwd", "open", "http");
        EXPECT_EQ(failed.count(), 2);
    }
    EXPECT_EQ(opened(), (std::vector<std::string>{"https://www.example.org/profile?id=3", "mailto:ava@example.org"}));
    plat_opener_record_for_testing(FALSE);
}

} // namespace
