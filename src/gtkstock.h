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
 * Stock icons: every icon of the program is named by a stock id and drawn at one of six
 * registered sizes. moxtel_stock_init registers them before the first widget is built;
 * icon themes (gtkicon-theme.h) may replace the status and tray pictures.
 */

#include <gtk/gtk.h>

#include "gtkicon-theme.h"

G_BEGIN_DECLS

/* Stock items with labels, and size-independent images. */
#define MOXTEL_STOCK_ACTION "moxtel-action"
#define MOXTEL_STOCK_ALIAS "moxtel-alias"
#define MOXTEL_STOCK_CHAT "moxtel-chat"
#define MOXTEL_STOCK_CLEAR "moxtel-clear"
#define MOXTEL_STOCK_CLOSE_TABS "moxtel-close-tab"
#define MOXTEL_STOCK_DEBUG "moxtel-debug"
#define MOXTEL_STOCK_DOWNLOAD "moxtel-download"
#define MOXTEL_STOCK_DISCONNECT "moxtel-disconnect"
#define MOXTEL_STOCK_EDIT "moxtel-edit"
#define MOXTEL_STOCK_FILE_CANCELED "moxtel-file-cancelled"
#define MOXTEL_STOCK_FILE_DONE "moxtel-file-done"
#define MOXTEL_STOCK_IGNORE "moxtel-ignore"
#define MOXTEL_STOCK_INFO "moxtel-info"
#define MOXTEL_STOCK_INVITE "moxtel-invite"
#define MOXTEL_STOCK_MODIFY "moxtel-modify"
#define MOXTEL_STOCK_ADD "moxtel-add"
#define MOXTEL_STOCK_OPEN_MAIL "moxtel-stock-open-mail"
#define MOXTEL_STOCK_PAUSE "moxtel-pause"
#define MOXTEL_STOCK_POUNCE "moxtel-pounce"
#define MOXTEL_STOCK_SIGN_OFF "moxtel-sign-off"
#define MOXTEL_STOCK_SIGN_ON "moxtel-sign-on"
#define MOXTEL_STOCK_TYPED "moxtel-typed"
#define MOXTEL_STOCK_UPLOAD "moxtel-upload"

/* Status icons; the "-i" forms are the half-transparent ones of idle presences. */
#define MOXTEL_STOCK_STATUS_AVAILABLE "moxtel-status-available"
#define MOXTEL_STOCK_STATUS_AVAILABLE_I "moxtel-status-available-i"
#define MOXTEL_STOCK_STATUS_AWAY "moxtel-status-away"
#define MOXTEL_STOCK_STATUS_AWAY_I "moxtel-status-away-i"
#define MOXTEL_STOCK_STATUS_BUSY "moxtel-status-busy"
#define MOXTEL_STOCK_STATUS_BUSY_I "moxtel-status-busy-i"
#define MOXTEL_STOCK_STATUS_CHAT "moxtel-status-chat"
#define MOXTEL_STOCK_STATUS_INVISIBLE "moxtel-status-invisible"
#define MOXTEL_STOCK_STATUS_XA "moxtel-status-xa"
#define MOXTEL_STOCK_STATUS_XA_I "moxtel-status-xa-i"
#define MOXTEL_STOCK_STATUS_LOGIN "moxtel-status-login"
#define MOXTEL_STOCK_STATUS_LOGOUT "moxtel-status-logout"
#define MOXTEL_STOCK_STATUS_OFFLINE "moxtel-status-offline"
/* The offline icon is always the half-transparent one; no "-i" id exists for it. */
#define MOXTEL_STOCK_STATUS_OFFLINE_I "moxtel-status-offline"
#define MOXTEL_STOCK_STATUS_PERSON "moxtel-status-person"
#define MOXTEL_STOCK_STATUS_MESSAGE "moxtel-status-message"
#define MOXTEL_STOCK_STATUS_INWORLD "moxtel-status-inworld"
#define MOXTEL_STOCK_STATUS_INWORLD_I "moxtel-status-inworld-i"

/* Chat emblems. */
#define MOXTEL_STOCK_STATUS_IGNORED "moxtel-status-ignored"
#define MOXTEL_STOCK_STATUS_FOUNDER "moxtel-status-founder"
#define MOXTEL_STOCK_STATUS_OPERATOR "moxtel-status-operator"
#define MOXTEL_STOCK_STATUS_HALFOP "moxtel-status-halfop"
#define MOXTEL_STOCK_STATUS_VOICE "moxtel-status-voice"

/* Dialog icons. */
#define MOXTEL_STOCK_DIALOG_AUTH "moxtel-dialog-auth"
#define MOXTEL_STOCK_DIALOG_COOL "moxtel-dialog-cool"
#define MOXTEL_STOCK_DIALOG_ERROR "moxtel-dialog-error"
#define MOXTEL_STOCK_DIALOG_INFO "moxtel-dialog-info"
#define MOXTEL_STOCK_DIALOG_MAIL "moxtel-dialog-mail"
#define MOXTEL_STOCK_DIALOG_QUESTION "moxtel-dialog-question"
#define MOXTEL_STOCK_DIALOG_WARNING "moxtel-dialog-warning"

/* Animation frames: MOXTEL_STOCK_ANIMATION_CONNECT followed by 0 to 30, and
 * MOXTEL_STOCK_ANIMATION_TYPING followed by 0 to 5. */
#define MOXTEL_STOCK_ANIMATION_CONNECT0 "moxtel-anim-connect0"
#define MOXTEL_STOCK_ANIMATION_CONNECT_PREFIX "moxtel-anim-connect"
#define MOXTEL_STOCK_ANIMATION_CONNECT_FRAMES 31
#define MOXTEL_STOCK_ANIMATION_TYPING0 "moxtel-anim-typing0"
#define MOXTEL_STOCK_ANIMATION_TYPING_PREFIX "moxtel-anim-typing"
#define MOXTEL_STOCK_ANIMATION_TYPING_FRAMES 6

/* Toolbar icons. */
#define MOXTEL_STOCK_TOOLBAR_BGCOLOR "moxtel-bgcolor"
#define MOXTEL_STOCK_TOOLBAR_BLOCK "moxtel-block"
#define MOXTEL_STOCK_TOOLBAR_FGCOLOR "moxtel-fgcolor"
#define MOXTEL_STOCK_TOOLBAR_SMILEY "moxtel-smiley"
#define MOXTEL_STOCK_TOOLBAR_FONT_FACE "moxtel-font-face"
#define MOXTEL_STOCK_TOOLBAR_TEXT_SMALLER "moxtel-text-smaller"
#define MOXTEL_STOCK_TOOLBAR_TEXT_LARGER "moxtel-text-larger"
#define MOXTEL_STOCK_TOOLBAR_INSERT "moxtel-insert"
#define MOXTEL_STOCK_TOOLBAR_INSERT_IMAGE "moxtel-insert-image"
#define MOXTEL_STOCK_TOOLBAR_INSERT_LINK "moxtel-insert-link"
#define MOXTEL_STOCK_TOOLBAR_MESSAGE_NEW "moxtel-message-new"
#define MOXTEL_STOCK_TOOLBAR_PENDING "moxtel-pending"
#define MOXTEL_STOCK_TOOLBAR_PLUGINS "moxtel-plugins"
#define MOXTEL_STOCK_TOOLBAR_UNBLOCK "moxtel-unblock"
#define MOXTEL_STOCK_TOOLBAR_SELECT_AVATAR "moxtel-select-avatar"
#define MOXTEL_STOCK_TOOLBAR_SEND_FILE "moxtel-send-file"
#define MOXTEL_STOCK_TOOLBAR_TRANSFER "moxtel-transfer"
#define MOXTEL_STOCK_TOOLBAR_SEND_ATTENTION "moxtel-send-attention"

/* Tray icons. */
#define MOXTEL_STOCK_TRAY_AVAILABLE "moxtel-tray-available"
#define MOXTEL_STOCK_TRAY_INVISIBLE "moxtel-tray-invisible"
#define MOXTEL_STOCK_TRAY_AWAY "moxtel-tray-away"
#define MOXTEL_STOCK_TRAY_BUSY "moxtel-tray-busy"
#define MOXTEL_STOCK_TRAY_XA "moxtel-tray-xa"
#define MOXTEL_STOCK_TRAY_OFFLINE "moxtel-tray-offline"
#define MOXTEL_STOCK_TRAY_CONNECT "moxtel-tray-connect"
#define MOXTEL_STOCK_TRAY_PENDING "moxtel-tray-pending"
#define MOXTEL_STOCK_TRAY_EMAIL "moxtel-tray-email"
#define MOXTEL_STOCK_TRAY_OSTREL "moxtel-tray-ostrel"

/* Icon size names (pixels): 11, 16, 22, 32, 48 and 64. */
#define MOXTEL_ICON_SIZE_TANGO_MICROSCOPIC "moxtel-icon-size-tango-microscopic"
#define MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL "moxtel-icon-size-tango-extra-small"
#define MOXTEL_ICON_SIZE_TANGO_SMALL "moxtel-icon-size-tango-small"
#define MOXTEL_ICON_SIZE_TANGO_MEDIUM "moxtel-icon-size-tango-medium"
#define MOXTEL_ICON_SIZE_TANGO_LARGE "moxtel-icon-size-tango-large"
#define MOXTEL_ICON_SIZE_TANGO_HUGE "moxtel-icon-size-tango-huge"

/* One size-independent image: a file under "pixmaps" (dir, filename), or, with dir NULL,
 * an alias of the toolkit's stock id in filename. */
typedef struct {
    const char *name;
    const char *dir;
    const char *filename;
} StockIcon;

/* An icon drawn per size: files "pixmaps/<dir>/<size>_<filename>". */
typedef struct {
    const char *name;
    const char *dir;
    const char *filename;
    gboolean microscopic;
    gboolean extra_small;
    gboolean small;
    gboolean medium;
    gboolean large;
    gboolean huge;
    gboolean rtl;
    const char *translucent_name;
} SizedStockIcon;

extern const SizedStockIcon sized_stock_icons[];
extern const guint sized_stock_icons_count;
extern const SizedStockIcon sized_status_icons[];
extern const guint sized_status_icons_count;
extern const SizedStockIcon sized_tray_icons[];
extern const guint sized_tray_icons_count;

/* Registers the sizes, the stock items and every icon; later calls do nothing. */
void moxtel_stock_init(void);

/* Loads the stock icons from a theme, or the built-in ones with NULL. */
void moxtel_stock_load_stock_icon_theme(MoxtelStockIconTheme *theme);
/* Loads the status and tray icons from a theme, or the built-in ones with NULL. */
void moxtel_stock_load_status_icon_theme(MoxtelStatusIconTheme *theme);

G_END_DECLS
