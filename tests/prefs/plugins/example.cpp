/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Small plug-ins for the plug-in dialog's tests, one file built three ways: "base" offers a
// preference frame of every kind, "window" builds its own configuration widget (and a frame
// too, which the front end must ignore), "plain" has nothing to configure. The last two need
// the first.
#include <gtk/gtk.h>

#include <corvax/plugin.h>
#include <corvax/pluginpref.h>
#include <corvax/prefs.h>

#include "gtkplugin.h"

namespace {

// Describes one plug-in to the core, with its identity and configuration chosen at compile time by
// EXAMPLE_KIND: 0 is the base, 1 the window and 2 the plain one. The info table ties the pieces
// together, leading to base_frame through prefs_info and to window_config through ui_info. The
// frame merely names preference paths; the preferences behind them are registered by init_plugin
// of kind 0, which is why the other kinds depend on the base. Kind 2 has no prefs_info and so
// leaves base_frame unused, hence the attribute.
[[maybe_unused]] CorvaxPluginPrefFrame *base_frame(CorvaxPlugin *)
{
    CorvaxPluginPrefFrame *frame = corvax_plugin_pref_frame_new();
    corvax_plugin_pref_frame_add(frame, corvax_plugin_pref_new_with_label("Behaviour"));
    // Nothing here says that this is a bool or that the count is a number; that is settled by the
    // preference init_plugin registers under the same path.
    corvax_plugin_pref_frame_add(
        frame, corvax_plugin_pref_new_with_name_and_label("/plugins/core/example/greet", "_Greet friends"));
    CorvaxPluginPref *pref =
        corvax_plugin_pref_new_with_name_and_label("/plugins/core/example/count", "_Count:");
    // The start value given in init_plugin, 3, has to lie within these bounds.
    corvax_plugin_pref_set_bounds(pref, 1, 20);
    corvax_plugin_pref_frame_add(frame, pref);
    pref = corvax_plugin_pref_new_with_name_and_label("/plugins/core/example/level", "_Level:");
    corvax_plugin_pref_set_type(pref, CORVAX_PLUGIN_PREF_CHOICE);
    // Choice values travel as pointers, so the integers are packed into them. They have to suit
    // the int preference at this path, whose start value 1 means Low.
    corvax_plugin_pref_add_choice(pref, "Low", GINT_TO_POINTER(1));
    corvax_plugin_pref_add_choice(pref, "High", GINT_TO_POINTER(2));
    corvax_plugin_pref_frame_add(frame, pref);
    pref = corvax_plugin_pref_new_with_name_and_label("/plugins/core/example/colour", "C_olour:");
    corvax_plugin_pref_set_type(pref, CORVAX_PLUGIN_PREF_CHOICE);
    // This path holds a string, so the choices are string pointers; the start value red selects
    // the first.
    corvax_plugin_pref_add_choice(pref, "Red", (gpointer) "red");
    corvax_plugin_pref_add_choice(pref, "Blue", (gpointer) "blue");
    corvax_plugin_pref_frame_add(frame, pref);
    corvax_plugin_pref_frame_add(frame, corvax_plugin_pref_new_with_label("Texts"));
    pref = corvax_plugin_pref_new_with_name_and_label("/plugins/core/example/away", "_Away text:");
    corvax_plugin_pref_set_type(pref, CORVAX_PLUGIN_PREF_STRING_FORMAT);
    // Joining two values of a plain enum gives an integer in C++, hence the cast back.
    corvax_plugin_pref_set_format_type(pref, CorvaxStringFormatType(CORVAX_STRING_FORMAT_TYPE_MULTILINE |
                                                                    CORVAX_STRING_FORMAT_TYPE_HTML));
    corvax_plugin_pref_frame_add(frame, pref);
    pref = corvax_plugin_pref_new_with_name_and_label("/plugins/core/example/nick", "_Nick:");
    corvax_plugin_pref_set_max_length(pref, 16);
    corvax_plugin_pref_frame_add(frame, pref);
    pref = corvax_plugin_pref_new_with_name_and_label("/plugins/core/example/token", "_Token:");
    corvax_plugin_pref_set_masked(pref, TRUE);
    corvax_plugin_pref_frame_add(frame, pref);
    // Has a label and no path, just like the headings; the INFO type is what tells it from them.
    pref = corvax_plugin_pref_new_with_label("The token is kept sealed on this computer.");
    corvax_plugin_pref_set_type(pref, CORVAX_PLUGIN_PREF_INFO);
    corvax_plugin_pref_frame_add(frame, pref);
    return frame;
}

#if EXAMPLE_KIND == 1
// The box is returned unshown and with a floating reference, which the container that the caller
// puts it in takes over.
GtkWidget *window_config(CorvaxPlugin *)
{
    GtkWidget *box = gtk_vbox_new(FALSE, 6);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("Built by the plug-in"), FALSE, FALSE, 0);
    return box;
}
MoxtelPluginUiInfo ui_info = {window_config, 0, nullptr, nullptr, nullptr, nullptr};
#endif

#if EXAMPLE_KIND != 2
// The condition has to stay in step with the one around &prefs_info in the table below.
CorvaxPluginUiInfo prefs_info = {base_frame, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
#endif

// Filled by position, so each conditional piece has to supply the same number of entries: the
// texts are seven for every kind, with a null homepage for the plain one. The table cannot be
// const, as init_plugin writes the dependencies into it.
CorvaxPluginInfo info = {
    CORVAX_PLUGIN_MAGIC, CORVAX_MAJOR_VERSION, CORVAX_MINOR_VERSION, CORVAX_PLUGIN_STANDARD,
#if EXAMPLE_KIND == 1
    (char *)MOXTEL_PLUGIN_TYPE,
#else
    nullptr,
#endif
    0, nullptr, CORVAX_PRIORITY_DEFAULT,
#if EXAMPLE_KIND == 0
    (char *)"core-example-base", (char *)"Example Base", (char *)"1.0",
    (char *)"Settings of every kind", (char *)"A plug-in that others build on.",
    (char *)"Ava Example <ava@example.org>", (char *)"https://plugins.example.org/base",
#elif EXAMPLE_KIND == 1
    (char *)"gtk-example-window", (char *)"Example Window", (char *)"2.1",
    (char *)"Its own configuration", (char *)"Builds its configuration itself.",
    (char *)"Bo Example", (char *)"https://plugins.example.org/window",
#else
    (char *)"core-example-plain", (char *)"Example Plain", (char *)"0.3",
    (char *)"Nothing to set", (char *)"Needs the base.", (char *)"Cy Example", nullptr,
#endif
    nullptr, nullptr, nullptr,
#if EXAMPLE_KIND == 1
    &ui_info,
#else
    nullptr,
#endif
    nullptr,
#if EXAMPLE_KIND == 2
    nullptr,
#else
    &prefs_info,
#endif
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

void init_plugin(CorvaxPlugin *)
{
#if EXAMPLE_KIND == 0
    // The parent path goes in before the preferences beneath it, whose paths must match those in
    // base_frame letter for letter.
    corvax_prefs_add_none("/plugins/core/example");
    corvax_prefs_add_bool("/plugins/core/example/greet", FALSE);
    corvax_prefs_add_int("/plugins/core/example/count", 3);
    corvax_prefs_add_int("/plugins/core/example/level", 1);
    corvax_prefs_add_string("/plugins/core/example/colour", "red");
    corvax_prefs_add_string("/plugins/core/example/away", "<b>Back</b> soon");
    corvax_prefs_add_string("/plugins/core/example/nick", "ava");
    corvax_prefs_add_string("/plugins/core/example/token", "");
#else
    // The list has to be built by a call, so it is set here and not in the table. The text must
    // equal the id that kind 0 has in info.
    info.dependencies = g_list_append(nullptr, (gpointer) "core-example-base");
#endif
}

} // namespace

// Stands outside the unnamed namespace, since the entry point it defines has to be visible to the
// loader.
CORVAX_INIT_PLUGIN(example, init_plugin, info)
