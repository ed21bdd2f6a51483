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
/* Conversation logs as text files under "logs" in the user folder. */

#include <corvax/account.h>
#include <corvax/conversation.h>
#include <corvax/debug.h>
#include <corvax/log.h>
#include <corvax/prefs.h>
#include <corvax/signals.h>
#include <corvax/util.h>

#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "model-private.h"

namespace {

// Stores each conversation log as a text file named after the log's start time, in a folder built
// from protocol, account and partner or room. A new CorvaxLog touches no disk until its first
// message, when corvax_log_write makes the folder, opens the file and notes its path in
// being_written. Listing goes the other way: it parses file names back into CorvaxLog objects that
// know their path but hold no open file. Reading, searching, measuring and deleting work from that
// path, so they serve both kinds. Freeing a log closes its file and takes the path out of
// being_written, which makes the file deletable again.
struct LogData {
    // Null until the first write or until a listing sets it; functions that need the file treat
    // null as an empty log.
    char *path;
    // Open only in a log that has written a message itself, and kept open until that log is freed.
    FILE *file;
};

int log_handle;
/* The files conversations are writing now: such a log is not deleted under them. */
std::set<std::string> *being_written = nullptr;

// Bytes that are not allowed become percent escapes, which corvax_log_get_log_sets can turn back
// into the name; "%" is escaped too, so that the way back is unambiguous. A dot is escaped only in
// first place: "../a" becomes "%2E.%2Fa".
std::string safe_component(const char *s)
{
    /* A name from the network becomes one path component: nothing that climbs, splits or
     * hides, and nothing that looks like a folder of another kind (".system", "*.chat"). */
    std::string out;
    for (const char *p = s != nullptr ? s : ""; *p; p++) {
        // With a signed char, UTF-8 bytes from 0x80 up would be negative, count as below 0x20 and
        // be escaped.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c < 0x20 || c == '%' || (c == '.' && p == s)) {
            char buf[4];
            g_snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    // Null and empty names still need a folder of their own level, or the path would lose a
    // component.
    if (out.empty())
        out = "_";
    return out;
}

/* The folder name of a conversation partner or room: chats end in ".chat", so a partner whose
 * name ends so has that dot escaped. */
std::string target_component(CorvaxLogType type, const char *name)
{
    std::string out = safe_component(name);
    if (type == CORVAX_LOG_CHAT)
        return out + ".chat";
    // The dot sits five characters from the end: "bob.chat" has 8, so position 3 is replaced and
    // the folder is "bob%2Echat". It no longer ends in ".chat", so the listing takes it for a
    // partner and unescapes the name.
    if (g_str_has_suffix(out.c_str(), ".chat"))
        out.replace(out.size() - 5, 1, "%2E");
    return out;
}

// Builds logs/protocol/account/target under the user folder without creating it. Reading and
// writing both go through here, so they agree on the place. The caller frees the result.
char *log_dir(CorvaxLogType type, const char *name, CorvaxAccount *account)
{
    std::string proto = account != nullptr ? safe_component(corvax_account_get_protocol_id(account))
                                           : std::string("unknown");
    std::string acct = account != nullptr
                           ? safe_component(corvax_model_normalize(account,
                                                                   corvax_account_get_username(account))
                                                .c_str())
                           : std::string("unknown");
    // System logs ignore the name. The literal ".system" skips the escaping, and no partner can
    // collide with it, because safe_component turns a leading dot into "%2E".
    std::string target = type == CORVAX_LOG_SYSTEM
                             ? std::string(".system")
                             : target_component(type, corvax_model_normalize(account, name).c_str());
    return g_build_filename(corvax_user_dir(), "logs", proto.c_str(), acct.c_str(),
                            target.c_str(), nullptr);
}

void log_data_free(LogData *d)
{
    if (d == nullptr)
        return;
    // Only the log that opened the file removes the mark. Freeing a listed log for the same path
    // leaves it in place while the conversation is still writing.
    if (d->file != nullptr) {
        fclose(d->file);
        if (being_written != nullptr && d->path != nullptr)
            being_written->erase(d->path);
    }
    g_free(d->path);
    g_free(d);
}

// Returns null for a file whose name is not a log stamp. The new log has no conversation, even if
// one is writing the file at this moment.
CorvaxLog *log_from_file(CorvaxLogType type, const char *name, CorvaxAccount *account,
                         const char *path, const char *basename)
{
    struct tm tm = {};
    if (!corvax_log_parse_file_name(basename, &tm))
        return nullptr;
    /* mktime fills in the weekday and the summer-time flag. */
    struct tm local = tm;
    // mktime also carries over days the month lacks: a name dated 31 February 2024 passes the
    // parser and becomes 2 March.
    time_t t = mktime(&local);
    CorvaxLog *log = corvax_log_new(type, name, account, nullptr, t, &local);
    auto *d = static_cast<LogData *>(log->logger_data);
    g_free(d->path);
    d->path = g_strdup(path);
    return log;
}

} // namespace

// Turns "20240307091502.txt" into 7 March 2024, 09:15:02, stored as tm_year 124 and tm_mon 2. On
// failure tm is left untouched. The weekday is not worked out here.
gboolean corvax_log_parse_file_name(const char *basename, struct tm *tm)
{
    g_return_val_if_fail(basename != NULL, FALSE);
    g_return_val_if_fail(tm != NULL, FALSE);
    /* "YYYYmmddHHMMSS.txt", local time, and nothing else. */
    if (strlen(basename) != 18 || strcmp(basename + 14, ".txt") != 0)
        return FALSE;
    int v[6];
    // The widths add up to the 14 digits before ".txt", so the length check above keeps p inside
    // the name.
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    const char *p = basename;
    for (int i = 0; i < 6; i++) {
        v[i] = 0;
        for (int k = 0; k < widths[i]; k++, p++) {
            if (!g_ascii_isdigit(*p))
                return FALSE;
            v[i] = v[i] * 10 + (*p - '0');
        }
    }
    // The day is checked against 31 whatever the month, and second 60 is let through for leap
    // seconds.
    if (v[0] < 1970 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60)
        return FALSE;
    *tm = {};
    tm->tm_year = v[0] - 1900;
    tm->tm_mon = v[1] - 1;
    tm->tm_mday = v[2];
    tm->tm_hour = v[3];
    tm->tm_min = v[4];
    tm->tm_sec = v[5];
    // A negative value lets mktime find out whether summer time applied; 0 would shift summer logs
    // by an hour.
    tm->tm_isdst = -1;
    return TRUE;
}

// The name and tm are copied, while account and conv are kept as plain pointers that the log does
// not own. No file is made here.
CorvaxLog *corvax_log_new(CorvaxLogType type, const char *name, CorvaxAccount *account,
                          CorvaxConversation *conv, time_t time, const struct tm *tm)
{
    g_return_val_if_fail(name != NULL, NULL);
    auto *log = g_new0(CorvaxLog, 1);
    log->type = type;
    log->name = g_strdup(name);
    log->account = account;
    log->conv = conv;
    log->time = time;
    // The file name is later made from this broken-down time, so a caller that passes tm should
    // give the same moment as time.
    log->tm = g_new0(struct tm, 1);
    if (tm != nullptr)
        *log->tm = *tm;
    else
        localtime_r(&time, log->tm);
    log->logger_data = g_new0(LogData, 1);
    return log;
}

void corvax_log_free(CorvaxLog *log)
{
    g_return_if_fail(log != NULL);
    log_data_free(static_cast<LogData *>(log->logger_data));
    g_free(log->name);
    g_free(log->tm);
    g_free(log);
}

// The first message opens the file and later ones reuse it. If the folder or file can't be made,
// the message is dropped and d->file stays null, so the next message tries again.
void corvax_log_write(CorvaxLog *log, CorvaxMessageFlags type, const char *from, time_t time,
                      const char *message)
{
    g_return_if_fail(log != NULL);
    g_return_if_fail(message != NULL);
    auto *d = static_cast<LogData *>(log->logger_data);
    if (d->file == nullptr) {
        char *dir = log_dir(log->type, log->name, log->account);
        if (g_mkdir_with_parents(dir, 0700) != 0) {
            corvax_debug_error("log", "Unable to make the log folder: %s\n", g_strerror(errno));
            g_free(dir);
            return;
        }
        char stamp[32];
        // The stamp is the start of the log, not the time of this message, so a conversation
        // running past midnight stays in one file. The format is the one
        // corvax_log_parse_file_name accepts.
        strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", log->tm);
        char *file = g_strdup_printf("%s.txt", stamp);
        g_free(d->path);
        d->path = g_build_filename(dir, file, nullptr);
        g_free(file);
        g_free(dir);
        // Appending keeps what is there if another log of the same partner began in the same
        // second.
        d->file = g_fopen(d->path, "a");
        if (d->file == nullptr) {
            corvax_debug_error("log", "Unable to open the log: %s\n", g_strerror(errno));
            return;
        }
        // The mode of a newly created file depends on the umask, so it is narrowed to the owner
        // here.
        g_chmod(d->path, 0600);
        if (being_written == nullptr)
            being_written = new std::set<std::string>;
        // Marked only once the file is open, since log_data_free removes the mark only together
        // with an open file.
        being_written->insert(d->path);
    }
    struct tm tm;
    localtime_r(&time, &tm);
    char when[16];
    // A line carries just the time of day, as in "(09:15:02) bob: hello"; the date is found in the
    // file name.
    strftime(when, sizeof when, "%H:%M:%S", &tm);
    char *text = corvax_markup_strip_html(message);
    if (type & CORVAX_MESSAGE_SYSTEM)
        fprintf(d->file, "(%s) %s\n", when, text != nullptr ? text : "");
    else
        fprintf(d->file, "(%s) %s: %s\n", when, from != nullptr ? from : "",
                text != nullptr ? text : "");
    // Flushing after each message lets listed logs, which open the file by its path, see it at
    // once.
    fflush(d->file);
    g_free(text);
}

// The caller frees the result. A log without a file, or with one that can't be read, gives an
// empty string; null comes back only for a null log.
char *corvax_log_read(CorvaxLog *log, CorvaxLogReadFlags *flags)
{
    g_return_val_if_fail(log != NULL, NULL);
    if (flags != nullptr)
        *flags = static_cast<CorvaxLogReadFlags>(0);
    auto *d = static_cast<LogData *>(log->logger_data);
    if (d->path == nullptr)
        return g_strdup("");
    if (d->file != nullptr)
        fflush(d->file);
    char *contents = nullptr;
    if (!g_file_get_contents(d->path, &contents, nullptr, nullptr))
        return g_strdup("");
    // g_markup_escape_text needs valid UTF-8, so broken bytes are replaced first.
    if (!g_utf8_validate(contents, -1, nullptr)) {
        char *fixed = g_utf8_make_valid(contents, -1);
        g_free(contents);
        contents = fixed;
    }
    /* Plain text: the viewer shows it escaped, newlines as breaks. */
    char *escaped = g_markup_escape_text(contents, -1);
    g_free(contents);
    return escaped;
}

// Searches the whole file without regard to case, including the times and sender names at the
// start of lines, so "09:15" can match too. An empty text matches each file that can be read.
gboolean corvax_log_matches(CorvaxLog *log, const char *text)
{
    g_return_val_if_fail(log != NULL, FALSE);
    g_return_val_if_fail(text != NULL, FALSE);
    auto *d = static_cast<LogData *>(log->logger_data);
    if (d->path == nullptr)
        return FALSE;
    if (d->file != nullptr)
        fflush(d->file);
    char *contents = nullptr;
    if (!g_file_get_contents(d->path, &contents, nullptr, nullptr))
        return FALSE;
    char *valid = g_utf8_make_valid(contents, -1);
    g_free(contents);
    char *hay = g_utf8_casefold(valid, -1);
    char *needle = g_utf8_casefold(text, -1);
    gboolean found = strstr(hay, needle) != nullptr;
    g_free(valid);
    g_free(hay);
    g_free(needle);
    return found;
}

// Returns fresh logs, newest first, which the caller frees with corvax_log_free. A missing folder
// gives an empty list, which is null.
GList *corvax_log_get_logs(CorvaxLogType type, const char *name, CorvaxAccount *account)
{
    g_return_val_if_fail(name != NULL, NULL);
    char *dir = log_dir(type, name, account);
    GDir *gd = g_dir_open(dir, 0, nullptr);
    GList *list = nullptr;
    if (gd != nullptr) {
        const char *entry;
        while ((entry = g_dir_read_name(gd)) != nullptr) {
            if (!g_str_has_suffix(entry, ".txt"))
                continue;
            char *path = g_build_filename(dir, entry, nullptr);
            // The suffix test above is only a quick filter; the full name check happens in here,
            // and other text files yield null.
            CorvaxLog *log = log_from_file(type, name, account, path, entry);
            g_free(path);
            if (log != nullptr)
                list = g_list_prepend(list, log);
        }
        g_dir_close(gd);
    }
    g_free(dir);
    return g_list_sort(list, corvax_log_compare);
}

// The table owns its sets and frees them when destroyed. Keys are compared by address, so each
// folder gives its own entry and equal names are not merged.
GHashTable *corvax_log_get_log_sets(void)
{
    GHashTable *sets = g_hash_table_new_full(g_direct_hash, g_direct_equal,
                                             (GDestroyNotify)corvax_log_set_free, nullptr);
    for (GList *a = corvax_accounts_get_all(); a; a = a->next) {
        auto *account = static_cast<CorvaxAccount *>(a->data);
        // The system folder is built only to take its parent, the account's folder:
        // logs/protocol/account/.system gives logs/protocol/account.
        char *dir = log_dir(CORVAX_LOG_SYSTEM, "", account);
        char *parent = g_path_get_dirname(dir);
        g_free(dir);
        GDir *gd = g_dir_open(parent, 0, nullptr);
        if (gd != nullptr) {
            const char *entry;
            while ((entry = g_dir_read_name(gd)) != nullptr) {
                // Leaves out ".system" without losing partners, whose leading dot is stored as
                // "%2E".
                if (entry[0] == '.')
                    continue;
                auto *set = g_new0(CorvaxLogSet, 1);
                std::string n(entry);
                set->type = CORVAX_LOG_IM;
                // "lobby.chat" has 10 characters; cutting 5 leaves the room name "lobby".
                if (g_str_has_suffix(entry, ".chat")) {
                    set->type = CORVAX_LOG_CHAT;
                    n = n.substr(0, n.size() - 5);
                }
                // Undoes the escapes of safe_component. A folder name with a broken escape gives
                // null, and the raw name is used instead.
                char *unesc = g_uri_unescape_string(n.c_str(), nullptr);
                set->name = unesc != nullptr ? unesc : g_strdup(n.c_str());
                set->account = account;
                set->normalized_name = g_strdup(corvax_model_normalize(account, set->name).c_str());
                set->buddy = corvax_find_buddy(account, set->name) != nullptr;
                g_hash_table_add(sets, set);
            }
            g_dir_close(gd);
        }
        g_free(parent);
    }
    return sets;
}

// The username only labels the returned logs, since log_dir ignores the name for this type.
GList *corvax_log_get_system_logs(CorvaxAccount *account)
{
    g_return_val_if_fail(account != NULL, NULL);
    return corvax_log_get_logs(CORVAX_LOG_SYSTEM, corvax_account_get_username(account), account);
}

int corvax_log_get_size(CorvaxLog *log)
{
    g_return_val_if_fail(log != NULL, 0);
    auto *d = static_cast<LogData *>(log->logger_data);
    if (d->path == nullptr)
        return 0;
    if (d->file != nullptr)
        fflush(d->file);
    GStatBuf st;
    if (g_stat(d->path, &st) != 0)
        return 0;
    return (int)st.st_size;
}

int corvax_log_get_total_size(CorvaxLogType type, const char *name, CorvaxAccount *account)
{
    int size = 0;
    GList *logs = corvax_log_get_logs(type, name, account);
    for (GList *l = logs; l; l = l->next)
        size += corvax_log_get_size(static_cast<CorvaxLog *>(l->data));
    g_list_free_full(logs, (GDestroyNotify)corvax_log_free);
    return size;
}

int corvax_log_get_activity_score(CorvaxLogType type, const char *name, CorvaxAccount *account)
{
    /* Each log counts by its size, halved for every two weeks of age. */
    double score = 0;
    time_t now = time(nullptr);
    GList *logs = corvax_log_get_logs(type, name, account);
    for (GList *l = logs; l; l = l->next) {
        auto *log = static_cast<CorvaxLog *>(l->data);
        double age_days = difftime(now, log->time) / 86400.0;
        // A log dated in the future would otherwise count more than its size, and at 14 days ahead
        // the divisor would be 0.
        if (age_days < 0)
            age_days = 0;
        // A log of 1000 bytes adds 1000 when new, 500 after 14 days and about 333 after 28. The
        // sum stays a double, so small shares of old logs are cut off only at the end.
        score += corvax_log_get_size(log) / (1.0 + age_days / 14.0);
    }
    g_list_free_full(logs, (GDestroyNotify)corvax_log_free);
    return (int)score;
}

gboolean corvax_log_is_deletable(CorvaxLog *log)
{
    g_return_val_if_fail(log != NULL, FALSE);
    auto *d = static_cast<LogData *>(log->logger_data);
    // A listed log has no conversation even while its file is in use, so the path is looked up
    // too. Comparing strings works because writer and listing build the path the same way.
    return d->path != nullptr && log->conv == nullptr &&
           (being_written == nullptr || being_written->count(d->path) == 0);
}

// Removes only the file. The log keeps its path and still has to be freed; a second call fails
// because the file is gone.
gboolean corvax_log_delete(CorvaxLog *log)
{
    g_return_val_if_fail(log != NULL, FALSE);
    if (!corvax_log_is_deletable(log))
        return FALSE;
    auto *d = static_cast<LogData *>(log->logger_data);
    return g_unlink(d->path) == 0;
}

char *corvax_log_get_log_dir(CorvaxLogType type, const char *name, CorvaxAccount *account)
{
    g_return_val_if_fail(name != NULL, NULL);
    return log_dir(type, name, account);
}

// Newer logs sort first. Comparing instead of subtracting avoids squeezing a time_t difference
// into an int.
gint corvax_log_compare(gconstpointer y, gconstpointer z)
{
    auto *a = static_cast<const CorvaxLog *>(y);
    auto *b = static_cast<const CorvaxLog *>(z);
    if (a->time > b->time)
        return -1;
    if (a->time < b->time)
        return 1;
    return 0;
}

gint corvax_log_set_compare(gconstpointer y, gconstpointer z)
{
    auto *a = static_cast<const CorvaxLogSet *>(y);
    auto *b = static_cast<const CorvaxLogSet *>(z);
    int r = g_strcmp0(a->normalized_name, b->normalized_name);
    if (r != 0)
        return r;
    // The address order has no meaning beyond keeping sets of one account together, and it can
    // differ between runs.
    if (a->account != b->account)
        return a->account < b->account ? -1 : 1;
    return (int)a->type - (int)b->type;
}

// Also serves as the key destructor of the table from corvax_log_get_log_sets. The account is
// borrowed and stays.
void corvax_log_set_free(CorvaxLogSet *set)
{
    g_return_if_fail(set != NULL);
    g_free(set->name);
    g_free(set->normalized_name);
    g_free(set);
}

void *corvax_log_get_handle(void)
{
    return &log_handle;
}

void corvax_log_init(void)
{
    corvax_prefs_add_none("/corvax");
    corvax_prefs_add_none("/corvax/logging");
    corvax_prefs_add_bool("/corvax/logging/log_ims", FALSE);
    corvax_prefs_add_bool("/corvax/logging/log_chats", FALSE);
    corvax_prefs_add_bool("/corvax/logging/log_system", FALSE);
    corvax_syslog_init();
}

// Open log files are not closed here; each closes when its CorvaxLog is freed.
void corvax_log_uninit(void)
{
    corvax_syslog_uninit();
}
