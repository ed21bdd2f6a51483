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
#include "winmoxtel_gz.h"

#include <corvax/debug.h>
#include <glib/gstdio.h>
#include <zlib.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "untar.h"

namespace {

// Every byte the tar reader may accept, plus a header and padding for each entry.
constexpr gint64 kMaxDecompressed =
    UNTAR_MAX_TOTAL_SIZE + (static_cast<gint64>(UNTAR_MAX_ENTRIES) + 2) * 1024;

bool write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool decompress_to_fd(const char *in, int fd)
{
    gzFile gz = gzopen(in, "rb");
    if (gz == nullptr) {
        corvax_debug_error("winmoxtel_gz_decompress", "gzopen failed to open: %s\n", in);
        return false;
    }
    char buf[1024];
    gint64 total = 0;
    bool ok = true;
    int n;
    while (ok && (n = gzread(gz, buf, sizeof buf)) > 0) {
        total += n;
        if (total > kMaxDecompressed) {
            corvax_debug_error("winmoxtel_gz_decompress", "%s: decompressed data too large\n",
                               in);
            ok = false;
        } else if (!write_all(fd, buf, static_cast<size_t>(n))) {
            corvax_debug_error("wcorvax_gz_decompress", "Error writing %d bytes to file\n", n);
            ok = false;
        }
    }
    int err = Z_OK;
    const char *msg = gzerror(gz, &err);
    // A stream cut short reads as an end of file with an error set.
    if (ok && (n < 0 || (err != Z_OK && err != Z_STREAM_END))) {
        // zlib's text names the file already.
        corvax_debug_error("winmoxtel_gz_decompress", "%s\n", msg ? msg : "read error");
        ok = false;
    }
    gzclose(gz);
    return ok;
}

} // namespace

extern "C" {

gboolean winmoxtel_gz_decompress(const char *in, const char *out)
{
    g_return_val_if_fail(in != NULL, FALSE);
    g_return_val_if_fail(out != NULL, FALSE);
    int fd = g_open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        corvax_debug_error("winmoxtel_gz_decompress", "Error opening file: %s\n", out);
        return FALSE;
    }
    bool ok = decompress_to_fd(in, fd);
    if (close(fd) != 0)
        ok = false;
    if (!ok)
        g_unlink(out);
    return ok;
}

gboolean winmoxtel_gz_untar(const char *filename, const char *destdir)
{
    g_return_val_if_fail(filename != NULL, FALSE);
    g_return_val_if_fail(destdir != NULL, FALSE);
    gchar *tmp = nullptr;
    int fd = g_file_open_tmp("wmoxtelXXXXXX", &tmp, nullptr);
    if (fd < 0) {
        corvax_debug_error("winmoxtel_gz_untar", "Failed to gz decompress %s\n", filename);
        return FALSE;
    }
    bool ok = decompress_to_fd(filename, fd);
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        corvax_debug_error("winmoxtel_gz_untar", "Failed to gz decompress %s\n", filename);
    } else if (!untar(tmp, destdir, static_cast<untar_opt>(UNTAR_QUIET | UNTAR_FORCE))) {
        corvax_debug_error("winmoxtel_gz_untar", "Failure untarring %s\n", filename);
        ok = false;
    }
    g_unlink(tmp);
    g_free(tmp);
    return ok;
}

} // extern "C"
