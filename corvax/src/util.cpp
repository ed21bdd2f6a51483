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
#include <corvax/account.h>
#include <corvax/debug.h>
#include <corvax/notify.h>
#include <corvax/vexo.h>
#include <corvax/util.h>
#include <corvax/xmlnode.h>

#include <platform/sysinfo.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include <string>
#include <string_view>

#include "core-private.h"
#include "model-i18n.h"

namespace {

// Collects the helpers the program uses for its folders, files, text and markup. Functions that
// return const char * mostly hand out a per-thread buffer filled by keep, or an interned string,
// while those that return char * give a new string the caller frees. Relative file names are
// resolved against the folder in user_dir_storage, which corvax_user_dir fills on first use. An
// XML file there that cannot be read is renamed out of the way and reported, so that a later save
// does not overwrite it. The markup functions share entity_decode, and linkify finds the end of a
// link with url_length.
std::string &user_dir_storage()
{
    // Allocated and never deleted, so the string outlives static destructors that may still ask
    // for the folder.
    static auto *dir = new std::string;
    return *dir;
}

// Buffers of the calls that return static text, one per thread.
const char *keep(std::string &buf, std::string value)
{
    // value is the caller's own copy, so a source that points into buf is already duplicated
    // before buf changes. The returned pointer holds until the same buffer is filled again on this
    // thread.
    buf = std::move(value);
    return buf.c_str();
}

// Accepts the ASCII characters a URL may hold. Double quotes and angle brackets are not among
// them, so a matched URL can stand inside a quoted href attribute.
bool is_url_char(char c)
{
    return g_ascii_isalnum(c) || strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

// Characters for the part before the @; the domain is checked separately in corvax_markup_linkify.
bool is_email_char(char c) { return g_ascii_isalnum(c) || strchr("-._+", c) != nullptr; }

// Length of the URL starting at p (text up to the first character no URL holds, less
// trailing punctuation that ends sentences), 0 when there is none.
size_t url_length(std::string_view text)
{
    size_t n = 0;
    while (n < text.size() && is_url_char(text[n])) {
        // An entity ends the link: &quot; &lt; &gt; mark where a quoted URL stops.
        if (text[n] == '&' && (text.substr(n).starts_with("&quot;") || text.substr(n).starts_with("&lt;") ||
                               text.substr(n).starts_with("&gt;") || text.substr(n).starts_with("&#39;") ||
                               text.substr(n).starts_with("&apos;")))
            break;
        // &amp; is not in the list above, as it is how a URL in markup spells an ampersand between
        // its parameters.
        n++;
    }
    while (n > 0 && strchr(".,;:!?'", text[n - 1]) != nullptr)
        n--;
    // A closing bracket belongs to the URL only when it opened one.
    if (n > 0 && text[n - 1] == ')' && text.substr(0, n).find('(') == std::string_view::npos)
        n--;
    return n;
}

const char *const link_prefixes[] = {"http://", "https://", "ftp://", "sftp://", "mailto:", "xmpp:",
                                     "www."};

size_t entity_decode(std::string_view s, std::string &out)
{
    // Returns the length consumed, 0 when s does not start with a known entity.
    static const std::pair<const char *, const char *> named[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", " "},
    };
    // Named entities match in lower case only and must include their semicolon.
    for (auto [name, value] : named)
        if (s.starts_with(name)) {
            out += value;
            return strlen(name);
        }
    if (s.starts_with("&#")) {
        size_t i = 2;
        int base = 10;
        if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
            base = 16;
            i++;
        }
        size_t start = i;
        gunichar c = 0;
        // At most 8 digits are read, so c cannot overflow its 32 bits in either base. A longer
        // number then fails the semicolon test below and is left as text.
        while (i < s.size() && i - start < 8 && (base == 16 ? g_ascii_isxdigit(s[i]) : g_ascii_isdigit(s[i]))) {
            c = c * base + (base == 16 ? g_ascii_xdigit_value(s[i]) : g_ascii_digit_value(s[i]));
            i++;
        }
        // Needs at least one digit, the semicolon and a valid code point other than 0, which would
        // cut the C string short. For "&#x41;" start is 3, c becomes 4 * 16 + 1 = 65, i stops at
        // 5, "A" is appended and 6 is returned.
        if (i > start && i < s.size() && s[i] == ';' && c != 0 && g_unichar_validate(c)) {
            char buf[8];
            int len = g_unichar_to_utf8(c, buf);
            out.append(buf, len);
            return i + 1;
        }
    }
    return 0;
}

} // namespace

extern "C" {

// Renames path to a sibling whose name adds ".damaged-" and a local time stamp. On success the
// caller owns the string put in kept_as; on failure kept_as is not written. Passing NULL for
// kept_as is allowed.
gboolean corvax_util_keep_aside(const char *path, gchar **kept_as)
{
    g_return_val_if_fail(path != NULL, FALSE);
    GDateTime *now = g_date_time_new_now_local();
    gchar *stamp = g_date_time_format(now, "%Y%m%d-%H%M%S");
    g_date_time_unref(now);
    gchar *target = g_strdup_printf("%s.damaged-%s", path, stamp);
    // The stamp is only good to a second, so a second file set aside within it gets -1, -2 and so
    // on.
    for (int i = 1; g_file_test(target, G_FILE_TEST_EXISTS) && i < 1000; i++) {
        g_free(target);
        target = g_strdup_printf("%s.damaged-%s-%d", path, stamp, i);
    }
    g_free(stamp);
    gboolean ok = g_rename(path, target) == 0;
    if (!ok)
        corvax_debug_error("util", "Could not move %s aside: %s\n", path, g_strerror(errno));
    if (ok && kept_as != nullptr)
        *kept_as = target;
    else
        g_free(target);
    return ok;
}

/* --- Folders --- */

void corvax_util_set_user_dir(const char *dir)
{
    // NULL or an empty string brings back the default, which corvax_user_dir works out at its next
    // call. Pointers that function returned earlier must not be used after this.
    user_dir_storage() = dir != nullptr ? dir : "";
}

// Builds the default folder lazily and keeps it in the shared storage. The result belongs to that
// storage, so callers must not free it.
const char *corvax_user_dir(void)
{
    std::string &dir = user_dir_storage();
    if (dir.empty()) {
        gchar *d = g_build_filename(plat_appdata_dir(), "Ostrel", nullptr);
        dir = d;
        g_free(d);
    }
    return dir.c_str();
}

const char *corvax_home_dir(void) { return g_get_home_dir(); }

// A folder that already exists counts as success. On failure errno is left for the caller's
// message, as in corvax_util_write_data_to_file.
int corvax_build_dir(const char *path, int mode)
{
    g_return_val_if_fail(path != NULL, -1);
    return g_mkdir_with_parents(path, mode) == 0 ? 0 : -1;
}

/* --- Files --- */

gboolean corvax_util_write_data_to_file(const char *filename, const char *data, gssize size)
{
    g_return_val_if_fail(filename != NULL, FALSE);
    g_return_val_if_fail(data != NULL, FALSE);
    const char *dir = corvax_user_dir();
    // Only the user folder itself is created, with access for its owner alone. Any subfolder named
    // in filename must exist already.
    if (!g_file_test(dir, G_FILE_TEST_IS_DIR) && corvax_build_dir(dir, S_IRWXU) != 0) {
        corvax_debug_error("util", "Unable to create directory %s: %s\n", dir, g_strerror(errno));
        return FALSE;
    }
    gchar *full = g_build_filename(dir, filename, nullptr);
    gboolean ok = corvax_util_write_data_to_file_absolute(full, data, size);
    g_free(full);
    return ok;
}

// Replaces a file in one step: the data goes to a temporary file beside the target, is flushed to
// disk and is then renamed over it. A reader sees the old content or the new, never half of it,
// and a failure before the rename leaves the old file untouched. A negative size means that data
// is NUL-terminated.
gboolean corvax_util_write_data_to_file_absolute(const char *filename_full, const char *data,
                                                 gssize size)
{
    g_return_val_if_fail(filename_full != NULL, FALSE);
    g_return_val_if_fail(data != NULL, FALSE);
    size_t len = size < 0 ? strlen(data) : size_t(size);

    // The temporary file must share the target's folder, because rename only works within one file
    // system.
    gchar *tmpl = g_strdup_printf("%s.XXXXXX", filename_full);
    // Mode 0600 becomes the mode of the final file, whatever mode the replaced file had.
    int fd = g_mkstemp_full(tmpl, O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        corvax_debug_error("util", "Error creating file %s: %s\n", tmpl, g_strerror(errno));
        g_free(tmpl);
        return FALSE;
    }
    const char *p = data;
    size_t left = len;
    int err = 0;
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop moves on by n. An interrupted call is
        // repeated rather than treated as an error.
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // Must come before the rename; otherwise a crash could leave the new name pointing at data
    // that never reached the disk.
    if (err == 0 && fsync(fd) != 0)
        err = errno;
    // The descriptor is closed even after an error, but err keeps the first failure, which is the
    // one worth reporting.
    if (close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && rename(tmpl, filename_full) != 0)
        err = errno;
    if (err != 0) {
        corvax_debug_error("util", "Error writing file %s: %s\n", filename_full, g_strerror(err));
        g_unlink(tmpl);
        g_free(tmpl);
        return FALSE;
    }
    g_free(tmpl);

    // The rename is only durable once the folder itself is on disk.
    gchar *dir = g_path_get_dirname(filename_full);
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new file is in place, so failing to open or sync the folder does not change the
    // result.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    g_free(dir);
    return TRUE;
}

// Moves an unreadable file away and tells the user where it went. If the move fails, the problem
// is only logged, as there is no new name to show.
void corvax_util_set_aside(const char *path, const char *description)
{
    g_return_if_fail(path != NULL);
    const char *what = description != nullptr ? description : path;
    gchar *kept = nullptr;
    if (!corvax_util_keep_aside(path, &kept)) {
        corvax_debug_error("util", "Your %s in %s could not be read\n", what, path);
        return;
    }
    corvax_debug_error("util", "Your %s could not be read; the file was kept as %s\n", what, kept);
    gchar *primary = g_strdup_printf(_("Your %s could not be read."), what);
    gchar *secondary = g_strdup_printf(_("The file was set aside as %s and a new one is started."), kept);
    corvax_notify_message(nullptr, CORVAX_NOTIFY_MSG_WARNING, _("File set aside"), primary, secondary, nullptr,
                          nullptr);
    g_free(primary);
    g_free(secondary);
    g_free(kept);
}

// Reads an XML file from the user folder and, when root is given, checks the name of its top
// element. NULL means either that the file does not exist or that it was unusable and has been
// passed to corvax_util_set_aside. The caller frees the returned node.
xmlnode *corvax_util_read_user_xml(const char *filename, const char *description, const char *root)
{
    g_return_val_if_fail(filename != NULL, NULL);
    const char *what = description != nullptr ? description : filename;
    gchar *full = g_build_filename(corvax_user_dir(), filename, nullptr);
    // A missing file is normal on a first run and must not reach corvax_util_set_aside, which
    // would report a problem.
    if (!g_file_test(full, G_FILE_TEST_EXISTS)) {
        corvax_debug_info("util", "File %s does not exist (this is not necessarily an error)\n",
                          full);
        g_free(full);
        return nullptr;
    }
    xmlnode *node = xmlnode_from_file(corvax_user_dir(), filename, what, "util");
    // Another program's file, or one of ours cut short, is not ours to replace.
    if (node != nullptr && root != nullptr && g_strcmp0(node->name, root) != 0) {
        corvax_debug_error("util", "%s holds <%s> where <%s> was expected\n", full, node->name, root);
        xmlnode_free(node);
        node = nullptr;
    }
    if (node == nullptr)
        corvax_util_set_aside(full, what);
    g_free(full);
    return node;
}

// filename is relative to the user folder here too. With no root name given, any top element is
// accepted.
xmlnode *corvax_util_read_xml_from_file(const char *filename, const char *description)
{
    g_return_val_if_fail(filename != NULL, NULL);
    return corvax_util_read_user_xml(filename, description, nullptr);
}

void corvax_print_utf8_to_console(FILE *filestream, char *message)
{
    g_return_if_fail(filestream != NULL);
    g_return_if_fail(message != NULL);
    gchar *local = g_locale_from_utf8(message, -1, nullptr, nullptr, nullptr);
    // Text the locale cannot represent is written as its original UTF-8 bytes instead of being
    // lost.
    fputs(local != nullptr ? local : message, filestream);
    fflush(filestream);
    g_free(local);
}

/* --- Text --- */

gboolean corvax_utf8_has_word(const char *haystack, const char *needle)
{
    g_return_val_if_fail(haystack != NULL, FALSE);
    g_return_val_if_fail(needle != NULL, FALSE);
    if (*needle == '\0' || !g_utf8_validate(haystack, -1, nullptr) ||
        !g_utf8_validate(needle, -1, nullptr))
        return FALSE;
    // Both sides are case-folded and then decomposed the same way, so that differences in case or
    // in how accents are encoded do not hide a match.
    gchar *h = g_utf8_casefold(haystack, -1);
    gchar *n = g_utf8_casefold(needle, -1);
    gchar *hay = g_utf8_normalize(h, -1, G_NORMALIZE_ALL);
    gchar *word = g_utf8_normalize(n, -1, G_NORMALIZE_ALL);
    g_free(h);
    g_free(n);
    gboolean found = FALSE;
    const size_t len = strlen(word);
    // Goes through the hits until one has no letter or digit on either side. For "cat" in "concat
    // cat" the hit at 3 follows an "n" and is refused; the hit at 7 follows a space and ends the
    // text, so it counts.
    for (const char *p = strstr(hay, word); p != nullptr && !found; p = strstr(p + 1, word)) {
        const char *before = p > hay ? g_utf8_find_prev_char(hay, p) : nullptr;
        const char *after = p + len;
        found = (before == nullptr || !g_unichar_isalnum(g_utf8_get_char(before))) &&
                (*after == '\0' || !g_unichar_isalnum(g_utf8_get_char(after)));
    }
    g_free(hay);
    g_free(word);
    return found;
}

// Gives the form of a name used for comparison. The account's protocol plugin decides when it has
// a normalize function, and a NULL from it becomes an empty string. Otherwise the text is composed
// and lower-cased. The result is overwritten by the next call on the same thread.
const char *corvax_normalize(const CorvaxAccount *account, const char *str)
{
    g_return_val_if_fail(str != NULL, NULL);
    thread_local std::string buf;
    if (account != nullptr) {
        CorvaxPlugin *vexo = corvax_find_vexo(corvax_account_get_protocol_id(account));
        CorvaxPluginProtocolInfo *info = vexo != nullptr ? CORVAX_PLUGIN_PROTOCOL_INFO(vexo) : nullptr;
        if (info != nullptr && info->normalize != nullptr) {
            const char *n = info->normalize(account, str);
            return keep(buf, n != nullptr ? n : "");
        }
    }
    gchar *norm = g_utf8_normalize(str, -1, G_NORMALIZE_DEFAULT);
    if (norm == nullptr) // not UTF-8: fold ASCII only
        norm = g_strdup(str);
    // Text that is not UTF-8 gets here as a plain copy, and g_utf8_strdown needs valid input, so
    // only its ASCII letters are lowered.
    gchar *down = g_utf8_validate(norm, -1, nullptr) ? g_utf8_strdown(norm, -1) : g_ascii_strdown(norm, -1);
    const char *ret = keep(buf, down);
    g_free(norm);
    g_free(down);
    return ret;
}

/* Past the tags (and blanks) a markup text begins with. */
static const char *skip_leading_tags(const char *p)
{
    while (*p != '\0') {
        if (*p == '<') {
            const char *end = strchr(p, '>');
            // An unclosed '<' stops the walk and is returned as is. corvax_markup_is_rtl relies on
            // this to tell it from a tag.
            if (end == nullptr)
                break;
            p = end + 1;
        } else if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') {
            p++;
        } else {
            break;
        }
    }
    return p;
}

// Removes a "/me " command in place, in any ASCII case, and says whether there was one. Tags
// before the command stay: "<b>/me waves" becomes "<b>waves".
gboolean corvax_message_meify(char *message, gssize len)
{
    g_return_val_if_fail(message != NULL, FALSE);
    if (len < 0)
        len = (gssize)strlen(message);
    char *end = message + len;
    char *p = const_cast<char *>(skip_leading_tags(message));
    if (end - p < 4 || g_ascii_strncasecmp(p, "/me ", 4) != 0)
        return FALSE;
    // The extra byte moves the terminator along with the text, so message[len] must be part of the
    // buffer.
    memmove(p, p + 4, (size_t)(end - (p + 4)) + 1);
    return TRUE;
}

// Skips tags, digits and punctuation and lets the first letter decide: "<b>12 " followed by a
// Hebrew letter gives TRUE, while a Latin letter first gives FALSE. Text without letters, and
// invalid UTF-8 met before a letter, give FALSE.
gboolean corvax_markup_is_rtl(const char *html)
{
    if (html == nullptr)
        return FALSE;
    // The base direction is that of the first letter of the text.
    for (const char *p = skip_leading_tags(html); *p != '\0';) {
        if (*p == '<') {
            const char *after = skip_leading_tags(p);
            // An unclosed '<' is text.
            p = after != p ? after : p + 1;
            continue;
        }
        gunichar c = g_utf8_get_char_validated(p, -1);
        if (c == (gunichar)-1 || c == (gunichar)-2)
            return FALSE;
        if (g_unichar_isalpha(c)) {
            switch (g_unichar_get_script(c)) {
            case G_UNICODE_SCRIPT_ARABIC:
            case G_UNICODE_SCRIPT_HEBREW:
            case G_UNICODE_SCRIPT_SYRIAC:
            case G_UNICODE_SCRIPT_THAANA:
            case G_UNICODE_SCRIPT_NKO:
            case G_UNICODE_SCRIPT_SAMARITAN:
            case G_UNICODE_SCRIPT_MANDAIC:
                return TRUE;
            default:
                return FALSE;
            }
        }
        p = g_utf8_next_char(p);
    }
    return FALSE;
}

// Turns markup into plain text in one pass: tags go, line breaks and the ends of blocks become
// newlines, and entities are decoded. "<p>a &amp; b</p>c" gives "a & b", a newline and "c". NULL
// gives NULL.
char *corvax_markup_strip_html(const char *str)
{
    if (str == nullptr)
        return nullptr;
    std::string_view s(str);
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '<') {
            size_t end = s.find('>', i + 1);
            if (end == std::string_view::npos) { // not a tag: keep the rest as text
                out.append(s.substr(i));
                break;
            }
            std::string_view tag = s.substr(i + 1, end - i - 1);
            bool closing = !tag.empty() && tag[0] == '/';
            if (closing)
                tag.remove_prefix(1);
            size_t nlen = 0;
            // The name ends at the first character that is not a letter or digit, so "<br/>" and
            // "<p class=...>" yield "br" and "p".
            while (nlen < tag.size() && g_ascii_isalnum(tag[nlen]))
                nlen++;
            std::string name(tag.substr(0, nlen));
            for (char &ch : name)
                ch = g_ascii_tolower(ch);
            i = end + 1;
            if (!closing && (name == "script" || name == "style")) {
                // Their content is no text.
                std::string close = "</" + name;
                size_t j = i;
                while (j < s.size()) {
                    size_t k = s.find("</", j);
                    if (k == std::string_view::npos) {
                        j = s.size();
                        break;
                    }
                    // close has no '>' in it, so "</script >" matches as well; the search for '>'
                    // then finds the real end. Any other "</" inside the content is stepped over,
                    // and an element that is never closed swallows the rest of the text.
                    if (g_ascii_strncasecmp(s.data() + k, close.c_str(), close.size()) == 0) {
                        size_t e = s.find('>', k);
                        j = e == std::string_view::npos ? s.size() : e + 1;
                        break;
                    }
                    j = k + 2;
                }
                i = j;
                continue;
            }
            if (name == "br" || (closing && (name == "p" || name == "div" || name == "tr" ||
                                             name == "li" || name == "h1" || name == "h2" ||
                                             name == "h3")))
                out += '\n';
            continue;
        }
        if (c == '&') {
            // 0 means no known entity, and the '&' then falls through to be copied as an ordinary
            // character.
            size_t used = entity_decode(s.substr(i), out);
            if (used > 0) {
                i += used;
                continue;
            }
        }
        out += c;
        i++;
    }
    return g_strdup(out.c_str());
}

// Wraps URLs and e-mail addresses in markup with <a> elements and copies the rest unchanged. Tags
// are copied whole, so addresses in their attributes are not touched, and text inside an existing
// link is left alone.
char *corvax_markup_linkify(const char *str)
{
    if (str == nullptr)
        return nullptr;
    std::string_view s(str);
    std::string out;
    out.reserve(s.size() + 32);
    size_t i = 0;
    bool in_anchor = false;
    while (i < s.size()) {
        if (s[i] == '<') {
            size_t end = s.find('>', i);
            if (end == std::string_view::npos) {
                out.append(s.substr(i));
                break;
            }
            std::string_view tag = s.substr(i, end - i + 1);
            // The character after the "a" is checked so that tags such as <abbr> do not count as
            // links.
            if (g_ascii_strncasecmp(tag.data(), "<a ", 3) == 0 || g_ascii_strncasecmp(tag.data(), "<a>", 3) == 0)
                in_anchor = true;
            else if (g_ascii_strncasecmp(tag.data(), "</a>", 4) == 0)
                in_anchor = false;
            out.append(tag);
            i = end + 1;
            continue;
        }
        // A link may start only where a word does. This keeps the scan from matching in the middle
        // of a word, and from trying each later letter of a word that already failed.
        bool boundary = i == 0 || !(g_ascii_isalnum(s[i - 1]) || s[i - 1] == '/' || s[i - 1] == '@' ||
                                    s[i - 1] == '.');
        if (!in_anchor && boundary) {
            std::string_view rest = s.substr(i);
            const char *matched = nullptr;
            for (const char *prefix : link_prefixes)
                if (g_ascii_strncasecmp(rest.data(), prefix, strlen(prefix)) == 0) {
                    matched = prefix;
                    break;
                }
            if (matched != nullptr) {
                size_t n = url_length(rest);
                if (n > strlen(matched)) {
                    std::string url(rest.substr(0, n));
                    std::string href = g_ascii_strcasecmp(matched, "www.") == 0 ? "http://" + url : url;
                    out += "<a href=\"" + href + "\">" + url + "</a>";
                    i += n;
                    continue;
                }
            }
            // An e-mail address: local@domain.tld
            size_t at = 0;
            while (at < rest.size() && is_email_char(rest[at]))
                at++;
            if (at > 0 && at < rest.size() && rest[at] == '@') {
                size_t d = at + 1;
                while (d < rest.size() && (g_ascii_isalnum(rest[d]) || rest[d] == '-' || rest[d] == '.'))
                    d++;
                while (d > at + 1 && rest[d - 1] == '.')
                    d--;
                std::string_view domain = rest.substr(at + 1, d - at - 1);
                size_t dot = domain.find('.');
                // The domain needs a dot with text on both sides, so "bob@localhost" and
                // "bob@.org" stay plain text.
                if (!domain.empty() && dot != std::string_view::npos && dot > 0 && dot + 1 < domain.size()) {
                    std::string addr(rest.substr(0, d));
                    out += "<a href=\"mailto:" + addr + "\">" + addr + "</a>";
                    i += d;
                    continue;
                }
            }
        }
        out += s[i];
        i++;
    }
    return g_strdup(out.c_str());
}

// Accepts ASCII names of up to 253 characters whose dot-separated labels have 1 to 63 letters,
// digits or hyphens, with no hyphen at either end of a label.
gboolean corvax_is_valid_host_name(const char *name)
{
    if (name == nullptr)
        return FALSE;
    size_t len = strlen(name);
    if (len == 0 || len > 253)
        return FALSE;
    size_t label = 0;
    // Runs up to and including the terminator so that the last label is checked like the others. A
    // trailing dot therefore leaves an empty label and is refused.
    for (size_t i = 0; i <= len; i++) {
        char c = name[i];
        if (c == '.' || c == '\0') {
            // label is tested first: when it is not 0, i is at least 1 and name[i - 1] can be
            // read.
            if (label == 0 || label > 63 || name[i - 1] == '-')
                return FALSE;
            label = 0;
            continue;
        }
        if (!g_ascii_isalnum(c) && !(c == '-' && label > 0))
            return FALSE;
        label++;
    }
    return TRUE;
}

// Decodes the one entity that text begins with, or returns NULL if there is none. For "&amp;x" the
// result is "&" and length is set to 5. length is written only on success, and the result is
// reused by the next call on this thread.
const char *corvax_markup_unescape_entity(const char *text, int *length)
{
    g_return_val_if_fail(text != NULL, NULL);
    thread_local std::string buf;
    if (*text != '&')
        return nullptr;
    std::string out;
    // An entity never runs past the first ';' plus a little: bound the view for long texts.
    std::string_view s(text, strnlen(text, 16));
    size_t used = entity_decode(s, out);
    if (used == 0)
        return nullptr;
    if (length != nullptr)
        *length = int(used);
    return keep(buf, std::move(out));
}

// Returns a new string with the value of the first declaration named opt, in any ASCII case, or
// NULL. From "color: red; font-size : 12px" the name "font-size" gives "12px". A declaration with
// nothing after its colon gives an empty string, not NULL.
char *corvax_markup_get_css_property(const char *style, const char *opt)
{
    g_return_val_if_fail(style != NULL, NULL);
    g_return_val_if_fail(opt != NULL, NULL);
    std::string_view s(style);
    const size_t n = strlen(opt);
    size_t i = 0;
    while (i < s.size()) {
        // At the start of a declaration: skip blanks and separators.
        while (i < s.size() && (g_ascii_isspace(s[i]) || s[i] == ';'))
            i++;
        size_t decl_end = s.find(';', i);
        if (decl_end == std::string_view::npos)
            decl_end = s.size();
        std::string_view decl = s.substr(i, decl_end - i);
        size_t colon = decl.find(':');
        if (colon != std::string_view::npos) {
            std::string_view name = decl.substr(0, colon);
            while (!name.empty() && g_ascii_isspace(name.back()))
                name.remove_suffix(1);
            // Lengths are compared first, so that "font" does not match "font-size".
            if (name.size() == n && g_ascii_strncasecmp(name.data(), opt, n) == 0) {
                std::string_view value = decl.substr(colon + 1);
                while (!value.empty() && g_ascii_isspace(value.front()))
                    value.remove_prefix(1);
                while (!value.empty() && g_ascii_isspace(value.back()))
                    value.remove_suffix(1);
                return g_strndup(value.data(), value.size());
            }
        }
        // This may go one past the end after the last declaration, which simply ends the loop.
        i = decl_end + 1;
    }
    return nullptr;
}

// Decodes entities but leaves tags in place, unlike corvax_markup_strip_html. Decoded text is not
// looked at again, so "&amp;lt;" becomes "&lt;" and not "<".
char *corvax_unescape_html(const char *html)
{
    if (html == nullptr)
        return nullptr;
    std::string_view s(html);
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '&') {
            // 16 bytes are enough: the longest form entity_decode accepts is "&#x", 8 digits and a
            // semicolon, 12 in all.
            size_t used = entity_decode(s.substr(i, 16), out);
            if (used > 0) {
                i += used;
                continue;
            }
        }
        out += s[i++];
    }
    return g_strdup(out.c_str());
}

void corvax_str_strip_char(char *str, char thechar)
{
    // w never gets ahead of r, so the string can be compacted in place without a second buffer.
    g_return_if_fail(str != NULL);
    char *w = str;
    for (char *r = str; *r != '\0'; r++)
        if (*r != thechar)
            *w++ = *r;
    *w = '\0';
}

// Makes any string usable as a single file name by writing other bytes as % and two hex digits:
// "a/b%" becomes "a%2Fb%25". The percent sign is itself escaped, which is what lets
// corvax_unescape_filename undo the result. If the string is not valid UTF-8, each byte from 0x80
// up is escaped.
const char *corvax_escape_filename(const char *str)
{
    g_return_val_if_fail(str != NULL, NULL);
    thread_local std::string buf;
    std::string out;
    bool valid = g_utf8_validate(str, -1, nullptr);
    for (const char *p = str; *p != '\0';) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (valid && c >= 0x80) { // keep non-ASCII text of a valid name as it is
            const char *next = g_utf8_next_char(p);
            out.append(p, size_t(next - p));
            p = next;
            continue;
        }
        if (g_ascii_isalnum(c) || strchr("-.,_@()[]{}+!~#$^'= ", c) != nullptr)
            out += char(c);
        else {
            char hex[4];
            g_snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
        p++;
    }
    // "." and ".." would name folders, not files.
    if (out == "." || out == "..")
        out = out == "." ? "%2E" : "%2E%2E";
    return keep(buf, out);
}

const char *corvax_unescape_filename(const char *str)
{
    g_return_val_if_fail(str != NULL, NULL);
    thread_local std::string buf;
    std::string out;
    for (size_t i = 0; str[i] != '\0'; i++) {
        // The tests run left to right and a terminator is no hex digit, so a "%" near the end
        // never causes a read past the string. An incomplete escape such as "%2" is copied as it
        // stands.
        if (str[i] == '%' && g_ascii_isxdigit(str[i + 1]) && g_ascii_isxdigit(str[i + 2])) {
            out += char(g_ascii_xdigit_value(str[i + 1]) * 16 + g_ascii_xdigit_value(str[i + 2]));
            i += 2;
        } else {
            out += str[i];
        }
    }
    return keep(buf, out);
}

// Orders two strings by the locale's rules without regard to case. NULL sorts before any string,
// and two NULLs are equal. If either string is invalid UTF-8, both are compared byte by byte with
// only ASCII case ignored.
int corvax_utf8_strcasecmp(const char *a, const char *b)
{
    if (a == nullptr && b == nullptr)
        return 0;
    if (a == nullptr)
        return -1;
    if (b == nullptr)
        return 1;
    if (!g_utf8_validate(a, -1, nullptr) || !g_utf8_validate(b, -1, nullptr)) {
        corvax_debug_error("util", "corvax_utf8_strcasecmp: one or both parameters are invalid UTF-8\n");
        return g_ascii_strcasecmp(a, b);
    }
    gchar *fa = g_utf8_casefold(a, -1);
    gchar *fb = g_utf8_casefold(b, -1);
    gchar *na = g_utf8_normalize(fa, -1, G_NORMALIZE_ALL);
    gchar *nb = g_utf8_normalize(fb, -1, G_NORMALIZE_ALL);
    int ret = g_utf8_collate(na, nb);
    g_free(fa);
    g_free(fb);
    g_free(na);
    g_free(nb);
    return ret;
}

char *corvax_utf8_salvage(const char *str)
{
    g_return_val_if_fail(str != NULL, NULL);
    std::string out;
    const char *p = str;
    const char *end = nullptr;
    // end is left at the first bad byte, which becomes '?', and checking resumes right after it. A
    // broken sequence of several bytes thus gives one '?' for each of them.
    while (!g_utf8_validate(p, -1, &end)) {
        out.append(p, size_t(end - p));
        out += '?';
        p = end + 1;
    }
    out += p;
    return g_strdup(out.c_str());
}

// Tries UTF-8 first, then the locale's encoding, then ISO-8859-15, and returns the first that
// works as a new string. The strict check must come first, since a single-byte encoding would
// accept UTF-8 bytes and garble them.
char *corvax_utf8_try_convert(const char *str)
{
    if (str == nullptr)
        return nullptr;
    if (g_utf8_validate(str, -1, nullptr))
        return g_strdup(str);
    gsize converted = 0;
    gchar *utf8 = g_locale_to_utf8(str, -1, &converted, nullptr, nullptr);
    if (utf8 != nullptr)
        return utf8;
    return g_convert(str, -1, "UTF-8", "ISO-8859-15", &converted, nullptr, nullptr);
}

char *corvax_strreplace(const char *string, const char *delimiter, const char *replacement)
{
    g_return_val_if_fail(string != NULL, NULL);
    g_return_val_if_fail(delimiter != NULL, NULL);
    // An empty delimiter would be found at each position without moving pos forward, so the loop
    // below would never end.
    if (*delimiter == '\0')
        return g_strdup(string);
    std::string_view s(string);
    std::string_view d(delimiter);
    std::string out;
    size_t pos = 0;
    // Matches are taken from the left and do not overlap, and inserted text is not searched again:
    // replacing "aa" with "b" in "aaa" gives "ba". A NULL replacement just deletes the delimiter.
    for (size_t hit; (hit = s.find(d, pos)) != std::string_view::npos; pos = hit + d.size()) {
        out.append(s.substr(pos, hit - pos));
        if (replacement != nullptr)
            out += replacement;
    }
    out.append(s.substr(pos));
    return g_strdup(out.c_str());
}

// Returns the local paths in a URI list, in their original order. Blank lines, lines starting with
// '#' and URIs that are not local files are left out. The caller frees the list and each name.
GList *corvax_uri_list_extract_filenames(const char *uri_list)
{
    g_return_val_if_fail(uri_list != NULL, nullptr);
    GList *out = nullptr;
    gchar **lines = g_strsplit(uri_list, "\n", -1);
    for (gchar **l = lines; *l != nullptr; l++) {
        // Also removes the carriage return, as such lists usually end their lines with CR LF.
        gchar *line = g_strstrip(*l);
        if (*line == '\0' || *line == '#')
            continue;
        gchar *name = g_filename_from_uri(line, nullptr, nullptr);
        if (name != nullptr)
            out = g_list_prepend(out, name);
    }
    g_strfreev(lines);
    return g_list_reverse(out);
}

gboolean corvax_running_gnome(void)
{
    if (g_getenv("GNOME_DESKTOP_SESSION_ID") != nullptr)
        return TRUE;
    const char *desktop = g_getenv("XDG_CURRENT_DESKTOP");
    if (desktop == nullptr)
        return FALSE;
    // The variable may list several names separated by colons, so "ubuntu:GNOME" counts as GNOME.
    gchar **names = g_strsplit(desktop, ":", -1);
    gboolean gnome = FALSE;
    for (gchar **n = names; *n != nullptr; n++)
        gnome = gnome || g_ascii_strcasecmp(*n, "GNOME") == 0;
    g_strfreev(names);
    return gnome;
}

char *corvax_str_size_to_units(goffset size)
{
    static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    if (size == 1)
        return g_strdup("1 byte");
    double mag = double(size);
    size_t idx = 0;
    // Divides until the value is at most 1024 or the units run out: 1536 gives "1.50 KiB", exactly
    // 1024 stays "1024 bytes", and very large sizes remain in TiB.
    while (mag > 1024 && idx + 1 < G_N_ELEMENTS(units)) {
        mag /= 1024;
        idx++;
    }
    if (idx == 0)
        return g_strdup_printf("%" G_GOFFSET_FORMAT " %s", size, units[0]);
    return g_strdup_printf("%.2f %s", mag, units[idx]);
}

// Finds needle with only ASCII case ignored and returns a pointer into haystack, or NULL.
const char *corvax_strcasestr(const char *haystack, const char *needle)
{
    g_return_val_if_fail(haystack != NULL, NULL);
    g_return_val_if_fail(needle != NULL, NULL);
    size_t n = strlen(needle);
    for (const char *h = haystack; *h != '\0'; h++) {
        if (g_ascii_strncasecmp(h, needle, n) == 0)
            return h;
    }
    // The loop does not run for an empty haystack, so an empty needle is given its match here.
    return n == 0 ? haystack : nullptr;
}

gboolean corvax_str_has_prefix(const char *s, const char *p)
{
    g_return_val_if_fail(s != NULL, FALSE);
    g_return_val_if_fail(p != NULL, FALSE);
    return g_str_has_prefix(s, p);
}

gboolean corvax_str_has_suffix(const char *s, const char *x)
{
    g_return_val_if_fail(s != NULL, FALSE);
    g_return_val_if_fail(x != NULL, FALSE);
    return g_str_has_suffix(s, x);
}

// Escapes each byte outside the unreserved URL characters, so a space becomes "%20" and a two-byte
// UTF-8 letter becomes two escapes. The result lasts until the next call on this thread.
const char *corvax_url_encode(const char *str)
{
    g_return_val_if_fail(str != NULL, NULL);
    thread_local std::string buf;
    std::string out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(str); *p; p++) {
        if (g_ascii_isalnum(*p) || strchr("-._~", *p) != nullptr) {
            out += char(*p);
        } else {
            char hex[4];
            g_snprintf(hex, sizeof hex, "%%%02X", *p);
            out += hex;
        }
    }
    return keep(buf, out);
}

// Undoes corvax_url_encode and also reads '+' as a space, as form data writes it: "a%2Bb+c" gives
// "a+b c".
const char *corvax_url_decode(const char *str)
{
    g_return_val_if_fail(str != NULL, NULL);
    thread_local std::string buf;
    std::string out;
    for (size_t i = 0; str[i] != '\0'; i++) {
        if (str[i] == '%' && g_ascii_isxdigit(str[i + 1]) && g_ascii_isxdigit(str[i + 2])) {
            out += char(g_ascii_xdigit_value(str[i + 1]) * 16 + g_ascii_xdigit_value(str[i + 2]));
            i += 2;
        } else if (str[i] == '+') {
            out += ' ';
        } else {
            out += str[i];
        }
    }
    return keep(buf, out);
}

// Formats a time, or the current local time when tm is NULL, and returns UTF-8. strftime works in
// the locale's encoding, so the format is converted on the way in and the result on the way out;
// where a conversion fails, the unconverted text is used.
const char *corvax_utf8_strftime(const char *format, const struct tm *tm)
{
    g_return_val_if_fail(format != NULL, NULL);
    thread_local std::string buf;
    struct tm now;
    if (tm == nullptr) {
        time_t t = time(nullptr);
        localtime_r(&t, &now);
        tm = &now;
    }
    gchar *local_format = g_locale_from_utf8(format, -1, nullptr, nullptr, nullptr);
    char out[512];
    size_t n = strftime(out, sizeof out, local_format != nullptr ? local_format : format, tm);
    g_free(local_format);
    // strftime returns 0 when the text does not fit, and the buffer's content is then undefined;
    // this makes it an empty string.
    out[n] = '\0';
    gchar *utf8 = g_locale_to_utf8(out, -1, nullptr, nullptr, nullptr);
    const char *ret = keep(buf, utf8 != nullptr ? utf8 : out);
    g_free(utf8);
    return ret;
}

// These four share the one buffer of corvax_utf8_strftime, so a result must be copied before
// another of them is called on the same thread.
const char *corvax_date_format_short(const struct tm *tm) { return corvax_utf8_strftime("%x", tm); }
const char *corvax_date_format_long(const struct tm *tm) { return corvax_utf8_strftime("%x %X", tm); }
const char *corvax_date_format_full(const struct tm *tm) { return corvax_utf8_strftime("%c", tm); }
const char *corvax_time_format(const struct tm *tm) { return corvax_utf8_strftime("%X", tm); }

/* --- Install folders --- */

const char *wcorvax_install_dir(void)
{
    // Read at each call and ahead of the cached folder, so the variable wins even if it is set
    // later. Interned strings are never freed, so callers may keep the pointer.
    const char *env = g_getenv("OSTREL_INSTALL_DIR");
    if (env != nullptr && *env != '\0')
        return g_intern_string(env);
    static const char *dir = nullptr;
    if (dir == nullptr) {
        Dl_info info;
        // Asks the dynamic linker which file holds this very function, then resolves symbolic
        // links, so the result is the folder where that file really lies.
        if (dladdr(reinterpret_cast<void *>(&wcorvax_install_dir), &info) != 0 && info.dli_fname != nullptr) {
            char *real = realpath(info.dli_fname, nullptr);
            gchar *d = g_path_get_dirname(real != nullptr ? real : info.dli_fname);
            dir = g_intern_string(d);
            g_free(d);
            // realpath allocates with malloc, hence free and not g_free; passing it NULL does
            // nothing.
            free(real);
        } else {
            dir = g_intern_string(".");
        }
    }
    return dir;
}

// Rebuilt at each call to follow corvax_install_dir's answer, but interning returns the same
// pointer for an equal path, so repeated calls do not use more memory.
const char *wcorvax_lib_dir(void)
{
    gchar *d = g_build_filename(wcorvax_install_dir(), "plugins", nullptr);
    const char *ret = g_intern_string(d);
    g_free(d);
    return ret;
}

const char *wcorvax_locale_dir(void)
{
    gchar *d = g_build_filename(wcorvax_install_dir(), "locale", nullptr);
    const char *ret = g_intern_string(d);
    g_free(d);
    return ret;
}

// Knows two folder numbers and returns NULL for the rest. The result is a new string the caller
// frees; the documents folder falls back to the home folder when none is configured.
char *wcorvax_get_special_folder(int folder_type)
{
    switch (folder_type) {
    case 26:
        return g_strdup(plat_appdata_dir());
    case 5: {
        const char *docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        return g_strdup(docs != nullptr ? docs : g_get_home_dir());
    }
    default:
        return nullptr;
    }
}

// Whatever its name says, this wraps an ordinary Unix descriptor.
GIOChannel *wcorvax_g_io_channel_win32_new_socket(int socket) { return g_io_channel_unix_new(socket); }

} // extern "C"
