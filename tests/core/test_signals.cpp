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
#include <corvax/signals.h>

#include <gtest/gtest.h>

#include "testsupport.h"

using ostrel_test::ExpectLog;
using ostrel_test::LogLevel;

#include <string>
#include <vector>

namespace {

// Tests how signals reach their handlers: by priority, with the first answer that counts, and with
// handlers that change the connections in the middle of an emission. The fixture registers one
// signal without and one with a return value on the address of this variable, and unregisters
// whatever is left after the test. Handlers leave their mark in the shared list of calls, usually
// the string given as data on connecting, and the tests compare that list as a whole. The
// marshaller test uses an owner and a record of its own.
int instance;      // the signals' owner
// Stand for two owners of connections; only the addresses are used.
int handle_a, handle_b;
std::vector<std::string> calls;

struct Signals : ::testing::Test {
    void SetUp() override
    {
        calls.clear();
        // The count before the values says how many follow, and the marshaller must suit the same
        // list. The null is the return value, which this signal lacks.
        corvax_signal_register(&instance, "void-sig", corvax_marshal_VOID__POINTER, nullptr, 1,
                               corvax_value_new(CORVAX_TYPE_POINTER));
        corvax_signal_register(&instance, "bool-sig", corvax_marshal_BOOLEAN__POINTER,
                               corvax_value_new(CORVAX_TYPE_BOOLEAN), 1, corvax_value_new(CORVAX_TYPE_POINTER));
    }
    // Works as well after a test that has already unregistered one of the two.
    void TearDown() override { corvax_signals_unregister_by_instance(&instance); }
};

// Reads the emitted argument as a C string, so signals with this handler are emitted with text:
// data "d1" and argument "x" give "d1:x".
void record(void *arg, void *data)
{
    calls.push_back(std::string(static_cast<const char *>(data)) + ":" + static_cast<const char *>(arg));
}

// Leaves the emitted argument alone, which is why the tests may emit null.
gboolean answer_false(void *, void *data)
{
    calls.push_back(static_cast<const char *>(data));
    return FALSE;
}

gboolean answer_true(void *, void *data)
{
    calls.push_back(static_cast<const char *>(data));
    return TRUE;
}

TEST_F(Signals, LowerPriorityRunsFirstAndTiesKeepConnectionOrder)
{
    // Connected first though it must run last, so plain connection order could not pass the test.
    corvax_signal_connect_priority(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(record), (void *)"late",
                                   CORVAX_SIGNAL_PRIORITY_LOWEST);
    corvax_signal_connect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(record), (void *)"d1");
    corvax_signal_connect_priority(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(record), (void *)"first",
                                   CORVAX_SIGNAL_PRIORITY_HIGHEST);
    corvax_signal_connect(&instance, "void-sig", &handle_b, CORVAX_CALLBACK(record), (void *)"d2");
    // Runs before d1 and d2, which were connected earlier without a priority: the default ranks
    // after -1.
    corvax_signal_connect_priority(&instance, "void-sig", &handle_b, CORVAX_CALLBACK(record), (void *)"minus1", -1);
    corvax_signal_emit(&instance, "void-sig", "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"first:x", "minus1:x", "d1:x", "d2:x", "late:x"}));
}

TEST_F(Signals, ReturnOneGivesTheFirstNonZeroAnswerAndZeroWithoutOne)
{
    EXPECT_EQ(corvax_signal_emit_return_1(&instance, "bool-sig", nullptr), nullptr);

    corvax_signal_connect(&instance, "bool-sig", &handle_a, CORVAX_CALLBACK(answer_false), (void *)"no");
    // FALSE and no handler at all give the same null, so the emitter cannot tell them apart.
    EXPECT_EQ(corvax_signal_emit_return_1(&instance, "bool-sig", nullptr), nullptr);

    corvax_signal_connect(&instance, "bool-sig", &handle_a, CORVAX_CALLBACK(answer_true), (void *)"yes");
    corvax_signal_connect(&instance, "bool-sig", &handle_a, CORVAX_CALLBACK(answer_true), (void *)"never");
    // The emission before this one has already recorded a "no".
    calls.clear();
    EXPECT_EQ(GPOINTER_TO_INT(corvax_signal_emit_return_1(&instance, "bool-sig", nullptr)), TRUE);
    // "never" is connected but not called: the walk ends at the first non-zero answer.
    EXPECT_EQ(calls, (std::vector<std::string>{"no", "yes"}));
}

void disconnect_self(void *, void *)
{
    calls.push_back("self");
    // A connection is found by signal, owner and function together, so the other handlers of
    // handle_a stay.
    corvax_signal_disconnect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(disconnect_self));
}

// Removes connections of another owner, which may still be waiting for their turn in the running
// emission.
void disconnect_b(void *, void *)
{
    calls.push_back("killer");
    corvax_signals_disconnect_by_handle(&handle_b);
}

// Adds to the list that is being walked at that moment.
void connect_more(void *, void *)
{
    calls.push_back("connector");
    corvax_signal_connect(&instance, "void-sig", &handle_b, CORVAX_CALLBACK(record), (void *)"added");
}

TEST_F(Signals, HandlersMayDisconnectThemselvesAndOthersDuringEmission)
{
    // The order of these four matters. The first vanishes while it runs, the second removes the
    // third before its turn, and the fourth shows that the walk still reaches the end.
    corvax_signal_connect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(disconnect_self), nullptr);
    corvax_signal_connect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(disconnect_b), nullptr);
    corvax_signal_connect(&instance, "void-sig", &handle_b, CORVAX_CALLBACK(record), (void *)"victim");
    corvax_signal_connect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(record), (void *)"after");
    corvax_signal_emit(&instance, "void-sig", "1");
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "killer", "after:1"}));

    calls.clear();
    corvax_signal_emit(&instance, "void-sig", "2");
    // "self" and "victim" are gone for good, while the killer stays and now finds nothing to
    // remove.
    EXPECT_EQ(calls, (std::vector<std::string>{"killer", "after:2"}));
}

TEST_F(Signals, HandlersConnectedDuringEmissionRunFromTheNextOne)
{
    corvax_signal_connect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(connect_more), nullptr);
    corvax_signal_emit(&instance, "void-sig", "1");
    // The new handler is on the list by now, but was not called by the emission that added it.
    EXPECT_EQ(calls, (std::vector<std::string>{"connector"}));
    calls.clear();
    // Without this the second emission would run connect_more again and record another
    // "connector".
    corvax_signal_disconnect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(connect_more));
    corvax_signal_emit(&instance, "void-sig", "2");
    EXPECT_EQ(calls, (std::vector<std::string>{"added:2"}));
}

// Takes away the whole signal while one of its handlers is running, not just a connection.
void unregister_inside(void *, void *)
{
    calls.push_back("unregister");
    corvax_signal_unregister(&instance, "void-sig");
}

TEST_F(Signals, UnregisteringDuringEmissionStopsTheRest)
{
    corvax_signal_connect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(unregister_inside), nullptr);
    corvax_signal_connect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(record), (void *)"after");
    corvax_signal_emit(&instance, "void-sig", "1");
    EXPECT_EQ(calls, (std::vector<std::string>{"unregister"}));
    // Now unknown: emitting and connecting do nothing.
    ExpectLog unknown("signals", LogLevel::Error, "Signal data for void-sig not found!");
    corvax_signal_emit(&instance, "void-sig", "2");
    // An id of 0 means that no connection was made.
    EXPECT_EQ(corvax_signal_connect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(record), nullptr), 0u);
    EXPECT_EQ(calls.size(), 1u);
    // One message for the emit and one for the connect.
    EXPECT_EQ(unknown.count(), 2);
}

TEST_F(Signals, UnknownSignalsAndDuplicatesAreRefused)
{
    ExpectLog unknown("signals", LogLevel::Error, "Signal data for no-such-signal not found!");
    corvax_signal_emit(&instance, "no-such-signal", "x");
    EXPECT_EQ(corvax_signal_emit_return_1(&instance, "no-such-signal", "x"), nullptr);
    // A second registration keeps the first and its handlers.
    corvax_signal_connect(&instance, "void-sig", &handle_a, CORVAX_CALLBACK(record), (void *)"kept");
    {
        ExpectLog twice("signals", LogLevel::Warning, "Signal void-sig is already registered");
        // The refused call names another marshaller and no arguments. Had it replaced the first,
        // the emission below could not deliver "x" to the handler.
        EXPECT_EQ(corvax_signal_register(&instance, "void-sig", corvax_marshal_VOID, nullptr, 0), 0u);
    }
    corvax_signal_emit(&instance, "void-sig", "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"kept:x"}));
}

// Filled by four_args through its data pointer, so the test can compare the arguments after the
// emission.
struct Seen {
    void *a, *b, *c;
    guint n;
};

// The parameters must follow the marshaller's name: three pointers, an unsigned int, then the data
// as an extra last one.
void four_args(void *a, void *b, void *c, guint n, void *data)
{
    *static_cast<Seen *>(data) = {a, b, c, n};
}

int int_answer(void *, void *, void *, void *) { return 42; }

TEST_F(Signals, MarshallersPassEveryArgumentAndTheData)
{
    // Needs no value, since only its address serves as owner. The fixture does not know it, so the
    // test unregisters it itself.
    int other;
    // The first value takes a subtype after its type, so the four arguments are written with five
    // constants.
    corvax_signal_register(&other, "mixed", corvax_marshal_VOID__POINTER_POINTER_POINTER_UINT, nullptr, 4,
                           corvax_value_new(CORVAX_TYPE_SUBTYPE, CORVAX_SUBTYPE_ACCOUNT),
                           corvax_value_new(CORVAX_TYPE_STRING), corvax_value_new(CORVAX_TYPE_POINTER),
                           corvax_value_new(CORVAX_TYPE_UINT));
    corvax_signal_register(&other, "int", corvax_marshal_INT__POINTER_POINTER_POINTER,
                           corvax_value_new(CORVAX_TYPE_INT), 3, corvax_value_new(CORVAX_TYPE_POINTER),
                           corvax_value_new(CORVAX_TYPE_POINTER), corvax_value_new(CORVAX_TYPE_POINTER));
    Seen seen{};
    corvax_signal_connect(&other, "mixed", &handle_a, CORVAX_CALLBACK(four_args), &seen);
    corvax_signal_connect(&other, "int", &handle_a, CORVAX_CALLBACK(int_answer), nullptr);
    int x, y, z;
    // The arguments travel as varargs without type checks; the u suffix makes the last one the
    // unsigned int that was registered.
    corvax_signal_emit(&other, "mixed", &x, &y, &z, 7u);
    EXPECT_EQ(seen.a, &x);
    EXPECT_EQ(seen.b, &y);
    EXPECT_EQ(seen.c, &z);
    EXPECT_EQ(seen.n, 7u);
    // The int comes back packed into a pointer and has to be unpacked.
    EXPECT_EQ(GPOINTER_TO_INT(corvax_signal_emit_return_1(&other, "int", &x, &y, &z)), 42);

    CorvaxValue *ret = nullptr;
    CorvaxValue **values = nullptr;
    int n = 0;
    // Values come in the order they were registered; ret stays null as "mixed" returns nothing.
    corvax_signal_get_values(&other, "mixed", &ret, &n, &values);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(ret, nullptr);
    EXPECT_EQ(corvax_value_get_type(values[0]), CORVAX_TYPE_SUBTYPE);
    EXPECT_EQ(corvax_value_get_subtype(values[0]), unsigned(CORVAX_SUBTYPE_ACCOUNT));
    EXPECT_EQ(corvax_value_get_type(values[3]), CORVAX_TYPE_UINT);
    // Frees the array alone; the values in it are not freed here.
    g_free(values);
    // Drops the connection that points to the local seen before that goes out of scope.
    corvax_signals_disconnect_by_handle(&handle_a);
    corvax_signals_unregister_by_instance(&other);
}

} // namespace
