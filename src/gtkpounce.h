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
 * Buddy pounces: what the program does when a friend comes, goes, types or writes. The core
 * stores the pounces, watches the events and decides when one fires (and destroys one that
 * is not recurring once it fired); this module runs the actions of a fired pounce, edits
 * pounces and lists them in the manager window.
 */

#include <gtk/gtk.h>

#include <corvax/account.h>
#include <corvax/pounce.h>

G_BEGIN_DECLS

/* The five actions, in the order they are registered on every new pounce. */
#define MOXTEL_POUNCE_OPEN_WINDOW "open-window"
#define MOXTEL_POUNCE_POPUP_NOTIFY "popup-notify"
#define MOXTEL_POUNCE_SEND_MESSAGE "send-message"
#define MOXTEL_POUNCE_EXECUTE_COMMAND "execute-command"
#define MOXTEL_POUNCE_PLAY_SOUND "play-sound"

typedef struct {
    CorvaxPounce *pounce; /* the edited pounce, NULL for a new one */
    CorvaxAccount *account;

    GtkWidget *window;
    GtkWidget *account_menu;
    GtkWidget *buddy_entry;
    GtkWidget *on_away;

    GtkWidget *signon;
    GtkWidget *signoff;
    GtkWidget *away;
    GtkWidget *away_return;
    GtkWidget *idle;
    GtkWidget *idle_return;
    GtkWidget *typing;
    GtkWidget *typed;
    GtkWidget *stop_typing;
    GtkWidget *message_recv;

    GtkWidget *open_win;
    GtkWidget *popup;
    GtkWidget *popup_entry;
    GtkWidget *send_msg;
    GtkWidget *send_msg_entry; /* a GtkIMHtml */
    GtkWidget *exec_cmd;
    GtkWidget *exec_cmd_entry;
    GtkWidget *exec_cmd_browse;
    GtkWidget *play_sound;
    GtkWidget *play_sound_entry;
    GtkWidget *play_sound_browse;
    GtkWidget *play_sound_test;
    GtkWidget *play_sound_reset;

    GtkWidget *save_pounce; /* "Recurring" */
    GtkWidget *save_button;
} MoxtelPounceDialog;

/* Registers the pounce handler and the preferences; before the pounces are loaded. */
void moxtel_pounces_init(void);
void moxtel_pounces_uninit(void);
void *moxtel_pounces_get_handle(void);

/* Opens an editor: for cur_pounce when given, else for a new pounce on the account (NULL: the
 * first connected account, else the first account) and name (may be NULL). Returns the
 * editor's record (freed with its window), or NULL when there is no account at all. */
MoxtelPounceDialog *moxtel_pounce_editor_show(CorvaxAccount *account, const char *name,
                                              CorvaxPounce *cur_pounce);

/* The "Buddy Pounces" window: presents it, or builds it when it is closed. */
void moxtel_pounces_manager_show(void);
void moxtel_pounces_manager_hide(void);

G_END_DECLS
