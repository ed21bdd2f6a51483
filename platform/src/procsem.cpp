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
#include "platform/procsem.h"
#include "platform/sysinfo.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>

struct _PlatProcSem {
    std::string name;
    int fd;
};

namespace {

// fcntl locks belong to the process, so F_GETLK does not see our own: keep them here.
std::set<std::string> &held_here()
{
    static std::set<std::string> names;
    return names;
}

bool valid_name(const gchar *name)
{
    if (name == nullptr || *name == '\0' || strlen(name) > 200 || name[0] == '.')
        return false;
    for (const gchar *p = name; *p != '\0'; p++)
        if (!g_ascii_isalnum(*p) && *p != '_' && *p != '-' && *p != '.')
            return false;
    return true;
}

gchar *lock_path(const gchar *name)
{
    gchar *dir = plat_private_runtime_dir("ostrel-locks");
    if (dir == nullptr)
        return nullptr;
    gchar *file = g_strconcat(name, ".lock", nullptr);
    gchar *path = g_build_filename(dir, file, nullptr);
    g_free(file);
    g_free(dir);
    return path;
}

} // namespace

GQuark plat_procsem_error_quark(void) { return g_quark_from_static_string("plat-procsem-error-quark"); }

PlatProcSem *plat_procsem_acquire(const gchar *name, GError **error)
{
    if (!valid_name(name)) {
        g_set_error(error, PLAT_PROCSEM_ERROR, PLAT_PROCSEM_ERROR_NAME, "not a marker name: %s",
                    name ? name : "(null)");
        return nullptr;
    }
    if (held_here().count(name)) {
        g_set_error(error, PLAT_PROCSEM_ERROR, PLAT_PROCSEM_ERROR_BUSY, "%s is held already", name);
        return nullptr;
    }
    gchar *path = lock_path(name);
    if (path == nullptr) {
        g_set_error(error, PLAT_PROCSEM_ERROR, PLAT_PROCSEM_ERROR_FAILED, "%s", "no private runtime folder");
        return nullptr;
    }
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        g_set_error(error, PLAT_PROCSEM_ERROR, PLAT_PROCSEM_ERROR_FAILED, "%s: %s", path, g_strerror(errno));
        g_free(path);
        return nullptr;
    }
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &fl) != 0) {
        int e = errno;
        close(fd);
        if (e == EACCES || e == EAGAIN)
            g_set_error(error, PLAT_PROCSEM_ERROR, PLAT_PROCSEM_ERROR_BUSY, "%s is held by another process", name);
        else
            g_set_error(error, PLAT_PROCSEM_ERROR, PLAT_PROCSEM_ERROR_FAILED, "%s: %s", path, g_strerror(e));
        g_free(path);
        return nullptr;
    }
    // The holder's pid helps whoever looks at the folder; nothing reads it.
    if (ftruncate(fd, 0) == 0) {
        gchar *pid = g_strdup_printf("%d\n", int(getpid()));
        ssize_t w = write(fd, pid, strlen(pid));
        (void)w;
        g_free(pid);
    }
    g_free(path);
    held_here().insert(name);
    return new _PlatProcSem{name, fd};
}

void plat_procsem_release(PlatProcSem *sem)
{
    if (sem == nullptr)
        return;
    held_here().erase(sem->name);
    close(sem->fd);
    delete sem;
}

gboolean plat_procsem_is_held(const gchar *name)
{
    if (!valid_name(name))
        return FALSE;
    if (held_here().count(name))
        return TRUE;
    gchar *path = lock_path(name);
    if (path == nullptr)
        return FALSE;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    g_free(path);
    if (fd < 0)
        return FALSE; // never made, so never held
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    gboolean held = fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    close(fd);
    return held;
}
