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
#include "gtkmain.h"

#include <getopt.h>
#include <glib-unix.h>
#include <glib/gi18n-lib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <locale.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "corvax/account.h"
#include "corvax/blist.h"
#include "corvax/core.h"
#include "corvax/debug.h"
#include "corvax/ft.h"
#include "corvax/notify.h"
#include "corvax/plugin.h"
#include "corvax/pounce.h"
#include "corvax/privacy.h"
#include "corvax/prefs.h"
#include "corvax/request.h"
#include "corvax/savedstatus.h"
#include "corvax/util.h"
#include "platform/clock.h"
#include "platform/sysinfo.h"

#include "gtkaccount.h"
#include "gtkblist.h"
#include "gtkconn.h"
#include "gtkconv.h"
#include "gtkdebug.h"
#include "gtkutils.h"
#include "gtkdocklet.h"
#include "gtkft.h"
#include "gtklog.h"
#include "gtkroomlist.h"
#include "gtkwhiteboard.h"
#include "gtknotify.h"
#include "gtkpounce.h"
#include "gtkprefs.h"
#include "gtkprivacy.h"
#include "gtkrequest.h"
#include "gtksmiley.h"
#include "gtksound.h"
#include "gtkstock.h"
#include "gtkthemes.h"
#include "ostrel/config.h"
#include "ostrel/ostrel.h"
#include "win32/winmoxtel.h"

#ifndef MOXTEL_VERSION
// Used when the build passes no version. It appears in the option hint, the version output, the
// no-display message and the "version" entry of the UI info.
#define MOXTEL_VERSION "0.0"
#endif
#ifndef OSTREL_WEBSITE
#define OSTREL_WEBSITE "https://www.ostrel.example/"
#endif
#ifndef OSTREL_DEV_WEBSITE
#define OSTREL_DEV_WEBSITE "https://developer.ostrel.example/"
#endif
#ifndef OSTREL_CLIENT_KEY
#define OSTREL_CLIENT_KEY ""
#endif

#define MOXTEL_UI "gtk-yelt"

namespace {

// Set on entry to moxtel_main(), then lowered by gtk_init_check() when the toolkit takes out its
// own options. ostrel_init() gets the array and count as they are after that.
int saved_argc = 0;
char **saved_argv = nullptr;
// Built on the first call of moxtel_ui_get_info() and destroyed in moxtel_quit().
GHashTable *ui_info = nullptr;
// -1 until the first moxtel_input_add() looks at the environment, then 0 or 1 for the rest of the
// run.
int use_glib_io_channel = -1;

// One per input watch. The watch owns it and frees it through io_destroy() when it is removed;
// result keeps the watch's source id.
struct MoxtelIOClosure {
    CorvaxInputFunction function;
    guint result;
    gpointer data;
};

void debug_init()
{
    corvax_debug_set_ui_ops(moxtel_debug_get_ui_ops());
    moxtel_debug_init();
}

// The entries are positional, so their order must match the fields of CorvaxCoreUiOps.
CorvaxCoreUiOps core_ops = {
    moxtel_prefs_init, debug_init, moxtel_ui_init, moxtel_quit, moxtel_ui_get_info,
    nullptr, nullptr, nullptr,
};

// Adding and removing must stay paired: timeouts come from plat_clock and go back to it, while
// input watches are plain GLib sources, so g_source_remove() can take the id that
// moxtel_input_add() returns.
CorvaxEventLoopUiOps eventloop_ops = {
    plat_clock_timeout_add,
    plat_clock_source_remove,
    moxtel_input_add,
    g_source_remove,
    nullptr,
    plat_clock_timeout_add_seconds,
    nullptr, nullptr, nullptr,
};

CorvaxIdleUiOps idle_ops = {
    moxtel_get_time_idle,
    nullptr, nullptr, nullptr, nullptr,
};

void io_destroy(gpointer data) { g_free(data); }

void print_hint(const char *program)
{
    gchar *text = g_strdup_printf(_("%s %s. Try `%s -h' for more information.\n"), _("Ostrel"),
                                  MOXTEL_VERSION, program ? program : "ostrel");
    corvax_print_utf8_to_console(stdout, text);
    g_free(text);
}

enum class Parse { Run, Hint };

struct Options {
    bool debug = false;
    bool multiple = false;
    bool version = false;
};

// The options are read from a copy of the pointer array: the parser reorders what it
// reads, and the world layer later reads the arguments in the order they were given.
Parse parse_options(int argc, char **argv, Options &opts)
{
    // Each long option returns the letter in its last column, so both forms share one case below.
    // 's', 'D' and 'S' are missing from the short option string, so session, display and sync work
    // only in their long form.
    static const struct option long_options[] = {
        {"debug", no_argument, nullptr, 'd'},    {"multiple", no_argument, nullptr, 'm'},
        {"session", required_argument, nullptr, 's'}, {"version", no_argument, nullptr, 'v'},
        {"display", required_argument, nullptr, 'D'}, {"sync", no_argument, nullptr, 'S'},
        {"quiet", no_argument, nullptr, 'q'},    {"autostart", no_argument, nullptr, 'a'},
        {"resume", no_argument, nullptr, 'r'},   {"go3d", no_argument, nullptr, 'g'},
        {"tryon", required_argument, nullptr, 't'}, {"gotourl", required_argument, nullptr, 'u'},
        {"patchurl", required_argument, nullptr, 'k'}, {nullptr, 0, nullptr, 0},
    };
    std::vector<char *> copy(argv, argv + argc);
    // Keeps the copy ended by a null pointer, as argv itself is.
    copy.push_back(nullptr);
    opterr = 1;
    // The parser keeps its position in this global, so it is set before the scan and put back on
    // both ways out; a later scan then starts at the first argument again.
    optind = 1;
    int c;
    while ((c = getopt_long(argc, copy.data(), "dmvqargt:u:k:", long_options, nullptr)) != -1) {
        switch (c) {
        case 'd':
            opts.debug = true;
            break;
        case 'm':
            opts.multiple = true;
            break;
        case 'v':
            opts.version = true;
            break;
        case 'D': case 'S': case 'q': case 'a': case 'r': case 'g': case 't': case 'u': case 'k':
            // Accepted here only so that the parser does not report them as unknown.
            break; // read by the toolkit or by the world layer itself
        case 's':
        default: // '?': unknown option or missing argument, already reported by the parser
            // The session option is known to the parser but refused like an unknown one:
            // "--session x" ends in the hint.
            optind = 1;
            return Parse::Hint;
        }
    }
    optind = 1;
    return Parse::Run;
}

// Ends the gtk_main() that moxtel_main() runs for the migration error. Closing the window also
// emits "response", so both ways of dismissing the dialog come here.
void migration_dialog_response(GtkDialog *, gint, gpointer) { gtk_main_quit(); }

/* A logout, kill or Ctrl-C ends the program through its normal quit, run from the main
 * loop, so that files are saved and the world and the 3D client are told. */
class QuitSignals {
public:
    // g_unix_signal_add() calls the handler from the main loop, not inside the signal itself, so
    // on_signal() may use ordinary GLib and GTK calls. A signal that comes while no loop is
    // running waits until one does.
    QuitSignals()
    {
        core_running = pending = quitting = false;
        for (int i = 0; i < 3; i++)
            sources_[i] = g_unix_signal_add(kSignals[i], on_signal, GINT_TO_POINTER(kSignals[i]));
    }
    ~QuitSignals()
    {
        // The handler never removes its own source, so the sources are still there to be removed
        // here. An id of 0 means that none was added.
        for (guint id : sources_)
            if (id != 0)
                g_source_remove(id);
    }
    // A copy would remove the same three sources a second time.
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    /* The core runs from now on: a signal quits it. */
    static void core_started()
    {
        core_running = true;
        // The quit is queued instead of called because moxtel_quit() ends with gtk_main_quit(),
        // which needs a running loop, and moxtel_main() has not entered its own yet.
        if (pending)
            g_idle_add(quit_core_once, nullptr);
    }

private:
    static constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
    // Static because the GLib callbacks have no object to work on. core_running selects the way to
    // quit, pending remembers a signal that came too early, and quitting makes the quit happen
    // once.
    static inline bool core_running = false, pending = false, quitting = false;
    guint sources_[3] = {};

    static gboolean quit_core_once(gpointer)
    {
        // The flag is set before the call, so a signal dispatched while the core shuts down does
        // not start a second shutdown. With Ctrl-C pressed twice, the second press finds quitting
        // set and does nothing.
        if (!quitting) {
            quitting = true;
            corvax_core_quit();
        }
        return G_SOURCE_REMOVE;
    }

    static gboolean on_signal(gpointer data)
    {
        int sig = GPOINTER_TO_INT(data);
        corvax_debug_info("main", "%s received: quitting\n", g_strsignal(sig));
        if (core_running)
            quit_core_once(nullptr);
        else if (gtk_main_level() > 0)
            gtk_main_quit(); /* the migration error dialog; the core never started */
        else
            pending = true; /* dispatched while the core starts: quit once it runs */
        // Keeps the watch in place, so later signals also come here instead of having their
        // default effect.
        return G_SOURCE_CONTINUE;
    }
};

// Only puts the dialog on screen. The caller must run the main loop afterwards, and the dialog's
// response ends that loop.
void show_migration_error()
{
    gchar *old_dir = g_build_filename(corvax_home_dir(), ".yelt", nullptr);
    gchar *text = g_strdup_printf(
        _("%s encountered errors migrating your settings from %s to %s. Please investigate and "
          "complete the migration by hand."),
        _("Ostrel"), old_dir, corvax_user_dir());
    // The text goes in as an argument of "%s", so a percent sign in one of the paths is not taken
    // as a format. The dialog formats its own copy, which is why text can be freed below.
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", text);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s %s",
                                             _("Please report this error at"), OSTREL_DEV_WEBSITE);
    g_signal_connect(dialog, "response", G_CALLBACK(migration_dialog_response), nullptr);
    gtk_widget_show_all(dialog);
    g_free(text);
    g_free(old_dir);
}

} // namespace

extern "C" {

int moxtel_get_saved_argc(void) { return saved_argc; }
char **moxtel_get_saved_argv(void) { return saved_argv; }

// The table stays owned by this module; callers must not free it.
GHashTable *moxtel_ui_get_info(void)
{
    if (ui_info)
        return ui_info;
    // Created without destroy functions, so the table does not free its keys and values. They must
    // outlive it, which string literals and gettext results do.
    ui_info = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(ui_info, (gpointer) "name", (gpointer) _("Ostrel"));
    g_hash_table_insert(ui_info, (gpointer) "version", (gpointer) MOXTEL_VERSION);
    g_hash_table_insert(ui_info, (gpointer) "website", (gpointer) OSTREL_WEBSITE);
    g_hash_table_insert(ui_info, (gpointer) "dev_website", (gpointer) OSTREL_DEV_WEBSITE);
    g_hash_table_insert(ui_info, (gpointer) "client_type", (gpointer) "pc");
    g_hash_table_insert(ui_info, (gpointer) "vexo-aim-clientkey", (gpointer) OSTREL_CLIENT_KEY);
    g_hash_table_insert(ui_info, (gpointer) "vexo-icq-clientkey", (gpointer) OSTREL_CLIENT_KEY);
    // The two distid entries are integers packed into the pointer, not strings; a reader has to
    // unpack them with GPOINTER_TO_INT().
    g_hash_table_insert(ui_info, (gpointer) "vexo-aim-distid", GINT_TO_POINTER(1550));
    g_hash_table_insert(ui_info, (gpointer) "vexo-icq-distid", GINT_TO_POINTER(1550));
    return ui_info;
}

void moxtel_medias_init(void) {}

// Entered through core_ops. The operation tables are registered before the module inits, so a
// module that reaches the core while starting finds them in place.
void moxtel_ui_init(void)
{
    moxtel_stock_init();
    /* UI-operation tables, in order */
    corvax_accounts_set_ui_ops(moxtel_accounts_get_ui_ops());
    corvax_xfers_set_ui_ops(moxtel_xfers_get_ui_ops());
    corvax_blist_set_ui_ops(moxtel_blist_get_ui_ops());
    corvax_notify_set_ui_ops(moxtel_notify_get_ui_ops());
    corvax_privacy_set_ui_ops(moxtel_privacy_get_ui_ops());
    corvax_request_set_ui_ops(moxtel_request_get_ui_ops());
    corvax_sound_set_ui_ops(moxtel_sound_get_ui_ops());
    corvax_connections_set_ui_ops(moxtel_connections_get_ui_ops());
    corvax_whiteboard_set_ui_ops(moxtel_whiteboard_get_ui_ops());
    corvax_idle_set_ui_ops(moxtel_idle_get_ui_ops());
    /* module inits, in order */
    moxtel_account_init();
    moxtel_connection_init();
    moxtel_blist_init();
    moxtel_conversations_init();
    moxtel_pounces_init();
    moxtel_privacy_init();
    moxtel_xfers_init();
    moxtel_roomlist_init();
    moxtel_log_init();
    moxtel_docklet_init();
    moxtel_smileys_init();
    moxtel_utils_init();
    moxtel_medias_init();
    moxtel_notify_init();
    /* last, the world layer; the front end runs without it when it cannot start */
    ostrel_init(saved_argc, saved_argv);
}

// The shutdown half of core_ops. The world layer, started last, is stopped first, while the
// modules it was started on top of are still up.
void moxtel_quit(void)
{
    ostrel_uninit();
    moxtel_utils_uninit();
    moxtel_notify_uninit();
    moxtel_smileys_uninit();
    moxtel_conversations_uninit();
    moxtel_pounces_uninit();
    moxtel_docklet_uninit();
    moxtel_blist_uninit();
    moxtel_connection_uninit();
    moxtel_account_uninit();
    moxtel_xfers_uninit();
    moxtel_debug_uninit();
    if (ui_info) {
        g_hash_table_destroy(ui_info);
        // Cleared so that a later moxtel_ui_get_info() builds a new table instead of returning the
        // destroyed one.
        ui_info = nullptr;
    }
    // Comes last: it lets gtk_main() in moxtel_main() return, after which winmoxtel_cleanup()
    // runs.
    gtk_main_quit();
}

CorvaxEventLoopUiOps *moxtel_eventloop_get_ui_ops(void) { return &eventloop_ops; }
CorvaxIdleUiOps *moxtel_idle_get_ui_ops(void) { return &idle_ops; }

// Wraps the descriptor in a GLib channel and watches it, with moxtel_io_invoke() translating the
// conditions back for the callback. The returned id is what removes the watch.
guint moxtel_input_add(gint source, CorvaxInputCondition condition, CorvaxInputFunction function,
                       gpointer data)
{
    auto *closure = g_new0(MoxtelIOClosure, 1);
    closure->function = function;
    closure->data = data;

    // Only the presence of the variable counts, not its value, and later changes to it have no
    // effect.
    if (use_glib_io_channel == -1)
        use_glib_io_channel = g_getenv("MOXTEL_GLIB_IO_CHANNEL") != nullptr ? 1 : 0;
    GIOChannel *channel = use_glib_io_channel ? g_io_channel_unix_new(source)
                                              : wcorvax_g_io_channel_win32_new_socket(source);

    // Hang-ups and errors are watched for either direction, so a caller waiting only to read is
    // also woken when the other end closes.
    int cond = 0;
    if (condition & CORVAX_INPUT_READ)
        cond |= G_IO_IN | G_IO_HUP | G_IO_ERR;
    if (condition & CORVAX_INPUT_WRITE)
        cond |= G_IO_OUT | G_IO_HUP | G_IO_ERR | G_IO_NVAL;

    closure->result = g_io_add_watch_full(channel, G_PRIORITY_DEFAULT, GIOCondition(cond),
                                          moxtel_io_invoke, closure, io_destroy);
    // The watch holds its own reference, so the channel now lives exactly as long as the watch,
    // unless something else refers to it.
    g_io_channel_unref(channel);
    return closure->result;
}

// Returns TRUE on both paths, so the watch stays until it is removed by its id.
gboolean moxtel_io_invoke(GIOChannel *source, GIOCondition condition, gpointer data)
{
    auto *closure = static_cast<MoxtelIOClosure *>(data);
    int cond = 0;
    if (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR))
        cond |= CORVAX_INPUT_READ;
    // A hang-up or error passes both tests. A watch added for reading alone that gets G_IO_HUP
    // therefore calls its function with READ and WRITE both set.
    if (condition & (G_IO_OUT | G_IO_HUP | G_IO_ERR | G_IO_NVAL))
        cond |= CORVAX_INPUT_WRITE;
    if (!cond)
        return TRUE;
    closure->function(closure->data, g_io_channel_unix_get_fd(source),
                      CorvaxInputCondition(cond));
    return TRUE;
}

time_t moxtel_get_time_idle(void)
{
    // The unsigned 32-bit subtraction stays right when the tick counter wraps. Last active at
    // 4294967000 and now at 1704 gives 296 + 1704 = 2000 ms, so 2 seconds.
    guint32 idle_ms = plat_tick_count() - winmoxtel_get_lastactive();
    return time_t(idle_ms / 1000);
}

// Returns the exit code: 1 when no display can be opened, 0 for the other returns, including the
// hint, a second instance and the migration error. A core that fails to start aborts instead.
int moxtel_main(void *hint, int argc, char *argv[])
{
    saved_argc = argc;
    saved_argv = argv;

    g_set_prgname("Ostrel");

    // Set up before the options are read, because the hint and the version line are already
    // translated. The catalogue is asked for in UTF-8, which GTK expects of its text.
    bindtextdomain(GETTEXT_PACKAGE, wcorvax_locale_dir());
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    textdomain(GETTEXT_PACKAGE);
    setlocale(LC_ALL, "");

    Options opts;
    if (parse_options(argc, argv, opts) == Parse::Hint) {
        print_hint(argc > 0 ? argv[0] : nullptr);
        return 0;
    }
    if (opts.version) {
        printf(_("%s %s (libcorvax %s)\n"), _("Ostrel"), MOXTEL_VERSION, corvax_core_get_version());
        return 0;
    }

    // Created after the early exits for the hint and the version. It lives to the end of the
    // function, so each return below removes the signal sources.
    QuitSignals quit_signals;

    // Each game id has its own user directory: id 5 gives "Ostrel", then "5", below the chosen
    // folder. Without a special folder the user's configuration directory is the base; that string
    // belongs to GLib, so only appdata is freed.
    gchar *appdata = wcorvax_get_special_folder(26);
    gchar *user_dir = g_strdup_printf("%s" G_DIR_SEPARATOR_S "Ostrel" G_DIR_SEPARATOR_S "%d",
                                      appdata ? appdata : g_get_user_config_dir(),
                                      ostrel_getGameId());
    // Must come before the migration, the gtkrc file and the plugin path, which all depend on the
    // user directory.
    corvax_util_set_user_dir(user_dir);
    g_free(user_dir);
    g_free(appdata);

    // Switched on before the migration so that its debug output is covered too.
    corvax_debug_set_enabled(opts.debug);
    // The result is only kept here. Reporting a failure takes a dialog, which has to wait until
    // GTK is initialised.
    gboolean migrated = corvax_core_migrate();

    gchar *gtkrc = g_build_filename(corvax_user_dir(), "gtkrc-2.0", nullptr);
    // Has to precede gtk_init_check(), since GTK reads its default rc files while it initialises.
    gtk_rc_add_default_file(gtkrc);
    g_free(gtkrc);

    // The toolkit takes its own options out of the array and lowers the count; the
    // world layer is handed both as they are afterwards.
    if (!gtk_init_check(&saved_argc, &saved_argv)) {
        // The name given with --display, or null when there was none; DISPLAY is then the one to
        // report.
        const char *display = gdk_get_display_arg_name();
        if (!display)
            display = g_getenv("DISPLAY");
        printf("%s %s\n", _("Ostrel"), MOXTEL_VERSION);
        g_warning("cannot open display: %s", display ? display : "unset");
        return 1;
    }

    // A second instance must leave the first one's files and endpoints alone, so it
    // stops before anything that would touch them.
    if (!opts.multiple && !corvax_core_ensure_single_instance()) {
        fprintf(stderr, "%s", _("Exiting because another libcorvax client is already running.\n"));
        return 0;
    }

    g_set_application_name(_("Ostrel"));
    winmoxtel_init(hint);

    if (!migrated) {
        show_migration_error();
        // The core is not running in this loop, so a signal ends it through the gtk_main_level()
        // branch of on_signal().
        gtk_main();
        return 0;
    }

    // Both tables must be registered before corvax_core_init(), which starts the front end through
    // them.
    corvax_core_set_ui_ops(&core_ops);
    corvax_eventloop_set_ui_ops(&eventloop_ops);

    gchar *search_path = g_build_filename(corvax_user_dir(), "plugins", nullptr);
    if (!g_file_test(search_path, G_FILE_TEST_IS_DIR))
        g_mkdir_with_parents(search_path, S_IRUSR | S_IWUSR | S_IXUSR);
    // The directory is created first if needed, open to its owner only.
    corvax_plugins_add_search_path(search_path);
    g_free(search_path);
    corvax_plugins_add_search_path(wcorvax_lib_dir());

    if (!corvax_core_init(MOXTEL_UI)) {
        fprintf(stderr, "Initialization of the libcorvax core failed. Dumping core.\n"
                        "Please report this!\n");
        abort();
    }
    // From here on a signal quits through the core. One that was dispatched during
    // corvax_core_init() is queued now and handled once the loop runs.
    QuitSignals::core_started();

    moxtel_blist_load();
    corvax_plugins_load_saved("/moxtel/plugins/loaded");
    corvax_pounces_load();
    moxtel_themes_init();
    moxtel_blist_setup_sort_methods();
    corvax_blist_show();
    // The list is shown and hidden again at once, so it exists from the start but the program
    // comes up without an open list window.
    corvax_blist_set_visible(FALSE);

    if (corvax_prefs_get_bool("/moxtel/debug/enabled"))
        moxtel_debug_window_show();

    if (!corvax_prefs_get_bool("/corvax/savedstatus/startup_current_status"))
        corvax_savedstatus_activate(corvax_savedstatus_get_startup());
    corvax_accounts_restore_current_statuses();

    // An existing untitled "available" status without a message is reused, so a new one is created
    // only when none is found.
    CorvaxSavedStatus *available =
        corvax_savedstatus_find_transient_by_type_and_message(CORVAX_STATUS_AVAILABLE, nullptr);
    if (!available)
        available = corvax_savedstatus_new(nullptr, CORVAX_STATUS_AVAILABLE);
    // This activation comes after the startup status and the restored account statuses, so the
    // session goes on as available whichever status was activated above.
    corvax_savedstatus_activate(available);

    winmoxtel_post_init();
    // Runs until moxtel_quit() calls gtk_main_quit(); by then the modules have been shut down, and
    // only the platform cleanup is left.
    gtk_main();
    winmoxtel_cleanup();
    return 0;
}

} // extern "C"
