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
#include "platform/registry.h"
#include "platform/spawn.h"
#include "private.h"

#include <glib/gstdio.h>

#include <errno.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

using plat_detail::FileLock;

namespace {

// Keeps a Windows-style registry in key files, one for the user and one for the machine, and maps
// the user's Run key onto desktop autostart entries. A key path is split into components and
// escaped into a group name, then matched against stored groups and value names without regard to
// case. Reads go through read_targets() in order, so the classes root shows the user's store
// before the machine's. Changes go to the first target only: take the lock file, load the whole
// store, edit it, save it. Run values skip all this and live in one .desktop file each.
constexpr const char *kRunKey = "software\\microsoft\\windows\\currentversion\\run";
// Where the classes root lives inside both the user's and the machine's store.
constexpr const char *kClassesPrefix = "Software\\Classes";
// Holds the command line as the caller gave it, since Exec needs other quoting. run_get() prefers
// it to Exec.
constexpr const char *kCommandKey = "X-Ostrel-Command";
constexpr const char *kEntryGroup = "Desktop Entry";

// fmt must take exactly one string, which is why fixed messages are passed as arg with "%s".
void set_error(GError **error, PlatRegistryError code, const char *fmt, const char *arg)
{
    g_set_error(error, PLAT_REGISTRY_ERROR, code, fmt, arg);
}

// For comparing only; what gets stored keeps its spelling. Text that is not UTF-8 gets ASCII
// lowercasing, because g_utf8_casefold() needs valid input.
std::string fold(const std::string &s)
{
    gchar *f = g_utf8_validate(s.c_str(), -1, nullptr) ? g_utf8_casefold(s.c_str(), -1)
                                                        : g_ascii_strdown(s.c_str(), -1);
    std::string out(f);
    g_free(f);
    return out;
}

// '%' is on the list so that unescape() can tell an escape from a literal percent sign. A zero
// byte is caught by the first test, before strchr() could match its own terminator.
bool needs_escape(unsigned char c, const char *extra)
{
    return c < 0x20 || c == 0x7f || c == '%' || strchr(extra, c) != nullptr;
}

// Percent-escapes what a key file cannot hold in a group or key name.
std::string escape(const std::string &s, const char *extra)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Blanks at either end would be lost when the key file is parsed, so " a b" becomes "%20a
        // b" while the inner blank stays.
        bool outer_blank = (c == ' ' || c == '\t') && (i == 0 || i + 1 == s.size());
        if (needs_escape(c, extra) || outer_blank) {
            char buf[4];
            g_snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Reverses escape(). A '%' without two hex digits after it is kept as it is: "%41" gives "A", "%4"
// stays "%4".
std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%' && i + 2 < s.size() && g_ascii_isxdigit(s[i + 1]) && g_ascii_isxdigit(s[i + 2])) {
            out += char(g_ascii_xdigit_value(s[i + 1]) * 16 + g_ascii_xdigit_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The empty name, a key's default value, is stored as "@", so a value really named "@" has to
// become "%40". Other names are escaped: "a=b" becomes "a%3Db".
std::string escape_value_name(const std::string &name)
{
    if (name.empty())
        return "@";
    if (name == "@")
        return "%40";
    return escape(name, "=[]#");
}

// "@" must be tested before unescaping, or a stored "%40" would also turn into the default value.
std::string unescape_value_name(const std::string &stored)
{
    return stored == "@" ? std::string() : unescape(stored);
}

// A key path as its components; FALSE for a path that holds an empty component in the middle
// or text that is not UTF-8. Outer backslashes are allowed, as Windows allows them.
bool split_key(const char *key, std::vector<std::string> &parts)
{
    if (key == nullptr || !g_utf8_validate(key, -1, nullptr))
        return false;
    std::string k(key);
    size_t start = 0;
    while (start < k.size() && k[start] == '\\')
        start++;
    size_t end = k.size();
    while (end > start && k[end - 1] == '\\')
        end--;
    // An empty path, or one of backslashes only, is the root: success with no parts.
    if (start == end)
        return true;
    std::string part;
    // Runs one step past the last character so that the final component is added too.
    for (size_t i = start; i <= end; i++) {
        if (i == end || k[i] == '\\') {
            if (part.empty())
                return false;
            parts.push_back(part);
            part.clear();
        } else {
            part += k[i];
        }
    }
    return true;
}

// Escapes each component before joining, so brackets in it cannot end the group header:
// Software\a[1] becomes Software\a%5B1%5D. The root gives "".
std::string group_of(const std::vector<std::string> &parts)
{
    std::string g;
    for (const auto &p : parts) {
        if (!g.empty())
            g += '\\';
        g += escape(p, "[]\\");
    }
    return g;
}

// Joins without escaping, so the result serves for comparison and is no group name.
std::string join(const std::vector<std::string> &parts)
{
    std::string s;
    for (const auto &p : parts) {
        if (!s.empty())
            s += '\\';
        s += p;
    }
    return s;
}

// Matches the Run key itself in the user hive. Its subkeys, and the same path in the machine hive,
// go to the ordinary store.
bool is_run_key(PlatRegistryHive hive, const std::vector<std::string> &parts)
{
    return hive == PLAT_REGISTRY_USER && fold(join(parts)) == fold(kRunKey);
}

// A non-empty environment variable replaces the default path. The classes root has no file of its
// own; read_targets() turns it into the user and machine hives first.
std::string store_path(PlatRegistryHive hive)
{
    const char *env = g_getenv(hive == PLAT_REGISTRY_MACHINE ? "OSTREL_REGISTRY_MACHINE" : "OSTREL_REGISTRY_USER");
    if (env != nullptr && *env != '\0')
        return env;
    if (hive == PLAT_REGISTRY_MACHINE)
        return "/etc/ostrel/registry.ini";
    gchar *p = g_build_filename(g_get_user_config_dir(), "Ostrel", "registry.ini", nullptr);
    std::string s(p);
    g_free(p);
    return s;
}

struct KeyFileDeleter {
    void operator()(GKeyFile *kf) const { g_key_file_free(kf); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Loads a store; a missing file is an empty store, an unreadable one an error.
KeyFilePtr load(const std::string &path, GError **error)
{
    KeyFilePtr kf(g_key_file_new());
    GError *err = nullptr;
    // Comments are kept because save() writes the whole file back from this object.
    if (!g_key_file_load_from_file(kf.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &err)) {
        // Lets the first write create the store. After other failures callers must stop, or save()
        // would replace an existing store with an almost empty one.
        if (g_error_matches(err, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
            g_error_free(err);
            return kf;
        }
        g_set_error(error, PLAT_REGISTRY_ERROR, PLAT_REGISTRY_ERROR_IO, "registry store %s: %s", path.c_str(),
                    err->message);
        g_error_free(err);
        return nullptr;
    }
    return kf;
}

// Writes the complete store, so changes made by others since load() would be lost; callers take
// the lock before loading.
bool save(GKeyFile *kf, const std::string &path, GError **error)
{
    gchar *dir = g_path_get_dirname(path.c_str());
    // The result is not checked here: if the folder is missing, the write below fails and reports
    // it.
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    gsize len = 0;
    gchar *data = g_key_file_to_data(kf, &len, nullptr);
    GError *err = nullptr;
    bool ok = g_file_set_contents(path.c_str(), data, gssize(len), &err);
    g_free(data);
    if (!ok) {
        g_set_error(error, PLAT_REGISTRY_ERROR, PLAT_REGISTRY_ERROR_IO, "registry store %s: %s", path.c_str(),
                    err->message);
        g_error_free(err);
    }
    return ok;
}

// The stored group that names this key (in any letter case), or "".
std::string find_group(GKeyFile *kf, const std::string &group)
{
    gsize n = 0;
    gchar **groups = g_key_file_get_groups(kf, &n);
    std::string want = fold(group), found;
    for (gsize i = 0; i < n; i++) {
        if (fold(groups[i]) == want) {
            // The stored spelling is returned because GKeyFile looks groups up by exact name.
            found = groups[i];
            break;
        }
    }
    g_strfreev(groups);
    return found;
}

// A key exists if it has its own group or if a group lies below it, so Software\A\B alone makes
// Software\A exist. The root is present in any store.
bool key_present(GKeyFile *kf, const std::string &group)
{
    if (group.empty())
        return true;
    // The closing backslash in the prefix keeps Software\AB from counting as a child of
    // Software\A.
    std::string want = fold(group), prefix = want + "\\";
    gsize n = 0;
    gchar **groups = g_key_file_get_groups(kf, &n);
    bool found = false;
    for (gsize i = 0; i < n && !found; i++) {
        std::string g = fold(groups[i]);
        found = g == want || g.compare(0, prefix.size(), prefix) == 0;
    }
    g_strfreev(groups);
    return found;
}

// The stored key name for a value (in any letter case), or "".
std::string find_name(GKeyFile *kf, const std::string &group, const std::string &stored_name)
{
    // Gives null when the group does not exist, which the loop takes as no match.
    gchar **keys = g_key_file_get_keys(kf, group.c_str(), nullptr, nullptr);
    std::string want = fold(stored_name), found;
    for (gchar **k = keys; k != nullptr && *k != nullptr; k++) {
        if (fold(*k) == want) {
            found = *k;
            break;
        }
    }
    g_strfreev(keys);
    return found;
}

// A value as stored, with the type prefix taken off. For a dword, data is decimal text that is not
// checked until plat_registry_get_dword().
struct Raw {
    PlatRegistryType type = PLAT_REGISTRY_TYPE_NONE;
    std::string data;
};

// The first prefix decides, so "sz:dword:5" is the string "dword:5". Text with neither prefix
// leaves raw alone and fails.
bool parse_raw(const gchar *text, Raw &raw)
{
    if (g_str_has_prefix(text, "sz:")) {
        raw.type = PLAT_REGISTRY_TYPE_STRING;
        raw.data = text + 3;
        return true;
    }
    if (g_str_has_prefix(text, "dword:")) {
        raw.type = PLAT_REGISTRY_TYPE_DWORD;
        raw.data = text + 6;
        return true;
    }
    return false;
}

/* The autostart folder behind the current user's Run key. */

std::string autostart_dir()
{
    gchar *p = g_build_filename(g_get_user_config_dir(), "autostart", nullptr);
    std::string s(p);
    g_free(p);
    return s;
}

// Escaping '/' keeps the name one file inside the autostart folder. A leading dot is escaped too,
// since it would hide the file: ".foo" becomes "%2Efoo.desktop".
std::string entry_path(const std::string &name)
{
    std::string file = name.empty() ? "@" : escape(name, "/");
    if (file[0] == '.')
        file = "%2E" + file.substr(1);
    return autostart_dir() + "/" + file + ".desktop";
}

// Quotes one argument for a desktop entry's Exec (before the key file's own escaping).
std::string exec_quote(const std::string &arg)
{
    static const char reserved[] = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument needs quotes as well, or it would vanish from the command line.
    bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
    std::string out;
    if (quote)
        out += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        // Doubled inside and outside quotes alike: 50% becomes 50%%, and C:\a b becomes "C:\\a b"
        // with its quotes.
        if (c == '%')
            out += '%'; // field codes start with '%'
        out += c;
    }
    if (quote)
        out += '"';
    return out;
}

// The stored text of an entry without X-Ostrel-Command: its Exec in the Windows form.
gchar *command_from_exec(const gchar *exec)
{
    std::string plain;
    for (const gchar *p = exec; *p != '\0'; p++) {
        // "app %U" becomes "app " and "50%%" becomes "50%". A lone '%' at the very end is kept.
        if (*p == '%' && p[1] != '\0') {
            if (p[1] == '%')
                plain += '%';
            p++; // other field codes stand for nothing here
            continue;
        }
        plain += *p;
    }
    gint argc = 0;
    gchar **argv = nullptr;
    // Fails on unbalanced quotes and on text with no words. run_get() then reports that the entry
    // runs nothing.
    if (!g_shell_parse_argv(plain.c_str(), &argc, &argv, nullptr))
        return nullptr;
    gchar *line = plat_argv_to_command_line(argv);
    g_strfreev(argv);
    return line;
}

// Returns a new string for the caller to free, or null with the error set.
gchar *run_get(const std::string &name, GError **error)
{
    std::string path = entry_path(name);
    KeyFilePtr kf(g_key_file_new());
    // Any failure to load, not just a missing file, is reported as a missing value.
    if (!g_key_file_load_from_file(kf.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) {
        set_error(error, PLAT_REGISTRY_ERROR_NO_VALUE, "no autostart entry %s", name.c_str());
        return nullptr;
    }
    gchar *value = g_key_file_get_string(kf.get(), kEntryGroup, kCommandKey, nullptr);
    if (value != nullptr)
        return value;
    // Reached for entries that did not come from run_set(), such as those of other programs.
    gchar *exec = g_key_file_get_string(kf.get(), kEntryGroup, "Exec", nullptr);
    if (exec != nullptr) {
        value = command_from_exec(exec);
        g_free(exec);
    }
    if (value == nullptr)
        set_error(error, PLAT_REGISTRY_ERROR_NO_VALUE, "autostart entry %s runs nothing", name.c_str());
    return value;
}

// Writes the entry from scratch, so other keys in an existing file of that name are dropped. No
// lock is taken, as the entry is not read first.
bool run_set(const std::string &name, const gchar *value, GError **error)
{
    gchar **argv = plat_command_line_to_argv(value);
    // Checked before anything is written, so a command without a program leaves an existing entry
    // alone.
    if (argv == nullptr || argv[0] == nullptr) {
        g_strfreev(argv);
        set_error(error, PLAT_REGISTRY_ERROR_INVALID, "an autostart command needs a program: %s", value);
        return false;
    }
    std::string exec;
    for (gchar **a = argv; *a != nullptr; a++) {
        // This can stand for "not the first argument" because exec_quote() gives at least a pair
        // of quotes, even for an empty argument.
        if (!exec.empty())
            exec += ' ';
        exec += exec_quote(*a);
    }
    g_strfreev(argv);
    KeyFilePtr kf(g_key_file_new());
    g_key_file_set_string(kf.get(), kEntryGroup, "Type", "Application");
    g_key_file_set_string(kf.get(), kEntryGroup, "Name", name.empty() ? "@" : name.c_str());
    g_key_file_set_string(kf.get(), kEntryGroup, "Exec", exec.c_str());
    // Lets run_get() return the caller's exact text instead of one rebuilt from Exec.
    g_key_file_set_string(kf.get(), kEntryGroup, kCommandKey, value);
    std::string dir = autostart_dir();
    g_mkdir_with_parents(dir.c_str(), 0700);
    gsize len = 0;
    gchar *data = g_key_file_to_data(kf.get(), &len, nullptr);
    GError *err = nullptr;
    bool ok = g_file_set_contents(entry_path(name).c_str(), data, gssize(len), &err);
    g_free(data);
    if (!ok) {
        set_error(error, PLAT_REGISTRY_ERROR_IO, "autostart entry: %s", err->message);
        g_error_free(err);
    }
    return ok;
}

// A missing file is told apart from other failures, so that callers can treat "was not there" in
// their own way.
bool run_delete(const std::string &name, GError **error)
{
    if (g_unlink(entry_path(name).c_str()) == 0)
        return true;
    if (errno == ENOENT)
        set_error(error, PLAT_REGISTRY_ERROR_NO_VALUE, "no autostart entry %s", name.c_str());
    else
        set_error(error, PLAT_REGISTRY_ERROR_IO, "cannot remove the autostart entry: %s", g_strerror(errno));
    return false;
}

// Lists the names of all .desktop files in the folder, including those of other programs. A
// missing folder gives an empty list.
gchar **run_values()
{
    GPtrArray *names = g_ptr_array_new();
    GDir *dir = g_dir_open(autostart_dir().c_str(), 0, nullptr);
    if (dir != nullptr) {
        const gchar *f;
        while ((f = g_dir_read_name(dir)) != nullptr) {
            if (!g_str_has_suffix(f, ".desktop"))
                continue;
            std::string base(f, strlen(f) - strlen(".desktop"));
            // Undoes entry_path(): "@" is the default value, and "%2Efoo" comes back as ".foo".
            g_ptr_array_add(names, g_strdup(base == "@" ? "" : unescape(base).c_str()));
        }
        g_dir_close(dir);
    }
    g_ptr_array_add(names, nullptr);
    // Frees only the array's wrapper. The strings and the null-terminated block go to the caller,
    // for g_strfreev().
    return reinterpret_cast<gchar **>(g_ptr_array_free(names, FALSE));
}

/* One hive's store. */

struct Target {
    PlatRegistryHive hive;
    std::vector<std::string> parts;
};

// The stores a request reads, first match wins: the classes root reads two.
std::vector<Target> read_targets(PlatRegistryHive hive, const std::vector<std::string> &parts)
{
    if (hive != PLAT_REGISTRY_CLASSES_ROOT)
        return {Target{hive, parts}};
    // For the classes root, the key http becomes Software\Classes\http, looked up for the user
    // first and then for the machine.
    std::vector<std::string> p;
    split_key(kClassesPrefix, p);
    p.insert(p.end(), parts.begin(), parts.end());
    return {Target{PLAT_REGISTRY_USER, p}, Target{PLAT_REGISTRY_MACHINE, p}};
}

// For the classes root this is the user's store, so writes and deletes there leave the machine's
// store alone.
Target write_target(PlatRegistryHive hive, const std::vector<std::string> &parts)
{
    return read_targets(hive, parts).front();
}

bool check_key(const char *key, std::vector<std::string> &parts, GError **error)
{
    if (!split_key(key, parts)) {
        set_error(error, PLAT_REGISTRY_ERROR_INVALID, "not a registry key: %s", key ? key : "(null)");
        return false;
    }
    return true;
}

// A null name passes, because callers take it for the default value.
bool check_name(const char *name, GError **error)
{
    if (name != nullptr && !g_utf8_validate(name, -1, nullptr)) {
        set_error(error, PLAT_REGISTRY_ERROR_INVALID, "%s", "a value name that is not UTF-8");
        return false;
    }
    return true;
}

// Reads one value; FALSE with the error of the first store when no store has it.
bool read_value(PlatRegistryHive hive, const char *key, const char *name, Raw &raw, GError **error)
{
    std::vector<std::string> parts;
    if (!check_key(key, parts, error) || !check_name(name, error))
        return false;
    std::string vname = name ? name : "";
    // The Run key must be caught before the stores are read, since its values are not kept there.
    if (is_run_key(hive, parts)) {
        gchar *v = run_get(vname, error);
        if (v == nullptr)
            return false;
        raw.type = PLAT_REGISTRY_TYPE_STRING;
        raw.data = v;
        g_free(v);
        return true;
    }
    bool any_key = false;
    for (const Target &t : read_targets(hive, parts)) {
        // A store that cannot be loaded ends the read with an error, even if the next one could
        // have answered.
        KeyFilePtr kf = load(store_path(t.hive), error);
        if (!kf)
            return false;
        std::string group = group_of(t.parts);
        if (!key_present(kf.get(), group))
            continue;
        any_key = true;
        std::string g = find_group(kf.get(), group);
        // The key exists only through groups below it, so it can hold no values here.
        if (g.empty())
            continue;
        std::string n = find_name(kf.get(), g, escape_value_name(vname));
        if (n.empty())
            continue;
        gchar *text = g_key_file_get_string(kf.get(), g.c_str(), n.c_str(), nullptr);
        // A value with an unknown prefix counts as not found, and the next store gets its chance.
        bool ok = text != nullptr && parse_raw(text, raw);
        g_free(text);
        if (ok)
            return true;
    }
    // Having seen the key in any store turns "no such key" into "no such value".
    if (any_key)
        set_error(error, PLAT_REGISTRY_ERROR_NO_VALUE, "no registry value %s", vname.c_str());
    else
        set_error(error, PLAT_REGISTRY_ERROR_NO_KEY, "no registry key %s", key);
    return false;
}

// Sets a value, or deletes it when raw is null. Both share the checks, the lock and the load.
bool write_value(PlatRegistryHive hive, const char *key, const char *name, const Raw *raw, GError **error)
{
    std::vector<std::string> parts;
    if (!check_key(key, parts, error) || !check_name(name, error))
        return false;
    std::string vname = name ? name : "";
    if (is_run_key(hive, parts)) {
        if (raw == nullptr)
            return run_delete(vname, error);
        if (raw->type != PLAT_REGISTRY_TYPE_STRING) {
            set_error(error, PLAT_REGISTRY_ERROR_WRONG_TYPE, "autostart values are strings: %s", vname.c_str());
            return false;
        }
        return run_set(vname, raw->data.c_str(), error);
    }
    // The root has no group name, so there is nowhere to put a value.
    if (parts.empty()) {
        set_error(error, PLAT_REGISTRY_ERROR_INVALID, "%s", "values need a key below the root");
        return false;
    }
    Target t = write_target(hive, parts);
    std::string path = store_path(t.hive);
    // The folder has to exist before FileLock can create its file there.
    gchar *dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    // Taken before load() and kept until return, so that reading, changing and saving form one
    // step among processes using this lock. It is a file of its own because saving replaces the
    // store file.
    FileLock lock(path + ".lock");
    KeyFilePtr kf = load(path, error);
    if (!kf)
        return false;
    std::string group = group_of(t.parts);
    std::string g = find_group(kf.get(), group);
    std::string stored = escape_value_name(vname);
    if (raw == nullptr) {
        std::string n = g.empty() ? std::string() : find_name(kf.get(), g, stored);
        if (n.empty()) {
            if (key_present(kf.get(), group))
                set_error(error, PLAT_REGISTRY_ERROR_NO_VALUE, "no registry value %s", vname.c_str());
            else
                set_error(error, PLAT_REGISTRY_ERROR_NO_KEY, "no registry key %s", key);
            return false;
        }
        // Removing the last value leaves an empty group, so the key itself goes on existing.
        g_key_file_remove_key(kf.get(), g.c_str(), n.c_str(), nullptr);
        return save(kf.get(), path, error);
    }
    // A new key takes the caller's spelling, while an existing one keeps the stored spelling.
    if (g.empty())
        g = group;
    // Reusing the stored name stops "Path" and "PATH" from becoming two values. For a new group
    // this finds nothing.
    std::string n = find_name(kf.get(), g, stored);
    if (n.empty())
        n = stored;
    // The prefix is what parse_raw() reads back: the number 5 is stored as "dword:5".
    std::string text = (raw->type == PLAT_REGISTRY_TYPE_DWORD ? "dword:" : "sz:") + raw->data;
    g_key_file_set_string(kf.get(), g.c_str(), n.c_str(), text.c_str());
    return save(kf.get(), path, error);
}

// Compares without case and keeps the first spelling, so for the classes root the user's spelling
// wins over the machine's.
void add_unique(std::vector<std::string> &names, const std::string &name)
{
    std::string f = fold(name);
    for (const auto &n : names)
        if (fold(n) == f)
            return;
    names.push_back(name);
}

gchar **to_strv(const std::vector<std::string> &names)
{
    // The extra zeroed slot is the null terminator. The caller frees the list with g_strfreev().
    gchar **v = g_new0(gchar *, names.size() + 1);
    for (size_t i = 0; i < names.size(); i++)
        v[i] = g_strdup(names[i].c_str());
    return v;
}

} // namespace

GQuark plat_registry_error_quark(void) { return g_quark_from_static_string("plat-registry-error-quark"); }

// The classes root gives the user's path, which is where writes to it go.
gchar *plat_registry_store_path(PlatRegistryHive hive)
{
    return g_strdup(store_path(hive == PLAT_REGISTRY_MACHINE ? hive : PLAT_REGISTRY_USER).c_str());
}

// Has no way to report errors, so a malformed key or an unreadable store simply counts as absent.
// The Run key exists even before there is an autostart folder.
gboolean plat_registry_key_exists(PlatRegistryHive hive, const gchar *key)
{
    std::vector<std::string> parts;
    if (!split_key(key, parts))
        return FALSE;
    if (is_run_key(hive, parts))
        return TRUE;
    for (const Target &t : read_targets(hive, parts)) {
        KeyFilePtr kf = load(store_path(t.hive), nullptr);
        if (kf && key_present(kf.get(), group_of(t.parts)))
            return TRUE;
    }
    return FALSE;
}

// Succeeds without saving if the key is already there, even if only through a group below it.
gboolean plat_registry_create_key(PlatRegistryHive hive, const gchar *key, GError **error)
{
    std::vector<std::string> parts;
    if (!check_key(key, parts, error))
        return FALSE;
    if (is_run_key(hive, parts) || parts.empty())
        return TRUE;
    Target t = write_target(hive, parts);
    std::string path = store_path(t.hive);
    gchar *dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    FileLock lock(path + ".lock");
    KeyFilePtr kf = load(path, error);
    if (!kf)
        return FALSE;
    std::string group = group_of(t.parts);
    if (key_present(kf.get(), group))
        return TRUE;
    // A key file keeps a group whose last entry was removed.
    g_key_file_set_string(kf.get(), group.c_str(), "%00", "");
    // The name "%00" cannot clash with a real value, since names arrive as C strings and hold no
    // zero byte.
    g_key_file_remove_key(kf.get(), group.c_str(), "%00", nullptr);
    return save(kf.get(), path, error);
}

// Deletes the key with everything below it. For the classes root only the user's copy goes, so a
// key of the machine's store still shows afterwards.
gboolean plat_registry_delete_key(PlatRegistryHive hive, const gchar *key, GError **error)
{
    std::vector<std::string> parts;
    if (!check_key(key, parts, error))
        return FALSE;
    if (parts.empty() || is_run_key(hive, parts)) {
        set_error(error, PLAT_REGISTRY_ERROR_INVALID, "this key cannot be deleted: %s", key);
        return FALSE;
    }
    Target t = write_target(hive, parts);
    std::string path = store_path(t.hive);
    FileLock lock(path + ".lock");
    KeyFilePtr kf = load(path, error);
    if (!kf)
        return FALSE;
    std::string want = fold(group_of(t.parts)), prefix = want + "\\";
    gsize n = 0;
    // This list is a copy, so groups can be removed from the key file while walking it.
    gchar **groups = g_key_file_get_groups(kf.get(), &n);
    bool found = false;
    for (gsize i = 0; i < n; i++) {
        std::string g = fold(groups[i]);
        if (g == want || g.compare(0, prefix.size(), prefix) == 0) {
            // Removal needs the stored spelling; the folded one serves only for the comparison.
            g_key_file_remove_group(kf.get(), groups[i], nullptr);
            found = true;
        }
    }
    g_strfreev(groups);
    if (!found) {
        set_error(error, PLAT_REGISTRY_ERROR_NO_KEY, "no registry key %s", key);
        return FALSE;
    }
    return save(kf.get(), path, error);
}

gchar **plat_registry_enum_subkeys(PlatRegistryHive hive, const gchar *key, GError **error)
{
    std::vector<std::string> parts;
    if (!check_key(key, parts, error))
        return nullptr;
    if (is_run_key(hive, parts))
        return g_new0(gchar *, 1);
    std::vector<std::string> names;
    // The root exists even when the stores are empty, so listing it gives an empty list and no
    // error.
    bool any = parts.empty();
    for (const Target &t : read_targets(hive, parts)) {
        KeyFilePtr kf = load(store_path(t.hive), error);
        if (!kf)
            return nullptr;
        std::string group = group_of(t.parts);
        // At the root the prefix is empty and matches all groups.
        std::string prefix = group.empty() ? std::string() : fold(group) + "\\";
        gsize n = 0;
        gchar **groups = g_key_file_get_groups(kf.get(), &n);
        for (gsize i = 0; i < n; i++) {
            std::string g = groups[i];
            std::string f = fold(g);
            if (!group.empty() && f == fold(group))
                any = true;
            if (f.compare(0, prefix.size(), prefix) != 0 || f.size() == prefix.size())
                continue;
            any = true;
            // The stored name keeps its case; fold() keeps byte lengths only for ASCII, so
            // take the component from the stored name by counting separators.
            size_t depth = t.parts.size();
            std::vector<std::string> comps;
            split_key(g.c_str(), comps);
            // Listing Software (depth 1) with the group Software\Foo\Bar takes component 1, Foo.
            // More groups under Foo give the same name, which add_unique() drops. Unescaping comes
            // after splitting, so an escaped backslash cannot split a name.
            if (comps.size() > depth)
                add_unique(names, unescape(comps[depth]));
        }
        g_strfreev(groups);
    }
    if (!any) {
        set_error(error, PLAT_REGISTRY_ERROR_NO_KEY, "no registry key %s", key);
        return nullptr;
    }
    return to_strv(names);
}

// Merges the value names of the stores that have the key. An existing key without values gives an
// empty list, a missing key gives null and an error.
gchar **plat_registry_enum_values(PlatRegistryHive hive, const gchar *key, GError **error)
{
    std::vector<std::string> parts;
    if (!check_key(key, parts, error))
        return nullptr;
    if (is_run_key(hive, parts))
        return run_values();
    std::vector<std::string> names;
    bool any = false;
    for (const Target &t : read_targets(hive, parts)) {
        KeyFilePtr kf = load(store_path(t.hive), error);
        if (!kf)
            return nullptr;
        std::string group = group_of(t.parts);
        if (!key_present(kf.get(), group))
            continue;
        any = true;
        std::string g = find_group(kf.get(), group);
        if (g.empty())
            continue;
        gchar **keys = g_key_file_get_keys(kf.get(), g.c_str(), nullptr, nullptr);
        for (gchar **k = keys; k != nullptr && *k != nullptr; k++)
            add_unique(names, unescape_value_name(*k));
        g_strfreev(keys);
    }
    if (!any) {
        set_error(error, PLAT_REGISTRY_ERROR_NO_KEY, "no registry key %s", key);
        return nullptr;
    }
    return to_strv(names);
}

// NONE stands for any failure; the error tells a missing key from a missing value or a broken
// store.
PlatRegistryType plat_registry_get_type(PlatRegistryHive hive, const gchar *key, const gchar *name, GError **error)
{
    Raw raw;
    return read_value(hive, key, name, raw, error) ? raw.type : PLAT_REGISTRY_TYPE_NONE;
}

gboolean plat_registry_value_exists(PlatRegistryHive hive, const gchar *key, const gchar *name)
{
    return plat_registry_get_type(hive, key, name, nullptr) != PLAT_REGISTRY_TYPE_NONE;
}

gchar *plat_registry_get_string(PlatRegistryHive hive, const gchar *key, const gchar *name, GError **error)
{
    Raw raw;
    if (!read_value(hive, key, name, raw, error))
        return nullptr;
    // Numbers are not turned into text; asking for a dword as a string is an error.
    if (raw.type != PLAT_REGISTRY_TYPE_STRING) {
        set_error(error, PLAT_REGISTRY_ERROR_WRONG_TYPE, "registry value %s is no string", name ? name : "");
        return nullptr;
    }
    return g_strdup(raw.data.c_str());
}

gboolean plat_registry_set_string(PlatRegistryHive hive, const gchar *key, const gchar *name, const gchar *value,
                                  GError **error)
{
    // Tested first because the std::string in Raw cannot be built from null.
    g_return_val_if_fail(value != nullptr, FALSE);
    if (!g_utf8_validate(value, -1, nullptr)) {
        set_error(error, PLAT_REGISTRY_ERROR_INVALID, "%s", "a registry string that is not UTF-8");
        return FALSE;
    }
    Raw raw{PLAT_REGISTRY_TYPE_STRING, value};
    return write_value(hive, key, name, &raw, error);
}

gboolean plat_registry_get_dword(PlatRegistryHive hive, const gchar *key, const gchar *name, guint32 *out,
                                 GError **error)
{
    Raw raw;
    if (!read_value(hive, key, name, raw, error))
        return FALSE;
    guint64 v = 0;
    // The whole text must be a decimal number up to 4294967295, so "dword:5x" and
    // "dword:4294967296" both fail. The value of out is then left unchanged.
    if (raw.type != PLAT_REGISTRY_TYPE_DWORD ||
        !g_ascii_string_to_unsigned(raw.data.c_str(), 10, 0, G_MAXUINT32, &v, nullptr)) {
        set_error(error, PLAT_REGISTRY_ERROR_WRONG_TYPE, "registry value %s is no number", name ? name : "");
        return FALSE;
    }
    // Passing null for out just checks that the value is a valid number.
    if (out)
        *out = guint32(v);
    return TRUE;
}

gboolean plat_registry_set_dword(PlatRegistryHive hive, const gchar *key, const gchar *name, guint32 value,
                                 GError **error)
{
    // Written in decimal, as plat_registry_get_dword() parses base 10.
    Raw raw{PLAT_REGISTRY_TYPE_DWORD, std::to_string(value)};
    return write_value(hive, key, name, &raw, error);
}

gboolean plat_registry_delete_value(PlatRegistryHive hive, const gchar *key, const gchar *name, GError **error)
{
    return write_value(hive, key, name, nullptr, error);
}

// Lists the classes whose key has a value named "URL Protocol"; what it contains does not matter.
// If a store cannot be loaded, keys is null and the result is an empty list.
gchar **plat_registry_url_protocols(void)
{
    gchar **keys = plat_registry_enum_subkeys(PLAT_REGISTRY_CLASSES_ROOT, "", nullptr);
    std::vector<std::string> found;
    for (gchar **k = keys; k != nullptr && *k != nullptr; k++) {
        if (plat_registry_value_exists(PLAT_REGISTRY_CLASSES_ROOT, *k, "URL Protocol"))
            found.push_back(*k);
    }
    g_strfreev(keys);
    return to_strv(found);
}
