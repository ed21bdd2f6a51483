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
 * Protocol plug-ins. A protocol is a plug-in whose info carries a CorvaxPluginProtocolInfo
 * table; the core calls its operations, and the protocol reports back through the
 * corvax_vexo_got_* calls here and the serv_got_* calls of server.h.
 */

#include <glib.h>
#include <time.h>

#include <corvax/account.h>
#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/conversation.h>
#include <corvax/status.h>

G_BEGIN_DECLS

typedef struct _CorvaxPlugin CorvaxPlugin;
typedef struct _CorvaxRoomlist CorvaxRoomlist;
typedef struct _CorvaxRoomlistRoom CorvaxRoomlistRoom;
typedef struct _CorvaxXfer CorvaxXfer;
typedef struct _CorvaxWhiteboardVexoOps CorvaxWhiteboardVexoOps;
typedef struct _CorvaxStoredImage CorvaxStoredImage;
typedef struct _CorvaxNotifyUserInfo CorvaxNotifyUserInfo;

/* What a protocol can do, in its table's options. */
typedef enum {
    OPT_PROTO_UNIQUE_CHATNAME = 0x00000004,
    OPT_PROTO_CHAT_TOPIC = 0x00000008,
    OPT_PROTO_NO_PASSWORD = 0x00000010,
    OPT_PROTO_MAIL_CHECK = 0x00000020,
    OPT_PROTO_IM_IMAGE = 0x00000040,
    OPT_PROTO_PASSWORD_OPTIONAL = 0x00000080,
    OPT_PROTO_USE_POINTSIZE = 0x00000100,
    OPT_PROTO_REGISTER_NOSCREENNAME = 0x00000200,
    OPT_PROTO_SLASH_COMMANDS_NATIVE = 0x00000400,
    OPT_PROTO_INVITE_MESSAGE = 0x00000800
} CorvaxProtocolOptions;

typedef enum {
    CORVAX_ICON_SCALE_DISPLAY = 0x01,  /* scale before showing */
    CORVAX_ICON_SCALE_SEND = 0x02      /* scale before sending */
} CorvaxIconScaleRules;

/* The buddy icons a protocol accepts. format: comma-separated file types ("png,jpeg,gif");
 * NULL means the protocol has no buddy icons. */
typedef struct {
    char *format;
    int min_width;
    int min_height;
    int max_width;
    int max_height;
    size_t max_filesize;  /* 0: no limit */
    CorvaxIconScaleRules scale_rules;
} CorvaxBuddyIconSpec;

/* One field a protocol needs to join a chat (chat_info). */
struct proto_chat_entry {
    const char *label;
    const char *identifier;
    gboolean required;
    gboolean is_int;
    int min;
    int max;
    gboolean secret;
};

typedef enum {
    CORVAX_MEDIA_CAPS_NONE = 0,
    CORVAX_MEDIA_CAPS_AUDIO = 1,
    CORVAX_MEDIA_CAPS_AUDIO_SINGLE_DIRECTION = 2,
    CORVAX_MEDIA_CAPS_VIDEO = 4,
    CORVAX_MEDIA_CAPS_VIDEO_SINGLE_DIRECTION = 8,
    CORVAX_MEDIA_CAPS_AUDIO_VIDEO = 16,
    CORVAX_MEDIA_CAPS_MODIFY_SESSION = 32,
    CORVAX_MEDIA_CAPS_CHANGE_DIRECTION = 64
} CorvaxMediaCaps;

typedef enum {
    CORVAX_MEDIA_NONE = 0,
    CORVAX_MEDIA_RECV_AUDIO = 1 << 0,
    CORVAX_MEDIA_SEND_AUDIO = 1 << 1,
    CORVAX_MEDIA_RECV_VIDEO = 1 << 2,
    CORVAX_MEDIA_SEND_VIDEO = 1 << 3,
    CORVAX_MEDIA_AUDIO = CORVAX_MEDIA_RECV_AUDIO | CORVAX_MEDIA_SEND_AUDIO,
    CORVAX_MEDIA_VIDEO = CORVAX_MEDIA_RECV_VIDEO | CORVAX_MEDIA_SEND_VIDEO
} CorvaxMediaSessionType;

/* A kind of attention ("nudge") a protocol can send. */
typedef struct {
    const char *name;
    const char *incoming_description;
    const char *outgoing_description;
    const char *icon_name;
    const char *unlocalized_name;
} CorvaxAttentionType;

typedef struct {
    const char *mood;
    const char *description;
    gpointer *padding;
} CorvaxMood;

typedef void (*CorvaxVexoUnregisterCb)(CorvaxAccount *account, gboolean result, void *user_data);

typedef struct _CorvaxPluginProtocolInfo {
    CorvaxProtocolOptions options;
    GList *user_splits;       /* CorvaxAccountUserSplit * */
    GList *protocol_options;  /* CorvaxAccountOption * */
    CorvaxBuddyIconSpec icon_spec;

    /* base name of the protocol's icon files ("jabber") */
    const char *(*list_icon)(CorvaxAccount *account, CorvaxBuddy *buddy);
    /* one of a fixed set of emblem names, or NULL */
    const char *(*list_emblem)(CorvaxBuddy *buddy);
    /* markup-escaped status text, newly allocated, or NULL */
    char *(*status_text)(CorvaxBuddy *buddy);
    void (*tooltip_text)(CorvaxBuddy *buddy, CorvaxNotifyUserInfo *user_info, gboolean full);
    /* CorvaxStatusType *, handed to the account */
    GList *(*status_types)(CorvaxAccount *account);
    GList *(*blist_node_menu)(CorvaxBlistNode *node);
    /* struct proto_chat_entry *, freed by the caller with g_free */
    GList *(*chat_info)(CorvaxConnection *gc);
    GHashTable *(*chat_info_defaults)(CorvaxConnection *gc, const char *chat_name);

    void (*login)(CorvaxAccount *account);
    void (*close)(CorvaxConnection *gc);
    /* > 0 sent (shown), 0 sent (not shown), < 0 an error */
    int (*send_im)(CorvaxConnection *gc, const char *who, const char *message,
                   CorvaxMessageFlags flags);
    void (*set_info)(CorvaxConnection *gc, const char *info);
    /* seconds after which TYPING must be sent again, 0 for never */
    unsigned int (*send_typing)(CorvaxConnection *gc, const char *name, CorvaxTypingState state);
    void (*get_info)(CorvaxConnection *gc, const char *who);
    void (*set_status)(CorvaxAccount *account, CorvaxStatus *status);
    void (*set_idle)(CorvaxConnection *gc, int idletime);
    void (*change_passwd)(CorvaxConnection *gc, const char *old_pass, const char *new_pass);
    void (*add_buddy)(CorvaxConnection *gc, CorvaxBuddy *buddy, CorvaxGroup *group);
    void (*add_buddies)(CorvaxConnection *gc, GList *buddies, GList *groups);
    void (*remove_buddy)(CorvaxConnection *gc, CorvaxBuddy *buddy, CorvaxGroup *group);
    void (*remove_buddies)(CorvaxConnection *gc, GList *buddies, GList *groups);
    void (*add_permit)(CorvaxConnection *gc, const char *name);
    void (*add_deny)(CorvaxConnection *gc, const char *name);
    void (*rem_permit)(CorvaxConnection *gc, const char *name);
    void (*rem_deny)(CorvaxConnection *gc, const char *name);
    void (*set_permit_deny)(CorvaxConnection *gc);
    void (*join_chat)(CorvaxConnection *gc, GHashTable *components);
    void (*reject_chat)(CorvaxConnection *gc, GHashTable *components);
    char *(*get_chat_name)(GHashTable *components);
    void (*chat_invite)(CorvaxConnection *gc, int id, const char *message, const char *who);
    void (*chat_leave)(CorvaxConnection *gc, int id);
    void (*chat_whisper)(CorvaxConnection *gc, int id, const char *who, const char *message);
    int (*chat_send)(CorvaxConnection *gc, int id, const char *message, CorvaxMessageFlags flags);
    void (*keepalive)(CorvaxConnection *gc);
    void (*register_user)(CorvaxAccount *account);
    void (*get_cb_info)(CorvaxConnection *gc, int id, const char *who);
    void (*alias_buddy)(CorvaxConnection *gc, const char *who, const char *alias);
    void (*group_buddy)(CorvaxConnection *gc, const char *who, const char *old_group,
                        const char *new_group);
    void (*rename_group)(CorvaxConnection *gc, const char *old_name, CorvaxGroup *group,
                         GList *moved_buddies);
    void (*buddy_free)(CorvaxBuddy *buddy);
    void (*convo_closed)(CorvaxConnection *gc, const char *who);
    /* a static buffer of the protocol's, valid until the next call */
    const char *(*normalize)(const CorvaxAccount *account, const char *who);
    void (*set_buddy_icon)(CorvaxConnection *gc, CorvaxStoredImage *img);
    void (*remove_group)(CorvaxConnection *gc, CorvaxGroup *group);
    char *(*get_cb_real_name)(CorvaxConnection *gc, int id, const char *who);
    void (*set_chat_topic)(CorvaxConnection *gc, int id, const char *topic);
    CorvaxChat *(*find_blist_chat)(CorvaxAccount *account, const char *name);
    CorvaxRoomlist *(*roomlist_get_list)(CorvaxConnection *gc);
    void (*roomlist_cancel)(CorvaxRoomlist *list);
    void (*roomlist_expand_category)(CorvaxRoomlist *list, CorvaxRoomlistRoom *category);
    gboolean (*can_receive_file)(CorvaxConnection *gc, const char *who);
    void (*send_file)(CorvaxConnection *gc, const char *who, const char *filename);
    CorvaxXfer *(*new_xfer)(CorvaxConnection *gc, const char *who);
    gboolean (*offline_message)(const CorvaxBuddy *buddy);
    CorvaxWhiteboardVexoOps *whiteboard_vexo_ops;
    int (*send_raw)(CorvaxConnection *gc, const char *buf, int len);
    char *(*roomlist_room_serialize)(CorvaxRoomlistRoom *room);
    void (*unregister_user)(CorvaxAccount *account, CorvaxVexoUnregisterCb cb, void *user_data);
    gboolean (*send_attention)(CorvaxConnection *gc, const char *username, guint type);
    GList *(*get_attention_types)(CorvaxAccount *account);
    /* sizeof(CorvaxPluginProtocolInfo) as the protocol was built */
    unsigned long struct_size;
    GHashTable *(*get_account_text_table)(CorvaxAccount *account);
    gboolean (*initiate_media)(CorvaxAccount *account, const char *who,
                               CorvaxMediaSessionType type);
    CorvaxMediaCaps (*get_media_caps)(CorvaxAccount *account, const char *who);
    CorvaxMood *(*get_moods)(CorvaxAccount *account);
} CorvaxPluginProtocolInfo;

/* TRUE when the table, as built by the protocol, reaches the member. */
#define CORVAX_PROTOCOL_PLUGIN_HAS_FUNC(vexo, member) \
    (((G_STRUCT_OFFSET(CorvaxPluginProtocolInfo, member) < G_STRUCT_OFFSET(CorvaxPluginProtocolInfo, struct_size)) || \
      (G_STRUCT_OFFSET(CorvaxPluginProtocolInfo, member) < (glong)(vexo)->struct_size)) && \
     (vexo)->member != NULL)

/* The protocol table of a protocol plug-in, or NULL. */
CorvaxPluginProtocolInfo *corvax_vexo_get_protocol_info(CorvaxPlugin *plugin);
#define CORVAX_PLUGIN_PROTOCOL_INFO(plugin) (corvax_vexo_get_protocol_info(plugin))

/* The loaded protocol plug-in with this id, or NULL. */
CorvaxPlugin *corvax_find_vexo(const char *id);

/* Reports from protocols about the member's own account. */
void corvax_vexo_got_account_idle(CorvaxAccount *account, gboolean idle, time_t idle_time);
void corvax_vexo_got_account_login_time(CorvaxAccount *account, time_t login_time);
void corvax_vexo_got_account_status(CorvaxAccount *account, const char *status_id,
                                    ...) G_GNUC_NULL_TERMINATED;
void corvax_vexo_got_account_actions(CorvaxAccount *account);

/* Reports about buddies: every buddy of that name on the account is updated. */
void corvax_vexo_got_user_idle(CorvaxAccount *account, const char *name, gboolean idle,
                               time_t idle_time);
void corvax_vexo_got_user_login_time(CorvaxAccount *account, const char *name,
                                     time_t login_time);
/* Followed by (attr id, value) pairs ended by NULL; sets the status active. */
void corvax_vexo_got_user_status(CorvaxAccount *account, const char *name, const char *status_id,
                                 ...) G_GNUC_NULL_TERMINATED;
/* The same with a list of alternating attribute ids and values. */
void corvax_vexo_got_user_status_list(CorvaxAccount *account, const char *name,
                                      const char *status_id, GList *attrs);
/* Deactivates an independent status (a tune that stopped). */
void corvax_vexo_got_user_status_deactive(CorvaxAccount *account, const char *name,
                                          const char *status_id);

/* The account's status changed from old to new: tells the protocol, or connects or
 * disconnects the account. */
void corvax_vexo_change_account_status(CorvaxAccount *account, CorvaxStatus *old_status,
                                       CorvaxStatus *new_status);
/* A new list of the statuses of the account's presence. */
GList *corvax_vexo_get_statuses(CorvaxAccount *account, CorvaxPresence *presence);

void corvax_vexo_send_attention(CorvaxConnection *gc, const char *who, guint type_code);
void corvax_vexo_got_attention(CorvaxConnection *gc, const char *who, guint type_code);
void corvax_vexo_got_attention_in_chat(CorvaxConnection *gc, int id, const char *who,
                                       guint type_code);
CorvaxMediaCaps corvax_vexo_get_media_caps(CorvaxAccount *account, const char *who);
gboolean corvax_vexo_initiate_media(CorvaxAccount *account, const char *who,
                                    CorvaxMediaSessionType type);

G_END_DECLS
