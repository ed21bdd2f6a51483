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
/* Slash commands of conversations. */

#include <corvax/account.h>
#include <corvax/cmds.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/signals.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps the table of slash commands, matches a typed line against it and runs the handlers that
// fit. Registration copies the strings into an entry and inserts it into one list ordered by
// priority, and dispatch, listing and help walk that list in the same order. Dispatch goes through
// the entries with the typed name until a handler answers something other than CONTINUE; failing
// that, it turns the reasons for the skips into a status. Adding and removing emit signals that
// init registers, and uninit frees whatever entries are left.
struct Command {
    CorvaxCmdId id;
    char *cmd;
    char *args;
    CorvaxCmdPriority priority;
    CorvaxCmdFlag flags;
    char *vexo_id;
    CorvaxCmdFunc func;
    char *help;
    void *data;
};

GList *cmds; /* sorted by priority, highest first */
// Ids start at 1 because corvax_cmd_register returns 0 for a refused command.
CorvaxCmdId next_id = 1;
int cmds_handle;

// Frees the entry with the four strings it owns. The data pointer belongs to whoever registered
// the command and is left alone.
void command_free(Command *c)
{
    g_free(c->cmd);
    g_free(c->args);
    g_free(c->vexo_id);
    g_free(c->help);
    g_free(c);
}

// Descending order: 5 for x and 10 for y gives 5, and a positive result places x after y.
gint cmds_compare(gconstpointer a, gconstpointer b)
{
    auto *x = static_cast<const Command *>(a);
    auto *y = static_cast<const Command *>(b);
    return y->priority - x->priority;
}

gboolean usable_in(const Command *c, CorvaxConversation *conv)
{
    // Without a conversation there is nothing to restrict, so listing and help then cover the
    // whole table.
    if (conv == nullptr)
        return TRUE;
    CorvaxConversationType type = corvax_conversation_get_type(conv);
    if (type == CORVAX_CONV_TYPE_IM && !(c->flags & CORVAX_CMD_FLAG_IM))
        return FALSE;
    if (type == CORVAX_CONV_TYPE_CHAT && !(c->flags & CORVAX_CMD_FLAG_CHAT))
        return FALSE;
    if ((c->flags & CORVAX_CMD_FLAG_VEXO_ONLY) && c->vexo_id != nullptr) {
        CorvaxAccount *a = corvax_conversation_get_account(conv);
        if (a == nullptr || g_strcmp0(corvax_account_get_protocol_id(a), c->vexo_id) != 0)
            return FALSE;
    }
    return TRUE;
}

/* Splits the text after the command into the arguments the command wants; the markup form
 * is used for the arguments that take markup. Returns FALSE when they do not fit. */
gboolean parse_args(const Command *c, const char *s, const char *m, std::vector<char *> &out)
{
    // Two cursors advance word by word, y through the plain text and ym through the markup. With
    // args "ws" the text "bob hi there" yields "bob" and "hi there".
    const char *y = s;
    const char *ym = m;
    size_t nargs = strlen(c->args);
    for (size_t i = 0; i < nargs; i++) {
        while (*y == ' ')
            y++;
        while (*ym == ' ')
            ym++;
        // A wanted argument with no text left is a misfit. Arguments stored before it stay in out,
        // and the caller frees them.
        if (*y == '\0')
            return FALSE;
        char kind = c->args[i];
        if (kind == 'w' || kind == 'W') {
            const char *end = strchr(y, ' ');
            size_t len = end != nullptr ? (size_t)(end - y) : strlen(y);
            const char *mend = strchr(ym, ' ');
            size_t mlen = mend != nullptr ? (size_t)(mend - ym) : strlen(ym);
            out.push_back(kind == 'w' ? g_strndup(y, len) : g_strndup(ym, mlen));
            y += len;
            ym += mlen;
        } else if (kind == 's' || kind == 'S') {
            // This kind takes the whole remainder, so a letter that follows it fails at the test
            // for empty text.
            out.push_back(g_strdup(kind == 's' ? y : ym));
            y += strlen(y);
            ym += strlen(ym);
        } else {
            return FALSE;
        }
    }
    // Trailing blanks are accepted but further words are not: "w" takes "bob " and refuses "bob
    // x".
    while (*y == ' ')
        y++;
    return *y == '\0';
}

} // namespace

// Returns the new id, or 0 when the input is refused or the command exists already. The strings
// are copied, while data is kept as given and has to stay valid until the command is unregistered.
CorvaxCmdId corvax_cmd_register(const char *cmd, const char *args, CorvaxCmdPriority p,
                                CorvaxCmdFlag f, const char *vexo_id, CorvaxCmdFunc func,
                                const char *helpstr, void *data)
{
    g_return_val_if_fail(cmd != NULL && *cmd != '\0', 0);
    g_return_val_if_fail(args != NULL, 0);
    g_return_val_if_fail(func != NULL, 0);
    // Checking the letters here means parse_args meets known kinds. An empty string passes and
    // stands for a command without arguments.
    for (const char *a = args; *a; a++)
        if (strchr("wWsS", *a) == nullptr) {
            corvax_debug_error("cmds", "Bad argument string for /%s\n", cmd);
            return 0;
        }
    // Name without regard to case, priority and vexo_id together identify a command. The same name
    // may be registered twice if, for example, the priorities are 1 and 2.
    for (GList *l = cmds; l; l = l->next) {
        auto *c = static_cast<Command *>(l->data);
        if (g_ascii_strcasecmp(c->cmd, cmd) == 0 && c->priority == p &&
            g_strcmp0(c->vexo_id, vexo_id) == 0)
            return 0;
    }
    auto *c = g_new0(Command, 1);
    c->id = next_id++;
    c->cmd = g_strdup(cmd);
    c->args = g_strdup(args);
    c->priority = p;
    c->flags = f;
    c->vexo_id = g_strdup(vexo_id);
    c->func = func;
    c->help = g_strdup(helpstr);
    c->data = data;
    // Among equal priorities the newer entry goes in front and is tried first.
    cmds = g_list_insert_sorted(cmds, c, cmds_compare);
    corvax_signal_emit(corvax_cmds_get_handle(), "cmd-added", cmd, p, f);
    return c->id;
}

void corvax_cmd_unregister(CorvaxCmdId id)
{
    for (GList *l = cmds; l; l = l->next) {
        auto *c = static_cast<Command *>(l->data);
        if (c->id == id) {
            // Unlinked before the signal so that handlers no longer find the command, and freed
            // after it because c->cmd is the signal's argument.
            cmds = g_list_delete_link(cmds, l);
            corvax_signal_emit(corvax_cmds_get_handle(), "cmd-removed", c->cmd);
            command_free(c);
            return;
        }
    }
}

// The first handler that does not answer CONTINUE decides the result. Its message goes to the
// caller through error, to be released with g_free, or is freed here when error is null.
CorvaxCmdStatus corvax_cmd_do_command(CorvaxConversation *conv, const char *cmdline,
                                      const char *markup, char **error)
{
    g_return_val_if_fail(conv != NULL, CORVAX_CMD_STATUS_FAILED);
    g_return_val_if_fail(cmdline != NULL, CORVAX_CMD_STATUS_FAILED);
    g_return_val_if_fail(markup != NULL, CORVAX_CMD_STATUS_FAILED);
    if (error != nullptr)
        *error = nullptr;

    /* The command word, and where its arguments begin in both forms. */
    const char *sp = strchr(cmdline, ' ');
    // "me waves" gives the name "me" and the rest "waves"; without a space the rest is empty. A
    // line starting with a space gives an empty name and is not found.
    std::string name = sp != nullptr ? std::string(cmdline, sp - cmdline) : std::string(cmdline);
    const char *rest = sp != nullptr ? sp + 1 : "";
    const char *msp = strchr(markup, ' ');
    const char *mrest = msp != nullptr ? msp + 1 : "";
    if (name.empty())
        return CORVAX_CMD_STATUS_NOT_FOUND;

    gboolean found = FALSE, tried_type = FALSE, tried_vexo = FALSE, wrong_args = FALSE;
    CorvaxConversationType type = corvax_conversation_get_type(conv);
    CorvaxAccount *account = corvax_conversation_get_account(conv);
    // Handlers may register or unregister commands, so the loop walks a copy of the links; the
    // entries themselves are shared.
    GList *copy = g_list_copy(cmds);
    CorvaxCmdStatus status = CORVAX_CMD_STATUS_NOT_FOUND;
    for (GList *l = copy; l; l = l->next) {
        auto *c = static_cast<Command *>(l->data);
        // An earlier handler may have unregistered and freed this entry, so the pointer is looked
        // up in the live list before it is followed.
        if (g_list_find(cmds, c) == nullptr)
            continue;
        if (g_ascii_strcasecmp(c->cmd, name.c_str()) != 0)
            continue;
        found = TRUE;
        if ((type == CORVAX_CONV_TYPE_IM && !(c->flags & CORVAX_CMD_FLAG_IM)) ||
            (type == CORVAX_CONV_TYPE_CHAT && !(c->flags & CORVAX_CMD_FLAG_CHAT))) {
            tried_type = TRUE;
            continue;
        }
        if ((c->flags & CORVAX_CMD_FLAG_VEXO_ONLY) &&
            (account == nullptr ||
             g_strcmp0(c->vexo_id, corvax_account_get_protocol_id(account)) != 0)) {
            tried_vexo = TRUE;
            continue;
        }
        std::vector<char *> args;
        gboolean fits = parse_args(c, rest, mrest, args);
        if (!fits && !(c->flags & CORVAX_CMD_FLAG_ALLOW_WRONG_ARGS)) {
            for (char *a : args)
                g_free(a);
            wrong_args = TRUE;
            continue;
        }
        // The null marks the end for the handler, and g_free ignores it below. With
        // ALLOW_WRONG_ARGS the array may hold fewer arguments than the command asked for.
        args.push_back(nullptr);
        char *err = nullptr;
        CorvaxCmdRet ret = c->func(conv, c->cmd, args.data(), &err, c->data);
        for (char *a : args)
            g_free(a);
        if (ret == CORVAX_CMD_RET_CONTINUE) {
            g_free(err);
            continue;
        }
        if (error != nullptr)
            *error = err;
        else
            g_free(err);
        status = ret == CORVAX_CMD_RET_OK ? CORVAX_CMD_STATUS_OK : CORVAX_CMD_STATUS_FAILED;
        g_list_free(copy);
        return status;
    }
    g_list_free(copy);
    // The reason from the entry that got furthest wins: arguments are checked after the vexo, and
    // the vexo after the type. FAILED is left for handlers that answered CONTINUE with no other
    // reason noted.
    if (!found)
        return CORVAX_CMD_STATUS_NOT_FOUND;
    if (wrong_args)
        return CORVAX_CMD_STATUS_WRONG_ARGS;
    if (tried_vexo)
        return CORVAX_CMD_STATUS_WRONG_VEXO;
    if (tried_type)
        return CORVAX_CMD_STATUS_WRONG_TYPE;
    return CORVAX_CMD_STATUS_FAILED;
}

// The caller frees the list but not the names, which belong to the entries. A name shared by
// several entries appears once.
GList *corvax_cmd_list(CorvaxConversation *conv)
{
    GList *list = nullptr;
    for (GList *l = cmds; l; l = l->next) {
        auto *c = static_cast<Command *>(l->data);
        if (!usable_in(c, conv))
            continue;
        if (g_list_find_custom(list, c->cmd, (GCompareFunc)strcmp) != nullptr)
            continue;
        list = g_list_insert_sorted(list, c->cmd, (GCompareFunc)strcmp);
    }
    return list;
}

// Help texts come in priority order and remain owned by the entries; a null cmd asks for those of
// the whole table.
GList *corvax_cmd_help(CorvaxConversation *conv, const char *cmd)
{
    GList *list = nullptr;
    for (GList *l = cmds; l; l = l->next) {
        auto *c = static_cast<Command *>(l->data);
        if (cmd != nullptr && g_ascii_strcasecmp(c->cmd, cmd) != 0)
            continue;
        if (!usable_in(c, conv) || c->help == nullptr)
            continue;
        list = g_list_append(list, c->help);
    }
    return list;
}

gpointer corvax_cmds_get_handle(void)
{
    return &cmds_handle;
}

void corvax_cmds_init(void)
{
    void *h = corvax_cmds_get_handle();
    corvax_signal_register(h, "cmd-added", corvax_marshal_VOID__POINTER_INT_INT, nullptr, 3,
                           corvax_value_new(CORVAX_TYPE_STRING), corvax_value_new(CORVAX_TYPE_INT),
                           corvax_value_new(CORVAX_TYPE_INT));
    corvax_signal_register(h, "cmd-removed", corvax_marshal_VOID__POINTER, nullptr, 1,
                           corvax_value_new(CORVAX_TYPE_STRING));
}

void corvax_cmds_uninit(void)
{
    // Entries are freed without a "cmd-removed" signal.
    g_list_free_full(cmds, [](gpointer p) { command_free(static_cast<Command *>(p)); });
    cmds = nullptr;
    corvax_signals_unregister_by_instance(corvax_cmds_get_handle());
}
