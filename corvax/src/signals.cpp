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
#include <corvax/debug.h>
#include <corvax/signals.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Shared between a signal's list and the snapshots of running emissions, so it can outlive its
// disconnection. The handle serves purely as an identity to compare, and data is handed to the
// callback as its last argument.
struct Handler {
    gulong id;
    void *handle;
    CorvaxCallback cb;
    void *data;
    int priority;
    // Tells a running emission to skip this handler. Taking it off the signal's list is not
    // enough, because the snapshot still holds it.
    bool removed = false;
};

// Owns the value descriptions it was registered with and releases them in its destructor. It is
// held through shared pointers, so unregistering during an emission does not destroy it under the
// loop that still calls its marshal.
struct Signal {
    gulong id;
    CorvaxSignalMarshalFunc marshal;
    CorvaxValue *ret_value;
    std::vector<CorvaxValue *> values;
    // Kept sorted by priority; equal priorities in connection order.
    std::vector<std::shared_ptr<Handler>> handlers;

    ~Signal()
    {
        if (ret_value != nullptr)
            corvax_value_destroy(ret_value);
        for (CorvaxValue *v : values)
            corvax_value_destroy(v);
    }
};

using SignalMap = std::map<std::string, std::shared_ptr<Signal>>;

// Built on first use and never deleted, so it stays usable while other static objects are being
// torn down at exit.
std::map<void *, SignalMap> &instances()
{
    static auto *map = new std::map<void *, SignalMap>;
    return *map;
}

// Both counters start at 1 because 0 is what registering and connecting return on failure. Handler
// ids are unique across all signals, not per signal.
gulong next_signal_id = 1;
gulong next_handler_id = 1;

// Returns a shared pointer, so the caller keeps the signal alive while it works. Lookups use find
// and not the index operator, which would add empty entries for unknown instances.
std::shared_ptr<Signal> find_signal(void *instance, const char *name)
{
    auto &all = instances();
    auto it = all.find(instance);
    if (it == all.end())
        return nullptr;
    auto s = it->second.find(name);
    return s == it->second.end() ? nullptr : s->second;
}

// The flags must be set before the list is cleared: afterwards only the snapshots reach these
// handlers, and they would still be called.
void mark_all_removed(Signal &signal)
{
    for (auto &h : signal.handlers)
        h->removed = true;
    signal.handlers.clear();
}

// Runs the handlers of a snapshot, so that connects and disconnects made by a handler
// never disturb the walk: handlers disconnected meanwhile are skipped, new ones wait for
// the next emission.
void *emit(void *instance, const char *name, va_list args, bool return_first)
{
    std::shared_ptr<Signal> signal = find_signal(instance, name);
    if (signal == nullptr) {
        corvax_debug_error("signals", "Signal data for %s not found!\n", name);
        return nullptr;
    }
    // Copies pointers, not handlers, so a removed flag set during the walk is visible here.
    std::vector<std::shared_ptr<Handler>> snapshot = signal->handlers;
    for (auto &h : snapshot) {
        if (h->removed)
            continue;
        void *ret = nullptr;
        // A marshal consumes the argument list it reads, so each handler gets its own copy
        // starting at the first argument.
        va_list tmp;
        va_copy(tmp, args);
        signal->marshal(h->cb, tmp, h->data, return_first ? &ret : nullptr);
        va_end(tmp);
        // Null, 0 and FALSE all mean "go on". If three handlers would return 0, 5 and 7, the
        // result is 5 and the third is never called. A marshal for void handlers leaves ret null,
        // so all of them run.
        if (return_first && ret != nullptr)
            return ret;
    }
    return nullptr;
}

template <typename T> T pull(va_list args) { return va_arg(args, T); }

// Arguments are read in order: a braced list evaluates left to right.
template <typename R, typename... A> struct Marshal {
    // Unpacks the arguments and calls the handler with data appended, so a handler takes the
    // signal's arguments and then one extra pointer. The types in A must match what the emitter
    // passes, since nothing checks a variable argument list.
    static void call(CorvaxCallback cb, va_list args, void *data, void **return_val)
    {
        (void)args;
        std::tuple<A...> a{pull<A>(args)...};
        auto f = reinterpret_cast<R (*)(A..., void *)>(cb);
        // A void result cannot be stored in a variable, so the two cases have to be separated at
        // compile time.
        if constexpr (std::is_void_v<R>) {
            std::apply([&](A... x) { f(x..., data); }, a);
        } else {
            R r = std::apply([&](A... x) { return f(x..., data); }, a);
            // Null in a plain emission, where the result is discarded. Otherwise pointers pass
            // unchanged and integers are packed into one, so TRUE becomes a non-null pointer and
            // ends emit's loop.
            if (return_val != nullptr) {
                if constexpr (std::is_pointer_v<R>)
                    *return_val = r;
                else
                    *return_val = GINT_TO_POINTER(r);
            }
        }
    }
};

using P = void *;
using U = guint;
using I = gint;
using B = gboolean;

} // namespace

extern "C" {

// Must run before anything connects to or emits the signal. On success the signal takes over the
// return and argument values, and a duplicate destroys those passed in. Returns a non-zero id, or
// 0 on failure.
gulong corvax_signal_register(void *instance, const char *signal, CorvaxSignalMarshalFunc marshal,
                              CorvaxValue *ret_value, int num_values, ...)
{
    std::vector<CorvaxValue *> values;
    va_list args;
    va_start(args, num_values);
    // The caller must pass exactly num_values pointers after the count; a negative count reads
    // none and is refused below.
    for (int i = 0; i < num_values; i++)
        values.push_back(va_arg(args, CorvaxValue *));
    va_end(args);

    auto drop = [&] {
        if (ret_value != nullptr)
            corvax_value_destroy(ret_value);
        for (CorvaxValue *v : values)
            if (v != nullptr)
                corvax_value_destroy(v);
    };
    if (instance == nullptr || signal == nullptr || marshal == nullptr || num_values < 0) {
        g_return_val_if_fail(instance != NULL, 0);
        g_return_val_if_fail(signal != NULL, 0);
        g_return_val_if_fail(marshal != NULL, 0);
        g_return_val_if_fail(num_values >= 0, 0);
    }
    if (find_signal(instance, signal) != nullptr) {
        // Keep the first registration: handlers already connected stay valid.
        corvax_debug_warning("signals", "Signal %s is already registered\n", signal);
        // No signal takes these values over, so they are released here.
        drop();
        return 0;
    }
    auto s = std::make_shared<Signal>();
    s->id = next_signal_id++;
    s->marshal = marshal;
    s->ret_value = ret_value;
    s->values = std::move(values);
    // Creates the instance's entry with its first signal. The name is copied into the map's string
    // key, so the caller's buffer need not last.
    instances()[instance][signal] = s;
    return s->id;
}

// Handlers need not be disconnected first: they are flagged, so an emission already running skips
// those it has not reached.
void corvax_signal_unregister(void *instance, const char *signal)
{
    g_return_if_fail(instance != NULL);
    g_return_if_fail(signal != NULL);
    auto &all = instances();
    auto it = all.find(instance);
    if (it == all.end() || it->second.find(signal) == it->second.end()) {
        corvax_debug_error("signals", "Signal %s is not registered\n", signal);
        return;
    }
    auto s = it->second.find(signal);
    mark_all_removed(*s->second);
    it->second.erase(s);
    // An instance is kept only while it has signals, so the map does not collect entries for
    // objects that are gone.
    if (it->second.empty())
        all.erase(it);
}

// Lets an object drop all its signals before it is destroyed. An instance with none is accepted
// silently, whereas corvax_signal_unregister logs an unknown signal.
void corvax_signals_unregister_by_instance(void *instance)
{
    g_return_if_fail(instance != NULL);
    auto &all = instances();
    auto it = all.find(instance);
    if (it == all.end())
        return;
    for (auto &[name, s] : it->second)
        mark_all_removed(*s);
    all.erase(it);
}

// The array is new and the caller frees it with g_free, but the values in it and the return value
// still belong to the signal and must not be destroyed. The array ends in a null: two values take
// three slots. An unknown signal gives a count of 0 and a null array.
void corvax_signal_get_values(void *instance, const char *signal, CorvaxValue **ret_value,
                              int *num_values, CorvaxValue ***values)
{
    g_return_if_fail(instance != NULL);
    g_return_if_fail(signal != NULL);
    g_return_if_fail(num_values != NULL);
    g_return_if_fail(values != NULL);
    std::shared_ptr<Signal> s = find_signal(instance, signal);
    if (s == nullptr) {
        if (ret_value != nullptr)
            *ret_value = nullptr;
        *num_values = 0;
        *values = nullptr;
        return;
    }
    if (ret_value != nullptr)
        *ret_value = s->ret_value;
    *num_values = int(s->values.size());
    *values = g_new0(CorvaxValue *, s->values.size() + 1);
    std::copy(s->values.begin(), s->values.end(), *values);
}

// Lower priorities run first. Connecting the same function and handle twice makes two entries, and
// both will be called.
gulong corvax_signal_connect_priority(void *instance, const char *signal, void *handle,
                                      CorvaxCallback func, void *data, int priority)
{
    g_return_val_if_fail(instance != NULL, 0);
    g_return_val_if_fail(signal != NULL, 0);
    g_return_val_if_fail(handle != NULL, 0);
    g_return_val_if_fail(func != NULL, 0);
    std::shared_ptr<Signal> s = find_signal(instance, signal);
    if (s == nullptr) {
        corvax_debug_error("signals", "Signal data for %s not found!\n", signal);
        return 0;
    }
    auto h = std::make_shared<Handler>(Handler{next_handler_id++, handle, func, data, priority});
    // upper_bound finds the place after all equal priorities: with -5, 0, 0 and 10 in the list, a
    // new 0 goes between the second 0 and the 10.
    auto pos = std::upper_bound(s->handlers.begin(), s->handlers.end(), priority,
                                [](int p, const std::shared_ptr<Handler> &x) { return p < x->priority; });
    s->handlers.insert(pos, h);
    return h->id;
}

gulong corvax_signal_connect(void *instance, const char *signal, void *handle,
                             CorvaxCallback func, void *data)
{
    return corvax_signal_connect_priority(instance, signal, handle, func, data,
                                          CORVAX_SIGNAL_PRIORITY_DEFAULT);
}

// Matches on handle and function, not on id or data, so it removes every connection made with that
// pair. An unknown signal is ignored.
void corvax_signal_disconnect(void *instance, const char *signal, void *handle,
                              CorvaxCallback func)
{
    g_return_if_fail(instance != NULL);
    g_return_if_fail(signal != NULL);
    g_return_if_fail(handle != NULL);
    g_return_if_fail(func != NULL);
    std::shared_ptr<Signal> s = find_signal(instance, signal);
    if (s == nullptr)
        return;
    std::erase_if(s->handlers, [&](const std::shared_ptr<Handler> &h) {
        if (h->handle != handle || h->cb != func)
            return false;
        // Flagged before it leaves the list, for the sake of an emission that holds it in a
        // snapshot.
        h->removed = true;
        return true;
    });
}

// An unknown signal gives the same FALSE as one that nobody is connected to.
gboolean corvax_signal_has_handlers(void *instance, const char *signal)
{
    std::shared_ptr<Signal> s = find_signal(instance, signal);
    if (s == nullptr)
        return FALSE;
    for (auto &h : s->handlers)
        if (!h->removed)
            return TRUE;
    return FALSE;
}

// Sweeps all instances, so an owner that used one handle throughout can detach in a single call.
// The signals themselves stay registered, even with no handlers left.
void corvax_signals_disconnect_by_handle(void *handle)
{
    g_return_if_fail(handle != NULL);
    for (auto &[instance, signals] : instances())
        for (auto &[name, s] : signals)
            std::erase_if(s->handlers, [&](const std::shared_ptr<Handler> &h) {
                if (h->handle != handle)
                    return false;
                h->removed = true;
                return true;
            });
}

// The handlers read copies, so args is left where it was and the caller still has to end it.
void corvax_signal_emit_vargs(void *instance, const char *signal, va_list args)
{
    g_return_if_fail(instance != NULL);
    g_return_if_fail(signal != NULL);
    emit(instance, signal, args, false);
}

void corvax_signal_emit(void *instance, const char *signal, ...)
{
    g_return_if_fail(instance != NULL);
    g_return_if_fail(signal != NULL);
    va_list args;
    va_start(args, signal);
    emit(instance, signal, args, false);
    va_end(args);
}

// A null result is ambiguous: the signal may be unknown, have no handlers, or have handlers that
// all returned zero.
void *corvax_signal_emit_vargs_return_1(void *instance, const char *signal, va_list args)
{
    g_return_val_if_fail(instance != NULL, NULL);
    g_return_val_if_fail(signal != NULL, NULL);
    return emit(instance, signal, args, true);
}

// Handlers behind the first non-null answer do not run, so a signal emitted this way suits a veto
// or a decision, as in "receiving-im-msg", and not a broadcast.
void *corvax_signal_emit_return_1(void *instance, const char *signal, ...)
{
    g_return_val_if_fail(instance != NULL, NULL);
    g_return_val_if_fail(signal != NULL, NULL);
    va_list args;
    va_start(args, signal);
    void *ret = emit(instance, signal, args, true);
    va_end(args);
    return ret;
}

// Nothing to prepare, because the signal map is created on first use.
void corvax_signals_init(void) {}

// Flags the handlers before dropping the signals, so an emission in progress stops calling them.
// The map object remains and the id counters are not reset, so signals can be registered again
// with fresh ids.
void corvax_signals_uninit(void)
{
    for (auto &[instance, signals] : instances())
        for (auto &[name, s] : signals)
            mark_all_removed(*s);
    instances().clear();
}

// Makes a plain function that can be passed to corvax_signal_register. After the name comes the
// handler's return type, then its argument types; the trailing data pointer is implied and must
// not be listed.
#define CORVAX_DEFINE_MARSHAL(name, ...)                                                    \
    void corvax_marshal_##name(CorvaxCallback cb, va_list args, void *data, void **return_val) \
    {                                                                                        \
        Marshal<__VA_ARGS__>::call(cb, args, data, return_val);                              \
    }

// In each name the part before the double underscore is the return type. VOID__POINTER_INT, for
// instance, would stand for a handler taking a pointer, an int and then data. The BOOLEAN and INT
// variants act alike, as gboolean and gint are both int.
CORVAX_DEFINE_MARSHAL(VOID, void)
CORVAX_DEFINE_MARSHAL(VOID__INT, void, I)
CORVAX_DEFINE_MARSHAL(VOID__INT_INT, void, I, I)
CORVAX_DEFINE_MARSHAL(VOID__POINTER, void, P)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_UINT, void, P, U)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_INT_INT, void, P, I, I)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_INT_POINTER, void, P, I, P)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_POINTER, void, P, P)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_POINTER_UINT, void, P, P, U)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_POINTER_UINT_UINT, void, P, P, U, U)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_POINTER_POINTER, void, P, P, P)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_POINTER_POINTER_UINT, void, P, P, P, U)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_POINTER_POINTER_UINT_UINT, void, P, P, P, U, U)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_POINTER_POINTER_POINTER, void, P, P, P, P)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_POINTER_POINTER_POINTER_UINT, void, P, P, P, P, U)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_POINTER_POINTER_POINTER_POINTER, void, P, P, P, P, P)
CORVAX_DEFINE_MARSHAL(VOID__POINTER_POINTER_POINTER_POINTER_POINTER_UINT, void, P, P, P, P, P, U)
CORVAX_DEFINE_MARSHAL(INT__INT, I, I)
CORVAX_DEFINE_MARSHAL(INT__INT_INT, I, I, I)
CORVAX_DEFINE_MARSHAL(INT__POINTER, I, P)
CORVAX_DEFINE_MARSHAL(INT__POINTER_POINTER, I, P, P)
CORVAX_DEFINE_MARSHAL(INT__POINTER_POINTER_POINTER, I, P, P, P)
CORVAX_DEFINE_MARSHAL(INT__POINTER_POINTER_POINTER_POINTER, I, P, P, P, P)
CORVAX_DEFINE_MARSHAL(INT__POINTER_POINTER_POINTER_POINTER_POINTER, I, P, P, P, P, P)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER, B, P)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER_POINTER, B, P, P)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER_BOOLEAN, B, P, B)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER_POINTER_UINT, B, P, P, U)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER, B, P, P, P)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_UINT, B, P, P, P, U)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_POINTER, B, P, P, P, P)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_POINTER_UINT, B, P, P, P, P, U)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_POINTER_POINTER, B, P, P, P, P, P)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_POINTER_POINTER_UINT, B, P, P, P, P, P, U)
CORVAX_DEFINE_MARSHAL(BOOLEAN__POINTER_POINTER_POINTER_POINTER_UINT_UINT, B, P, P, P, P, U, U)
CORVAX_DEFINE_MARSHAL(POINTER__POINTER, P, P)
CORVAX_DEFINE_MARSHAL(POINTER__POINTER_INT, P, P, I)
CORVAX_DEFINE_MARSHAL(POINTER__POINTER_POINTER, P, P, P)
CORVAX_DEFINE_MARSHAL(POINTER__POINTER_INT_BOOLEAN, P, P, I, B)

} // extern "C"
