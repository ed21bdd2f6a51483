/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Buddy icons (chosen, converted to what the protocol takes, published) and files dropped on
// a conversation.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <corvax/blist.h>
#include <corvax/buddyicon.h>
#include <corvax/imgstore.h>
#include <corvax/prefs.h>
#include <corvax/vexo.h>

#include "gtkutils.h"
#include "loopback.h"
#include "prefs_env.h"
#include "testsupport.h"

using namespace prefs_test;

namespace {

// A picture of that size and format, noisy so that it does not compress to nothing.
std::string picture(const ostrel_test::TempDir &dir, const char *name, int w, int h,
                    const char *format)
{
    // Three channels of 8 bits and no alpha, hence the three bytes a pixel in the loop below.
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    guchar *px = gdk_pixbuf_get_pixels(p);
    // A fixed seed gives the same noise in every run, so the file sizes that the byte limits work
    // on do not vary by chance.
    GRand *rand = g_rand_new_with_seed(7);
    // Rows start a rowstride apart, which can be more than w * 3: a row 5 pixels wide has 15 bytes
    // of colour, and the next may begin at byte 16. The upper bound of the random range is
    // excluded, so the values run from 0 to 255.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w * 3; x++)
            px[y * gdk_pixbuf_get_rowstride(p) + x] = guchar(g_rand_int_range(rand, 0, 256));
    g_rand_free(rand);
    std::string path = dir.file(name);
    // An ASSERT would not compile here, as it returns without a value and this function has to
    // return the path.
    EXPECT_TRUE(gdk_pixbuf_save(p, path.c_str(), format, nullptr, NULL));
    g_object_unref(p);
    return path;
}

// The core's notices on screen, and the questions beside them.
std::vector<GtkWidget *> by_role(bool notices)
{
    // Notices and questions share the title, so the window's role tells them apart. The result of
    // the comparison is itself compared with the wanted kind: true collects the notices, false all
    // the others. g_strcmp0 accepts a missing role, so a window without one counts as a question.
    std::vector<GtkWidget *> out;
    for (GtkWidget *w : windows_titled("Ostrel"))
        if ((g_strcmp0(gtk_window_get_role(GTK_WINDOW(w)), "notify_dialog") == 0) == notices)
            out.push_back(w);
    return out;
}
std::vector<GtkWidget *> notices() { return by_role(true); }
std::vector<GtkWidget *> questions() { return by_role(false); }

// The loader owns the picture it returns, so a reference is taken before the loader goes and the
// caller has to drop it. Data that yields no picture gives null.
GdkPixbuf *decode(gpointer data, size_t len)
{
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, static_cast<const guchar *>(data), len, nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf *p = gdk_pixbuf_loader_get_pixbuf(loader);
    if (p != nullptr)
        g_object_ref(p);
    g_object_unref(loader);
    return p;
}

// Holds what the icon and drop tests share: a fresh account, the loopback protocol's plug-in and a
// temporary directory. The tests overwrite the protocol's icon limits in place, so the limits are
// copied at the start and put back at the end.
class Icons : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = loopback_protocol_info()->icon_spec;
        account = new_account("ava@icons.test/");
        plugin = corvax_find_vexo(LOOPBACK_PROTOCOL_ID);
        // Comes after the account is made, so that nothing recorded by its sign-on is counted in a
        // test.
        loopback_clear_records();
    }
    void TearDown() override
    {
        // The limits and options belong to the protocol and outlive the account; left as they are,
        // they would carry over into the next test.
        loopback_protocol_info()->icon_spec = saved;
        loopback_set_options(CorvaxProtocolOptions(0));
        // Leftover dialogs go before the account, which an open question may still refer to.
        for (GtkWidget *q : windows_titled("Ostrel"))
            gtk_widget_destroy(q);
        corvax_accounts_delete(account);
        drain();
    }
    CorvaxBuddyIconSpec saved;
    CorvaxAccount *account = nullptr;
    CorvaxPlugin *plugin = nullptr;
    ostrel_test::TempDir dir;
};

TEST_F(Icons, ConversionKeepsWhatFitsAndShrinksWhatDoesNot)
{
    // Within the limits: the file as it is, byte for byte.
    std::string fits = picture(dir, "fits.png", 64, 64, "png");
    size_t len = 0;
    gpointer data = moxtel_convert_buddy_icon(plugin, fits.c_str(), &len);
    ASSERT_NE(data, nullptr);
    // Built with an explicit length, because picture data may contain zero bytes. The caller owns
    // the converted data, hence the g_free below.
    EXPECT_EQ(std::string(static_cast<char *>(data), len), ostrel_test::read_file(fits));
    g_free(data);

    // Too large a picture is scaled into the limits.
    std::string big = picture(dir, "big.png", 300, 200, "png");
    data = moxtel_convert_buddy_icon(plugin, big.c_str(), &len);
    ASSERT_NE(data, nullptr);
    GdkPixbuf *p = decode(data, len);
    ASSERT_NE(p, nullptr);
    // With its proportions kept, 300 by 200 would become 96 by 64; the test asks just that both
    // sides stay within the limits.
    EXPECT_LE(gdk_pixbuf_get_width(p), 96);
    EXPECT_LE(gdk_pixbuf_get_height(p), 96);
    g_object_unref(p);
    g_free(data);

    // A byte limit: JPEG qualities then smaller sizes until it fits.
    loopback_protocol_info()->icon_spec = {(char *)"jpeg", 16, 16, 1000, 1000, 7 * 1024,
                                           CorvaxIconScaleRules(0)};
    std::string photo = picture(dir, "photo.jpg", 1000, 1000, "jpeg");
    data = moxtel_convert_buddy_icon(plugin, photo.c_str(), &len);
    ASSERT_NE(data, nullptr);
    EXPECT_LE(len, 7u * 1024);
    p = decode(data, len);
    ASSERT_NE(p, nullptr);
    // The picture was within the 1000 by 1000 pixels from the start, so the limit of 7168 bytes
    // alone stands in the way. A smaller width shows that lower quality was not enough and the
    // size had to go down too.
    EXPECT_LT(gdk_pixbuf_get_width(p), 1000);
    g_object_unref(p);
    g_free(data);

    // Nothing fits: the member hears so.
    loopback_protocol_info()->icon_spec = {(char *)"jpeg", 200, 200, 1000, 1000, 100,
                                           CorvaxIconScaleRules(0)};
    // At most 100 bytes with sides of at least 200 leaves no size to fall back on, so the result
    // is null and there is nothing to free.
    EXPECT_EQ(moxtel_convert_buddy_icon(plugin, photo.c_str(), &len), nullptr);
    drain();
    auto shown = windows_titled("Icon Error");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(label_texts(shown[0]).find("Could not set icon"), std::string::npos);
    gtk_widget_destroy(shown[0]);

    // Not a picture at all.
    std::string text = dir.file("notes.txt");
    ostrel_test::write_file(text, "hello");
    // Set up before the call, since the warning is logged during it.
    ostrel_test::ExpectLog info("buddyicon", ostrel_test::LogLevel::Warning, "Could not get file info of *");
    EXPECT_EQ(moxtel_convert_buddy_icon(plugin, text.c_str(), &len), nullptr);
}

TEST_F(Icons, AnIconIsChosenConvertedAndPublished)
{
    std::string big = picture(dir, "me.png", 200, 200, "png");
    // Resets the remembered folder, so that the check further down proves that this chooser stored
    // it.
    corvax_prefs_set_path("/moxtel/filelocations/last_icon_folder", "");
    struct Answer {
        int calls = 0;
        std::string file;
    } answer;
    // Without captures the lambda can serve as a plain callback, so the answer travels through the
    // user data pointer. The text "(none)" records a call with null, which would otherwise look
    // the same as no call.
    auto cb = [](const char *file, gpointer a) {
        auto *ans = static_cast<Answer *>(a);
        ans->calls++;
        ans->file = file != nullptr ? file : "(none)";
    };
    GtkWidget *chooser = moxtel_buddy_icon_chooser_new(nullptr, cb, &answer);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Buddy Icon");
    gtk_widget_show(chooser);
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), big.c_str());
    // The chooser reads the folder in the background and reports the file only when that is done;
    // accepting sooner could answer without it.
    ostrel_test::run_until([&] {
        gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        bool same = f != nullptr && big == f;
        g_free(f);
        return same;
    });
    Watch w(chooser);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    drain();
    EXPECT_FALSE(w.alive());
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.file, big);
    EXPECT_EQ(corvax_prefs_get_path("/moxtel/filelocations/last_icon_folder"), dir.path());

    size_t len = 0;
    auto *data = static_cast<guchar *>(moxtel_convert_buddy_icon(plugin, answer.file.c_str(), &len));
    ASSERT_NE(data, nullptr);
    CorvaxStoredImage *img = corvax_buddy_icons_set_account_icon(account, data, len);
    ASSERT_NE(img, nullptr);
    corvax_imgstore_unref(img);
    drain();
    const LoopbackRecord *published = loopback_last("icon");
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->num, 1);

    // Cancelling answers once, with nothing; a chooser destroyed unanswered says nothing; the
    // next chooser starts where the last one ended.
    for (bool close : {false, true}) {
        // Each round counts from zero. The object itself stays in place, so the address given to
        // the chooser remains good.
        answer = Answer{};
        chooser = moxtel_buddy_icon_chooser_new(nullptr, cb, &answer);
        gtk_widget_show(chooser);
        drain();
        gchar *start = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        // Holds in both rounds, so a cancelled chooser does not change the folder remembered from
        // the accepted one.
        EXPECT_STREQ(start, dir.path().c_str());
        g_free(start);
        if (close)
            gtk_widget_destroy(chooser);
        else
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        drain();
        EXPECT_EQ(answer.calls, close ? 0 : 1);
        if (!close) {
            EXPECT_EQ(answer.file, "(none)");
        }
    }
}

// Builds the text that a file drag delivers, a URI list with lines ending in CR LF and comment
// lines starting with a hash sign, and hands it over as if it had been dropped on the conversation
// with who.
void drop(CorvaxAccount *account, const char *who, const std::vector<std::string> &files)
{
    std::string list = "# dropped\r\n";
    for (const std::string &f : files) {
        // The path has to be absolute, as g_filename_to_uri gives null for any other and the
        // string below could not be built from that.
        gchar *uri = g_filename_to_uri(f.c_str(), nullptr, nullptr);
        list += std::string(uri) + "\r\n";
        g_free(uri);
    }
    // Everything but the data and its length stays zero. The data pointer borrows the buffer of
    // list, which therefore has to last until the call is over.
    GtkSelectionData sd{};
    sd.data = reinterpret_cast<guchar *>(list.data());
    sd.length = gint(list.size());
    moxtel_dnd_file_manage(&sd, account, who);
    drain();
}

TEST_F(Icons, DroppedFilesAreSentAndAFolderIsRefused)
{
    std::string notes = dir.file("notes.txt");
    ostrel_test::write_file(notes, "hello");
    std::string folder = dir.file("folder");
    g_mkdir(folder.c_str(), 0700);
    // Three kinds in one drop: the folder brings a notice, the file that was never created is
    // passed over without one, and notes.txt is offered. It stands last, so the entries before it
    // must not stop the rest.
    drop(account, "bo@icons.test", {folder, dir.file("missing.txt"), notes});
    auto shown = notices();
    ASSERT_EQ(shown.size(), 1u);
    // The second "folder" is the name of the directory made above.
    EXPECT_NE(label_texts(shown[0]).find("Cannot send folder folder."), std::string::npos);
    const LoopbackRecord *sent = loopback_last("xfer_offer");
    ASSERT_NE(sent, nullptr);
    EXPECT_STREQ(sent->who, "bo@icons.test");
    EXPECT_EQ(loopback_count("xfer_offer"), 1);
}

TEST_F(Icons, ADroppedImageAsksWhatToDoWithIt)
{
    std::string one = picture(dir, "one.png", 40, 40, "png");
    std::string two = picture(dir, "two.png", 40, 40, "png");
    // The number of radio buttons depends on options and who together: 3 for the first case, 2
    // where one of them differs from it, and none where both do.
    struct Case {
        CorvaxProtocolOptions options;
        const char *who;
        size_t radios; // 0: a yes-or-no question
    } cases[] = {
        {OPT_PROTO_IM_IMAGE, "bo@icons.test", 3},
        {CorvaxProtocolOptions(0), "bo@icons.test", 2},
        {OPT_PROTO_IM_IMAGE, "", 2},
        {CorvaxProtocolOptions(0), "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.radios);
        loopback_set_options(c.options);
        drop(account, c.who, {one, two});
        auto asked = questions();
        ASSERT_EQ(asked.size(), 1u); // one question for two pictures
        if (c.radios == 0) {
            EXPECT_NE(button(asked[0], "Yes"), nullptr);
            EXPECT_NE(button(asked[0], "No"), nullptr);
        } else {
            EXPECT_EQ(find_all(asked[0], GTK_TYPE_RADIO_BUTTON).size(), c.radios);
        }
        // The second picture was not taken, and the member is told.
        auto told = notices();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(label_texts(told[0]).find("two.png"), std::string::npos);
        // The member says no.
        if (c.radios == 0)
            gtk_button_clicked(GTK_BUTTON(button(asked[0], "No")));
        else
            gtk_dialog_response(GTK_DIALOG(asked[0]), 0);
        // Both windows of this round have to be gone before the next, or its searches by title
        // would count them again.
        gtk_widget_destroy(told[0]);
        drain();
    }
}

TEST_F(Icons, ADroppedImageBecomesTheContactsIcon)
{
    // The friend has to be in the list, because the icon is set on the contact that holds it.
    CorvaxBuddy *bo = corvax_buddy_new(account, "bo@icons.test", nullptr);
    corvax_blist_add_buddy(bo, nullptr, nullptr, nullptr);
    std::string one = picture(dir, "face.png", 40, 40, "png");
    loopback_set_options(OPT_PROTO_IM_IMAGE);
    drop(account, "bo@icons.test", {one});
    auto asked = windows_titled("Ostrel");
    // Counts every window with this title, so it also shows that a single picture brings no notice
    // beside the question.
    ASSERT_EQ(asked.size(), 1u);
    auto radios = find_all(asked[0], GTK_TYPE_RADIO_BUTTON);
    ASSERT_EQ(radios.size(), 3u);
    // Choosing and answering are separate steps: the radio button selects what is to be done, and
    // the response 1 below carries it out, where the test above sends 0 to refuse.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(radios[0]), TRUE); // "Set as buddy icon"
    gtk_dialog_response(GTK_DIALOG(asked[0]), 1);
    drain();
    // The custom icon is looked up on the contact and not on the buddy. The cast relies on a
    // contact beginning with its list node.
    EXPECT_TRUE(corvax_buddy_icons_node_has_custom_icon(
        reinterpret_cast<CorvaxBlistNode *>(corvax_buddy_get_contact(bo))));
}

} // namespace
