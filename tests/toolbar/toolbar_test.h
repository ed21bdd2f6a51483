/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

/* The toolbar, themes, chooser and custom smileys as a member meets them: a conversation with
 * a friend on the loopback protocol, the toolbar above its input, themes in the member's
 * "smileys" folder. */

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "conv_env.h"
#include "gtk_drops.h"
#include "gtk_pictures.h"
#include "gtkimhtmltoolbar.h"

namespace tb_test {

using namespace conv_test;

/* A shown top-level window with that title, else NULL. */
GtkWidget *toplevel_titled(const std::string &title);
/* The texts of the labels inside a widget, in tree order. */
std::vector<std::string> label_texts(GtkWidget *root);
/* The first descendant of a type (by type name), else NULL. */
GtkWidget *find_descendant(GtkWidget *root, const char *type_name);
/* A button press and release delivered to the widget as the toolkit would (press_only: no
 * release). */
void press(GtkWidget *widget, guint button, bool press_only = false);
/* The text of the last message sent on the loopback protocol ("" when none). */
std::string last_sent();
/* Waits for the toolkit's button activation to click (it takes a quarter second). */
void wait_for_activation();
/* Selects path in a shown file chooser as a member would and waits until the chooser reports
 * it; false when it never does. */
bool choose_file(GtkWidget *chooser, const std::string &path);

/* The texts of the notice windows on screen, their labels joined by new lines; the windows
 * are closed. */
std::vector<std::string> take_notices();

/* The member's "smileys" folder. */
std::string user_smileys_dir();
/* A theme folder under it with its "theme" file and square PNGs of the given side, each a
 * colour of its own; the theme file's path. */
std::string make_theme(const std::string &folder, const std::string &theme_text,
                       const std::vector<std::string> &pictures, int side = 16);
using ostrel_test::write_png;

/* A conversation with an online friend, its toolbar and its input; the theme preference,
 * the member's themes and custom smileys are put back afterwards. */
class ToolbarTest : public ConvTest {
protected:
    CorvaxConversation *conv = nullptr;
    GtkIMHtmlToolbar *toolbar = nullptr;
    GtkIMHtml *entry = nullptr;
    void SetUp() override;
    void TearDown() override;
    /* Opens (or returns) the IM with who, shown in its window. */
    CorvaxConversation *open_im(const char *who);
    /* Types text into the input and sends it. */
    void send(const std::string &text);
};

} // namespace tb_test
