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
 * Conversations: one-to-one IMs and multi-user chats. The front end shows them through the
 * conversation UI operations; everything written to a conversation goes through
 * corvax_conversation_write, which logs it, keeps it in the history, hands it to the UI and
 * then emits "wrote-im-msg" or "wrote-chat-msg".
 */

#include <glib.h>
#include <time.h>

#include <corvax/account.h>
#include <corvax/connection.h>

G_BEGIN_DECLS

typedef struct _CorvaxBuddyIcon CorvaxBuddyIcon;
typedef struct _CorvaxBuddy CorvaxBuddy;
typedef struct _CorvaxConversationUiOps CorvaxConversationUiOps;
typedef struct _CorvaxConversation CorvaxConversation;
typedef struct _CorvaxConvIm CorvaxConvIm;
typedef struct _CorvaxConvChat CorvaxConvChat;
typedef struct _CorvaxConvChatBuddy CorvaxConvChatBuddy;
typedef struct _CorvaxConvMessage CorvaxConvMessage;

typedef enum {
    CORVAX_CONV_TYPE_UNKNOWN = 0,
    CORVAX_CONV_TYPE_IM = 1,
    CORVAX_CONV_TYPE_CHAT = 2,
    CORVAX_CONV_TYPE_MISC = 3,
    CORVAX_CONV_TYPE_ANY = 4
} CorvaxConversationType;

typedef enum {
    CORVAX_CONV_UPDATE_ADD = 0,
    CORVAX_CONV_UPDATE_REMOVE = 1,
    CORVAX_CONV_UPDATE_ACCOUNT = 2,
    CORVAX_CONV_UPDATE_TYPING = 3,
    CORVAX_CONV_UPDATE_UNSEEN = 4,
    CORVAX_CONV_UPDATE_LOGGING = 5,
    CORVAX_CONV_UPDATE_TOPIC = 6,
    CORVAX_CONV_ACCOUNT_ONLINE = 7,
    CORVAX_CONV_ACCOUNT_OFFLINE = 8,
    CORVAX_CONV_UPDATE_AWAY = 9,
    CORVAX_CONV_UPDATE_ICON = 10,
    CORVAX_CONV_UPDATE_TITLE = 11,
    CORVAX_CONV_UPDATE_CHATLEFT = 12,
    CORVAX_CONV_UPDATE_FEATURES = 13
} CorvaxConvUpdateType;

typedef enum {
    CORVAX_NOT_TYPING = 0,
    CORVAX_TYPING = 1,
    CORVAX_TYPED = 2
} CorvaxTypingState;

typedef enum {
    CORVAX_MESSAGE_SEND = 0x0001,
    CORVAX_MESSAGE_RECV = 0x0002,
    CORVAX_MESSAGE_SYSTEM = 0x0004,
    CORVAX_MESSAGE_AUTO_RESP = 0x0008,
    CORVAX_MESSAGE_ACTIVE_ONLY = 0x0010,
    CORVAX_MESSAGE_NICK = 0x0020,
    CORVAX_MESSAGE_NO_LOG = 0x0040,
    CORVAX_MESSAGE_WHISPER = 0x0080,
    CORVAX_MESSAGE_ERROR = 0x0100,
    CORVAX_MESSAGE_DELAYED = 0x0200,
    CORVAX_MESSAGE_RAW = 0x0400,
    CORVAX_MESSAGE_IMAGES = 0x0800,
    CORVAX_MESSAGE_NOTIFY = 0x1000,
    CORVAX_MESSAGE_NO_LINKIFY = 0x2000,
    CORVAX_MESSAGE_INVISIBLE = 0x4000
} CorvaxMessageFlags;

typedef enum {
    CORVAX_CBFLAGS_NONE = 0x0000,
    CORVAX_CBFLAGS_VOICE = 0x0001,
    CORVAX_CBFLAGS_HALFOP = 0x0002,
    CORVAX_CBFLAGS_OP = 0x0004,
    CORVAX_CBFLAGS_FOUNDER = 0x0008,
    CORVAX_CBFLAGS_TYPING = 0x0010,
    CORVAX_CBFLAGS_AWAY = 0x0020
} CorvaxConvChatBuddyFlags;

typedef struct _CorvaxSmiley CorvaxSmiley;

/* Conversation UI operations, in this slot order. */
struct _CorvaxConversationUiOps {
    void (*create_conversation)(CorvaxConversation *conv);
    void (*destroy_conversation)(CorvaxConversation *conv);
    void (*write_chat)(CorvaxConversation *conv, const char *who, const char *message,
                       CorvaxMessageFlags flags, time_t mtime);
    void (*write_im)(CorvaxConversation *conv, const char *who, const char *message,
                     CorvaxMessageFlags flags, time_t mtime);
    void (*write_conv)(CorvaxConversation *conv, const char *name, const char *alias,
                       const char *message, CorvaxMessageFlags flags, time_t mtime);
    /* cbuddies: CorvaxConvChatBuddy *; new_arrivals: they joined now (not on entering). */
    void (*chat_add_users)(CorvaxConversation *conv, GList *cbuddies, gboolean new_arrivals);
    void (*chat_rename_user)(CorvaxConversation *conv, const char *old_name,
                             const char *new_name, const char *new_alias);
    /* users: names (char *) */
    void (*chat_remove_users)(CorvaxConversation *conv, GList *users);
    void (*chat_update_user)(CorvaxConversation *conv, const char *user);
    void (*present)(CorvaxConversation *conv);
    gboolean (*has_focus)(CorvaxConversation *conv);
    gboolean (*custom_smiley_add)(CorvaxConversation *conv, const char *smile, gboolean remote);
    void (*custom_smiley_write)(CorvaxConversation *conv, const char *smile,
                                const guchar *data, gsize size);
    void (*custom_smiley_close)(CorvaxConversation *conv, const char *smile);
    void (*send_confirm)(CorvaxConversation *conv, const char *message);
    void (*_corvax_reserved1)(void);
    void (*_corvax_reserved2)(void);
    void (*_corvax_reserved3)(void);
    void (*_corvax_reserved4)(void);
};

struct _CorvaxConvIm {
    CorvaxConversation *conv;
    CorvaxTypingState typing_state;
    guint typing_timeout;  /* stops the peer's typing state after a while */
    time_t type_again;     /* when to tell the peer again that the member types */
    guint send_typed_timeout;
    CorvaxBuddyIcon *icon;
};

struct _CorvaxConvChat {
    CorvaxConversation *conv;
    GList *in_room;  /* CorvaxConvChatBuddy *, in arrival order */
    GList *ignored;  /* names (char *) */
    char *who;
    char *topic;
    int id;          /* the protocol's id of the chat */
    char *nick;      /* the member's own nick in the chat */
    gboolean left;
    GHashTable *users;  /* normalised name -> CorvaxConvChatBuddy * */
};

struct _CorvaxConvChatBuddy {
    char *name;
    char *alias;
    char *alias_key;
    gboolean buddy;  /* a buddy on the list */
    CorvaxConvChatBuddyFlags flags;
    GHashTable *attributes;
    void *ui_data;
};

struct _CorvaxConvMessage {
    char *who;
    char *what;
    CorvaxMessageFlags flags;
    time_t when;
    CorvaxConversation *conv;
    char *alias;
};

struct _CorvaxConversation {
    CorvaxConversationType type;
    CorvaxAccount *account;
    char *name;
    char *title;
    gboolean logging;
    GList *logs;  /* CorvaxLog * */
    union {
        CorvaxConvIm *im;
        CorvaxConvChat *chat;
        void *misc;
    } u;
    CorvaxConversationUiOps *ui_ops;
    void *ui_data;
    GHashTable *data;  /* name -> pointer, memory only */
    CorvaxConnectionFlags features;
    GList *message_history;  /* CorvaxConvMessage *, newest first */
};

/* Creates the conversation (or returns the existing one of that type, account and name) and
 * calls the UI's create_conversation before returning. */
CorvaxConversation *corvax_conversation_new(CorvaxConversationType type, CorvaxAccount *account,
                                            const char *name);
void corvax_conversation_destroy(CorvaxConversation *conv);
void corvax_conversation_present(CorvaxConversation *conv);
CorvaxConversationType corvax_conversation_get_type(const CorvaxConversation *conv);
void corvax_conversation_set_ui_ops(CorvaxConversation *conv, CorvaxConversationUiOps *ops);
CorvaxConversationUiOps *corvax_conversation_get_ui_ops(const CorvaxConversation *conv);
void corvax_conversation_set_account(CorvaxConversation *conv, CorvaxAccount *account);
CorvaxAccount *corvax_conversation_get_account(const CorvaxConversation *conv);
CorvaxConnection *corvax_conversation_get_gc(const CorvaxConversation *conv);
void corvax_conversation_set_title(CorvaxConversation *conv, const char *title);
const char *corvax_conversation_get_title(const CorvaxConversation *conv);
/* Sets the title from the buddy's contact alias (IM) or the chat node's alias. */
void corvax_conversation_autoset_title(CorvaxConversation *conv);
void corvax_conversation_set_name(CorvaxConversation *conv, const char *name);
const char *corvax_conversation_get_name(const CorvaxConversation *conv);
void corvax_conversation_set_logging(CorvaxConversation *conv, gboolean log);
gboolean corvax_conversation_is_logging(const CorvaxConversation *conv);
void corvax_conversation_close_logs(CorvaxConversation *conv);
CorvaxConvIm *corvax_conversation_get_im_data(const CorvaxConversation *conv);
#define CORVAX_CONV_IM(c) (corvax_conversation_get_im_data(c))
CorvaxConvChat *corvax_conversation_get_chat_data(const CorvaxConversation *conv);
#define CORVAX_CONV_CHAT(c) (corvax_conversation_get_chat_data(c))
void corvax_conversation_set_data(CorvaxConversation *conv, const char *key, gpointer data);
gpointer corvax_conversation_get_data(CorvaxConversation *conv, const char *key);
void corvax_conversation_set_features(CorvaxConversation *conv, CorvaxConnectionFlags features);
CorvaxConnectionFlags corvax_conversation_get_features(CorvaxConversation *conv);
gboolean corvax_conversation_has_focus(CorvaxConversation *conv);
void corvax_conversation_update(CorvaxConversation *conv, CorvaxConvUpdateType type);
void corvax_conversation_foreach(void (*func)(CorvaxConversation *conv));
/* Writes into the conversation: log (unless NO_LOG), history, the UI's write_conv, then
 * "wrote-im-msg" / "wrote-chat-msg". */
void corvax_conversation_write(CorvaxConversation *conv, const char *who, const char *message,
                               CorvaxMessageFlags flags, time_t mtime);
gboolean corvax_conversation_do_command(CorvaxConversation *conv, const char *cmdline,
                                        const char *markup, char **error);
/* Newest first; owned by the conversation. */
GList *corvax_conversation_get_message_history(CorvaxConversation *conv);
void corvax_conversation_clear_message_history(CorvaxConversation *conv);
const char *corvax_conversation_message_get_sender(CorvaxConvMessage *msg);
const char *corvax_conversation_message_get_message(CorvaxConvMessage *msg);
CorvaxMessageFlags corvax_conversation_message_get_flags(CorvaxConvMessage *msg);
time_t corvax_conversation_message_get_timestamp(CorvaxConvMessage *msg);
/* "conversation-extended-menu": a new list of CorvaxMenuAction *. */
GList *corvax_conversation_get_extended_menu(CorvaxConversation *conv);

/* IMs */
CorvaxConversation *corvax_conv_im_get_conversation(const CorvaxConvIm *im);
void corvax_conv_im_set_icon(CorvaxConvIm *im, CorvaxBuddyIcon *icon);
CorvaxBuddyIcon *corvax_conv_im_get_icon(const CorvaxConvIm *im);
void corvax_conv_im_set_typing_state(CorvaxConvIm *im, CorvaxTypingState state);
CorvaxTypingState corvax_conv_im_get_typing_state(const CorvaxConvIm *im);
void corvax_conv_im_start_typing_timeout(CorvaxConvIm *im, int timeout);
void corvax_conv_im_stop_typing_timeout(CorvaxConvIm *im);
guint corvax_conv_im_get_typing_timeout(const CorvaxConvIm *im);
/* val seconds from now (0: announce again at once). */
void corvax_conv_im_set_type_again(CorvaxConvIm *im, unsigned int val);
time_t corvax_conv_im_get_type_again(const CorvaxConvIm *im);
/* After a pause in typing, tells the peer that the member has typed (TYPED). */
void corvax_conv_im_start_send_typed_timeout(CorvaxConvIm *im);
void corvax_conv_im_stop_send_typed_timeout(CorvaxConvIm *im);
guint corvax_conv_im_get_send_typed_timeout(const CorvaxConvIm *im);
void corvax_conv_im_update_typing(CorvaxConvIm *im);
void corvax_conv_im_write(CorvaxConvIm *im, const char *who, const char *message,
                          CorvaxMessageFlags flags, time_t mtime);
gboolean corvax_conv_present_error(const char *who, CorvaxAccount *account, const char *what);
void corvax_conv_im_send(CorvaxConvIm *im, const char *message);
void corvax_conv_send_confirm(CorvaxConversation *conv, const char *message);
void corvax_conv_im_send_with_flags(CorvaxConvIm *im, const char *message,
                                    CorvaxMessageFlags flags);
gboolean corvax_conv_custom_smiley_add(CorvaxConversation *conv, const char *smile,
                                       const char *cksum_type, const char *chksum,
                                       gboolean remote);
void corvax_conv_custom_smiley_write(CorvaxConversation *conv, const char *smile,
                                     const guchar *data, gsize size);
void corvax_conv_custom_smiley_close(CorvaxConversation *conv, const char *smile);

/* Chats */
CorvaxConversation *corvax_conv_chat_get_conversation(const CorvaxConvChat *chat);
/* users: CorvaxConvChatBuddy *, owned by the chat. */
GList *corvax_conv_chat_get_users(const CorvaxConvChat *chat);
void corvax_conv_chat_ignore(CorvaxConvChat *chat, const char *name);
void corvax_conv_chat_unignore(CorvaxConvChat *chat, const char *name);
GList *corvax_conv_chat_get_ignored(const CorvaxConvChat *chat);
const char *corvax_conv_chat_get_ignored_user(const CorvaxConvChat *chat, const char *user);
gboolean corvax_conv_chat_is_user_ignored(const CorvaxConvChat *chat, const char *user);
void corvax_conv_chat_set_topic(CorvaxConvChat *chat, const char *who, const char *topic);
const char *corvax_conv_chat_get_topic(const CorvaxConvChat *chat);
void corvax_conv_chat_set_id(CorvaxConvChat *chat, int id);
int corvax_conv_chat_get_id(const CorvaxConvChat *chat);
void corvax_conv_chat_write(CorvaxConvChat *chat, const char *who, const char *message,
                            CorvaxMessageFlags flags, time_t mtime);
void corvax_conv_chat_send(CorvaxConvChat *chat, const char *message);
void corvax_conv_chat_send_with_flags(CorvaxConvChat *chat, const char *message,
                                      CorvaxMessageFlags flags);
void corvax_conv_chat_add_user(CorvaxConvChat *chat, const char *user, const char *extra_msg,
                               CorvaxConvChatBuddyFlags flags, gboolean new_arrival);
/* users, extra_msgs: char *; flags: GINT_TO_POINTER(CorvaxConvChatBuddyFlags). */
void corvax_conv_chat_add_users(CorvaxConvChat *chat, GList *users, GList *extra_msgs,
                                GList *flags, gboolean new_arrivals);
void corvax_conv_chat_rename_user(CorvaxConvChat *chat, const char *old_user,
                                  const char *new_user);
void corvax_conv_chat_remove_user(CorvaxConvChat *chat, const char *user, const char *reason);
void corvax_conv_chat_remove_users(CorvaxConvChat *chat, GList *users, const char *reason);
gboolean corvax_conv_chat_find_user(CorvaxConvChat *chat, const char *user);
void corvax_conv_chat_user_set_flags(CorvaxConvChat *chat, const char *user,
                                     CorvaxConvChatBuddyFlags flags);
CorvaxConvChatBuddyFlags corvax_conv_chat_user_get_flags(CorvaxConvChat *chat, const char *user);
void corvax_conv_chat_clear_users(CorvaxConvChat *chat);
void corvax_conv_chat_set_nick(CorvaxConvChat *chat, const char *nick);
const char *corvax_conv_chat_get_nick(CorvaxConvChat *chat);
CorvaxConversation *corvax_find_chat(const CorvaxConnection *gc, int id);
void corvax_conv_chat_left(CorvaxConvChat *chat);
void corvax_conv_chat_invite_user(CorvaxConvChat *chat, const char *user, const char *message,
                                  gboolean confirm);
gboolean corvax_conv_chat_has_left(CorvaxConvChat *chat);
CorvaxConvChatBuddy *corvax_conv_chat_cb_new(const char *name, const char *alias,
                                             CorvaxConvChatBuddyFlags flags);
CorvaxConvChatBuddy *corvax_conv_chat_cb_find(CorvaxConvChat *chat, const char *name);
const char *corvax_conv_chat_cb_get_name(CorvaxConvChatBuddy *cb);
void corvax_conv_chat_cb_destroy(CorvaxConvChatBuddy *cb);
/* A new list of the protocol's attribute keys (char *, owned by the buddy). */
GList *corvax_conv_chat_cb_get_attribute_keys(CorvaxConvChatBuddy *cb);
const char *corvax_conv_chat_cb_get_attribute(CorvaxConvChatBuddy *cb, const char *key);
void corvax_conv_chat_cb_set_attribute(CorvaxConvChat *chat, CorvaxConvChatBuddy *cb,
                                       const char *key, const char *value);

/* The core's conversations, in creation order; owned by the core. */
GList *corvax_get_conversations(void);
GList *corvax_get_ims(void);
GList *corvax_get_chats(void);
/* By type, name (compared normalised) and account. */
CorvaxConversation *corvax_find_conversation_with_account(CorvaxConversationType type,
                                                          const char *name,
                                                          const CorvaxAccount *account);

void corvax_conversations_set_ui_ops(CorvaxConversationUiOps *ops);
void *corvax_conversations_get_handle(void);
void corvax_conversations_init(void);
void corvax_conversations_uninit(void);

G_END_DECLS
