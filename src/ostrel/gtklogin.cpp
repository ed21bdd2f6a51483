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
#include "gtklogin.h"

#include "config.h"
#include "ganalytics.h"
#include "gtkimagebutton.h"
#include "oaccount.h"
#include "ostrel.h"
#include "ostrel_util.h"

#include <corvax/blist.h>
#include <corvax/connection.h>
#include <corvax/debug.h>
#include <corvax/prefs.h>
#include <corvax/savedstatus.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <gdk/gdkkeysyms.h>
#include <glib/gi18n-lib.h>

#include <cstring>

namespace
{

// Runs the sign-in window: it builds the window from login.xml, hands the entered credentials to
// the account and starts the sign-in, then follows the signals of the world layer. Signing on
// swaps the form for the progress box, success closes the window, and failure brings the form
// back. One heap record, reached through login_dialog, carries the state; the handlers read that
// pointer instead of taking the record as data. Hiding the window destroys it and frees the
// record, so code that may trigger a signal must not use the record afterwards.
constexpr const char *kCat = "ostrel";
// The limits count bytes, not characters: in UTF-8 an accented letter takes two or more. A
// password of 3 bytes is refused, 4 and 20 are accepted, 21 is refused.
constexpr gsize kEmailMinBytes = 3;
constexpr gsize kPasswordMinBytes = 4;
constexpr gsize kPasswordMaxBytes = 20;

// Allocated zeroed with g_new0 and released with g_free, so it must stay plain data without
// constructors. The widgets belong to the window; the record owns only the two strings and the
// animation. The account is the caller's and must outlive the window.
struct LoginWindow {
    OstrelAccount *ostrel_account;
    GtkWidget *window;
    GtkWidget *vbox_login;
    GtkWidget *vbox_progress;
    GtkWidget *ok_button;
    GtkWidget *close_button;
    GtkWidget *email_entry;
    GtkWidget *password_entry;
    GtkWidget *remember_pass_check;
    GtkWidget *run_on_startup_check;
    GtkWidget *progress_label;
    GtkWidget *progress_animation_image;
    GtkAnimatedImage *progress_animation;
    gboolean go_3d;
    /* Own copies: the caller's strings may be replaced while the window is open. */
    gchar *try_on;
    gchar *goto_url;
    gboolean silent;
    gboolean signing_in;
};

// NULL when no window exists. Signals can arrive around the closing, which is why the handlers
// test it first.
LoginWindow *login_dialog = nullptr;

// Window position and cursor position at the moment of the press, both in screen coordinates; they
// mean something only while dragging is TRUE.
gboolean dragging = FALSE;
int draggingStartWindowX = -1;
int draggingStartWindowY = -1;
int draggingStartCursorX = -1;
int draggingStartCursorY = -1;

void reset_drag()
{
    dragging = FALSE;
    draggingStartWindowX = draggingStartWindowY = -1;
    draggingStartCursorX = draggingStartCursorY = -1;
}

/* account NULL stands for the window's own record. */
void update_editability(OstrelAccount *account)
{
    LoginWindow *dialog = login_dialog;
    if (dialog == nullptr)
        return;
    // Without an account there is no state to ask for, so the widgets stay as they are.
    if (dialog->ostrel_account == nullptr) {
        corvax_debug_error(kCat, "dialog->ostrel_account is NULL\n");
        return;
    }
    // Records are compared by address, so a signal about another account cannot lock or unlock
    // this form.
    if (account != nullptr && account != dialog->ostrel_account) {
        corvax_debug_warning(kCat, "login window: signal for another account record ignored\n");
        return;
    }
    // The form is open for input only when the account is neither connected nor on its way there.
    gboolean editable = !ostrel_accountIsConnected(dialog->ostrel_account) &&
                        !ostrel_accountIsConnecting(dialog->ostrel_account);
    gtk_widget_set_sensitive(dialog->email_entry, editable);
    gtk_widget_set_sensitive(dialog->password_entry, editable);
    gtk_widget_set_sensitive(dialog->remember_pass_check, editable);
    gtk_widget_set_sensitive(dialog->run_on_startup_check, editable);
    /* The close button works in every state: closing cancels a sign-in under way. */
    if (GtkWidget *button = dialog->ok_button; button != nullptr) {
        GdkPixbuf *pixbuf = nullptr;
        // The enabled flag of an image button does not change its picture, so it is chosen here:
        // the disabled one when locked, with the normal one as the fallback if none was loaded.
        if (!editable)
            pixbuf = gtk_image_button_get_pixbuf_by_state(button, GTK_STATE_INSENSITIVE);
        if (pixbuf == nullptr)
            pixbuf = gtk_image_button_get_pixbuf_by_state(button, GTK_STATE_NORMAL);
        auto *image = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(button), "image-widget"));
        if (image != nullptr && pixbuf != nullptr)
            gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf);
        gtk_image_button_set_enabled(button, editable);
    }
}

// Callers make sure that login_dialog is set. Hiding and showing the progress box also stops and
// starts the animation, through on_progress_hide and on_progress_show.
void show_progress(gboolean progress)
{
    if (progress) {
        gtk_widget_hide(login_dialog->vbox_login);
        gtk_widget_show(login_dialog->vbox_progress);
    } else {
        gtk_widget_hide(login_dialog->vbox_progress);
        gtk_widget_show(login_dialog->vbox_login);
    }
}

// Reached from the button, from Enter and from the automatic sign-in. Input outside the length
// limits ends it without a message and without changing the account.
void sign_in_action()
{
    LoginWindow *dialog = login_dialog;
    if (dialog == nullptr)
        return;
    const gchar *email = gtk_entry_get_text(GTK_ENTRY(dialog->email_entry));
    const gchar *password = gtk_entry_get_text(GTK_ENTRY(dialog->password_entry));
    gsize email_len = strlen(email), password_len = strlen(password);
    if (email_len < kEmailMinBytes || password_len < kPasswordMinBytes ||
        password_len > kPasswordMaxBytes)
        return;
    gboolean remember =
        gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dialog->remember_pass_check));

    /* The entries' texts may change under the calls below; keep copies. */
    gchar *email_copy = g_strdup(email);
    gchar *password_copy = g_strdup(password);
    // ostrel_signIn gets no credentials as arguments, so they have to be stored in the account
    // before it is called.
    ostrel_accountSetEmail(dialog->ostrel_account, email_copy);
    ostrel_accountSetPassword(dialog->ostrel_account, password_copy);
    ostrel_accountSetRememberPassword(dialog->ostrel_account, remember);
    g_free(email_copy);
    memset(password_copy, 0, password_len);
    g_free(password_copy);

    // Copied because the sign-in can close the window, which frees the record and its strings
    // while the call is still running. After the call the record is not used again.
    gchar *try_on = g_strdup(dialog->try_on);
    gchar *goto_url = g_strdup(dialog->goto_url);
    ostrel_signIn(dialog->go_3d, try_on, goto_url);
    g_free(try_on);
    g_free(goto_url);
}

void on_sign_in_clicked(GtkWidget *, gpointer)
{
    sign_in_action();
}

/* Closing the window gives up a sign-in under way; the window goes first, so that it
 * does not come back for the sign-in's end. */
void close_window()
{
    ostrel_hideLoginWindow();
    ostrel_cancelSignIn();
}

void on_close_clicked(GtkWidget *, gpointer)
{
    close_window();
}

void on_join_now_clicked(GtkWidget *, gpointer)
{
    launch_ostrel_uri(ostrel_getGameId(), OSTREL_PAGE_REGISTER);
}

gboolean on_delete_event(GtkWidget *, GdkEvent *, gpointer)
{
    // The window is already destroyed by this call; TRUE keeps GTK from going on to its own
    // destruction of it.
    close_window();
    return TRUE;
}

// Other keys return FALSE and go on to the entry's normal handling.
gboolean on_entry_key_release(GtkWidget *, GdkEventKey *event, gpointer)
{
    if (event->keyval != GDK_Return)
        return FALSE;
    LoginWindow *dialog = login_dialog;
    if (dialog == nullptr)
        return TRUE;
    // Enter in the email field with no password yet moves on to the password instead of signing
    // in.
    if (*gtk_entry_get_text(GTK_ENTRY(dialog->email_entry)) != '\0' &&
        *gtk_entry_get_text(GTK_ENTRY(dialog->password_entry)) != '\0')
        sign_in_action();
    else
        gtk_widget_grab_focus(dialog->password_entry);
    return TRUE;
}

// Takes effect at once and does not wait for a sign-in. The page view has its own name for each
// direction: "tray-setautostart" when switched on, "tray-setmanualstart" when switched off.
void on_run_on_startup_toggled(GtkToggleButton *button, gpointer)
{
    if (login_dialog == nullptr)
        return;
    gboolean active = gtk_toggle_button_get_active(button);
    GA(active ? "tray-setautostart" : "tray-setmanualstart", nullptr, getPatcherDir(), FALSE,
       FALSE);
    ostrel_accountSetRunOnStartup(login_dialog->ostrel_account, active);
}

// Ties the animation to the visibility of the progress box. The pointer is still NULL while the
// window is being built, hence the check.
void on_progress_show(GtkWidget *, gpointer)
{
    if (login_dialog != nullptr && login_dialog->progress_animation != nullptr)
        gtk_animated_image_play(login_dialog->progress_animation);
}

void on_progress_hide(GtkWidget *, gpointer)
{
    if (login_dialog != nullptr && login_dialog->progress_animation != nullptr)
        gtk_animated_image_stop(login_dialog->progress_animation);
}

// Gets the presses that no child widget has consumed, so the window can be dragged by its
// background; the image buttons return TRUE and never start a drag.
gboolean on_button_press(GtkWidget *widget, GdkEventButton *event, gpointer)
{
    if (event->button == 1) {
        dragging = TRUE;
        gtk_window_get_position(GTK_WINDOW(widget), &draggingStartWindowX, &draggingStartWindowY);
        draggingStartCursorX = static_cast<int>(event->x_root);
        draggingStartCursorY = static_cast<int>(event->y_root);
    }
    return TRUE;
}

// The window moves by as much as the cursor did since the press: with the window at x 100 and the
// press at 130, a cursor at 150 gives 150 + 100 - 130 = 120.
void drag_move(GtkWidget *widget, int x, int y)
{
    gtk_window_move(GTK_WINDOW(widget), x + draggingStartWindowX - draggingStartCursorX,
                    y + draggingStartWindowY - draggingStartCursorY);
}

gboolean on_motion(GtkWidget *widget, GdkEventMotion *event, gpointer)
{
    int x, y;
    GdkModifierType state;
    // A hint only says that the pointer moved. Asking for the position supplies the coordinates
    // and lets GDK send the next hint; without it the motion events would stop.
    if (event->is_hint) {
        int wx, wy;
        gdk_window_get_pointer(event->window, &x, &y, &state);
        gtk_window_get_position(GTK_WINDOW(widget), &wx, &wy);
        // The queried position is relative to the event's window, while drag_move expects screen
        // coordinates, so the window's position is added.
        x += wx;
        y += wy;
    } else {
        x = static_cast<int>(event->x_root);
        y = static_cast<int>(event->y_root);
        state = static_cast<GdkModifierType>(event->state);
    }
    // The button mask is tested as well as the flag, so a release that never reached this window
    // does not leave it following the cursor.
    if ((state & GDK_BUTTON1_MASK) && dragging)
        drag_move(widget, x, y);
    return TRUE;
}

gboolean on_button_release(GtkWidget *widget, GdkEventButton *event, gpointer)
{
    if (event->button == 1 && dragging) {
        // One last move to the release point, since motion events may have lagged behind; the
        // start values must still be intact for it.
        drag_move(widget, static_cast<int>(event->x_root), static_cast<int>(event->y_root));
        reset_drag();
    }
    return TRUE;
}

/* World layer signals */

void on_signing_on(OstrelAccount *account, gpointer)
{
    if (login_dialog == nullptr)
        return;
    // Opens the period in which on_connection_error reports errors; success and failure both end
    // it.
    login_dialog->signing_in = TRUE;
    show_progress(TRUE);
    update_editability(account);
}

void on_signed_on(OstrelAccount *, gpointer)
{
    if (login_dialog == nullptr)
        return;
    login_dialog->signing_in = FALSE;
    // The silent flag has to be read before the window is hidden, because hiding frees the record.
    // A silent sign-in leaves the buddy list as it is.
    if (!login_dialog->silent)
        corvax_blist_set_visible(TRUE);
    ostrel_hideLoginWindow();
}

// Unlocks the form again if the window is open; update_editability does the check for a missing
// window.
void on_signed_off(OstrelAccount *account, gpointer)
{
    update_editability(account);
}

void on_sign_on_failed(OstrelAccount *account, gpointer)
{
    if (login_dialog == nullptr)
        return;
    // Once this is cleared, a connection error that arrives later for the same attempt shows no
    // message box.
    login_dialog->signing_in = FALSE;
    show_progress(FALSE);
    // Also brings up a window that was created hidden for a background sign-in, so the member can
    // correct the entries.
    gtk_window_present(GTK_WINDOW(login_dialog->window));
    update_editability(account);
}

bool is_temporary_auth_failure(const char *description)
{
    if (description == nullptr)
        return false;
    /* The core may hand the text over untranslated. */
    const char *english = "Temporary Authentication Failure";
    return strcmp(description, dgettext(GETTEXT_PACKAGE, english)) == 0 ||
           strcmp(description, english) == 0;
}

// Errors outside a sign-in attempt are ignored here. The first one ends the attempt by clearing
// signing_in, so a second error does not open a second message box.
void on_connection_error(OstrelAccount *, CorvaxConnectionError reason, const char *description,
                         gpointer)
{
    if (login_dialog == nullptr || !login_dialog->signing_in)
        return;
    login_dialog->signing_in = FALSE;
    show_progress(FALSE);
    gtk_window_present(GTK_WINDOW(login_dialog->window));

    gchar *text;
    // Both reasons get the same advice, and the description is not shown for them.
    if (reason == CORVAX_CONNECTION_ERROR_INVALID_USERNAME ||
        reason == CORVAX_CONNECTION_ERROR_AUTHENTICATION_FAILED)
        text = g_strdup("Unable to sign in with the email address or password you provided. "
                        "Please verify your entries and try again.");
    else if (reason == CORVAX_CONNECTION_ERROR_NETWORK_ERROR &&
             is_temporary_auth_failure(description))
        text = g_strconcat(
            "The authentication server is unable to process your sign-in request at this moment. "
            "Please try again later.\r\n\r\nReason: ",
            description, nullptr);
    else
        text = g_strconcat("An error has occurred while processing your sign-in request. "
                           "Please try again later.\r\n\r\nReason: ",
                           description != nullptr ? description : "", nullptr);

    // The text goes through "%s" because the description may contain percent signs, which would
    // otherwise be read as format directives.
    GtkWidget *dialog = gtk_message_dialog_new(GTK_WINDOW(login_dialog->window), GTK_DIALOG_MODAL,
                                               GTK_MESSAGE_WARNING, GTK_BUTTONS_CLOSE, "%s", text);
    g_free(text);
    gtk_window_set_title(GTK_WINDOW(dialog), "Ostrel Sign-In Failed");
    // The box is not waited for: the handler returns at once, and any response, closing included,
    // destroys the box, which GTK passes as the first argument.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

// Gives NULL for an unknown id as well as for an object of another type; the type check is what
// makes the cast valid. No reference is taken.
template <typename T> T *lookup(GtkBuilder *builder, const char *id, GType type)
{
    GObject *obj = gtk_builder_get_object(builder, id);
    if (obj == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(obj, type))
        return nullptr;
    return reinterpret_cast<T *>(obj);
}

// Does not touch widgets or the animation; they have to be gone before, or never created.
void free_record(LoginWindow *dialog)
{
    g_free(dialog->try_on);
    g_free(dialog->goto_url);
    g_free(dialog);
}

} // namespace

extern "C" {

void ostrel_showLoginWindow(OstrelAccount *account, gboolean go_3d, const gchar *try_on,
                            const gchar *goto_url, gboolean silent, gboolean show_window)
{
    // An open window is only raised, on the page that fits its state. The new arguments are
    // ignored, show_window included, and the first caller's go_3d, try_on and goto_url stay in
    // force.
    if (login_dialog != nullptr) {
        show_progress(login_dialog->signing_in);
        gtk_window_present(GTK_WINDOW(login_dialog->window));
        return;
    }

    gtk_image_button_register_signal();

    auto *dialog = g_new0(LoginWindow, 1);
    dialog->ostrel_account = account;
    dialog->go_3d = go_3d;
    dialog->try_on = g_strdup(try_on);
    dialog->goto_url = g_strdup(goto_url);
    dialog->silent = silent;
    dialog->signing_in = FALSE;
    login_dialog = dialog;

    GtkBuilder *builder = gtk_builder_new();
    gchar *file = g_build_filename(wcorvax_install_dir(), "login.xml", nullptr);
    GError *error = nullptr;
    // A failed load is only logged; the check of the widgets below then finds them missing and
    // cleans up.
    if (!gtk_builder_add_from_file(builder, file, &error)) {
        corvax_debug_warning(kCat, "login.xml: %s\n",
                             error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
    }
    g_free(file);

    dialog->window = lookup<GtkWidget>(builder, "window", GTK_TYPE_WINDOW);
    dialog->vbox_login = lookup<GtkWidget>(builder, "vbLogin", GTK_TYPE_CONTAINER);
    dialog->vbox_progress = lookup<GtkWidget>(builder, "vbProgress", GTK_TYPE_CONTAINER);
    dialog->email_entry = lookup<GtkWidget>(builder, "edEmail", GTK_TYPE_ENTRY);
    dialog->password_entry = lookup<GtkWidget>(builder, "edPassword", GTK_TYPE_ENTRY);
    dialog->run_on_startup_check =
        lookup<GtkWidget>(builder, "chkRunOnStartup", GTK_TYPE_TOGGLE_BUTTON);
    dialog->remember_pass_check =
        lookup<GtkWidget>(builder, "chkRememberPassword", GTK_TYPE_TOGGLE_BUTTON);
    dialog->progress_label = lookup<GtkWidget>(builder, "lblProgress", GTK_TYPE_LABEL);
    dialog->progress_animation_image = lookup<GtkWidget>(builder, "imgAnimation", GTK_TYPE_IMAGE);
    GtkWidget *align_close = lookup<GtkWidget>(builder, "alignCloseButton", GTK_TYPE_CONTAINER);
    GtkWidget *align_sign_in = lookup<GtkWidget>(builder, "alignSignInButton", GTK_TYPE_CONTAINER);
    GtkWidget *align_join = lookup<GtkWidget>(builder, "alignJoinNowButton", GTK_TYPE_CONTAINER);
    GtkWidget *join_group = lookup<GtkWidget>(builder, "eventJoinNowGroup", GTK_TYPE_EVENT_BOX);
    GtkWidget *link_register = lookup<GtkWidget>(builder, "linkRegister", GTK_TYPE_LINK_BUTTON);
    GtkWidget *link_forgot = lookup<GtkWidget>(builder, "linkForgotPassword", GTK_TYPE_LINK_BUTTON);

    // All of these are used later without further checks, so a layout that lacks one, or has it
    // with another type, is rejected as a whole.
    if (dialog->window == nullptr || dialog->vbox_login == nullptr ||
        dialog->vbox_progress == nullptr || dialog->email_entry == nullptr ||
        dialog->password_entry == nullptr || dialog->run_on_startup_check == nullptr ||
        dialog->remember_pass_check == nullptr || dialog->progress_label == nullptr ||
        dialog->progress_animation_image == nullptr || align_close == nullptr ||
        align_sign_in == nullptr || align_join == nullptr || join_group == nullptr ||
        link_register == nullptr || link_forgot == nullptr) {
        corvax_debug_error(kCat, "Failed to instantiate login window, missing menu xml?\n");
        // Looked up afresh, because dialog->window is NULL when the object has the wrong type.
        // Releasing the builder does not remove a toplevel window, so it is destroyed explicitly.
        GObject *top = gtk_builder_get_object(builder, "window");
        if (top != nullptr && GTK_IS_WIDGET(top))
            gtk_widget_destroy(GTK_WIDGET(top));
        g_object_unref(builder);
        // No signals are connected and no animation exists at this point, so clearing the pointer
        // and freeing the record is enough.
        login_dialog = nullptr;
        free_record(dialog);
        return;
    }
    // The window is kept by GTK and holds the other widgets, so the borrowed pointers stay valid.
    g_object_unref(builder);

    GtkWidget *window = dialog->window;
    g_signal_connect(window, "motion_notify_event", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(window, "button_press_event", G_CALLBACK(on_button_press), nullptr);
    g_signal_connect(window, "button_release_event", G_CALLBACK(on_button_release), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
    // The hint mask limits the motion events to one until the position is asked for, which is the
    // is_hint branch of on_motion.
    gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK |
                                      GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(dialog->vbox_progress, "show", G_CALLBACK(on_progress_show), nullptr);
    g_signal_connect(dialog->vbox_progress, "hide", G_CALLBACK(on_progress_hide), nullptr);

    dialog->close_button =
        gtk_image_button_new("close_btn.png", "close_btn_hover.png", "close_btn_pressed.png",
                             "close_btn_disabled.png", G_CALLBACK(on_close_clicked), nullptr);
    gtk_container_add(GTK_CONTAINER(align_close), dialog->close_button);
    gtk_widget_show(dialog->close_button);

    dialog->progress_animation = gtk_animated_image_new(GTK_IMAGE(dialog->progress_animation_image),
                                                        "logo_spinner_%04d.png", 0, 11, 12);

    dialog->ok_button =
        gtk_image_button_new("signin_btn.png", "signin_btn_hover.png", "signin_btn_pressed.png",
                             "signin_btn_disabled.png", G_CALLBACK(on_sign_in_clicked), nullptr);
    gtk_container_add(GTK_CONTAINER(align_sign_in), dialog->ok_button);
    GtkWidget *join_button =
        gtk_image_button_new("join_btn.png", "join_btn_hover.png", "join_btn_pressed.png",
                             "join_btn_disabled.png", G_CALLBACK(on_join_now_clicked), nullptr);
    gtk_container_add(GTK_CONTAINER(align_join), join_button);
    gtk_widget_show(dialog->ok_button);
    gtk_widget_show(join_button);

    const gchar *prefix = getWebUrlPrefixByGameId(ostrel_getGameId());
    // A missing prefix must become an empty string: g_strconcat returns NULL when its first
    // argument is NULL.
    gchar *uri = g_strconcat(prefix != nullptr ? prefix : "", OSTREL_PAGE_REGISTER, nullptr);
    gtk_link_button_set_uri(GTK_LINK_BUTTON(link_register), uri);
    g_free(uri);
    uri = g_strconcat(prefix != nullptr ? prefix : "", OSTREL_PAGE_LOST_PASSWORD, nullptr);
    gtk_link_button_set_uri(GTK_LINK_BUTTON(link_forgot), uri);
    g_free(uri);
    // Tab skips the links and moves between the fields and check boxes.
    gtk_widget_set_can_focus(link_register, FALSE);
    gtk_widget_set_can_focus(link_forgot, FALSE);

    g_signal_connect(dialog->email_entry, "key-release-event", G_CALLBACK(on_entry_key_release),
                     nullptr);
    g_signal_connect(dialog->password_entry, "key-release-event", G_CALLBACK(on_entry_key_release),
                     nullptr);

    /* Whatever the layout says, the password never shows. */
    gtk_entry_set_visibility(GTK_ENTRY(dialog->password_entry), FALSE);
    // Only the plain asterisk is replaced, by U+25CF, a filled circle; another character chosen by
    // the layout or the theme stays.
    if (gtk_entry_get_invisible_char(GTK_ENTRY(dialog->password_entry)) == '*')
        gtk_entry_set_invisible_char(GTK_ENTRY(dialog->password_entry), 0x25CF);

    // Set before the handler is connected, so that showing the stored value neither sends a page
    // view nor writes the setting back.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dialog->run_on_startup_check),
                                 ostrel_accountGetRunOnStartup(account));
    g_signal_connect(dialog->run_on_startup_check, "toggled", G_CALLBACK(on_run_on_startup_toggled),
                     nullptr);

    // Becomes TRUE only with a stored email, a remembered password that is not empty, and a saved
    // status other than offline. Having no saved status counts as not offline.
    gboolean auto_sign_in = FALSE;
    const gchar *email = ostrel_accountGetEmail(account);
    if (email != nullptr && *email != '\0') {
        gtk_entry_set_text(GTK_ENTRY(dialog->email_entry), email);
        const gchar *password = ostrel_accountGetPassword(account);
        if (ostrel_accountGetRememberPassword(account) && password != nullptr &&
            *password != '\0') {
            gtk_entry_set_text(GTK_ENTRY(dialog->password_entry), password);
            CorvaxSavedStatus *saved = corvax_savedstatus_get_current();
            auto_sign_in =
                !(saved != nullptr && corvax_savedstatus_get_type(saved) == CORVAX_STATUS_OFFLINE);
        }
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dialog->remember_pass_check),
                                 ostrel_accountGetRememberPassword(account));

    // The record's address is the handle of these connections, so ostrel_hideLoginWindow can drop
    // them together.
    void *world = ostrel_get_handle();
    corvax_signal_connect(world, "signed-on", dialog, CORVAX_CALLBACK(on_signed_on), nullptr);
    // NULL stands for the window's own account. The sign-in button already exists here, so its
    // picture and flag are set too, which matters if the account is connected or connecting
    // already.
    update_editability(nullptr);
    corvax_signal_connect(world, "signing-on", dialog, CORVAX_CALLBACK(on_signing_on), nullptr);
    corvax_signal_connect(world, "signed-off", dialog, CORVAX_CALLBACK(on_signed_off), nullptr);
    corvax_signal_connect(world, "sign-on-failed", dialog, CORVAX_CALLBACK(on_sign_on_failed),
                          nullptr);
    corvax_signal_connect(world, "connection-error", dialog, CORVAX_CALLBACK(on_connection_error),
                          nullptr);

    // Creates the GDK windows even when the window is not going to be shown, before the
    // backgrounds are set.
    gtk_widget_realize(window);
    widget_set_background_image(window, OSTREL_BG_STATE_NORMAL, "login_bg.png", TRUE, FALSE);
    widget_set_background_image(join_group, OSTREL_BG_STATE_NORMAL, "join_btn_bg.png", FALSE,
                                FALSE);

    // A hidden window works like a visible one: it can sign in by itself and appears when the
    // attempt fails.
    if (show_window) {
        gtk_window_present(GTK_WINDOW(window));
        bring_window_to_front(window);
    } else {
        gtk_widget_hide(window);
    }

    // Has to stay the last step: the signals it sets off need the finished window and may close
    // it, which frees the record. The length limits apply here too, so a stored password of 3
    // bytes starts nothing.
    if (auto_sign_in)
        sign_in_action();
}

// Despite the name the window is destroyed, and the next show builds a new one. Calling it without
// a window does nothing.
void ostrel_hideLoginWindow(void)
{
    LoginWindow *dialog = login_dialog;
    if (dialog == nullptr)
        return;
    if (dialog->progress_animation != nullptr)
        gtk_animated_image_stop(dialog->progress_animation);
    GtkWidget *window = dialog->window;
    // Cleared first, so that ostrel_getLoginWindow does not return a window that is being
    // destroyed. login_dialog itself stays set until the widgets are gone, for handlers that run
    // meanwhile.
    dialog->window = nullptr;
    gtk_widget_destroy(window);
    // Freed only after the window, because the progress box may still be hidden during the
    // destruction and on_progress_hide then uses the animation.
    if (dialog->progress_animation != nullptr)
        gtk_animated_image_destroy(dialog->progress_animation);
    dialog->progress_animation = nullptr;
    // Must come before the record is freed, since its address is the handle to look for.
    corvax_signals_disconnect_by_handle(dialog);
    corvax_prefs_disconnect_by_handle(dialog);
    login_dialog = nullptr;
    // The window may close in the middle of a drag, and the next one must not inherit it.
    reset_drag();
    free_record(dialog);
}

GtkWidget *ostrel_getLoginWindow(void)
{
    return login_dialog != nullptr ? login_dialog->window : nullptr;
}

// Returns -1 when there is no window or no animation.
int ostrel_getLoginWindowAnimationFrameNo(void)
{
    if (login_dialog == nullptr || login_dialog->progress_animation == nullptr)
        return -1;
    return gtk_animated_image_get_current_frame_number(login_dialog->progress_animation);
}

} // extern "C"
