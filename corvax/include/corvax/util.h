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
#pragma once

/* Files in the user folder, text and markup helpers, and the install folders. */

#include <glib.h>
#include <stdio.h>
#include <time.h>

#include <corvax/xmlnode.h>

G_BEGIN_DECLS

typedef struct _CorvaxAccount CorvaxAccount;

/* --- HTTP fetch (fetch.cpp) --- */
typedef struct _CorvaxUtilFetchUrlData CorvaxUtilFetchUrlData;
typedef void (*CorvaxUtilFetchUrlCallback)(CorvaxUtilFetchUrlData *url_data, gpointer user_data,
                                           const gchar *url_text, gsize len, const gchar *error_message);
CorvaxUtilFetchUrlData *corvax_util_fetch_url_request(const gchar *url, gboolean full, const gchar *user_agent,
    gboolean http11, const gchar *request, gboolean include_headers, CorvaxUtilFetchUrlCallback callback, gpointer data);
CorvaxUtilFetchUrlData *corvax_util_fetch_url_request_len(const gchar *url, gboolean full, const gchar *user_agent,
    gboolean http11, const gchar *request, gboolean include_headers, gssize max_len,
    CorvaxUtilFetchUrlCallback callback, gpointer data);
void corvax_util_fetch_url_cancel(CorvaxUtilFetchUrlData *url_data);

/* --- Folders --- */

/* The user folder; until set, "<XDG config>/Ostrel". The string is copied. */
void corvax_util_set_user_dir(const char *dir);
const char *corvax_user_dir(void);
const char *corvax_home_dir(void);
/* Creates path and its missing parents with mode; 0 on success, -1 otherwise. */
int corvax_build_dir(const char *path, int mode);

/* --- Files --- */

/* Writes data (size -1: nul-terminated) to filename in the user folder, atomically:
 * a temporary file beside it, flushed to disk, then renamed over it; mode 0600.
 * FALSE (with a debug line) on any failure, leaving an existing file untouched. */
gboolean corvax_util_write_data_to_file(const char *filename, const char *data, gssize size);
gboolean corvax_util_write_data_to_file_absolute(const char *filename_full, const char *data,
                                                 gssize size);
/* A new file name for picture bytes: their SHA-1 in hex and the extension their first bytes
 * suggest (see corvax_imgstore_get_extension). */
char *corvax_util_get_image_filename(gconstpointer image_data, size_t image_len);
/* Parses filename in the user folder; NULL (with a debug line) when missing or malformed. */
xmlnode *corvax_util_read_xml_from_file(const char *filename, const char *description);

/* Prints UTF-8 text to a console stream, converted to the locale's charset. */
void corvax_print_utf8_to_console(FILE *filestream, char *message);

/* --- Text --- */

/* The protocol's normal form of a user name for the account; a static buffer
 * overwritten by the next call. account may be NULL (generic folding). */
const char *corvax_normalize(const CorvaxAccount *account, const char *str);
/* Text without tags, with entities of the text decoded; <br> becomes a new line. */
char *corvax_markup_strip_html(const char *str);
/* TRUE when the text (after its leading tags) begins with "/me ", which is then removed in
 * place; len is the text's length in bytes, or -1. */
gboolean corvax_message_meify(char *message, gssize len);
/* TRUE when the first letter of a markup text is of a right-to-left script. */
gboolean corvax_markup_is_rtl(const char *html);
/* Turns URLs and e-mail addresses of an HTML text into links; new string. */
char *corvax_markup_linkify(const char *str);
/* The characters of the entity that text starts with ("&amp;", "&#x41;", ...) and, in *length,
 * the bytes it spans (never fewer than the characters take); NULL when it is no entity. The
 * result is a static buffer that the next call overwrites. */
const char *corvax_markup_unescape_entity(const char *text, int *length);
/* The value of one property of a CSS style text ("color: red; font-weight: bold"), trimmed;
 * the name is compared without regard to ASCII case. New string, or NULL when absent. */
char *corvax_markup_get_css_property(const char *style, const char *opt);
/* Text with every entity decoded and everything else kept; new string. */
char *corvax_unescape_html(const char *html);
/* Removes every occurrence of thechar from str, in place. */
void corvax_str_strip_char(char *str, char thechar);
/* A name safe as one file name component ("%" escapes); static buffer. */
const char *corvax_escape_filename(const char *str);
const char *corvax_unescape_filename(const char *str);
/* Case-insensitive comparison of UTF-8 texts (normalised); NULL sorts first. */
int corvax_utf8_strcasecmp(const char *a, const char *b);
/* TRUE when needle stands in haystack as a whole word (no letter or digit right before or
 * after it), ignoring case. */
gboolean corvax_utf8_has_word(const char *haystack, const char *needle);
/* Valid UTF-8 copy: invalid bytes become '?'. */
char *corvax_utf8_salvage(const char *str);
/* str as UTF-8: itself if valid, else converted from the locale's charset or
 * ISO-8859-15; new string or NULL. */
char *corvax_utf8_try_convert(const char *str);
/* string with every delimiter replaced by replacement; new string. */
char *corvax_strreplace(const char *string, const char *delimiter, const char *replacement);
/* "1.2 KB" style; new string. */
char *corvax_str_size_to_units(goffset size);
/* The local files of a text/uri-list (new strings; comments, other schemes and names that are
 * no file addresses left out). */
GList *corvax_uri_list_extract_filenames(const char *uri_list);
/* TRUE inside a GNOME desktop session. */
gboolean corvax_running_gnome(void);
gboolean corvax_str_has_prefix(const char *s, const char *p);
/* A host name of letters, digits, '-' and '.' (RFC 1123): at most 253 bytes, labels of 1 to
 * 63 characters that neither start nor end with '-'. */
gboolean corvax_is_valid_host_name(const char *name);
/* The first place in haystack where needle occurs without regard to ASCII case, or NULL. */
const char *corvax_strcasestr(const char *haystack, const char *needle);
gboolean corvax_str_has_suffix(const char *s, const char *x);
/* Percent-encodes everything but unreserved ASCII; static buffer. */
const char *corvax_url_encode(const char *str);
const char *corvax_url_decode(const char *str);

/* Dates in the locale's forms; static buffers. NULL tm means now. */
const char *corvax_date_format_short(const struct tm *tm);
const char *corvax_date_format_long(const struct tm *tm);
const char *corvax_date_format_full(const struct tm *tm);
const char *corvax_time_format(const struct tm *tm);
const char *corvax_utf8_strftime(const char *format, const struct tm *tm);

/* --- Addresses from outside --- */

/* Hands an address of the form "scheme:command?key=value..." to the handler of its scheme
 * (the core's "uri-handler" signal, with the scheme in lower case, the command and the
 * decoded parameters); FALSE when it is malformed or no handler takes it. */
gboolean corvax_got_protocol_handler_uri(const char *uri);

/* --- Install folders --- */

/* The installation folder, where libmoxtel.so and libcorvax.so sit: $OSTREL_INSTALL_DIR
 * when set, else the folder of the loaded core library. */
const char *wcorvax_install_dir(void);
/* install dir + "/plugins". */
const char *wcorvax_lib_dir(void);
/* install dir + "/locale". */
const char *wcorvax_locale_dir(void);
/* Known folders by their Windows number: 26 (application data) and 5 (documents);
 * new string, NULL for others. */
char *wcorvax_get_special_folder(int folder_type);
/* A channel on a socket. */
GIOChannel *wcorvax_g_io_channel_win32_new_socket(int socket);

G_END_DECLS
