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

/*
 * Named "this program runs" markers, in place of named semaphores that a program creates
 * while it runs ("GAME_ENGINE_3296", "YEB_PATCHER").
 *
 * The holder opens "<name>.lock" in the per-user runtime folder $XDG_RUNTIME_DIR/ostrel-locks
 * (mode 0700; /tmp/ostrel-locks-<uid> without XDG_RUNTIME_DIR) and keeps an fcntl write lock
 * on it while it runs. A tester asks with F_GETLK, which takes nothing, so a program starting
 * at that moment never finds its marker taken. The kernel drops the lock when the holder ends
 * in any way, so a crashed holder does not leave the marker behind; the file itself stays and
 * means nothing. Names are made of letters, digits, '_', '-' and '.'.
 */

#include <glib.h>

G_BEGIN_DECLS

typedef struct _PlatProcSem PlatProcSem;

#define PLAT_PROCSEM_ERROR (plat_procsem_error_quark())
GQuark plat_procsem_error_quark(void);

typedef enum {
    PLAT_PROCSEM_ERROR_BUSY,   /* another holder has it */
    PLAT_PROCSEM_ERROR_NAME,   /* a name that cannot be a file name */
    PLAT_PROCSEM_ERROR_FAILED  /* the folder or the lock file failed */
} PlatProcSemError;

/* Takes the marker; NULL with BUSY when it is held (also by this process). */
PlatProcSem *plat_procsem_acquire(const gchar *name, GError **error);
/* Gives it back and frees the handle. */
void plat_procsem_release(PlatProcSem *sem);

/* TRUE while some process (this one included) holds the marker. */
gboolean plat_procsem_is_held(const gchar *name);

G_END_DECLS
