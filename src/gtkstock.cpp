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
#include "gtkstock.h"

#include <corvax/prefs.h>
#include <corvax/theme-loader.h>
#include <corvax/theme-manager.h>
#include <corvax/util.h>

#include <cstring>

#include "gtkicon-theme-loader.h"

namespace {

// A row with a null folder is an alias: its third field is a GTK stock id, and the loader reuses
// the icon set GTK already has for it. A row with a folder names a picture file under pixmaps,
// where the folder "moxtel" stands for pixmaps itself, so the typed row resolves to
// pixmaps/typed.png. Putting a file name in a row with a null folder would make it be looked up as
// a stock id.
const StockIcon stock_icons[] = {
    {MOXTEL_STOCK_ACTION, nullptr, GTK_STOCK_EXECUTE},
    {MOXTEL_STOCK_ALIAS, nullptr, GTK_STOCK_EDIT},
    {MOXTEL_STOCK_CHAT, nullptr, GTK_STOCK_JUMP_TO},
    {MOXTEL_STOCK_CLEAR, nullptr, GTK_STOCK_CLEAR},
    {MOXTEL_STOCK_CLOSE_TABS, nullptr, GTK_STOCK_CLOSE},
    {MOXTEL_STOCK_DEBUG, nullptr, GTK_STOCK_PROPERTIES},
    {MOXTEL_STOCK_DOWNLOAD, nullptr, GTK_STOCK_GO_DOWN},
    {MOXTEL_STOCK_DISCONNECT, nullptr, GTK_STOCK_DISCONNECT},
    {MOXTEL_STOCK_EDIT, nullptr, GTK_STOCK_EDIT},
    {MOXTEL_STOCK_FILE_CANCELED, nullptr, GTK_STOCK_CANCEL},
    {MOXTEL_STOCK_FILE_DONE, nullptr, GTK_STOCK_APPLY},
    {MOXTEL_STOCK_IGNORE, nullptr, GTK_STOCK_DIALOG_ERROR},
    {MOXTEL_STOCK_INVITE, nullptr, GTK_STOCK_JUMP_TO},
    {MOXTEL_STOCK_MODIFY, nullptr, GTK_STOCK_PREFERENCES},
    {MOXTEL_STOCK_ADD, nullptr, GTK_STOCK_ADD},
    {MOXTEL_STOCK_PAUSE, nullptr, GTK_STOCK_MEDIA_PAUSE},
    {MOXTEL_STOCK_POUNCE, nullptr, GTK_STOCK_REDO},
    {MOXTEL_STOCK_OPEN_MAIL, nullptr, GTK_STOCK_JUMP_TO},
    {MOXTEL_STOCK_SIGN_ON, nullptr, GTK_STOCK_EXECUTE},
    {MOXTEL_STOCK_SIGN_OFF, nullptr, GTK_STOCK_CLOSE},
    {MOXTEL_STOCK_TYPED, "moxtel", "typed.png"},
    {MOXTEL_STOCK_UPLOAD, nullptr, GTK_STOCK_GO_UP},
    {MOXTEL_STOCK_INFO, nullptr, GTK_STOCK_INFO},
};

// Labels for stock ids, where an underscore marks the mnemonic letter. The zero modifier and key
// mean no accelerator, and the null domain means GTK does not translate the label. The casts are
// there because GtkStockItem has non-const string fields; the strings are literals and must not be
// written to. The table is handed to gtk_stock_add_static, which keeps pointers into it, so it has
// to live as long as the program.
const GtkStockItem stock_items[] = {
    {const_cast<gchar *>(MOXTEL_STOCK_ALIAS), const_cast<gchar *>("_Alias"), GdkModifierType(0), 0, nullptr},
    {const_cast<gchar *>(MOXTEL_STOCK_CHAT), const_cast<gchar *>("_Join"), GdkModifierType(0), 0, nullptr},
    {const_cast<gchar *>(MOXTEL_STOCK_CLOSE_TABS), const_cast<gchar *>("Close _tabs"), GdkModifierType(0), 0, nullptr},
    {const_cast<gchar *>(MOXTEL_STOCK_TOOLBAR_MESSAGE_NEW), const_cast<gchar *>("I_M"), GdkModifierType(0), 0, nullptr},
    {const_cast<gchar *>(MOXTEL_STOCK_INFO), const_cast<gchar *>("_Get Info"), GdkModifierType(0), 0, nullptr},
    {const_cast<gchar *>(MOXTEL_STOCK_INVITE), const_cast<gchar *>("_Invite"), GdkModifierType(0), 0, nullptr},
    {const_cast<gchar *>(MOXTEL_STOCK_MODIFY), const_cast<gchar *>("_Modify..."), GdkModifierType(0), 0, nullptr},
    {const_cast<gchar *>(MOXTEL_STOCK_ADD), const_cast<gchar *>("_Add..."), GdkModifierType(0), 0, nullptr},
    {const_cast<gchar *>(MOXTEL_STOCK_OPEN_MAIL), const_cast<gchar *>("_Open Mail"), GdkModifierType(0), 0, nullptr},
    {const_cast<gchar *>(MOXTEL_STOCK_PAUSE), const_cast<gchar *>("_Pause"), GdkModifierType(0), 0, nullptr},
    {const_cast<gchar *>(MOXTEL_STOCK_EDIT), const_cast<gchar *>("_Edit"), GdkModifierType(0), 0, nullptr},
};

}  // namespace

// Each of these macros expands to six initialisers at once, standing for 11, 16, 22, 32, 48 and 64
// pixels in that order. They fill six consecutive fields of a row, so a change to the number or
// order of those fields has to be made in every macro too.
#define SIZES_16 FALSE, TRUE, FALSE, FALSE, FALSE, FALSE
#define SIZES_64 FALSE, FALSE, FALSE, FALSE, FALSE, TRUE
// Two separate sizes, 16 and 64, with nothing in between, unlike SIZES_11_48 below.
#define SIZES_16_64 FALSE, TRUE, FALSE, FALSE, FALSE, TRUE
#define SIZES_22 FALSE, FALSE, TRUE, FALSE, FALSE, FALSE
// A range: 11, 16, 22, 32 and 48 are all set, so a row using it needs five picture files, one for
// each size.
#define SIZES_11_48 TRUE, TRUE, TRUE, TRUE, TRUE, FALSE
#define SIZES_11_16 TRUE, TRUE, FALSE, FALSE, FALSE, FALSE
// The range from 16 to 48. The 11 and 64 pixel flags are off, which agrees with add_all_sizes
// leaving those two out for tray rows.
#define SIZES_TRAY FALSE, TRUE, TRUE, TRUE, TRUE, FALSE

extern "C" {

// The file name in a row lacks its size: find_icon_file puts the size in front, so "auth.png" in
// "dialogs" with SIZES_16_64 is sought as pixmaps/dialogs/16_auth.png and
// pixmaps/dialogs/64_auth.png. Several ids may share one picture, as the ignored status and the
// block button do with blocked.png. The animation ids are numbered without gaps, 0 to 30 for
// connecting and 0 to 5 for typing. No row here has a right-to-left form or a translucent twin.
const SizedStockIcon sized_stock_icons[] = {
    {MOXTEL_STOCK_STATUS_IGNORED, "emblems", "blocked.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_STATUS_FOUNDER, "emblems", "founder.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_STATUS_OPERATOR, "emblems", "operator.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_STATUS_HALFOP, "emblems", "half-operator.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_STATUS_VOICE, "emblems", "voice.png", SIZES_16, FALSE, nullptr},

    {MOXTEL_STOCK_DIALOG_AUTH, "dialogs", "auth.png", SIZES_16_64, FALSE, nullptr},
    {MOXTEL_STOCK_DIALOG_COOL, "dialogs", "cool.png", SIZES_64, FALSE, nullptr},
    {MOXTEL_STOCK_DIALOG_ERROR, "dialogs", "error.png", SIZES_16_64, FALSE, nullptr},
    {MOXTEL_STOCK_DIALOG_INFO, "dialogs", "info.png", SIZES_16_64, FALSE, nullptr},
    {MOXTEL_STOCK_DIALOG_MAIL, "dialogs", "mail.png", SIZES_16_64, FALSE, nullptr},
    {MOXTEL_STOCK_DIALOG_QUESTION, "dialogs", "question.png", SIZES_16_64, FALSE, nullptr},
    {MOXTEL_STOCK_DIALOG_WARNING, "dialogs", "warning.png", SIZES_64, FALSE, nullptr},

    {"moxtel-anim-connect0", "animations", "process-working0.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect1", "animations", "process-working1.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect2", "animations", "process-working2.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect3", "animations", "process-working3.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect4", "animations", "process-working4.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect5", "animations", "process-working5.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect6", "animations", "process-working6.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect7", "animations", "process-working7.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect8", "animations", "process-working8.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect9", "animations", "process-working9.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect10", "animations", "process-working10.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect11", "animations", "process-working11.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect12", "animations", "process-working12.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect13", "animations", "process-working13.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect14", "animations", "process-working14.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect15", "animations", "process-working15.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect16", "animations", "process-working16.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect17", "animations", "process-working17.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect18", "animations", "process-working18.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect19", "animations", "process-working19.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect20", "animations", "process-working20.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect21", "animations", "process-working21.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect22", "animations", "process-working22.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect23", "animations", "process-working23.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect24", "animations", "process-working24.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect25", "animations", "process-working25.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect26", "animations", "process-working26.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect27", "animations", "process-working27.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect28", "animations", "process-working28.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect29", "animations", "process-working29.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-connect30", "animations", "process-working30.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-typing0", "animations", "typing0.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-typing1", "animations", "typing1.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-typing2", "animations", "typing2.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-typing3", "animations", "typing3.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-typing4", "animations", "typing4.png", SIZES_16, FALSE, nullptr},
    {"moxtel-anim-typing5", "animations", "typing5.png", SIZES_16, FALSE, nullptr},

    {MOXTEL_STOCK_TOOLBAR_BGCOLOR, "toolbar", "change-bgcolor.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_BLOCK, "emblems", "blocked.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_FGCOLOR, "toolbar", "change-fgcolor.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_SMILEY, "toolbar", "emote-select.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_FONT_FACE, "toolbar", "font-face.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_TEXT_SMALLER, "toolbar", "font-size-down.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_TEXT_LARGER, "toolbar", "font-size-up.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_INSERT, "toolbar", "insert.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_INSERT_IMAGE, "toolbar", "insert-image.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_INSERT_LINK, "toolbar", "insert-link.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_MESSAGE_NEW, "toolbar", "message-new.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_PENDING, "toolbar", "message-new.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_PLUGINS, "toolbar", "plugins.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_UNBLOCK, "toolbar", "unblock.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_SELECT_AVATAR, "toolbar", "select-avatar.png", SIZES_22, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_SEND_FILE, "toolbar", "send-file.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_TRANSFER, "toolbar", "transfer.png", SIZES_16, FALSE, nullptr},
    {MOXTEL_STOCK_TOOLBAR_SEND_ATTENTION, "toolbar", "get-attention.png", SIZES_16, FALSE, nullptr},
};
// Counted at compile time, so a new row needs no second edit. The count must stand where the whole
// array is visible, because code that sees only an extern array of unknown length cannot compute
// it.
const guint sized_stock_icons_count = G_N_ELEMENTS(sized_stock_icons);

// The last field, when set, is a second id under which the same pictures are registered at half
// alpha. The flag before it asks for separate left-to-right and right-to-left sources. The
// extended-away row uses both, while log-in and log-out use only the direction flag. The message
// row borrows its picture from the toolbar folder and exists at 11 and 16 pixels only.
const SizedStockIcon sized_status_icons[] = {
    {MOXTEL_STOCK_STATUS_AVAILABLE, "status", "available.png", SIZES_11_48, FALSE, MOXTEL_STOCK_STATUS_AVAILABLE_I},
    {MOXTEL_STOCK_STATUS_AWAY, "status", "away.png", SIZES_11_48, FALSE, MOXTEL_STOCK_STATUS_AWAY_I},
    {MOXTEL_STOCK_STATUS_BUSY, "status", "busy.png", SIZES_11_48, FALSE, MOXTEL_STOCK_STATUS_BUSY_I},
    {MOXTEL_STOCK_STATUS_CHAT, "status", "chat.png", SIZES_11_48, FALSE, nullptr},
    {MOXTEL_STOCK_STATUS_INVISIBLE, "status", "invisible.png", SIZES_11_48, FALSE, nullptr},
    {MOXTEL_STOCK_STATUS_XA, "status", "extended-away.png", SIZES_11_48, TRUE, MOXTEL_STOCK_STATUS_XA_I},
    {MOXTEL_STOCK_STATUS_LOGIN, "status", "log-in.png", SIZES_11_48, TRUE, nullptr},
    {MOXTEL_STOCK_STATUS_LOGOUT, "status", "log-out.png", SIZES_11_48, TRUE, nullptr},
    {MOXTEL_STOCK_STATUS_OFFLINE, "status", "offline.png", SIZES_11_48, FALSE, MOXTEL_STOCK_STATUS_OFFLINE_I},
    {MOXTEL_STOCK_STATUS_PERSON, "status", "person.png", SIZES_11_48, FALSE, nullptr},
    {MOXTEL_STOCK_STATUS_MESSAGE, "toolbar", "message-new.png", SIZES_11_16, FALSE, nullptr},
    {MOXTEL_STOCK_STATUS_INWORLD, "status", "in_world.png", SIZES_11_48, FALSE, MOXTEL_STOCK_STATUS_INWORLD_I},
};
const guint sized_status_icons_count = G_N_ELEMENTS(sized_status_icons);

// The folder field may hold several levels: the away row at 16 pixels is sought as
// pixmaps/tray/hicolor/status/16_moxtel-tray-away.png.
const SizedStockIcon sized_tray_icons[] = {
    {MOXTEL_STOCK_TRAY_AVAILABLE, "tray/hicolor/status", "moxtel-tray-available.png", SIZES_TRAY, FALSE, nullptr},
    {MOXTEL_STOCK_TRAY_INVISIBLE, "tray/hicolor/status", "moxtel-tray-invisible.png", SIZES_TRAY, FALSE, nullptr},
    {MOXTEL_STOCK_TRAY_AWAY, "tray/hicolor/status", "moxtel-tray-away.png", SIZES_TRAY, FALSE, nullptr},
    {MOXTEL_STOCK_TRAY_BUSY, "tray/hicolor/status", "moxtel-tray-busy.png", SIZES_TRAY, FALSE, nullptr},
    {MOXTEL_STOCK_TRAY_XA, "tray/hicolor/status", "moxtel-tray-xa.png", SIZES_TRAY, FALSE, nullptr},
    {MOXTEL_STOCK_TRAY_OFFLINE, "tray/hicolor/status", "moxtel-tray-offline.png", SIZES_TRAY, FALSE, nullptr},
    {MOXTEL_STOCK_TRAY_CONNECT, "tray/hicolor/status", "moxtel-tray-connect.png", SIZES_TRAY, FALSE, nullptr},
    {MOXTEL_STOCK_TRAY_PENDING, "tray/hicolor/status", "moxtel-tray-pending.png", SIZES_TRAY, FALSE, nullptr},
    {MOXTEL_STOCK_TRAY_EMAIL, "tray/hicolor/status", "moxtel-tray-email.png", SIZES_TRAY, FALSE, nullptr},
    {MOXTEL_STOCK_TRAY_OSTREL, "tray/hicolor/status", "moxtel-tray-ostrel.png", SIZES_TRAY, FALSE, nullptr},
};
const guint sized_tray_icons_count = G_N_ELEMENTS(sized_tray_icons);

}  // extern "C"

namespace {

// Makes moxtel_stock_init a one-time step. It is a plain flag without a lock, so the first call
// must not race with another one.
gboolean stock_initted = FALSE;
// Registered sizes lie outside GtkIconSize's named values: keep them as plain ints.
int microscopic, extra_small, small, medium, large, huge;

// User data folder, the system data folders, then the installation folder.
gchar *find_file_common(const char *relative) {
    // The first match wins, so a user can replace a single picture by placing a file at the same
    // relative path in the user data folder. The caller owns the returned path and frees it with
    // g_free.
    gchar *path = g_build_filename(g_get_user_data_dir(), relative, NULL);
    if (g_file_test(path, G_FILE_TEST_EXISTS))
        return path;
    g_free(path);
    // The list belongs to GLib and ends with a null entry; only the path built from each entry is
    // freed here.
    for (const gchar *const *dirs = g_get_system_data_dirs(); dirs && *dirs; dirs++) {
        path = g_build_filename(*dirs, relative, NULL);
        if (g_file_test(path, G_FILE_TEST_EXISTS))
            return path;
        g_free(path);
    }
    const char *install = wcorvax_install_dir();
    if (install) {
        path = g_build_filename(install, relative, NULL);
        if (g_file_test(path, G_FILE_TEST_EXISTS))
            return path;
        g_free(path);
    }
    // A null result means that no folder has the file. Both callers test for it, directly or after
    // find_icon_file passes it on.
    return nullptr;
}

// Looks for one icon at one size, first in the theme and then among the pixmaps. The choice is
// made afresh for each size, so a theme that has an icon at 16 but not at 48 supplies the first
// and leaves the second to the fallback. Returns a path the caller frees, or null.
gchar *find_icon_file(MoxtelIconTheme *theme, const char *size, const SizedStockIcon &row) {
    if (theme) {
        const gchar *file = moxtel_icon_theme_get_icon(theme, row.name);
        const gchar *dir = corvax_theme_get_dir(CORVAX_THEME(theme));
        // A theme names plain files in its size folders, nothing outside them.
        if (file && dir && !std::strchr(file, G_DIR_SEPARATOR) && std::strcmp(file, "..") != 0) {
            // In a theme the size is a folder of its own, as in 16/name.png, while in the pixmaps
            // it is a prefix of the file name, as in 16_name.png.
            gchar *path = g_build_filename(dir, size, file, NULL);
            if (g_file_test(path, G_FILE_TEST_IS_REGULAR))
                return path;
            // A file the theme names but does not have at this size is no error; the search goes
            // on with the pixmaps.
            g_free(path);
        }
    }
    gchar *name = g_strconcat(size, "_", row.filename, NULL);
    gchar *relative = g_build_filename("pixmaps", row.dir, name, NULL);
    gchar *path = find_file_common(relative);
    g_free(relative);
    g_free(name);
    return path;
}

// Halves every pixel's alpha; the idle forms of the status icons.
void do_alphashift(GdkPixbuf *pixbuf) {
    // Without an alpha channel a pixel has three bytes and no byte to halve. Such a picture is
    // left unchanged, so its translucent twin looks like the original.
    if (!gdk_pixbuf_get_has_alpha(pixbuf))
        return;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    // Rows may be padded beyond width times four bytes, so each row has to start from the
    // rowstride and not where the previous row's pixels ended.
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    // The pixels are changed in place. That works because load_icon passes a picture it has just
    // read and that nothing else holds yet.
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; y++) {
        // The fourth byte of each pixel is its alpha. The shift rounds down: 255 becomes 127, 100
        // becomes 50 and 1 becomes 0, while pixels that were fully transparent stay so.
        guchar *p = pixels + y * rowstride;
        for (int x = 0; x < width; x++, p += 4)
            p[3] >>= 1;
    }
}

// Reads a picture; a PNG without asking what kind of file it is.
GdkPixbuf *read_picture(const gchar *filename) {
    // The suffix test is case-sensitive, so a name ending in ".PNG" takes this general path, where
    // the format is worked out from the file. Either path gives the caller a reference of its own,
    // or null on failure.
    if (!g_str_has_suffix(filename, ".png"))
        return gdk_pixbuf_new_from_file(filename, nullptr);
    gchar *data = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(filename, &data, &len, nullptr))
        return nullptr;
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GdkPixbuf *pixbuf = nullptr;
    if (loader != nullptr) {
        gboolean ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar *>(data), len, nullptr);
        // The close call stands first in the condition so that it runs even after a failed write.
        // It also finishes the decoding and can fail by itself, for instance on a file that was
        // cut short, so the picture is used only if both calls succeeded.
        ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
        // The loader owns this picture. The extra reference taken below keeps it alive when the
        // loader is released.
        pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        if (pixbuf != nullptr)
            g_object_ref(pixbuf);
        g_object_unref(loader);
    }
    g_free(data);
    return pixbuf;
}

// Returns a new reference, or null if the file cannot be read or decoded.
GdkPixbuf *load_icon(const gchar *filename, gboolean translucent) {
    GdkPixbuf *pixbuf = read_picture(filename);
    if (pixbuf && translucent)
        do_alphashift(pixbuf);
    return pixbuf;
}

/*
 * A plain icon is a file the toolkit reads when the icon is first drawn at that size, so a
 * start reads only the pictures that are shown; the half-transparent twins are made from the
 * picture at once. Every id and size is registered either way.
 */
void set_picture(GtkIconSource *source, const gchar *filename, GdkPixbuf *pixbuf) {
    // The source takes its own reference to the picture or its own copy of the name, so the caller
    // still releases what it holds.
    if (pixbuf != nullptr)
        gtk_icon_source_set_pixbuf(source, pixbuf);
    else
        gtk_icon_source_set_filename(source, filename);
}

// Adds the sources for one size of one row to the icon set: the main one, a second for menus if
// the size is 16 pixels, and one for right-to-left text if the row asks for it. With all files
// present, the extended-away row gets 5 main, 1 menu and 5 right-to-left sources, 11 in each of
// its two sets.
void add_sized_icon(GtkIconSet *iconset, int sizeid, MoxtelIconTheme *theme,
                    const char *size, const SizedStockIcon &row, gboolean translucent) {
    gchar *filename = find_icon_file(theme, size, row);
    // A missing file logs a critical message and leaves out just this size. The caller carries on
    // with the row's other sizes.
    g_return_if_fail(filename != NULL);

    GdkPixbuf *pixbuf = nullptr;
    // Halving the alpha needs the decoded pixels, so here the file is read at once. If that fails
    // the size is left out of the translucent set; falling back to the file name would show the
    // picture at full strength under the idle id.
    if (translucent) {
        pixbuf = load_icon(filename, translucent);
        if (!pixbuf) {
            g_free(filename);
            return;
        }
    }
    GtkIconSource *source = gtk_icon_source_new();
    set_picture(source, filename, pixbuf);
    gtk_icon_source_set_direction(source, GTK_TEXT_DIR_LTR);
    // Only rows with a right-to-left form tie this source to left-to-right text. For the others
    // the wildcard makes the direction set above irrelevant, and one source serves both.
    gtk_icon_source_set_direction_wildcarded(source, !row.rtl);
    gtk_icon_source_set_size(source, static_cast<GtkIconSize>(sizeid));
    // Switching the size wildcard off ties the picture to this one size. Otherwise GTK could take
    // it for other sizes and scale it.
    gtk_icon_source_set_size_wildcarded(source, FALSE);
    // One picture serves every widget state, and GTK derives the insensitive look and the like
    // from it.
    gtk_icon_source_set_state_wildcarded(source, TRUE);
    // The icon set stores a copy of the source, which is why the source is freed straight away.
    gtk_icon_set_add_source(iconset, source);
    gtk_icon_source_free(source);

    // GTK's own menu size is a different id from the registered 16 pixel one, so menu items would
    // not match the source above. This second source gives them the 16 pixel picture, in both text
    // directions.
    if (sizeid == extra_small) {
        source = gtk_icon_source_new();
        set_picture(source, filename, pixbuf);
        gtk_icon_source_set_direction_wildcarded(source, TRUE);
        gtk_icon_source_set_size(source, GTK_ICON_SIZE_MENU);
        gtk_icon_source_set_size_wildcarded(source, FALSE);
        gtk_icon_source_set_state_wildcarded(source, TRUE);
        gtk_icon_set_add_source(iconset, source);
        gtk_icon_source_free(source);
    }

    // The main source of such a row is bound to left-to-right text, so right-to-left text needs a
    // source of its own at the same size.
    if (row.rtl) {
        source = gtk_icon_source_new();
        // The right-to-left source is a picture of its own, as the left-to-right one.
        GdkPixbuf *rtl = translucent ? load_icon(filename, translucent) : nullptr;
        set_picture(source, filename, rtl);
        gtk_icon_source_set_filename(source, filename);
        gtk_icon_source_set_direction(source, GTK_TEXT_DIR_RTL);
        gtk_icon_source_set_direction_wildcarded(source, FALSE);
        gtk_icon_source_set_size(source, static_cast<GtkIconSize>(sizeid));
        gtk_icon_source_set_size_wildcarded(source, FALSE);
        gtk_icon_source_set_state_wildcarded(source, TRUE);
        gtk_icon_set_add_source(iconset, source);
        gtk_icon_source_free(source);
        if (rtl != nullptr)
            g_object_unref(rtl);
    }
    if (pixbuf != nullptr)
        g_object_unref(pixbuf);
    g_free(filename);
}

// Adds each size whose flag is set in the row. The string passed with a size is at once the
// theme's folder name and the file prefix in the pixmaps, so it must agree with the pixel size
// registered for that id in moxtel_stock_init.
void add_all_sizes(GtkIconSet *iconset, MoxtelIconTheme *theme, const SizedStockIcon &row,
                   gboolean translucent, gboolean tray) {
    // For tray rows the 11 and 64 pixel sizes are left out whatever the flags say.
    if (row.microscopic && !tray)
        add_sized_icon(iconset, microscopic, theme, "11", row, translucent);
    if (row.extra_small)
        add_sized_icon(iconset, extra_small, theme, "16", row, translucent);
    if (row.small)
        add_sized_icon(iconset, small, theme, "22", row, translucent);
    if (row.medium)
        add_sized_icon(iconset, medium, theme, "32", row, translucent);
    if (row.large)
        add_sized_icon(iconset, large, theme, "48", row, translucent);
    if (row.huge && !tray)
        add_sized_icon(iconset, huge, theme, "64", row, translucent);
}

// Widgets pick up the new factory only when their styles are rebuilt.
void reload_settings() {
    gtk_rc_reset_styles(gtk_settings_get_default());
}

// Records the theme by name and folder. No theme is written as two empty strings, and an empty
// folder is what moxtel_stock_init takes to mean that there is nothing to load. Both loaders call
// this before building their icons, so the preferences change even if some pictures turn out to be
// missing.
void store_theme_prefs(const char *name_pref, const char *dir_pref, MoxtelIconTheme *theme) {
    const gchar *name = theme ? corvax_theme_get_name(CORVAX_THEME(theme)) : nullptr;
    const gchar *dir = theme ? corvax_theme_get_dir(CORVAX_THEME(theme)) : nullptr;
    corvax_prefs_set_string(name_pref, name ? name : "");
    corvax_prefs_set_path(dir_pref, dir ? dir : "");
}

// Looking up stock icons needs a style, and realizing a window gives it one attached to the
// screen. The window is never shown, and the caller has to destroy it.
GtkWidget *style_window() {
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(win);
    return win;
}

// Registers every row of a table under its id, and a second time at half alpha if it has a
// translucent id. For the available row that makes two ids, each with five sizes plus the menu
// source.
void add_sized_rows(GtkIconFactory *factory, MoxtelIconTheme *theme, const SizedStockIcon *rows,
                    guint count, gboolean tray) {
    for (guint i = 0; i < count; i++) {
        const SizedStockIcon &row = rows[i];
        GtkIconSet *iconset = gtk_icon_set_new();
        GtkIconSet *translucent = row.translucent_name ? gtk_icon_set_new() : nullptr;
        add_all_sizes(iconset, theme, row, FALSE, tray);
        if (translucent)
            add_all_sizes(translucent, theme, row, TRUE, tray);
        // The set is registered even if no picture was found for it. The factory holds its own
        // reference, so the one from gtk_icon_set_new is dropped next.
        gtk_icon_factory_add(factory, row.name, iconset);
        gtk_icon_set_unref(iconset);
        if (translucent) {
            gtk_icon_factory_add(factory, row.translucent_name, translucent);
            gtk_icon_set_unref(translucent);
        }
    }
}

}  // namespace

extern "C" {

// Builds a new icon factory from the plain table and the sized stock table. A null theme means the
// pixmaps alone. The theme is needed only during the call, but the picture files must stay in
// place afterwards, since GTK opens most of them when an icon is first drawn. moxtel_stock_init
// must have registered the sizes first.
void moxtel_stock_load_stock_icon_theme(MoxtelStockIconTheme *theme) {
    MoxtelIconTheme *icon_theme = theme ? MOXTEL_ICON_THEME(theme) : nullptr;
    store_theme_prefs("/moxtel/stock/icon-theme", "/moxtel/stock/icon-theme-dir", icon_theme);

    GtkIconFactory *factory = gtk_icon_factory_new();
    // The factory becomes a default one while still empty; sets added later are found because GTK
    // holds the same object. GTK asks the most recently added factory first, so these icons take
    // precedence over those of an earlier load.
    gtk_icon_factory_add_default(factory);
    GtkWidget *win = style_window();

    for (const StockIcon &row : stock_icons) {
        GtkIconSet *iconset = nullptr;
        // Plain icons do not come from the theme; it is consulted only for the sized rows further
        // down. A row whose file or stock id cannot be found is skipped, and its id is not added
        // to this factory.
        if (row.dir) {
            gchar *relative = std::strcmp(row.dir, "moxtel") == 0
                                  ? g_build_filename("pixmaps", row.filename, NULL)
                                  : g_build_filename("pixmaps", row.dir, row.filename, NULL);
            gchar *filename = find_file_common(relative);
            g_free(relative);
            if (!filename)
                continue;
            // With direction, size and state all left open, this one picture is scaled to whatever
            // size is asked for.
            GtkIconSource *source = gtk_icon_source_new();
            gtk_icon_source_set_filename(source, filename);
            gtk_icon_source_set_direction_wildcarded(source, TRUE);
            gtk_icon_source_set_size_wildcarded(source, TRUE);
            gtk_icon_source_set_state_wildcarded(source, TRUE);
            iconset = gtk_icon_set_new();
            gtk_icon_set_add_source(iconset, source);
            gtk_icon_source_free(source);
            g_free(filename);
        } else {
            iconset = gtk_style_lookup_icon_set(gtk_widget_get_style(win), row.filename);
            if (!iconset)
                continue;
            // The set found belongs to the style or to a factory, unlike the new one in the other
            // branch. Taking a reference here lets both branches share the single unref below.
            gtk_icon_set_ref(iconset);
        }
        gtk_icon_factory_add(factory, row.name, iconset);
        gtk_icon_set_unref(iconset);
    }

    add_sized_rows(factory, icon_theme, sized_stock_icons, sized_stock_icons_count, FALSE);

    gtk_widget_destroy(win);
    // GTK keeps its own reference from gtk_icon_factory_add_default, so the factory lives on.
    g_object_unref(factory);
    reload_settings();
}

// Works like the stock loader but for the status and tray tables, which share one factory. A theme
// can therefore replace tray pictures as well as status ones, each looked up by its id.
void moxtel_stock_load_status_icon_theme(MoxtelStatusIconTheme *theme) {
    MoxtelIconTheme *icon_theme = theme ? MOXTEL_ICON_THEME(theme) : nullptr;
    store_theme_prefs("/moxtel/status/icon-theme", "/moxtel/status/icon-theme-dir", icon_theme);

    GtkIconFactory *factory = gtk_icon_factory_new();
    gtk_icon_factory_add_default(factory);
    GtkWidget *win = style_window();

    add_sized_rows(factory, icon_theme, sized_status_icons, sized_status_icons_count, FALSE);
    add_sized_rows(factory, icon_theme, sized_tray_icons, sized_tray_icons_count, TRUE);

    gtk_widget_destroy(win);
    g_object_unref(factory);
    reload_settings();
}

// Sets up everything the two loaders rely on: the theme types, the preferences and the icon sizes.
// Only then does it load the icons, so it has to run before either loader is called from
// elsewhere.
void moxtel_stock_init(void) {
    if (stock_initted)
        return;
    stock_initted = TRUE;

    // The "type" property is what tells the two loaders apart. This one is kept until the end of
    // the function because it may have to build the saved theme, while the stock loader is
    // released as soon as it is registered.
    auto *status_loader = static_cast<CorvaxThemeLoader *>(
        g_object_new(MOXTEL_TYPE_ICON_THEME_LOADER, "type", "status-icon", NULL));
    corvax_theme_manager_register_type(status_loader);
    corvax_prefs_add_none("/moxtel/status");
    corvax_prefs_add_string("/moxtel/status/icon-theme", "");
    corvax_prefs_add_path("/moxtel/status/icon-theme-dir", "");

    auto *loader = static_cast<CorvaxThemeLoader *>(
        g_object_new(MOXTEL_TYPE_ICON_THEME_LOADER, "type", "stock-icon", NULL));
    corvax_theme_manager_register_type(loader);
    g_object_unref(loader);
    corvax_prefs_add_none("/moxtel/stock");
    corvax_prefs_add_string("/moxtel/stock/icon-theme", "");
    corvax_prefs_add_path("/moxtel/stock/icon-theme-dir", "");

    // GTK hands out these ids at run time. They must exist before the loads below, which tie each
    // source to one of them and compare against the 16 pixel id to add the menu source.
    microscopic = gtk_icon_size_register(MOXTEL_ICON_SIZE_TANGO_MICROSCOPIC, 11, 11);
    extra_small = gtk_icon_size_register(MOXTEL_ICON_SIZE_TANGO_EXTRA_SMALL, 16, 16);
    small = gtk_icon_size_register(MOXTEL_ICON_SIZE_TANGO_SMALL, 22, 22);
    medium = gtk_icon_size_register(MOXTEL_ICON_SIZE_TANGO_MEDIUM, 32, 32);
    large = gtk_icon_size_register(MOXTEL_ICON_SIZE_TANGO_LARGE, 48, 48);
    huge = gtk_icon_size_register(MOXTEL_ICON_SIZE_TANGO_HUGE, 64, 64);

    // The stock icons are loaded without a theme here, which also writes empty strings to the two
    // stock theme preferences.
    moxtel_stock_load_stock_icon_theme(nullptr);

    const char *theme_name = corvax_prefs_get_string("/moxtel/status/icon-theme");
    const char *theme_dir = corvax_prefs_get_path("/moxtel/status/icon-theme-dir");
    // The folder decides whether there is a saved theme; the name only has to be non-null. If the
    // theme cannot be built from that folder, the load goes ahead with null, uses the pixmaps and
    // clears the saved name and folder.
    if (theme_name && theme_dir && *theme_dir) {
        CorvaxTheme *theme = corvax_theme_loader_build(status_loader, theme_dir);
        moxtel_stock_load_status_icon_theme(theme ? MOXTEL_STATUS_ICON_THEME(theme) : nullptr);
        if (theme)
            g_object_unref(theme);
    } else {
        moxtel_stock_load_status_icon_theme(nullptr);
    }

    g_object_unref(status_loader);

    // The static variant does not copy the items, which suits a table that is never freed.
    gtk_stock_add_static(stock_items, G_N_ELEMENTS(stock_items));
}

}  // extern "C"
