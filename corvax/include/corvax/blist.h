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
 * The buddy list: a tree of groups, contacts (one person, several buddies), buddies (one
 * name on one account) and chats. The front end draws it through the buddy-list UI
 * operations; the core keeps it in "blist.xml" in the user folder, with each node's settings.
 */

#include <glib.h>

#include <corvax/account.h>
#include <corvax/status.h>

G_BEGIN_DECLS

typedef struct _CorvaxBuddyIcon CorvaxBuddyIcon;
typedef struct _CorvaxBuddyList CorvaxBuddyList;
typedef struct _CorvaxBlistUiOps CorvaxBlistUiOps;
typedef struct _CorvaxBlistNode CorvaxBlistNode;
typedef struct _CorvaxChat CorvaxChat;
typedef struct _CorvaxGroup CorvaxGroup;
typedef struct _CorvaxContact CorvaxContact;
typedef struct _CorvaxBuddy CorvaxBuddy;

typedef enum {
    CORVAX_BLIST_GROUP_NODE = 0,
    CORVAX_BLIST_CONTACT_NODE = 1,
    CORVAX_BLIST_BUDDY_NODE = 2,
    CORVAX_BLIST_CHAT_NODE = 3,
    CORVAX_BLIST_OTHER_NODE = 4
} CorvaxBlistNodeType;

#define CORVAX_BLIST_NODE_IS_CHAT(n) (corvax_blist_node_get_type(n) == CORVAX_BLIST_CHAT_NODE)
#define CORVAX_BLIST_NODE_IS_BUDDY(n) (corvax_blist_node_get_type(n) == CORVAX_BLIST_BUDDY_NODE)
#define CORVAX_BLIST_NODE_IS_CONTACT(n) \
    (corvax_blist_node_get_type(n) == CORVAX_BLIST_CONTACT_NODE)
#define CORVAX_BLIST_NODE_IS_GROUP(n) (corvax_blist_node_get_type(n) == CORVAX_BLIST_GROUP_NODE)
#define CORVAX_BUDDY_IS_ONLINE(b) \
    ((b) != NULL && corvax_account_is_connected(corvax_buddy_get_account(b)) && \
     corvax_presence_is_online(corvax_buddy_get_presence(b)))

typedef enum {
    CORVAX_BLIST_NODE_FLAG_NO_SAVE = 1 << 0  /* not written to blist.xml */
} CorvaxBlistNodeFlags;

#define CORVAX_BLIST_NODE_HAS_FLAG(b, f) (corvax_blist_node_get_flags((CorvaxBlistNode *)(b)) & (f))
#define CORVAX_BLIST_NODE_SHOULD_SAVE(b) \
    (!CORVAX_BLIST_NODE_HAS_FLAG(b, CORVAX_BLIST_NODE_FLAG_NO_SAVE))

#define CORVAX_BLIST_NODE_NAME(n) \
    (corvax_blist_node_get_type(n) == CORVAX_BLIST_CHAT_NODE \
         ? corvax_chat_get_name((CorvaxChat *)(n)) \
         : corvax_blist_node_get_type(n) == CORVAX_BLIST_BUDDY_NODE \
               ? corvax_buddy_get_name((CorvaxBuddy *)(n)) \
               : NULL)

#define CORVAX_BLIST_NODE(obj) ((CorvaxBlistNode *)(obj))
#define CORVAX_GROUP(obj) ((CorvaxGroup *)(obj))
#define CORVAX_CONTACT(obj) ((CorvaxContact *)(obj))
#define CORVAX_BUDDY(obj) ((CorvaxBuddy *)(obj))
#define CORVAX_CHAT(obj) ((CorvaxChat *)(obj))

/* Buddy-list UI operations, in this slot order. */
struct _CorvaxBlistUiOps {
    void (*new_list)(CorvaxBuddyList *list);
    void (*new_node)(CorvaxBlistNode *node);
    void (*show)(CorvaxBuddyList *list);
    void (*update)(CorvaxBuddyList *list, CorvaxBlistNode *node);
    void (*remove)(CorvaxBuddyList *list, CorvaxBlistNode *node);
    void (*destroy)(CorvaxBuddyList *list);
    void (*set_visible)(CorvaxBuddyList *list, gboolean show);
    void (*request_add_buddy)(CorvaxAccount *account, const char *username, const char *group,
                              const char *alias);
    void (*request_add_chat)(CorvaxAccount *account, CorvaxGroup *group, const char *alias,
                             const char *name);
    void (*request_add_group)(void);
    /* When set, the UI stores the list itself and the core writes no blist.xml. */
    void (*save_node)(CorvaxBlistNode *node);
    void (*remove_node)(CorvaxBlistNode *node);
    void (*save_account)(CorvaxAccount *account);
    void (*_corvax_reserved1)(void);
};

struct _CorvaxBlistNode {
    CorvaxBlistNodeType type;
    CorvaxBlistNode *prev;
    CorvaxBlistNode *next;
    CorvaxBlistNode *parent;
    CorvaxBlistNode *child;
    GHashTable *settings;  /* name -> setting; stored with the list */
    void *ui_data;
    CorvaxBlistNodeFlags flags;
};

struct _CorvaxBuddy {
    CorvaxBlistNode node;
    char *name;
    char *alias;         /* local alias */
    char *server_alias;  /* the alias the server gives */
    void *proto_data;
    CorvaxBuddyIcon *icon;
    CorvaxAccount *account;
    CorvaxPresence *presence;
};

struct _CorvaxContact {
    CorvaxBlistNode node;
    char *alias;
    int totalsize;    /* buddies */
    int currentsize;  /* buddies whose account is connected */
    int online;       /* buddies online */
    CorvaxBuddy *priority;
    gboolean priority_valid;
};

struct _CorvaxGroup {
    CorvaxBlistNode node;
    char *name;
    int totalsize;    /* contacts and chats */
    int currentsize;  /* those with a connected account */
    int online;       /* those online */
};

struct _CorvaxChat {
    CorvaxBlistNode node;
    char *alias;
    GHashTable *components;  /* string -> string: what the protocol needs to join */
    CorvaxAccount *account;
};

struct _CorvaxBuddyList {
    CorvaxBlistNode *root;
    GHashTable *buddies;  /* (account, normalised name) -> buddy */
    void *ui_data;
};

CorvaxBuddyList *corvax_blist_new(void);
void corvax_set_blist(CorvaxBuddyList *blist);
CorvaxBuddyList *corvax_get_blist(void);
CorvaxBlistNode *corvax_blist_get_root(void);
/* A new list (free with g_slist_free) of every buddy. */
GSList *corvax_blist_get_buddies(void);
void *corvax_blist_get_ui_data(void);
void corvax_blist_set_ui_data(void *ui_data);

/* Depth-first successor; with offline FALSE skips buddies and chats whose account is offline. */
CorvaxBlistNode *corvax_blist_node_next(CorvaxBlistNode *node, gboolean offline);
CorvaxBlistNode *corvax_blist_node_get_parent(CorvaxBlistNode *node);
CorvaxBlistNode *corvax_blist_node_get_first_child(CorvaxBlistNode *node);
CorvaxBlistNode *corvax_blist_node_get_sibling_next(CorvaxBlistNode *node);
CorvaxBlistNode *corvax_blist_node_get_sibling_prev(CorvaxBlistNode *node);
void *corvax_blist_node_get_ui_data(const CorvaxBlistNode *node);
void corvax_blist_node_set_ui_data(CorvaxBlistNode *node, void *ui_data);

void corvax_blist_show(void);
void corvax_blist_destroy(void);
void corvax_blist_set_visible(gboolean show);

void corvax_blist_update_buddy_status(CorvaxBuddy *buddy, CorvaxStatus *old_status);
void corvax_blist_update_node_icon(CorvaxBlistNode *node);
void corvax_blist_update_buddy_icon(CorvaxBuddy *buddy);
void corvax_blist_rename_buddy(CorvaxBuddy *buddy, const char *name);
void corvax_blist_alias_contact(CorvaxContact *contact, const char *alias);
void corvax_blist_alias_buddy(CorvaxBuddy *buddy, const char *alias);
void corvax_blist_server_alias_buddy(CorvaxBuddy *buddy, const char *alias);
void corvax_blist_alias_chat(CorvaxChat *chat, const char *alias);
/* Renames, or merges into an existing group of that name (compared without case). */
void corvax_blist_rename_group(CorvaxGroup *group, const char *name);

/* components: a table of string -> string, taken over. */
CorvaxChat *corvax_chat_new(CorvaxAccount *account, const char *alias, GHashTable *components);
void corvax_chat_destroy(CorvaxChat *chat);
/* Adds the chat to group (default "Chats") after node, or moves it there. */
void corvax_blist_add_chat(CorvaxChat *chat, CorvaxGroup *group, CorvaxBlistNode *node);

CorvaxBuddy *corvax_buddy_new(CorvaxAccount *account, const char *name, const char *alias);
void corvax_buddy_destroy(CorvaxBuddy *buddy);
void corvax_buddy_set_icon(CorvaxBuddy *buddy, CorvaxBuddyIcon *icon);
CorvaxBuddyIcon *corvax_buddy_get_icon(const CorvaxBuddy *buddy);
CorvaxAccount *corvax_buddy_get_account(const CorvaxBuddy *buddy);
const char *corvax_buddy_get_name(const CorvaxBuddy *buddy);
void *corvax_buddy_get_protocol_data(const CorvaxBuddy *buddy);
void corvax_buddy_set_protocol_data(CorvaxBuddy *buddy, void *data);
CorvaxContact *corvax_buddy_get_contact(CorvaxBuddy *buddy);
CorvaxPresence *corvax_buddy_get_presence(const CorvaxBuddy *buddy);
CorvaxGroup *corvax_buddy_get_group(CorvaxBuddy *buddy);
/* The local alias, or NULL. */
const char *corvax_buddy_get_alias_only(CorvaxBuddy *buddy);
const char *corvax_buddy_get_server_alias(CorvaxBuddy *buddy);
/* Contact alias, else local alias, else server alias, else name. */
const char *corvax_buddy_get_contact_alias(CorvaxBuddy *buddy);
const char *corvax_buddy_get_local_alias(CorvaxBuddy *buddy);
const char *corvax_buddy_get_local_buddy_alias(CorvaxBuddy *buddy);
/* Local alias, else server alias, else name. */
const char *corvax_buddy_get_alias(CorvaxBuddy *buddy);

/* Adds the buddy to contact (or a new contact in group, default "Buddies") after node, or
 * moves it there. */
void corvax_blist_add_buddy(CorvaxBuddy *buddy, CorvaxContact *contact, CorvaxGroup *group,
                            CorvaxBlistNode *node);

CorvaxGroup *corvax_group_new(const char *name);
void corvax_group_destroy(CorvaxGroup *group);
void corvax_blist_add_group(CorvaxGroup *group, CorvaxBlistNode *node);

CorvaxContact *corvax_contact_new(void);
void corvax_contact_destroy(CorvaxContact *contact);
CorvaxGroup *corvax_contact_get_group(const CorvaxContact *contact);
/* Adds the contact to group (default "Buddies") after node, or moves it there. A move calls
 * the UI's remove on the contact, then update on the contact and each of its buddies. */
void corvax_blist_add_contact(CorvaxContact *contact, CorvaxGroup *group, CorvaxBlistNode *node);
/* Moves the buddies of source into the contact of node and removes source. */
void corvax_blist_merge_contact(CorvaxContact *source, CorvaxBlistNode *node);
CorvaxBuddy *corvax_contact_get_priority_buddy(CorvaxContact *contact);
void corvax_contact_set_alias(CorvaxContact *contact, const char *alias);
const char *corvax_contact_get_alias(CorvaxContact *contact);
gboolean corvax_contact_on_account(CorvaxContact *contact, CorvaxAccount *account);
void corvax_contact_invalidate_priority_buddy(CorvaxContact *contact);

void corvax_blist_remove_buddy(CorvaxBuddy *buddy);
void corvax_blist_remove_contact(CorvaxContact *contact);
void corvax_blist_remove_chat(CorvaxChat *chat);
/* Only an empty group is removed. */
void corvax_blist_remove_group(CorvaxGroup *group);

const char *corvax_chat_get_name(CorvaxChat *chat);
CorvaxGroup *corvax_chat_get_group(CorvaxChat *chat);
CorvaxAccount *corvax_chat_get_account(CorvaxChat *chat);
GHashTable *corvax_chat_get_components(CorvaxChat *chat);

CorvaxBuddy *corvax_find_buddy(CorvaxAccount *account, const char *name);
CorvaxBuddy *corvax_find_buddy_in_group(CorvaxAccount *account, const char *name,
                                        CorvaxGroup *group);
/* A new list (free with g_slist_free); name NULL gives every buddy of the account. */
GSList *corvax_find_buddies(CorvaxAccount *account, const char *name);
/* Compared without regard to case. */
CorvaxGroup *corvax_find_group(const char *name);
CorvaxChat *corvax_blist_find_chat(CorvaxAccount *account, const char *name);

/* A new list (free with g_slist_free) of the accounts with buddies in the group. */
GSList *corvax_group_get_accounts(CorvaxGroup *g);
gboolean corvax_group_on_account(CorvaxGroup *g, CorvaxAccount *account);
const char *corvax_group_get_name(CorvaxGroup *group);

/* Accounts connecting and disconnecting change the counts and update the nodes. */
void corvax_blist_add_account(CorvaxAccount *account);
void corvax_blist_remove_account(CorvaxAccount *account);

int corvax_blist_get_group_size(CorvaxGroup *group, gboolean offline);
int corvax_blist_get_group_online_count(CorvaxGroup *group);

/* Reads blist.xml from the user folder (once; creates the list when none exists). */
void corvax_blist_load(void);
/* Writes blist.xml a little later; corvax_blist_uninit writes a pending save at once. */
void corvax_blist_schedule_save(void);
void corvax_blist_save_now(void);

void corvax_blist_request_add_buddy(CorvaxAccount *account, const char *username,
                                    const char *group, const char *alias);
void corvax_blist_request_add_chat(CorvaxAccount *account, CorvaxGroup *group, const char *alias,
                                   const char *name);
void corvax_blist_request_add_group(void);

void corvax_blist_node_set_bool(CorvaxBlistNode *node, const char *key, gboolean value);
gboolean corvax_blist_node_get_bool(CorvaxBlistNode *node, const char *key);
void corvax_blist_node_set_int(CorvaxBlistNode *node, const char *key, int value);
int corvax_blist_node_get_int(CorvaxBlistNode *node, const char *key);
void corvax_blist_node_set_string(CorvaxBlistNode *node, const char *key, const char *value);
const char *corvax_blist_node_get_string(CorvaxBlistNode *node, const char *key);
void corvax_blist_node_remove_setting(CorvaxBlistNode *node, const char *key);
/* TRUE when the node has a setting of that name, whatever its type. */
gboolean corvax_blist_node_has_setting(CorvaxBlistNode *node, const char *key);
void corvax_blist_node_set_flags(CorvaxBlistNode *node, CorvaxBlistNodeFlags flags);
CorvaxBlistNodeFlags corvax_blist_node_get_flags(CorvaxBlistNode *node);
CorvaxBlistNodeType corvax_blist_node_get_type(CorvaxBlistNode *node);
/* The menu actions that protocols and plug-ins offer for the node ("blist-node-extended-menu");
 * a new list of CorvaxMenuAction *. */
GList *corvax_blist_node_get_extended_menu(CorvaxBlistNode *n);

void corvax_blist_set_ui_ops(CorvaxBlistUiOps *ops);
CorvaxBlistUiOps *corvax_blist_get_ui_ops(void);
void *corvax_blist_get_handle(void);
void corvax_blist_init(void);
void corvax_blist_uninit(void);

G_END_DECLS
