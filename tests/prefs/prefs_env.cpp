/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "prefs_env.h"

#include <gtest/gtest.h>

#include <corvax/blist.h>
#include <corvax/core.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/request.h>
#include <corvax/sound.h>

#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkconv.h"
#include "gtkdebug.h"
#include "gtkimhtml.h"
#include "gtknotify.h"
#include "gtkprefs.h"
#include "gtkrequest.h"
#include "gtksavedstatuses.h"
#include "gtksound.h"
#include "gtkstock.h"
#include "gtkutils.h"
#include "loopback_env.h"
#include "platform/registry.h"

namespace prefs_test {

// Starts the core once for the whole test program and supplies the helpers its tests share. main
// registers PrefsEnvironment, whose SetUp starts the core with core_ops; through that table the
// core gets debug_init and ui_init for its start and ui_quit for its end. The name below goes both
// to the core and to the accounts from new_account, and the two must agree because accounts are
// enabled per front end.
const char *const kUi = "gtk-yelt";

namespace {

void debug_init()
{
    corvax_debug_set_ui_ops(moxtel_debug_get_ui_ops());
    moxtel_debug_init();
}

// The program's start-up, of it the modules these windows need, in their order.
void ui_init()
{
    moxtel_stock_init();
    // The core gets these tables before the modules below start, so that whatever they set off
    // already has a UI to reach.
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_request_set_ui_ops(moxtel_request_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_status_init();
    moxtel_conversations_init();
    moxtel_utils_init();
    moxtel_notify_init();
}

void ui_quit()
{
    // Roughly the start-up backwards. Debug goes last because debug_init started it apart from
    // these modules, so their closing messages can still reach it.
    moxtel_utils_uninit();
    moxtel_notify_uninit();
    moxtel_conversations_uninit();
    moxtel_status_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
    moxtel_debug_uninit();
}

CorvaxCoreUiOps core_ops = {moxtel_prefs_init, debug_init, ui_init, ui_quit, nullptr};

class PrefsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A scheme the system announces, for the link tests.
        plat_registry_set_string(PLAT_REGISTRY_CLASSES_ROOT, "webcal", "URL Protocol", "", nullptr);
        // After a fatal failure here googletest runs no tests at all.
        ASSERT_TRUE(ostrel_test::start_core_with_friends_list("prefs", &core_ops, kUi));
    }
    void TearDown() override { ostrel_test::stop_core(); }
};

} // namespace

CorvaxAccount *new_account(const char *name) { return ostrel_test::loopback_account(name, kUi); }

void drain(guint64 advance_ms) { ostrel_test::drain_clock(advance_ms); }

std::string view_text(GtkWidget *imhtml)
{
    gchar *text = gtk_imhtml_get_text(GTK_IMHTML(imhtml), nullptr, nullptr);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

} // namespace prefs_test

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new prefs_test::PrefsEnvironment);
    // SetUp runs in here, and googletest deletes the environment itself.
    return RUN_ALL_TESTS();
}
