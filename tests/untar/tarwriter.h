/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

/* Builds tar archives byte by byte, so that tests can also make broken ones. */

#include <string>
#include <vector>

namespace tar_test {

struct Entry {
    std::string name;
    std::string data;
    char type = '0';
    std::string linkto;
    std::string prefix;
    // The checksum as old writers stored it: bytes of 128 and above counted as negative.
    bool signed_checksum = false;
    bool bad_checksum = false;
    // Overrides the size field (for headers that claim more than they carry).
    long long claimed_size = -1;
};

std::string header(const Entry &e);
// The entries with their content blocks, and two zero blocks at the end unless told not to.
std::string archive(const std::vector<Entry> &entries, bool end_blocks = true);

} // namespace tar_test
