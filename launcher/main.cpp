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

// The launcher: loads the front end that sits beside it and hands it the command line.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string own_folder()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

int main(int argc, char **argv)
{
    std::string lib = own_folder() + "/libmoxtel.so";
    void *handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        std::fprintf(stderr, "ostrel: cannot load %s: %s\n", lib.c_str(), dlerror());
        return 1;
    }
    using EntryFn = int (*)(void *, int, char **);
    auto entry = reinterpret_cast<EntryFn>(dlsym(handle, "moxtel_main"));
    if (!entry) {
        std::fprintf(stderr, "ostrel: %s has no entry point: %s\n", lib.c_str(), dlerror());
        return 1;
    }
    return entry(nullptr, argc, argv);
}
