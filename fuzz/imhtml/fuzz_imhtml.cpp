/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
// Markup from peers as the rich-text view takes it. The first byte chooses the insertion's
// options, the second what the view allows and whether it is an editor; the rest is the markup.
// The view parses it among smileys, stored images and a link protocol, writes it back as
// markup and text, reads that back, searches it and, in an editor, undoes and redoes it.

#include <corvax/imgstore.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <gtk/gtk.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gtkimhtml.h"

namespace {

// Stays 0 until the spawn in ensure_display() fills it in, so a display supplied from outside
// leaves nothing to stop.
GPid xvfb = 0;

// Runs through atexit(). The test for 0 matters because kill() with pid 0 would signal the whole
// process group, this process included.
void stop_xvfb()
{
    if (xvfb != 0)
        kill(xvfb, SIGTERM);
}

// An X server of the target's own when none is given.
bool ensure_display()
{
    // An empty DISPLAY counts as none.
    if (g_getenv("DISPLAY") != nullptr && *g_getenv("DISPLAY") != '\0')
        return true;
    // Xvfb picks a free display itself and writes its number to the descriptor named after
    // -displayfd. The child must therefore inherit the pipe, which is why descriptors are left
    // open in the spawn flags.
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    gchar *fd = g_strdup_printf("%d", fds[1]);
    const gchar *argv[] = {"Xvfb", "-displayfd", fd, "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr};
    GError *err = nullptr;
    gboolean ok = g_spawn_async(nullptr, const_cast<gchar **>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_LEAVE_DESCRIPTORS_OPEN |
                                            G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, &xvfb, &err);
    g_free(fd);
    // The parent's copy of the write end has to go before the read below. Otherwise an Xvfb that
    // dies without writing would never produce end of file, and the read would block for ever.
    close(fds[1]);
    if (!ok) {
        g_clear_error(&err);
        close(fds[0]);
        return false;
    }
    atexit(stop_xvfb);
    // Zero filling and reading one byte less than the size keep the text terminated. An answer of
    // "99\n" is cut to "99" and becomes the display ":99".
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0)
        return false;
    buf[strcspn(buf, "\n")] = '\0';
    gchar *display = g_strdup_printf(":%s", buf);
    g_setenv("DISPLAY", display, TRUE);
    g_free(display);
    return true;
}

gboolean open_link(GtkIMHtml *, GtkIMHtmlLink *) { return TRUE; }

// Created once in LLVMFuzzerInitialize() and shared by the views of all inputs, as is funcs, which
// each view receives by address.
GtkIMHtmlSmiley *smileys[3];
GtkIMHtmlFuncs funcs;

gpointer image_get(int id) { return corvax_imgstore_find_by_id(id); }
gconstpointer image_get_data(gpointer i) { return corvax_imgstore_get_data(static_cast<CorvaxStoredImage *>(i)); }
size_t image_get_size(gpointer i) { return corvax_imgstore_get_size(static_cast<CorvaxStoredImage *>(i)); }
const char *image_get_filename(gpointer i)
{
    return corvax_imgstore_get_filename(static_cast<const CorvaxStoredImage *>(i));
}
void image_ref(int id) { corvax_imgstore_ref_by_id(id); }
void image_unref(int id) { corvax_imgstore_unref_by_id(id); }

// A null string passes; only text that is present and not valid UTF-8 aborts.
void check_utf8(const char *s)
{
    if (s != nullptr && !g_utf8_validate(s, -1, nullptr))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The display must come first, since gtk_init_check() connects to the one named in DISPLAY.
    if (!ensure_display() || !gtk_init_check(argc, argv)) {
        fprintf(stderr, "fuzz_imhtml needs an X server (Xvfb)\n");
        exit(1);
    }
    gchar *dir = g_dir_make_tmp("ostrel-fuzz-imhtml-XXXXXX", nullptr);
    corvax_util_set_user_dir(dir);
    corvax_signals_init();
    corvax_prefs_init();
    corvax_imgstore_init();

    // Stored images 1 (a picture) and 2 (bytes that are none).
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 6, 4);
    gdk_pixbuf_fill(p, 0x336699ff);
    gchar *png = nullptr;
    gsize len = 0;
    gdk_pixbuf_save_to_buffer(p, &png, &len, "png", nullptr, nullptr);
    corvax_imgstore_add_with_id(png, len, "p.png");
    // The length 13 counts the characters without the terminating NUL.
    corvax_imgstore_add_with_id(g_strdup("not a picture"), 13, "x.png");
    gchar *file = g_build_filename(dir, "s.png", nullptr);
    gdk_pixbuf_save(p, file, "png", nullptr, nullptr);
    g_object_unref(p);
    smileys[0] = gtk_imhtml_smiley_create(file, ":)", FALSE, GtkIMHtmlSmileyFlags(0));
    smileys[1] = gtk_imhtml_smiley_create(file, "<3", FALSE, GtkIMHtmlSmileyFlags(0));
    smileys[2] = gtk_imhtml_smiley_create(nullptr, "(c)", FALSE, GTK_IMHTML_SMILEY_CUSTOM);
    g_free(file);
    g_free(dir);
    // Filled by position, so the order here must match the member order of GtkIMHtmlFuncs.
    funcs = {image_get, image_get_data, image_get_size, image_get_filename, image_ref, image_unref};
    gtk_imhtml_class_register_protocol("http://", open_link, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int options = data[0] & ~(GTK_IMHTML_USE_SMOOTHSCROLLING);
    const int view_bits = data[1];
    std::string markup(reinterpret_cast<const char *>(data) + 2, size - 2);
    // Cuts at the first NUL: the five bytes "ab\0cd" become "ab".
    markup.resize(strnlen(markup.c_str(), markup.size())); // the view takes C strings

    // Sinking the floating reference gives this function one of its own, which keeps the object
    // alive past gtk_widget_destroy() until the final unref.
    GtkIMHtml *imhtml = GTK_IMHTML(g_object_ref_sink(gtk_imhtml_new(nullptr, nullptr)));
    gtk_imhtml_set_funcs(imhtml, &funcs);
    gtk_imhtml_associate_smiley(imhtml, nullptr, smileys[0]);
    gtk_imhtml_associate_smiley(imhtml, "proto", smileys[1]);
    gtk_imhtml_associate_smiley(imhtml, nullptr, smileys[2]);
    // Bits 0 to 3 of the second byte are independent switches. A value of 3, for example, gives an
    // editor under "proto" with formatting per selection and all format functions.
    gtk_imhtml_set_protocol_name(imhtml, (view_bits & 1) ? "proto" : nullptr);
    const bool editor = (view_bits & 2) != 0;
    gtk_imhtml_set_editable(imhtml, editor);
    gtk_imhtml_set_whole_buffer_formatting_only(imhtml, (view_bits & 4) != 0);
    gtk_imhtml_set_format_functions(imhtml, (view_bits & 8) ? GtkIMHtmlButtons(GTK_IMHTML_SMILEY | GTK_IMHTML_IMAGE)
                                                            : GTK_IMHTML_ALL);

    gtk_imhtml_append_text(imhtml, markup.c_str(), GtkIMHtmlOptions(options));
    char *out = gtk_imhtml_get_markup(imhtml);
    char *text = gtk_imhtml_get_text(imhtml, nullptr, nullptr);
    check_utf8(out);
    check_utf8(text);
    char **lines = gtk_imhtml_get_markup_lines(imhtml);
    for (char **l = lines; *l != nullptr; l++)
        check_utf8(*l);
    g_strfreev(lines);

    // A range from the middle, and the markup read back.
    GtkTextIter a, b;
    const int chars = gtk_text_buffer_get_char_count(imhtml->text_buffer);
    gtk_text_buffer_get_iter_at_offset(imhtml->text_buffer, &a, chars / 3);
    gtk_text_buffer_get_iter_at_offset(imhtml->text_buffer, &b, 2 * chars / 3);
    // The ends are passed in reverse, later one first. With 10 characters they are at offsets 6
    // and 3.
    char *part = gtk_imhtml_get_markup_range(imhtml, &b, &a);
    check_utf8(part);
    // Goes in behind the existing content, so the buffer then holds both. This also invalidates
    // the iterators a and b.
    gtk_imhtml_append_text(imhtml, out, GtkIMHtmlOptions(0));
    g_free(part);

    if (text != nullptr && *text != '\0') {
        // Four bytes may end inside a character, so the loop drops bytes until the rest is valid.
        // Two three-byte characters give four bytes, then three, leaving the first character
        // whole.
        std::string needle(text, strnlen(text, 4));
        while (!needle.empty() && !g_utf8_validate(needle.c_str(), -1, nullptr))
            needle.pop_back();
        gtk_imhtml_search_find(imhtml, needle.c_str());
        // The second search runs on the state the first one left in the view.
        gtk_imhtml_search_find(imhtml, needle.c_str());
    }
    if (editor) {
        // Fetched anew because the append above changed the buffer.
        gtk_text_buffer_get_bounds(imhtml->text_buffer, &a, &b);
        gtk_text_buffer_select_range(imhtml->text_buffer, &a, &b);
        gtk_imhtml_toggle_bold(imhtml);
        gtk_imhtml_font_grow(imhtml);
        gtk_imhtml_clear_formatting(imhtml);
        // At most three steps, asking before each whether one is left. The redo loop relies on
        // these undos having given it something to redo.
        for (int i = 0; i < 3 && gtk_source_undo_manager_can_undo(imhtml->undo_manager); i++)
            g_signal_emit_by_name(imhtml, "undo");
        for (int i = 0; i < 3 && gtk_source_undo_manager_can_redo(imhtml->undo_manager); i++)
            g_signal_emit_by_name(imhtml, "redo");
    }
    gtk_imhtml_delete(imhtml, nullptr, nullptr);
    g_free(out);
    g_free(text);
    gtk_widget_destroy(GTK_WIDGET(imhtml));
    g_object_unref(imhtml);
    // Drains what this input queued in the main loop, so that it does not run during the next one.
    // FALSE keeps the iteration from blocking.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    return 0;
}
