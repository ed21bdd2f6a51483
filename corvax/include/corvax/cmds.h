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

/* Slash commands in conversations: registered by the front end and protocols, run by
 * corvax_cmd_do_command in priority order. */

#include <glib.h>

#include <corvax/conversation.h>

G_BEGIN_DECLS

typedef enum {
    CORVAX_CMD_STATUS_OK = 0,
    CORVAX_CMD_STATUS_FAILED = 1,
    CORVAX_CMD_STATUS_NOT_FOUND = 2,
    CORVAX_CMD_STATUS_WRONG_ARGS = 3,
    CORVAX_CMD_STATUS_WRONG_VEXO = 4,
    CORVAX_CMD_STATUS_WRONG_TYPE = 5
} CorvaxCmdStatus;

typedef enum {
    CORVAX_CMD_RET_OK = 0,       /* done */
    CORVAX_CMD_RET_FAILED = 1,   /* failed; stop */
    CORVAX_CMD_RET_CONTINUE = 2  /* let a lower-priority command of the same name try */
} CorvaxCmdRet;

typedef CorvaxCmdRet (*CorvaxCmdFunc)(CorvaxConversation *conv, const char *cmd, char **args,
                                      char **error, void *data);
typedef guint CorvaxCmdId;

typedef enum {
    CORVAX_CMD_P_VERY_LOW = -1000,
    CORVAX_CMD_P_LOW = 0,
    CORVAX_CMD_P_DEFAULT = 1000,
    CORVAX_CMD_P_VEXO = 2000,
    CORVAX_CMD_P_PLUGIN = 3000,
    CORVAX_CMD_P_ALIAS = 4000,
    CORVAX_CMD_P_HIGH = 5000,
    CORVAX_CMD_P_VERY_HIGH = 6000
} CorvaxCmdPriority;

typedef enum {
    CORVAX_CMD_FLAG_IM = 0x01,
    CORVAX_CMD_FLAG_CHAT = 0x02,
    CORVAX_CMD_FLAG_VEXO_ONLY = 0x04,        /* only for the protocol named */
    CORVAX_CMD_FLAG_ALLOW_WRONG_ARGS = 0x08  /* called even when the arguments do not fit */
} CorvaxCmdFlag;

/*
 * args: one character per argument: 'w' one word, 'W' one word with markup, 's' the rest of
 * the line, 'S' the rest with markup. Returns 0 when the command could not be registered
 * (bad argument string, or the same name, priority and protocol taken).
 */
CorvaxCmdId corvax_cmd_register(const char *cmd, const char *args, CorvaxCmdPriority p,
                                CorvaxCmdFlag f, const char *vexo_id, CorvaxCmdFunc func,
                                const char *helpstr, void *data);
void corvax_cmd_unregister(CorvaxCmdId id);
/* cmdline: the text after "/" without markup; markup: the same with markup. */
CorvaxCmdStatus corvax_cmd_do_command(CorvaxConversation *conv, const char *cmdline,
                                      const char *markup, char **errormsg);
/* Names (const char *) usable in conv (all when NULL), sorted; a new list. */
GList *corvax_cmd_list(CorvaxConversation *conv);
/* Help texts (const char *) of cmd (of every command when NULL) usable in conv; a new list. */
GList *corvax_cmd_help(CorvaxConversation *conv, const char *cmd);
gpointer corvax_cmds_get_handle(void);
void corvax_cmds_init(void);
void corvax_cmds_uninit(void);

G_END_DECLS
