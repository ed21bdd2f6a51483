/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Custom smileys: the cache the views use, the Add and Edit dialog, the manager and what is
// dropped on it, and a custom smiley in a message on the loopback protocol.

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <corvax/prefs.h>
#include <corvax/smiley.h>
#include <corvax/util.h>

#include <algorithm>
#include <cstring>

#include "gtk_drops.h"
#include "gtksmiley.h"
#include "gtkthemes.h"
#include "loopback.h"
#include "testsupport.h"
#include "toolbar_test.h"
#include "web_server.h"

using namespace tb_test;

namespace {

// Tests how custom smileys are added, edited, sent and removed, by answering the dialogs with
// response ids and then reading the results. A smiley comes in from a chosen file, through the
// editor's functions or from a drop on the manager. The tests then compare the places that must
// agree: the core's lookup by shortcut, the cached list, the manager's rows and what the
// conversation's input recognises. The drop tests add a web server on the loopback address that
// counts its requests.
enum { ADD = 1, MODIFY = 2, REMOVE = 3 };

// The cached list is read in place and not freed here. g_strcmp0 also copes with an entry that has
// no shortcut.
bool in_cache(const char *shortcut)
{
    for (GSList *l = moxtel_smileys_get_all(); l != nullptr; l = l->next)
        if (g_strcmp0(static_cast<GtkIMHtmlSmiley *>(l->data)->smile, shortcut) == 0)
            return true;
    return false;
}

class Custom : public ToolbarTest {
protected:
    // Lives as long as the test, so a picture made early can still be chosen or dropped later.
    ostrel_test::TempDir files;

    void SetUp() override
    {
        // The flags are set before the base SetUp, so that whatever it builds on the loopback
        // connection starts with custom smileys allowed.
        loopback_set_connection_flags(CorvaxConnectionFlags(CORVAX_CONNECTION_HTML | CORVAX_CONNECTION_ALLOW_CUSTOM_SMILEY));
        ToolbarTest::SetUp();
    }

    std::string picture(const char *name, int side)
    {
        std::string path = files.file(name);
        write_png(path, side, side, 0xc04000ff);
        return path;
    }
    CorvaxSmiley *stored(const char *shortcut, int side = 16)
    {
        // Each call writes "stored.png" anew, so an earlier smiley cannot count on that file
        // keeping its picture.
        CorvaxSmiley *s = corvax_smiley_new_from_file(shortcut, picture("stored.png", side).c_str());
        moxtel_smiley_add_to_list(s);
        return s;
    }
    GtkWidget *accept_button(GtkWidget *dialog)
    {
        return gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    }
    GtkEntry *shortcut_entry(GtkWidget *dialog) { return GTK_ENTRY(find_descendant(dialog, "GtkEntry")); }
    // Inserts one character at a time, so that the dialog's handlers run after each as they do
    // when a member types. The length passed is in bytes, from one to four for a UTF-8 character,
    // while pos counts characters and is moved on by GTK. Typing starts at the cursor.
    void type_into(GtkEntry *e, const char *text)
    {
        gint pos = gtk_editable_get_position(GTK_EDITABLE(e));
        for (const char *p = text; *p != '\0'; p = g_utf8_next_char(p))
            gtk_editable_insert_text(GTK_EDITABLE(e), p, gint(g_utf8_next_char(p) - p), &pos);
        drain();
    }
    GtkTreeModel *manager_model()
    {
        GtkWidget *manager = toplevel_titled("Custom Smiley Manager");
        return manager != nullptr ? gtk_tree_view_get_model(GTK_TREE_VIEW(find_descendant(manager, "GtkTreeView")))
                                  : nullptr;
    }
    std::vector<std::string> manager_rows()
    {
        std::vector<std::string> out;
        GtkTreeModel *model = manager_model();
        GtkTreeIter it;
        // A closed manager has no model and gives no rows. Column 1 holds the shortcut and must be
        // set in each row, since a std::string cannot be made from NULL.
        for (gboolean ok = model != nullptr && gtk_tree_model_get_iter_first(model, &it); ok;
             ok = gtk_tree_model_iter_next(model, &it)) {
            char *shortcut = nullptr;
            gtk_tree_model_get(model, &it, 1, &shortcut, -1);
            out.push_back(shortcut);
            g_free(shortcut);
        }
        return out;
    }
    // Adds to whatever is selected already. The manager must be open, and a shortcut that no row
    // has is passed over silently.
    void select_rows(const std::vector<std::string> &shortcuts)
    {
        GtkWidget *view = find_descendant(toplevel_titled("Custom Smiley Manager"), "GtkTreeView");
        GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
        GtkTreeModel *model = manager_model();
        GtkTreeIter it;
        for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
            char *shortcut = nullptr;
            gtk_tree_model_get(model, &it, 1, &shortcut, -1);
            if (std::find(shortcuts.begin(), shortcuts.end(), shortcut) != shortcuts.end())
                gtk_tree_selection_select_iter(sel, &it);
            g_free(shortcut);
        }
        drain();
    }
    // The target is the data type the drop is offered as, such as "text/uri-list".
    void drop(const char *target, const std::string &text)
    {
        ostrel_test::drop_on(find_descendant(toplevel_titled("Custom Smiley Manager"), "GtkTreeView"), target, text);
        drain();
    }
    bool recognised_by_input(const char *shortcut)
    {
        // The lookup goes by the input's own protocol name, as smileys are kept per protocol
        // there.
        return gtk_imhtml_smiley_get(entry, entry->protocol_name, shortcut) != nullptr;
    }
};

TEST_F(Custom, TheAddDialogStoresAPictureChosenFromAFile)
{
    moxtel_smiley_manager_show();
    GtkWidget *manager = toplevel_titled("Custom Smiley Manager");
    ASSERT_NE(manager, nullptr);
    // Nothing is selected yet, so there is nothing to edit. The enum's values are the response ids
    // of the manager's buttons.
    EXPECT_FALSE(gtk_widget_get_sensitive(gtk_dialog_get_widget_for_response(GTK_DIALOG(manager), MODIFY)));
    gtk_dialog_response(GTK_DIALOG(manager), ADD);
    drain();
    GtkWidget *add = toplevel_titled("Add Smiley");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(accept_button(add)));

    gtk_button_clicked(GTK_BUTTON(find_descendant(add, "GtkButton")));
    drain();
    GtkWidget *chooser = toplevel_titled("Custom Smiley");
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_role(GTK_WINDOW(chooser)), "file-selector-custom-smiley");
    const std::string path = picture("cat.png", 40);
    ASSERT_TRUE(choose_file(chooser, path));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    drain();
    GdkPixbuf *preview = gtk_image_get_pixbuf(GTK_IMAGE(find_descendant(add, "GtkImage")));
    ASSERT_NE(preview, nullptr);
    // The picture is 40 pixels wide, so the preview is scaled up to 64.
    EXPECT_EQ(gdk_pixbuf_get_width(preview), 64);
    EXPECT_FALSE(gtk_widget_get_sensitive(accept_button(add))) << "no shortcut yet";

    type_into(shortcut_entry(add), ":cat");
    EXPECT_TRUE(gtk_widget_get_sensitive(accept_button(add)));
    gtk_dialog_response(GTK_DIALOG(add), GTK_RESPONSE_ACCEPT);
    drain();
    EXPECT_EQ(toplevel_titled("Add Smiley"), nullptr);
    ASSERT_NE(corvax_smileys_find_by_shortcut(":cat"), nullptr);
    EXPECT_TRUE(in_cache(":cat"));
    EXPECT_TRUE(recognised_by_input(":cat")) << "inputs that take custom smileys offer it at once";
    // The manager was open all along and must list the new smiley without being shown again.
    EXPECT_EQ(manager_rows(), std::vector<std::string>{":cat"});
    GtkTreeIter it;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(manager_model(), &it));
    GdkPixbuf *icon = nullptr;
    // gtk_tree_model_get hands out a reference to the picture, which is released below.
    gtk_tree_model_get(manager_model(), &it, 0, &icon, -1);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), 22) << "a 40-pixel smiley is listed at 22 pixels";
    g_object_unref(icon);
    // Views load a smiley from the file its cache entry names, so each of those files must exist.
    for (GSList *l = moxtel_smileys_get_all(); l != nullptr; l = l->next)
        EXPECT_TRUE(g_file_test(static_cast<GtkIMHtmlSmiley *>(l->data)->file, G_FILE_TEST_IS_REGULAR));
}

TEST_F(Custom, AShortcutOfATypedCharacterDeletedAgainLeavesAddInsensitive)
{
    MoxtelSmiley *editor = moxtel_smiley_edit(nullptr, nullptr);
    GtkWidget *add = toplevel_titled("Add Smiley");
    ASSERT_NE(add, nullptr);
    GdkPixbuf *pic = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 10, 10);
    moxtel_smiley_editor_set_image(editor, pic);
    g_object_unref(pic);
    GtkEntry *e = shortcut_entry(add);
    // These five bytes are two characters, of two and three bytes. The deletions count characters:
    // from 1 to the end leaves the first, so Add stays sensitive, and from 0 leaves nothing.
    type_into(e, "\xc3\xa9\xe2\x9c\x93");
    EXPECT_TRUE(gtk_widget_get_sensitive(accept_button(add)));
    gtk_editable_delete_text(GTK_EDITABLE(e), 1, -1);
    EXPECT_TRUE(gtk_widget_get_sensitive(accept_button(add)));
    gtk_editable_delete_text(GTK_EDITABLE(e), 0, -1);
    drain();
    EXPECT_FALSE(gtk_widget_get_sensitive(accept_button(add)));
}

TEST_F(Custom, AnEditorIsOpenedOnceAndGoesWithItsSmiley)
{
    CorvaxSmiley *dog = stored(":dog");
    MoxtelSmiley *first = moxtel_smiley_edit(nullptr, dog);
    // A second call for the same smiley gives back the open editor rather than another window.
    EXPECT_EQ(moxtel_smiley_edit(nullptr, dog), first);
    GtkWidget *edit = toplevel_titled("Edit Smiley");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(gtk_widget_get_sensitive(accept_button(edit)));
    EXPECT_STREQ(gtk_entry_get_text(shortcut_entry(edit)), ":dog");
    // The shortcut is in use, but by the edited smiley itself, so the check for duplicates must
    // not count it.
    gtk_dialog_response(GTK_DIALOG(edit), GTK_RESPONSE_ACCEPT);
    drain();
    EXPECT_EQ(toplevel_titled("Edit Smiley"), nullptr) << "keeping its own shortcut is accepted";

    moxtel_smiley_edit(nullptr, dog);
    ASSERT_NE(toplevel_titled("Edit Smiley"), nullptr);
    // An editor left open would hold a smiley that no longer exists, so the deletion has to close
    // it.
    corvax_smiley_delete(dog);
    drain();
    EXPECT_EQ(toplevel_titled("Edit Smiley"), nullptr);
    EXPECT_FALSE(in_cache(":dog"));
}

TEST_F(Custom, AShortcutAnotherSmileyHasIsRefusedWithTheDialogLeftOpen)
{
    stored(":cat");
    CorvaxSmiley *dog = stored(":dog");
    GdkPixbuf *pic = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
    gdk_pixbuf_fill(pic, 0x30c030ff);
    const struct {
        const char *what;
        CorvaxSmiley *edited;
        const char *title;
        const char *correction;
    } cases[] = {{"adding", nullptr, "Add Smiley", "2"}, {"editing another", dog, "Edit Smiley", "3"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MoxtelSmiley *editor = moxtel_smiley_edit(nullptr, c.edited);
        // A new smiley needs a picture before it can be accepted, while an edited one already has
        // its own.
        if (c.edited == nullptr)
            moxtel_smiley_editor_set_image(editor, pic);
        GtkWidget *dialog = toplevel_titled(c.title);
        ASSERT_NE(dialog, nullptr);
        // Clears the ":dog" that the edit dialog starts with, so both cases type ":cat" into an
        // empty entry.
        gtk_entry_set_text(shortcut_entry(dialog), "");
        type_into(shortcut_entry(dialog), ":cat");
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        drain();
        std::vector<std::string> shown = take_notices();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find("Duplicate Shortcut"), std::string::npos) << shown[0];
        EXPECT_NE(shown[0].find("A custom smiley for ':cat' already exists.  Please use a different shortcut."),
                  std::string::npos)
            << shown[0];
        EXPECT_EQ(toplevel_titled(c.title), dialog) << "left open for correction";

        // Position -1 is the end of the text. type_into starts at the cursor, so ":cat" becomes
        // ":cat2" rather than ":2cat" or the like.
        gtk_editable_set_position(GTK_EDITABLE(shortcut_entry(dialog)), -1);
        type_into(shortcut_entry(dialog), c.correction);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        drain();
        EXPECT_EQ(toplevel_titled(c.title), nullptr);
        EXPECT_TRUE(take_notices().empty());
    }
    g_object_unref(pic);
    EXPECT_NE(corvax_smileys_find_by_shortcut(":cat"), nullptr);
    EXPECT_NE(corvax_smileys_find_by_shortcut(":cat2"), nullptr) << "added once corrected";
    EXPECT_STREQ(corvax_smiley_get_shortcut(dog), ":cat3");
}

TEST_F(Custom, AnEditedShortcutOrPictureReachesTheCacheAndTheInputs)
{
    CorvaxSmiley *s = stored(":old");
    EXPECT_TRUE(recognised_by_input(":old"));
    // The change is made in the core, with no dialog involved, so the cache and the input have to
    // learn of it from there.
    ASSERT_TRUE(corvax_smiley_set_shortcut(s, ":new"));
    drain();
    EXPECT_TRUE(in_cache(":new"));
    EXPECT_FALSE(in_cache(":old"));
    EXPECT_TRUE(recognised_by_input(":new"));
    EXPECT_FALSE(recognised_by_input(":old"));

    MoxtelSmiley *editor = moxtel_smiley_edit(nullptr, s);
    (void)editor;
    GtkWidget *edit = toplevel_titled("Edit Smiley");
    const std::string path = picture("bigger.png", 30);
    gtk_button_clicked(GTK_BUTTON(find_descendant(edit, "GtkButton")));
    drain();
    GtkWidget *chooser = toplevel_titled("Custom Smiley");
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(choose_file(chooser, path));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    drain();
    gtk_dialog_response(GTK_DIALOG(edit), GTK_RESPONSE_ACCEPT);
    drain();
    // There is one custom smiley in this test, so the head of the list is the edited one. Its
    // picture was 16 pixels wide before, and a width of 30 shows that the entry names the new
    // file.
    GtkIMHtmlSmiley *entry_smiley = static_cast<GtkIMHtmlSmiley *>(moxtel_smileys_get_all()->data);
    GdkPixbuf *now = gdk_pixbuf_new_from_file(entry_smiley->file, nullptr);
    ASSERT_NE(now, nullptr) << "the cache entry follows the new picture's file";
    EXPECT_EQ(gdk_pixbuf_get_width(now), 30);
    g_object_unref(now);
}

TEST_F(Custom, ACustomSmileyIsSentInAMessageAndRemovedFromTheManager)
{
    MoxtelSmiley *editor = moxtel_smiley_edit(nullptr, nullptr);
    const std::string png = write_png(files.file("given.png"), 20, 20, 0x2080ffff);
    GdkPixbuf *pic = gdk_pixbuf_new_from_file(files.file("given.png").c_str(), nullptr);
    moxtel_smiley_editor_set_shortcut(editor, ":blue");
    moxtel_smiley_editor_set_image(editor, pic);
    // The editor gets a copy of its own, because png is needed again below to compare with the
    // stored file.
    moxtel_smiley_editor_set_data(editor, g_memdup2(png.data(), png.size()), png.size());
    g_object_unref(pic);
    gtk_dialog_response(GTK_DIALOG(toplevel_titled("Add Smiley")), GTK_RESPONSE_ACCEPT);
    drain();
    CorvaxSmiley *blue = corvax_smileys_find_by_shortcut(":blue");
    ASSERT_NE(blue, nullptr);
    // The file's name is worked out from the picture's bytes, so the test can tell where the
    // smiley was stored without asking the smiley.
    char *name = corvax_util_get_image_filename(png.data(), png.size());
    const std::string stored_file = std::string(corvax_smileys_get_storing_dir()) + "/" + name;
    g_free(name);
    EXPECT_EQ(ostrel_test::read_file(stored_file), png) << "the handed-over bytes are stored as they are";

    send("look :blue");
    EXPECT_NE(last_sent().find(":blue"), std::string::npos) << last_sent();
    GtkIMHtml *history = GTK_IMHTML(pane(conv)->imhtml);
    GtkTextIter it;
    gtk_text_buffer_get_start_iter(history->text_buffer, &it);
    int anchors = 0;
    // A picture sits in the text as a child anchor. The loop tests before it moves, so an anchor
    // at the very first position counts too.
    do
        anchors += gtk_text_iter_get_child_anchor(&it) != nullptr;
    while (gtk_text_iter_forward_char(&it));
    EXPECT_EQ(anchors, 1) << "the member's own message shows the picture";

    moxtel_smiley_manager_show();
    select_rows({":blue"});
    gtk_dialog_response(GTK_DIALOG(toplevel_titled("Custom Smiley Manager")), REMOVE);
    drain();
    EXPECT_TRUE(manager_rows().empty());
    EXPECT_EQ(corvax_smileys_find_by_shortcut(":blue"), nullptr);
    EXPECT_FALSE(in_cache(":blue"));
    EXPECT_FALSE(recognised_by_input(":blue"));
    // Removal has to clear the stored picture as well as the row, the core's smiley, the cache
    // entry and the input's shortcut.
    EXPECT_FALSE(g_file_test(stored_file.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(Custom, DeletingSeveralSelectedSmileysRemovesThemAll)
{
    stored(":a");
    // The sides of 16, 18 and 20 pixels make three different pictures.
    stored(":b", 18);
    stored(":c", 20);
    moxtel_smiley_manager_show();
    EXPECT_EQ(manager_rows(), (std::vector<std::string>{":a", ":b", ":c"})) << "sorted by shortcut";
    // The two rows are not neighbours, so removing the first shifts the position of the second.
    // Both must go and ":b" must stay.
    select_rows({":a", ":c"});
    GtkWidget *manager = toplevel_titled("Custom Smiley Manager");
    EXPECT_TRUE(gtk_widget_get_sensitive(gtk_dialog_get_widget_for_response(GTK_DIALOG(manager), REMOVE)));
    gtk_dialog_response(GTK_DIALOG(manager), REMOVE);
    drain();
    EXPECT_EQ(manager_rows(), std::vector<std::string>{":b"});
    EXPECT_FALSE(in_cache(":a"));
    EXPECT_TRUE(in_cache(":b"));
    EXPECT_FALSE(in_cache(":c"));
}

class Drops : public Custom {
protected:
    SoupServer *server = nullptr;
    // Host and port without a scheme, so that each test can put its own in front, in whatever
    // letter case.
    std::string base;
    int requests = 0;

    void SetUp() override
    {
        Custom::SetUp();
        int port = 0;
        // The handler is static and reaches this object through the data pointer, so the server
        // must not outlive it.
        server = ostrel_test::loopback_web_server(&Drops::handle, this, &port);
        ASSERT_NE(server, nullptr);
        base = "127.0.0.1:" + std::to_string(port);
        moxtel_smiley_manager_show();
    }
    void TearDown() override
    {
        // Disconnecting first ends the listening, so no request can reach the handler while the
        // rest is taken down.
        soup_server_disconnect(server);
        g_object_unref(server);
        Custom::TearDown();
    }
    static void handle(SoupServer *, SoupServerMessage *msg, const char *path, GHashTable *, gpointer data)
    {
        auto *self = static_cast<Drops *>(data);
        // Counted before the path is looked at, so a request for anything at all shows up.
        self->requests++;
        soup_server_message_set_status(msg, 200, nullptr);
        // Made on the first request for it and kept for the whole run, so later answers come from
        // memory and do not need the file in a test's temporary folder.
        static std::string png;
        if (strcmp(path, "/smile.png") == 0) {
            if (png.empty())
                png = write_png(self->files.file("served.png"), 12, 12, 0xffd000ff);
            soup_server_message_set_response(msg, "image/png", SOUP_MEMORY_COPY, png.data(), png.size());
        } else {
            // The literal is 13 bytes long and lives for the whole program, so it is served
            // without copying.
            soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "not a picture", 13);
        }
    }
};

TEST_F(Drops, AFileOrAPictureLinkOpensTheAddDialogWithIt)
{
    const std::string path = picture("dropped.png", 32);
    drop("text/uri-list", "FILE://" + path + "\r\nfile:///elsewhere.png\r\n");
    GtkWidget *add = toplevel_titled("Add Smiley");
    ASSERT_NE(add, nullptr) << "the first of the links, whatever the scheme's letter case";
    GdkPixbuf *preview = gtk_image_get_pixbuf(GTK_IMAGE(find_descendant(add, "GtkImage")));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(preview), 64);
    // Without this the next check, that no such window exists, would find this one.
    gtk_widget_destroy(add);

    ostrel_test::write_file(files.file("notes.txt"), "plain words");
    drop("text/plain", "file://" + files.file("notes.txt"));
    EXPECT_EQ(toplevel_titled("Add Smiley"), nullptr) << "a file without a picture opens nothing";

    drop("text/plain", "HTTP://" + base + "/smile.png");
    // The picture comes over HTTP while the main loop runs, so the dialog has to be waited for;
    // the local file above needed no such wait.
    ASSERT_TRUE(ostrel_test::run_until([] { return toplevel_titled("Add Smiley") != nullptr; }));
    add = toplevel_titled("Add Smiley");
    type_into(shortcut_entry(add), ":web");
    EXPECT_TRUE(gtk_widget_get_sensitive(accept_button(add)));
    gtk_dialog_response(GTK_DIALOG(add), GTK_RESPONSE_ACCEPT);
    drain();
    EXPECT_NE(corvax_smileys_find_by_shortcut(":web"), nullptr);
    EXPECT_EQ(manager_rows(), std::vector<std::string>{":web"});
}

TEST_F(Drops, WhatIsNoPictureOrNoKnownLinkOpensNothing)
{
    drop("text/plain", "http://" + base + "/words");
    // First the request has to arrive, and then 100 ms give the answer time to be handled. A
    // window that must not open gives nothing to wait for, so a fixed time has to do.
    ASSERT_TRUE(ostrel_test::run_until([this] { return requests == 1; }));
    ostrel_test::run_for(100);
    drain();
    // The link names the same picture that opens the dialog over HTTP, so the scheme alone makes
    // the difference.
    drop("STRING", "ftp://" + base + "/smile.png");
    drop("text/plain", "just words");
    ostrel_test::run_for(100);
    drain();
    EXPECT_EQ(requests, 1) << "only http and https links are fetched";
    EXPECT_EQ(toplevel_titled("Add Smiley"), nullptr);
}

} // namespace
