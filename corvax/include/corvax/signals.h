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
 * Named signals on core (or front-end) instances. An instance is any stable address,
 * usually a module's handle. Handlers run in priority order, lower numbers first; handlers
 * of one priority run in the order they were connected. A handler may connect or
 * disconnect handlers (itself included) while the signal is being emitted.
 */

#include <glib.h>
#include <stdarg.h>

#include <corvax/value.h>

G_BEGIN_DECLS

typedef void (*CorvaxCallback)(void);
#define CORVAX_CALLBACK(func) ((CorvaxCallback)(func))

/* Calls cb with the arguments pulled from args and data last; stores a non-void result
 * in *return_val (ints and booleans as GINT_TO_POINTER). */
typedef void (*CorvaxSignalMarshalFunc)(CorvaxCallback cb, va_list args, void *data,
                                        void **return_val);

#define CORVAX_SIGNAL_PRIORITY_DEFAULT 0
#define CORVAX_SIGNAL_PRIORITY_HIGHEST (-9999)
#define CORVAX_SIGNAL_PRIORITY_LOWEST 9999

/* Registers a signal. ret_value (or NULL for void) and the num_values argument
 * descriptors are owned by the signal from now on. Returns an id, 0 on failure
 * (among others: a signal of that name already exists on the instance). */
gulong corvax_signal_register(void *instance, const char *signal, CorvaxSignalMarshalFunc marshal,
                              CorvaxValue *ret_value, int num_values, ...);
void corvax_signal_unregister(void *instance, const char *signal);
void corvax_signals_unregister_by_instance(void *instance);

/* The descriptors of a registered signal; *values is a new array (g_free it) whose
 * elements belong to the signal. */
void corvax_signal_get_values(void *instance, const char *signal, CorvaxValue **ret_value,
                              int *num_values, CorvaxValue ***values);

/* Connects func(args..., data) for the subscriber handle. Returns a connection id, 0 when the
 * signal is not registered. */
gulong corvax_signal_connect_priority(void *instance, const char *signal, void *handle,
                                      CorvaxCallback func, void *data, int priority);
gulong corvax_signal_connect(void *instance, const char *signal, void *handle,
                             CorvaxCallback func, void *data);

/* Disconnects every connection of handle with func on that signal. */
void corvax_signal_disconnect(void *instance, const char *signal, void *handle,
                              CorvaxCallback func);
void corvax_signals_disconnect_by_handle(void *handle);
/* TRUE when a handler is connected to the signal. */
gboolean corvax_signal_has_handlers(void *instance, const char *signal);

void corvax_signal_emit(void *instance, const char *signal, ...);
void corvax_signal_emit_vargs(void *instance, const char *signal, va_list args);
/* Emits until a handler returns non-zero and returns that result; 0 when none does. */
void *corvax_signal_emit_return_1(void *instance, const char *signal, ...);
void *corvax_signal_emit_vargs_return_1(void *instance, const char *signal, va_list args);

void corvax_signals_init(void);
void corvax_signals_uninit(void);

/* Marshallers, named RETURN__ARGUMENTS. */
#define CORVAX_DECLARE_MARSHAL(name) \
    void corvax_marshal_##name(CorvaxCallback cb, va_list args, void *data, void **return_val)

CORVAX_DECLARE_MARSHAL(VOID);
CORVAX_DECLARE_MARSHAL(VOID__INT);
CORVAX_DECLARE_MARSHAL(VOID__INT_INT);
CORVAX_DECLARE_MARSHAL(VOID__POINTER);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_UINT);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_INT_INT);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_INT_POINTER);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_POINTER_UINT);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_POINTER_UINT_UINT);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_POINTER_POINTER_UINT);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_POINTER_POINTER_UINT_UINT);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_POINTER_POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_POINTER_POINTER_POINTER_UINT);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_POINTER_POINTER_POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(VOID__POINTER_POINTER_POINTER_POINTER_POINTER_UINT);
CORVAX_DECLARE_MARSHAL(INT__INT);
CORVAX_DECLARE_MARSHAL(INT__INT_INT);
CORVAX_DECLARE_MARSHAL(INT__POINTER);
CORVAX_DECLARE_MARSHAL(INT__POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(INT__POINTER_POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(INT__POINTER_POINTER_POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(INT__POINTER_POINTER_POINTER_POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER_BOOLEAN);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER_POINTER_UINT);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_UINT);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_POINTER_UINT);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_POINTER_POINTER_UINT);
CORVAX_DECLARE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_POINTER_UINT_UINT);
CORVAX_DECLARE_MARSHAL(POINTER__POINTER);
CORVAX_DECLARE_MARSHAL(POINTER__POINTER_INT);
CORVAX_DECLARE_MARSHAL(POINTER__POINTER_POINTER);
CORVAX_DECLARE_MARSHAL(POINTER__POINTER_INT_BOOLEAN);

G_END_DECLS
