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
#include <corvax/eventloop.h>

#include <sys/socket.h>

namespace {
CorvaxEventLoopUiOps *eventloop_ui_ops = nullptr;
}

extern "C" {

void corvax_eventloop_set_ui_ops(CorvaxEventLoopUiOps *ops) { eventloop_ui_ops = ops; }
CorvaxEventLoopUiOps *corvax_eventloop_get_ui_ops(void) { return eventloop_ui_ops; }

guint corvax_timeout_add(guint interval, GSourceFunc function, gpointer data)
{
    CorvaxEventLoopUiOps *ops = eventloop_ui_ops;
    g_return_val_if_fail(ops != NULL && ops->timeout_add != NULL, 0);
    g_return_val_if_fail(function != NULL, 0);
    return ops->timeout_add(interval, function, data);
}

guint corvax_timeout_add_seconds(guint interval, GSourceFunc function, gpointer data)
{
    CorvaxEventLoopUiOps *ops = eventloop_ui_ops;
    g_return_val_if_fail(ops != NULL, 0);
    g_return_val_if_fail(function != NULL, 0);
    if (ops->timeout_add_seconds != nullptr)
        return ops->timeout_add_seconds(interval, function, data);
    g_return_val_if_fail(ops->timeout_add != NULL, 0);
    return ops->timeout_add(interval * 1000, function, data);
}

gboolean corvax_timeout_remove(guint handle)
{
    CorvaxEventLoopUiOps *ops = eventloop_ui_ops;
    g_return_val_if_fail(ops != NULL && ops->timeout_remove != NULL, FALSE);
    return ops->timeout_remove(handle);
}

guint corvax_input_add(int fd, CorvaxInputCondition cond, CorvaxInputFunction func,
                       gpointer user_data)
{
    CorvaxEventLoopUiOps *ops = eventloop_ui_ops;
    g_return_val_if_fail(ops != NULL && ops->input_add != NULL, 0);
    g_return_val_if_fail(fd >= 0, 0);
    g_return_val_if_fail(func != NULL, 0);
    return ops->input_add(fd, cond, func, user_data);
}

gboolean corvax_input_remove(guint handle)
{
    CorvaxEventLoopUiOps *ops = eventloop_ui_ops;
    g_return_val_if_fail(ops != NULL && ops->input_remove != NULL, FALSE);
    return ops->input_remove(handle);
}

int corvax_input_get_error(int fd, int *error)
{
    g_return_val_if_fail(error != NULL, -1);
    CorvaxEventLoopUiOps *ops = eventloop_ui_ops;
    if (ops != nullptr && ops->input_get_error != nullptr)
        return ops->input_get_error(fd, error);
    socklen_t len = sizeof(*error);
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, error, &len);
}

} // extern "C"
