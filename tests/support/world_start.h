/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

// For tests that link the front end: the world layer started as the program's start-up
// starts it, last in the UI initialisation, here always with --quiet.

#include "corvax/blist.h"
#include "corvax/notify.h"
#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkconv.h"
#include "gtknotify.h"
#include "gtkstock.h"
#include "ostrel.h"
#include "testsupport.h"

namespace ostrel_test {

// Of the program's UI initialisation, the modules whose signals the world layer listens to,
// in the program's order; and their end, in the quit's order.
inline void start_world_modules()
{
    moxtel_stock_init();
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    moxtel_account_init();
    moxtel_blist_init();
    moxtel_conversations_init();
    moxtel_notify_init();
}

inline void stop_world_modules()
{
    moxtel_notify_uninit();
    moxtel_conversations_uninit();
    moxtel_blist_uninit();
    moxtel_account_uninit();
}

inline bool start_world_layer()
{
    static char arg0[] = "ostrel", arg1[] = "--quiet";
    static char *argv[] = {arg0, arg1, nullptr};
    return ostrel_init(2, argv);
}

} // namespace ostrel_test
