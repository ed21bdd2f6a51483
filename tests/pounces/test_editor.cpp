/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// The pounce editor: what it proposes for a new pounce, what it shows of a stored one, and
// what its save leaves in the core and in the user folder.
#include <gtest/gtest.h>

#include <corvax/prefs.h>

#include <string>

#include "debug_recorder.h"
#include "gtk_dialogs.h"
#include "gtkimhtml.h"
#include "gtkutils_accounts.h"
#include "loopback.h"
#include "pounce_env.h"
#include "testsupport.h"

using namespace pounce_test;

namespace {

const char *const kFriend = "lee@pounce.test";

// Each test opens an editor through moxtel_pounce_editor_show, works its widgets directly through
// the returned dialog struct, and then looks at the core's pounces, the preferences or the stored
// file. A successful save destroys the editor, so its pointer must not be used after that; tests
// that do not end in a save destroy the window themselves.
class Editor : public ::testing::Test {
protected:
    CorvaxAccount *me = nullptr;
    void SetUp() override
    {
        // Saving a new pounce writes its action boxes into these preferences, and preferences
        // outlive a test. Setting all five here keeps the result independent of which test ran
        // before.
        for (const char *a : {"open-window", "send-message", "execute-command", "play-sound"})
            corvax_prefs_set_bool((std::string("/moxtel/pounces/default_actions/") + a).c_str(), FALSE);
        corvax_prefs_set_bool("/moxtel/pounces/default_actions/popup-notify", TRUE);
        me = new_account("me@pounce.test/");
    }
    void TearDown() override { wipe(); }

    // Names the ticked event boxes, joined by commas in the order of the table, not in the order
    // they were ticked. With away_return and idle_return on, the first adds "back" and the second
    // ",unidle", giving "back,unidle". None ticked gives an empty string.
    static std::string events_of(MoxtelPounceDialog *d)
    {
        const struct {
            GtkWidget *box;
            const char *name;
        } boxes[] = {{d->signon, "signon"},         {d->signoff, "signoff"},   {d->away, "away"},
                     {d->away_return, "back"},      {d->idle, "idle"},         {d->idle_return, "unidle"},
                     {d->typing, "typing"},         {d->typed, "typed"},       {d->stop_typing, "stopped"},
                     {d->message_recv, "message"}};
        std::string out;
        for (const auto &b : boxes)
            if (active(b.box))
                out += (out.empty() ? "" : ",") + std::string(b.name);
        return out;
    }
};

} // namespace

TEST_F(Editor, ANewPounceWatchesForWhatTheFriendCanDoNext)
{
    add_friend(me, "on@pounce.test", "available");
    add_friend(me, "away@pounce.test", "away");
    add_friend(me, "idle@pounce.test", "available");
    add_friend(me, "both@pounce.test", "away");
    add_friend(me, "off@pounce.test", "offline");
    // Idleness is set apart from presence, so one friend can be both away and idle. The time given
    // is when idling began, here 900 seconds or 15 minutes ago.
    for (const char *who : {"idle@pounce.test", "both@pounce.test"})
        loopback_inject_idle(me, who, TRUE, time(nullptr) - 900);
    drain();
    // The proposed event is the next change possible from the friend's state: away gives "back",
    // idle gives "unidle", and both together give both. A name that is not on the list, or no name
    // at all, is treated like an offline friend and gives "signon".
    const struct {
        const char *name;
        const char *events;
    } rows[] = {
        {"on@pounce.test", "signon"},  {"away@pounce.test", "back"},  {"idle@pounce.test", "unidle"},
        {"both@pounce.test", "back,unidle"}, {"off@pounce.test", "signon"}, {"stranger@pounce.test", "signon"},
        {nullptr, "signon"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name != nullptr ? r.name : "(no name)");
        MoxtelPounceDialog *d = moxtel_pounce_editor_show(me, r.name, nullptr);
        ASSERT_NE(d, nullptr);
        // Holds only while a single editor is open, since window_titled gives null for two of the
        // same title. That is why each round destroys its window at the end.
        EXPECT_EQ(window_titled("Add Buddy Pounce"), d->window);
        EXPECT_EQ(events_of(d), r.events);
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(d->buddy_entry)), r.name != nullptr ? r.name : "");
        // The save button waits for a name.
        EXPECT_EQ(sensitive(d->save_button), r.name != nullptr);
        // The default actions: a notice, its reason editable; the rest off and greyed.
        EXPECT_TRUE(active(d->popup));
        EXPECT_TRUE(sensitive(d->popup_entry));
        for (GtkWidget *w : {d->open_win, d->send_msg, d->exec_cmd, d->play_sound})
            EXPECT_FALSE(active(w));
        for (GtkWidget *w : {d->send_msg_entry, d->exec_cmd_entry, d->exec_cmd_browse, d->play_sound_entry,
                             d->play_sound_test, d->play_sound_reset})
            EXPECT_FALSE(sensitive(w));
        // This text stands for no file chosen; it is never a file name.
        EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(d->play_sound_entry)), "(default)");
        gtk_widget_destroy(d->window);
    }
}

TEST_F(Editor, TheActionBoxesUnlockTheirFieldsAndAnsweringEveryMessageIsRuledOut)
{
    MoxtelPounceDialog *d = moxtel_pounce_editor_show(me, kFriend, nullptr);
    // Unlocking is driven by the toggle signal, which GTK sends only when the state really
    // changes. Both boxes start off because SetUp cleared their defaults.
    set_active(d->exec_cmd, true);
    EXPECT_TRUE(sensitive(d->exec_cmd_entry));
    EXPECT_TRUE(sensitive(d->exec_cmd_browse));
    set_active(d->send_msg, true);
    EXPECT_TRUE(sensitive(d->send_msg_entry));
    // "Sends a message" and "Send a message" together would answer forever.
    set_active(d->message_recv, true);
    EXPECT_FALSE(active(d->send_msg));
    EXPECT_FALSE(sensitive(d->send_msg));
    EXPECT_FALSE(sensitive(d->send_msg_entry));
    set_active(d->message_recv, false);
    // Only the lock is checked here, not whether the earlier tick comes back.
    EXPECT_TRUE(sensitive(d->send_msg));
    // Typing the name again decides the save button.
    gtk_entry_set_text(GTK_ENTRY(d->buddy_entry), "");
    EXPECT_FALSE(sensitive(d->save_button));
    gtk_entry_set_text(GTK_ENTRY(d->buddy_entry), "x");
    EXPECT_TRUE(sensitive(d->save_button));
    gtk_widget_destroy(d->window);
}

TEST_F(Editor, AddStoresTheChoicesAndTheDefaultActions)
{
    MoxtelPounceDialog *d = moxtel_pounce_editor_show(me, kFriend, nullptr);
    // For a friend who is not on the list the editor has "signon" ticked already. It is cleared so
    // that exactly sign-off and typing remain.
    set_active(d->signon, false);
    set_active(d->signoff, true);
    set_active(d->typing, true);
    set_active(d->on_away, true);
    set_active(d->save_pounce, true);
    gtk_entry_set_text(GTK_ENTRY(d->popup_entry), "Lee left");
    set_active(d->exec_cmd, true);
    gtk_entry_set_text(GTK_ENTRY(d->exec_cmd_entry), "notify-send bye");
    set_active(d->play_sound, true); // and the sound stays "(default)"
    set_active(d->send_msg, true);   // with an empty message
    // Stock buttons carry the stock id as their label, so the id is what click() looks for. A new
    // pounce has "gtk-add", a stored one "gtk-save".
    ASSERT_TRUE(click(d->window, "gtk-add"));
    EXPECT_EQ(window_titled("Add Buddy Pounce"), nullptr);

    GList *all = corvax_pounces_get_all();
    ASSERT_EQ(g_list_length(all), 1u);
    auto *p = static_cast<CorvaxPounce *>(all->data);
    EXPECT_EQ(corvax_pounce_get_pouncer(p), me);
    EXPECT_STREQ(corvax_pounce_get_pouncee(p), kFriend);
    // Compared for equality, not bit by bit, so a left-over sign-on event would show as well.
    EXPECT_EQ(corvax_pounce_get_events(p), CORVAX_POUNCE_SIGNOFF | CORVAX_POUNCE_TYPING);
    EXPECT_EQ(corvax_pounce_get_options(p), CORVAX_POUNCE_OPTION_AWAY);
    EXPECT_TRUE(corvax_pounce_get_save(p));
    EXPECT_STREQ(corvax_pounce_action_get_attribute(p, "popup-notify", "reason"), "Lee left");
    EXPECT_STREQ(corvax_pounce_action_get_attribute(p, "execute-command", "command"), "notify-send bye");
    // Both actions were ticked but have no value of their own. The placeholder "(default)" and the
    // empty message must come out as a missing attribute, not as stored text.
    EXPECT_EQ(corvax_pounce_action_get_attribute(p, "play-sound", "filename"), nullptr);
    EXPECT_EQ(corvax_pounce_action_get_attribute(p, "send-message", "message"), nullptr);
    EXPECT_FALSE(corvax_pounce_action_is_enabled(p, "open-window"));

    std::string file = pounces_file();
    for (const char *part : {"<pouncee>lee@pounce.test</pouncee>", "type='sign-off'", "type='start-typing'",
                             "type='on-away'", "<param name='reason'>Lee left</param>", "type='play-sound'",
                             "<save/>"})
        EXPECT_NE(file.find(part), std::string::npos) << part << " in " << file;
    // No parameter may be written for the default sound, or a later load would take it for a
    // chosen file.
    EXPECT_EQ(file.find("filename"), std::string::npos) << file;
    // The boxes of this save are the next pounce's defaults.
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/pounces/default_actions/execute-command"));
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/pounces/default_actions/play-sound"));
    EXPECT_FALSE(corvax_prefs_get_bool("/moxtel/pounces/default_actions/open-window"));
}

TEST_F(Editor, ModifyShowsThePounceAndSavesItBackOrAfreshWhenItWentMeanwhile)
{
    CorvaxPounce *p = corvax_pounce_new("gtk-yelt", me, kFriend, CORVAX_POUNCE_AWAY, CORVAX_POUNCE_OPTION_NONE);
    // The opposite of the default that SetUp put in the preferences. An unticked popup box below
    // therefore shows that the editor read the pounce and not the defaults.
    corvax_pounce_action_set_enabled(p, "popup-notify", FALSE);
    corvax_pounce_action_set_enabled(p, "send-message", TRUE);
    corvax_pounce_action_set_attribute(p, "send-message", "message", "<b>Where are you?</b>");
    corvax_pounce_action_set_enabled(p, "play-sound", TRUE);
    corvax_pounce_action_set_attribute(p, "play-sound", "filename", "/usr/share/sounds/x.wav");

    // Account and name are null because the editor takes both from the pounce.
    MoxtelPounceDialog *d = moxtel_pounce_editor_show(nullptr, nullptr, p);
    EXPECT_EQ(window_titled("Modify Buddy Pounce"), d->window);
    EXPECT_EQ(events_of(d), "away");
    EXPECT_FALSE(active(d->popup));
    EXPECT_TRUE(active(d->send_msg));
    // The markup is a new string that the caller frees. The tags have to survive the way into the
    // text field and, after the save, back into the attribute.
    char *markup = gtk_imhtml_get_markup(GTK_IMHTML(d->send_msg_entry));
    EXPECT_STREQ(markup, "<b>Where are you?</b>");
    g_free(markup);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(d->play_sound_entry)), "/usr/share/sounds/x.wav");
    // Reset changes only the field. The stored file name goes when the pounce is saved, which is
    // checked further down.
    ASSERT_TRUE(click(d->window, "Reset"));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(d->play_sound_entry)), "(default)");
    gtk_entry_set_text(GTK_ENTRY(d->buddy_entry), "max@pounce.test");
    ASSERT_TRUE(click(d->window, "gtk-save"));
    ASSERT_EQ(g_list_length(corvax_pounces_get_all()), 1u);
    // The same pointer: a modification changes the pounce in place instead of replacing it, so
    // others holding it see the new name.
    EXPECT_EQ(corvax_pounces_get_all()->data, p);
    EXPECT_STREQ(corvax_pounce_get_pouncee(p), "max@pounce.test");
    EXPECT_EQ(corvax_pounce_action_get_attribute(p, "play-sound", "filename"), nullptr);
    EXPECT_STREQ(corvax_pounce_action_get_attribute(p, "send-message", "message"), "<b>Where are you?</b>");

    // Deleted while its editor was open: the save makes it again.
    d = moxtel_pounce_editor_show(nullptr, nullptr, p);
    // From here on p points to freed memory and is not used again. The editor still has its own
    // widgets, from which the save can build a pounce.
    corvax_pounce_destroy(p);
    // Made before the click, so that the line logged during the save is caught. A recorded line
    // begins with the level as a number, then the category and the text.
    ostrel_test::DebugRecorder log;
    ASSERT_TRUE(click(d->window, "gtk-save"));
    EXPECT_TRUE(log.has(std::to_string(int(CORVAX_DEBUG_INFO)) +
                        " gtkpounce: Saving pounce that no longer exists; creating new pounce.\n"));
    ASSERT_EQ(g_list_length(corvax_pounces_get_all()), 1u);
    auto *again = static_cast<CorvaxPounce *>(corvax_pounces_get_all()->data);
    // The name is the one given in the first half of the test, because the second editor was
    // opened on the already renamed pounce.
    EXPECT_STREQ(corvax_pounce_get_pouncee(again), "max@pounce.test");
    EXPECT_EQ(corvax_pounce_get_events(again), CORVAX_POUNCE_AWAY);
}

TEST_F(Editor, ASaveWithoutNameOrEventKeepsTheEditorAndSaysWhy)
{
    MoxtelPounceDialog *d = moxtel_pounce_editor_show(me, nullptr, nullptr);
    // Enter in the reason saves too, even while the button waits for a name.
    gtk_widget_activate(d->popup_entry);
    drain();
    EXPECT_EQ(dialogs_saying("Please enter a buddy to pounce.").size(), 1u);
    gtk_entry_set_text(GTK_ENTRY(d->buddy_entry), kFriend);
    // The only proposed event is cleared, so the name is now fine and the missing event is the
    // sole reason left to refuse.
    set_active(d->signon, false);
    ASSERT_TRUE(click(d->window, "gtk-add"));
    EXPECT_EQ(dialogs_saying("Please choose when to pounce.").size(), 1u);
    // A refused save leaves the same editor open with its input and stores nothing in the core.
    EXPECT_EQ(window_titled("Add Buddy Pounce"), d->window);
    EXPECT_EQ(corvax_pounces_get_all(), nullptr);
    gtk_widget_destroy(d->window);
}

TEST_F(Editor, PreviewPlaysTheDefaultSoundThoughSoundsAreMuted)
{
    corvax_prefs_set_bool("/moxtel/sound/mute", TRUE);
    MoxtelPounceDialog *d = moxtel_pounce_editor_show(me, kFriend, nullptr);
    set_active(d->play_sound, true);
    // Recording starts after the editor is set up, so only sounds caused by the click are looked
    // at.
    ostrel_test::DebugRecorder log;
    ASSERT_TRUE(click(d->window, "Preview"));
    bool played = false;
    // A match must begin with "Playing " and name alert.wav, the file played when no sound was
    // chosen. One such line among others is enough.
    for (const std::string &line : log.of("sound", CORVAX_DEBUG_INFO))
        played |= line.find("Playing ") == 0 && line.find("alert.wav") != std::string::npos;
    EXPECT_TRUE(played);
    // Preview may get past the muting, but the user's setting has to read the same afterwards. The
    // next line then restores it by hand, since wipe() does not touch preferences.
    EXPECT_TRUE(corvax_prefs_get_bool("/moxtel/sound/mute"));
    corvax_prefs_set_bool("/moxtel/sound/mute", FALSE);
    gtk_widget_destroy(d->window);
}

TEST_F(Editor, Picture)
{
    add_friend(me, kFriend, "away");
    MoxtelPounceDialog *d = moxtel_pounce_editor_show(me, kFriend, nullptr);
    gtk_entry_set_text(GTK_ENTRY(d->popup_entry), "Lee is back");
    set_active(d->send_msg, true);
    gtk_imhtml_append_text(GTK_IMHTML(d->send_msg_entry), "Welcome <b>back</b>!", GtkIMHtmlOptions(0));
    set_active(d->play_sound, true);
    set_active(d->save_pounce, true);
    // Checks only that a picture was written; its contents are not compared with anything.
    std::string path = save_picture(d->window, "pounce-editor");
    EXPECT_FALSE(path.empty());
    gtk_widget_destroy(d->window);
}

namespace {

// Hands a drop straight to the widget's signal handler, without a real drag. With info 0 the data
// are the bytes of a node pointer, with 1 the text of a contact card. The data are borrowed for
// the length of the call and are not copied or freed here.
void drop(GtkWidget *w, guint info, const void *data, int len)
{
    GdkDragContext *dc = gdk_drag_context_new();
    dc->protocol = GDK_DRAG_PROTO_NONE; // a drop from within, finished without a peer
    GtkSelectionData sd = {};
    sd.target = sd.type = gdk_atom_intern(info == 0 ? "CORVAX_BLIST_NODE" : "application/x-im-contact", FALSE);
    sd.format = 8;
    sd.data = static_cast<guchar *>(const_cast<void *>(data));
    sd.length = len;
    g_signal_emit_by_name(w, "drag_data_received", dc, 0, 0, &sd, info, guint(GDK_CURRENT_TIME));
    g_object_unref(dc);
    drain();
}

} // namespace

TEST_F(Editor, AFriendDroppedFromTheListOrAsContactDataFillsInWhomToPounce)
{
    CorvaxAccount *other = new_account("other@pounce.test/");
    add_friend(other, kFriend);
    MoxtelPounceDialog *d = moxtel_pounce_editor_show(me, nullptr, nullptr);
    // The list is a tree of group, contact and buddy. The buddy's parent is the contact, which is
    // what gets dropped.
    CorvaxBlistNode *contact = corvax_find_buddy(other, kFriend)->node.parent;
    // The payload is the pointer itself, so its address and its size are passed, not those of the
    // node.
    drop(d->buddy_entry, 0, &contact, sizeof contact);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(d->buddy_entry)), kFriend);
    // The editor was opened for "me", but the friend is on the other account's list. The drop must
    // switch both the stored account and the menu.
    EXPECT_EQ(d->account, other);
    EXPECT_EQ(moxtel_account_option_menu_get_selected(d->account_menu), other);
    // A group is no one to pounce on.
    CorvaxBlistNode *group = contact->parent;
    // Emptied first, so that text left from the previous drop cannot be mistaken for the group's
    // doing.
    gtk_entry_set_text(GTK_ENTRY(d->buddy_entry), "");
    drop(d->window, 0, &group, sizeof group);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(d->buddy_entry)), "");

    // Header lines end in CRLF and an empty line closes the card. The protocol must be one that a
    // signed-on account uses, here loopback.
    std::string card = "MIME-Version: 1.0\r\nContent-Type: application/x-im-contact\r\n"
                       "X-IM-Protocol: loopback\r\nX-IM-Username: sam@pounce.test\r\n\r\n";
    drop(d->buddy_entry, 1, card.data(), int(card.size()));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(d->buddy_entry)), "sam@pounce.test");
    std::string foreign = "X-IM-Protocol: nowhere\r\nX-IM-Username: sue@elsewhere\r\n\r\n";
    drop(d->buddy_entry, 1, foreign.data(), int(foreign.size()));
    EXPECT_EQ(dialogs_saying("You are not currently signed on with an account that can add that buddy.").size(), 1u);
    // A refused card leaves the previous name in place instead of clearing it.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(d->buddy_entry)), "sam@pounce.test");
    gtk_widget_destroy(d->window);
}
