/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#pragma once

/* The reader of a smiley theme's "theme" file, apart from the views it fills (the fuzz target
 * runs it alone). */

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace moxtel_themes {

/* A word of a smiley line holds at most this many bytes; the rest is the next word. */
constexpr size_t kMaxWord = 63;
/* One read of a line takes at most this many bytes; the rest is read as a line of its own. */
constexpr size_t kMaxLinePiece = 255;

struct FileSmiley {
    std::string image; /* relative to the theme folder, as written */
    std::string shortcut;
    bool hidden = false;
};

struct FileSection {
    std::string name;
    std::vector<FileSmiley> smileys; /* file order */
};

struct FileHeader {
    std::optional<std::string> name, desc, icon, author; /* icon as written */
};

/* Reads the header keys, and with load also the sections, from f. Values met replace what
 * header already holds. */
void read_theme_file(FILE *f, bool load, FileHeader &header, std::vector<FileSection> &sections);

/* Fills again the views that show the member's custom smileys: the cache changed. */
void refresh_custom_views();

} // namespace moxtel_themes
