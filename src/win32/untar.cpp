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
#include "untar.h"

#include <corvax/debug.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Unpacks a tar archive in one pass over 512-byte blocks. One Extraction object carries the state
// of a call: run() hands each block to header() or to content(), depending on how many bytes of
// the current entry are still owed. Outputs go to temporary files noted in pending_, and new
// folders are noted in made_folders_. After the last block, commit() renames the temporaries; on
// failure, roll_back() works from the same two lists. Disk access below the destination goes
// through open_folder(), which walks from an open folder descriptor one name at a time.
#define UNTAR_CAT "untar"

namespace {

constexpr size_t kBlock = 512;

// The fields are plain char arrays, so there is no padding and a raw block can be read as this
// struct directly. Numbers are stored as octal text, and a string that fills its field has no
// terminating zero, hence the strnlen() calls on prefix, filename and linkto.
struct TarHeader {
    char filename[100];
    char mode[8];
    char owner[8];
    char group[8];
    char size[12];
    char mtime[12];
    char checksum[8];
    char type;
    char linkto[100];
    char brand[8];
    char ownername[32];
    char groupname[32];
    char devmajor[8];
    char defminor[8];
    char prefix[155];
    char reserved[12];
};
static_assert(sizeof(TarHeader) == kBlock, "a tar header fills one block");

// Octal digits only; anything else is passed over, as old tar writers pad with blanks.
gint64 octal_field(const char *p, size_t n)
{
    gint64 value = 0;
    for (size_t i = 0; i < n; i++) {
        if (p[i] < '0' || p[i] > '7')
            continue;
        // One more digit multiplies by 8, so a value above this bound would overflow. The result
        // sticks at the maximum instead, which the size limit in header() then rejects.
        if (value > (G_MAXINT64 >> 3))
            return G_MAXINT64;
        value = value * 8 + (p[i] - '0');
    }
    return value;
}

// Where an entry goes: a folder path below the destination (or below "/" with ABSPATH).
struct Place {
    bool absolute = false;
    std::vector<std::string> parts; // never empty, never ".."
    // The leading slash keeps an absolute "/a/b" apart from "a/b" below the destination. Since
    // place_of() drops empty and "." parts, "a//b" and "./a/b" share the key "a/b", which is how
    // duplicate entries are recognized.
    std::string key() const
    {
        std::string k = absolute ? "/" : "";
        for (size_t i = 0; i < parts.size(); i++)
            k += (i ? "/" : "") + parts[i];
        return k;
    }
};

// An output that is written, or being written, but does not have its final name yet. Keeping both
// names in one folder lets commit() use a plain rename within that folder.
struct Pending {
    Place place;
    std::string tmpname; // in the same folder as the final name
};

class Extraction {
public:
    Extraction(const char *archive, untar_opt ops) : archive_(archive), ops_(ops) {}
    ~Extraction();
    gboolean run(const char *destdir);

private:
    // Stop ends the read loop in run(). It is returned only after fail() has set failed_, so a
    // stopped run is not committed.
    enum class Step { Next, Stop };

    Step header(const TarHeader &h);
    Step content(const char *data, size_t len);
    void finish_output();
    bool fail(const char *why_format, const char *arg);

    bool place_of(const std::string &name, Place *place) const;
    int open_folder(const Place &place, size_t depth, bool create);
    bool make_folder(const Place &place);
    // Opens a new output for place; -1 when the entry is skipped (already logged).
    int create_output(const Place &place, const std::string &name);
    bool copy_link(const Place &place, const std::string &name, const char *linkto);
    int open_source(const Place &place);
    bool write_all(int fd, const char *data, size_t len);
    bool commit();
    void roll_back();

    std::string archive_;
    untar_opt ops_;
    FILE *in_ = nullptr;
    // The starting point for relative places. open_folder() works on duplicates of it, so it stays
    // open until the destructor.
    int dest_fd_ = -1;
    bool didabs_ = false;
    // Stays true until a header passes its checksum. It decides whether a bad block means "not a
    // tar file" or damage after a good start.
    bool first_header_ = true;
    bool failed_ = false;

    // The entry whose content blocks are being read.
    gint64 outsize_ = 0;
    int out_fd_ = -1;
    std::string out_name_;
    // With UNTAR_CONVERT, a CR was read but not yet written, because the byte after it decides
    // what it becomes.
    bool pending_cr_ = false;

    // Sum of the sizes of file entries plus the bytes copied for links, checked against
    // UNTAR_MAX_TOTAL_SIZE.
    gint64 total_ = 0;
    unsigned entries_ = 0;
    std::vector<Pending> pending_;
    // Maps a place's key to its index in pending_. Indexes survive the vector growing, and they
    // stay valid because elements are replaced in place and removed only when both containers are
    // cleared together.
    std::map<std::string, size_t> pending_by_key_;
    // A parent is recorded before the folders inside it; roll_back() relies on this order.
    std::vector<Place> made_folders_;
};

// Covers the early returns of run(); -1 and null mark what is not open.
Extraction::~Extraction()
{
    if (out_fd_ >= 0)
        close(out_fd_);
    if (dest_fd_ >= 0)
        close(dest_fd_);
    if (in_ != nullptr)
        fclose(in_);
}

// Returns false so that callers can write "return fail(...)". A null format logs only the closing
// line, for callers that have already logged the reason. The format may use at most one %s, which
// receives arg.
bool Extraction::fail(const char *why_format, const char *arg)
{
    if (why_format != nullptr)
        corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT, why_format, arg);
    corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT, "untar failure: %s\n", archive_.c_str());
    failed_ = true;
    return false;
}

// Folds the entry name into a place; FALSE for names that would climb out of it.
bool Extraction::place_of(const std::string &name, Place *place) const
{
    place->absolute = (ops_ & UNTAR_ABSPATH) && !name.empty() && name[0] == '/';
    place->parts.clear();
    size_t start = 0;
    // The "<=" lets the last part through: for "a/b" the parts start at 0 and 2, and start becomes
    // 4, past the size of 3. A trailing slash yields one empty part, which is dropped.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        // Refused outright rather than folded, so even "a/../b", which would stay inside, is
        // rejected.
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            place->parts.push_back(part);
        start = end + 1;
    }
    return true;
}

// The folder holding the first depth parts of place, opened without following links;
// missing folders are made (0755) when create is set. -1 on failure.
int Extraction::open_folder(const Place &place, size_t depth, bool create)
{
    // dup() gives the loop a descriptor it may close at each step without closing dest_fd_.
    int fd = place.absolute ? open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : dup(dest_fd_);
    for (size_t i = 0; fd >= 0 && i < depth; i++) {
        const char *part = place.parts[i].c_str();
        // With O_NOFOLLOW a symbolic link in the path makes the open fail. The error is then not
        // ENOENT, so no folder is made in its place and the walk ends with -1.
        int next = openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create && mkdirat(fd, part, 0755) == 0) {
            // Records the path up to and including this part: for "a/b/c" with i = 1 that is
            // "a/b". Only folders that mkdirat() really made get here, so existing ones are not
            // touched by a roll back.
            Place made{place.absolute, {place.parts.begin(), place.parts.begin() + i + 1}};
            made_folders_.push_back(made);
            next = openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        close(fd);
        fd = next;
    }
    return fd;
}

// Returns false for a folder that already exists, since mkdirat() fails then. The caller only
// words its log line by the result; the extraction goes on.
bool Extraction::make_folder(const Place &place)
{
    if (place.parts.empty())
        return false;
    int parent = open_folder(place, place.parts.size() - 1, true);
    if (parent < 0)
        return false;
    bool made = mkdirat(parent, place.parts.back().c_str(), 0755) == 0;
    if (made)
        made_folders_.push_back(place);
    close(parent);
    return made;
}

// The real name is not touched here: data goes to a temporary file registered in pending_. A -1
// does not set failed_, so the rest of the archive is still unpacked.
int Extraction::create_output(const Place &place, const std::string &name)
{
    if (place.parts.empty()) {
        corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT, "Error opening: %s\n", name.c_str());
        return -1;
    }
    int parent = open_folder(place, place.parts.size() - 1, true);
    if (parent < 0) {
        corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT, "Error opening: %s\n", name.c_str());
        return -1;
    }
    const char *last = place.parts.back().c_str();
    struct stat st;
    // Without following links, a symbolic link at the final name counts as existing even when its
    // target is missing. With FORCE, the later rename replaces the link itself, not the file it
    // points to.
    const bool on_disk = fstatat(parent, last, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (on_disk && S_ISDIR(st.st_mode)) {
        corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT, "Error opening: %s\n", name.c_str());
        close(parent);
        return -1;
    }
    // An earlier entry of this archive is not on disk under its real name yet, so pending_ must be
    // asked too. Without FORCE the first of two equal names wins.
    const bool exists = on_disk || pending_by_key_.count(place.key()) != 0;
    if (exists && !(ops_ & UNTAR_FORCE)) {
        corvax_debug(CORVAX_DEBUG_WARNING, UNTAR_CAT,
                     "%s: exists, will not overwrite without \"FORCE option\"\n", name.c_str());
        close(parent);
        return -1;
    }
    int fd = -1;
    std::string tmp;
    // O_EXCL guarantees a new file. A name already in use is retried with another random number,
    // up to 16 times; a different error would not go away, so it ends the loop at once.
    for (int attempt = 0; fd < 0 && attempt < 16; attempt++) {
        gchar *n = g_strdup_printf(".untar-%08x", g_random_int());
        tmp = n;
        g_free(n);
        fd = openat(parent, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    close(parent);
    if (fd < 0) {
        corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT, "Error opening: %s\n", name.c_str());
        return -1;
    }
    auto found = pending_by_key_.find(place.key());
    if (found != pending_by_key_.end()) {
        // A later entry of the same name replaces the earlier one (FORCE).
        Pending &old = pending_[found->second];
        int p = open_folder(old.place, old.place.parts.size() - 1, false);
        if (p >= 0) {
            unlinkat(p, old.tmpname.c_str(), 0);
            close(p);
        }
        old.tmpname = tmp;
    } else {
        // The index must be taken before push_back(), while size() is still the position the new
        // element will get.
        pending_by_key_[place.key()] = pending_.size();
        pending_.push_back({place, tmp});
    }
    return fd;
}

// A file already taken from this archive, else one in the destination; -1 when missing.
int Extraction::open_source(const Place &place)
{
    if (place.parts.empty())
        return -1;
    // An earlier entry's content is still under its temporary name, so that name is opened in its
    // place. The pending file is preferred over one on disk, as it is what the name will hold
    // after commit().
    std::string last = place.parts.back();
    auto found = pending_by_key_.find(place.key());
    if (found != pending_by_key_.end())
        last = pending_[found->second].tmpname;
    int parent = open_folder(place, place.parts.size() - 1, false);
    if (parent < 0)
        return -1;
    int fd = openat(parent, last.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    close(parent);
    struct stat st;
    // Folders, devices and the like are refused as a source; only regular files are copied.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Returns false only after fail(), which stops the extraction. A refused or missing target is
// logged and gives true, so the next entry is still read.
bool Extraction::copy_link(const Place &place, const std::string &name, const char *linkto)
{
    std::string target(linkto, strnlen(linkto, sizeof(TarHeader::linkto)));
    for (char &c : target)
        if (c == '\\')
            c = '/';
    Place from;
    // A link is copied only from a file inside the destination.
    if (target.empty() || target[0] == '/' || !place_of(target, &from)) {
        corvax_debug(CORVAX_DEBUG_WARNING, UNTAR_CAT,
                     "%s: link to %s leaves the destination, not copied\n", name.c_str(),
                     target.c_str());
        return true;
    }
    // The source is opened before create_output(), which may unlink an earlier temporary file of
    // the same name. An entry linking to its own name under FORCE can thus still read the old data
    // through this descriptor.
    int src = open_source(from);
    if (src < 0) {
        corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT, "Error opening: %s\n", target.c_str());
        return true;
    }
    // write_all() names the output in its error message from this field.
    out_name_ = name;
    int out = create_output(place, name);
    bool ok = true;
    if (out >= 0) {
        char buf[8192];
        ssize_t n;
        while (ok && (n = read(src, buf, sizeof buf)) > 0) {
            // Counted before writing, because a link header carries little data but each one can
            // produce a full copy of a large file.
            total_ += n;
            if (total_ > UNTAR_MAX_TOTAL_SIZE)
                ok = fail("%s: archive too large\n", archive_.c_str());
            else
                ok = write_all(out, buf, static_cast<size_t>(n));
        }
        close(out);
        if (ok)
            corvax_debug(CORVAX_DEBUG_WARNING, UNTAR_CAT, "%s: copy instead of link\n",
                         name.c_str());
    }
    close(src);
    return ok;
}

// write() may take only part of the data, so the loop advances by what was accepted. An
// interrupted call is repeated; other errors, and a write of zero bytes, fail the whole
// extraction.
bool Extraction::write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("Error writing: %s\n", out_name_.c_str());
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Also called for skipped entries, where it only resets the state. A CR that was the file's last
// byte is written here, as no next byte will release it. A write error shows only through failed_,
// which run() checks after its loop.
void Extraction::finish_output()
{
    if (out_fd_ >= 0) {
        if (pending_cr_)
            write_all(out_fd_, "\r", 1);
        close(out_fd_);
    }
    out_fd_ = -1;
    pending_cr_ = false;
}

Extraction::Step Extraction::content(const char *data, size_t len)
{
    if (out_fd_ < 0)
        return Step::Next;
    if (!(ops_ & UNTAR_CONVERT))
        return write_all(out_fd_, data, len) ? Step::Next : Step::Stop;
    // CR LF and LF both become CR LF; a CR at the end of a block waits for the next one.
    std::string text;
    // Worst case: each byte is an LF and doubles, plus one CR held over from the previous block,
    // so 1025 bytes for a full block.
    text.reserve(len * 2 + 1);
    for (size_t i = 0; i < len; i++) {
        char c = data[i];
        // Example: a block ending in "a" CR writes "a" and holds the CR. If the next begins with
        // LF, CR LF is written once; if it begins with "b", the CR is released unchanged before
        // "b".
        if (pending_cr_) {
            pending_cr_ = false;
            if (c == '\n') {
                text += "\r\n";
                continue;
            }
            text += '\r';
        }
        if (c == '\r')
            pending_cr_ = true;
        else if (c == '\n')
            text += "\r\n";
        else
            text += c;
    }
    return write_all(out_fd_, text.data(), text.size()) ? Step::Next : Step::Stop;
}

// Handles one header block, called only when no content is owed. A file entry leaves outsize_ and
// out_fd_ set for content(); the other kinds are finished on return, so the next block is read as
// a header again.
Extraction::Step Extraction::header(const TarHeader &h)
{
    // An all-zero block, as at the end of an archive, lands here. It is passed over rather than
    // ending the loop, so reading continues to the end of the file.
    if (h.filename[0] == '\0') {
        if (didabs_)
            corvax_debug(CORVAX_DEBUG_WARNING, UNTAR_CAT,
                         "Removed leading slashes because \"ABSPATH option\" wasn't given.\n");
        return Step::Next;
    }
    // A cheap test before the checksum: the last name byte must be zero and the size must start
    // with a blank or a digit.
    if (h.filename[sizeof h.filename - 1] != '\0' ||
        (h.size[0] != ' ' && !g_ascii_isdigit(h.size[0]))) {
        if (first_header_)
            fail("%s: not a valid tar file\n", archive_.c_str());
        else
            fail("Garbage detected; preceding file may be damaged\n", nullptr);
        return Step::Stop;
    }

    std::string name;
    if (h.prefix[0] != '\0') {
        name.assign(h.prefix, strnlen(h.prefix, sizeof h.prefix));
        name += '/';
    }
    name.append(h.filename, strnlen(h.filename, sizeof h.filename));
    if (name.size() > 255)
        name.resize(255);
    // Turns "a\\b//c" into "a/b/c". Collapsing repeated slashes first leaves at most one in front,
    // so removing a single character below is enough.
    std::string norm;
    for (char c : name) {
        if (c == '\\')
            c = '/';
        if (c == '/' && !norm.empty() && norm.back() == '/')
            continue;
        norm += c;
    }
    if (!norm.empty() && norm[0] == '/' && !(ops_ & UNTAR_ABSPATH)) {
        norm.erase(0, 1);
        didabs_ = true;
    }
    // A name of just "/" becomes empty once its slash is dropped. Putting it back keeps
    // norm.back() valid further down, and the entry counts as a folder without parts, which
    // make_folder() turns down.
    if (norm.empty())
        norm = "/";

    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&h);
    gint64 stored = octal_field(h.checksum, sizeof h.checksum);
    // The checksum is defined with its own 8 bytes read as blanks, which add 8 * 32 = 256. Some
    // old writers summed signed chars, so a byte 0xE9 counted as -23 instead of 233; either sum is
    // accepted.
    gint64 sum = 0, signed_sum = 0;
    for (size_t i = 0; i < kBlock; i++) {
        bool in_field = i >= offsetof(TarHeader, checksum) &&
                        i < offsetof(TarHeader, checksum) + sizeof h.checksum;
        unsigned char b = in_field ? ' ' : bytes[i];
        sum += b;
        signed_sum += static_cast<signed char>(b);
    }
    if (stored != sum && stored != signed_sum) {
        if (!first_header_)
            corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT,
                         "Garbage detected; preceding file may be damaged\n");
        corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT, "%s: header has bad checksum for %s\n",
                     archive_.c_str(), norm.c_str());
        fail(nullptr, nullptr);
        return Step::Stop;
    }
    first_header_ = false;

    // Counts each valid header, including folders, links and skipped names: number 10000 passes
    // and the next one fails.
    if (++entries_ > UNTAR_MAX_ENTRIES) {
        fail("%s: too many entries\n", archive_.c_str());
        return Step::Stop;
    }

    // Older archives have no folder type and mark a folder by a trailing slash.
    const bool folder = norm.back() == '/' || h.type == '5';
    const gint64 size = octal_field(h.size, sizeof h.size);
    const bool listing = (ops_ & UNTAR_LISTING) != 0;
    const bool verbose = (ops_ & UNTAR_VERBOSE) != 0;
    if (verbose) {
        static const char letters[] = "hlcbdp";
        // Type '1' picks 'h', '2' picks 'l', and so on to '6' for 'p'. The line is left without a
        // newline, as the branches below finish it.
        char letter = h.type >= '1' && h.type <= '6' ? letters[h.type - '1'] : '-';
        corvax_debug(CORVAX_DEBUG_INFO, UNTAR_CAT, "%c %s", letter, norm.c_str());
    } else if (!(ops_ & UNTAR_QUIET)) {
        corvax_debug(CORVAX_DEBUG_INFO, UNTAR_CAT, "%s\n", norm.c_str());
    }

    Place place;
    const bool safe = place_of(norm, &place);
    if (!safe && !listing) {
        corvax_debug(CORVAX_DEBUG_WARNING, UNTAR_CAT,
                     "%s: name leaves the destination, skipped\n", norm.c_str());
    }

    if (h.type == '1' || h.type == '2') {
        if (verbose)
            corvax_debug(CORVAX_DEBUG_INFO, UNTAR_CAT, " -> %s\n",
                         std::string(h.linkto, strnlen(h.linkto, sizeof h.linkto)).c_str());
        if (!listing && safe)
            return copy_link(place, norm, h.linkto) ? Step::Next : Step::Stop;
        return Step::Next;
    }
    if (folder) {
        const char *word = " directory";
        if (!listing)
            word = safe && make_folder(place) ? " created" : " ignored";
        if (verbose)
            corvax_debug(CORVAX_DEBUG_INFO, UNTAR_CAT, "%s\n", word);
        return Step::Next;
    }
    if (h.type == '3' || h.type == '4' || h.type == '6') {
        if (verbose)
            corvax_debug(CORVAX_DEBUG_INFO, UNTAR_CAT, " ignored\n");
        return Step::Next;
    }

    if (verbose) {
        // Rounds up: 1000 bytes are 1 full block and a rest of 488, so 2 blocks.
        gint64 blocks = size / 512 + (size % 512 ? 1 : 0);
        corvax_debug(CORVAX_DEBUG_INFO, UNTAR_CAT, " (%ld byte%s, %ld tape block%s)\n",
                     static_cast<long>(size), size == 1 ? "" : "s", static_cast<long>(blocks),
                     blocks == 1 ? "" : "s");
    }
    // Must come before the addition below: a damaged size field can yield the largest 64-bit
    // value, and adding that to total_ would overflow. The limits apply to listings as well.
    if (size > UNTAR_MAX_FILE_SIZE) {
        fail("%s: file too large\n", norm.c_str());
        return Step::Stop;
    }
    total_ += size;
    if (total_ > UNTAR_MAX_TOTAL_SIZE) {
        fail("%s: archive too large\n", archive_.c_str());
        return Step::Stop;
    }
    outsize_ = size;
    out_name_ = norm;
    if (!listing && safe)
        out_fd_ = create_output(place, norm);
    // An empty file has no content block that would bring the count to zero, so it is closed here.
    if (outsize_ == 0)
        finish_output();
    return Step::Next;
}

// Runs only after the whole archive was read. Each parent folder is looked up again, without
// creating it, because create_output() closed it. One failed rename does not stop the others, but
// it makes the result false.
bool Extraction::commit()
{
    for (const Pending &p : pending_) {
        int parent = open_folder(p.place, p.place.parts.size() - 1, false);
        const char *last = p.place.parts.back().c_str();
        bool moved = false;
        if (parent >= 0) {
            // RENAME_NOREPLACE checks and renames in one step, so a file created since
            // create_output() looked is not overwritten.
            unsigned flags = (ops_ & UNTAR_FORCE) ? 0 : RENAME_NOREPLACE;
            moved = renameat2(parent, p.tmpname.c_str(), parent, last, flags) == 0;
            if (!moved && errno == EEXIST) {
                // Appeared while the archive was read: left alone without FORCE.
                corvax_debug(CORVAX_DEBUG_WARNING, UNTAR_CAT,
                             "%s: exists, will not overwrite without \"FORCE option\"\n",
                             p.place.key().c_str());
                unlinkat(parent, p.tmpname.c_str(), 0);
                // Counts as dealt with: an existing file that is kept is a warning, not a failure.
                moved = true;
            }
        }
        if (!moved) {
            corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT, "Error opening: %s\n",
                         p.place.key().c_str());
            if (parent >= 0)
                unlinkat(parent, p.tmpname.c_str(), 0);
            failed_ = true;
        }
        if (parent >= 0)
            close(parent);
    }
    pending_.clear();
    pending_by_key_.clear();
    return !failed_;
}

void Extraction::roll_back()
{
    for (const Pending &p : pending_) {
        int parent = open_folder(p.place, p.place.parts.size() - 1, false);
        if (parent >= 0) {
            unlinkat(parent, p.tmpname.c_str(), 0);
            close(parent);
        }
    }
    pending_.clear();
    pending_by_key_.clear();
    // Newest first, so an inner folder goes before the one holding it. AT_REMOVEDIR removes only
    // empty folders; one that has other files in it stays, and the error is ignored.
    for (auto it = made_folders_.rbegin(); it != made_folders_.rend(); ++it) {
        int parent = open_folder(*it, it->parts.size() - 1, false);
        if (parent >= 0) {
            unlinkat(parent, it->parts.back().c_str(), AT_REMOVEDIR);
            close(parent);
        }
    }
    made_folders_.clear();
}

// Meant to be called once per object, since the counters and flags are not reset. The destination
// folder must already exist.
gboolean Extraction::run(const char *destdir)
{
    in_ = g_fopen(archive_.c_str(), "rb");
    if (in_ == nullptr) {
        corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT, "Error opening: %s\n", archive_.c_str());
        return FALSE;
    }
    dest_fd_ = open(destdir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dest_fd_ < 0) {
        corvax_debug(CORVAX_DEBUG_ERROR, UNTAR_CAT,
                     "Could not set current directory to (error %lu): %s\n",
                     static_cast<unsigned long>(errno), destdir);
        return FALSE;
    }

    union {
        TarHeader h;
        char raw[kBlock];
    } block;
    Step step = Step::Next;
    // An incomplete block at the end of the file is not processed. If content was still owed, the
    // check after the loop reports the truncation.
    while (step == Step::Next && fread(block.raw, 1, kBlock, in_) == kBlock) {
        if (outsize_ > 0) {
            // A 1000-byte file takes 512 bytes from its first block and 488 from its second; the
            // 24 bytes of padding are ignored.
            size_t len = outsize_ > static_cast<gint64>(kBlock) ? kBlock
                                                                : static_cast<size_t>(outsize_);
            step = content(block.raw, len);
            outsize_ -= static_cast<gint64>(len);
            if (outsize_ == 0)
                finish_output();
        } else {
            step = header(block.h);
        }
    }
    if (!failed_ && ferror(in_))
        fail("Error reading: %s\n", archive_.c_str());
    if (!failed_ && outsize_ > 0) {
        corvax_debug(CORVAX_DEBUG_WARNING, UNTAR_CAT, "Last file might be truncated!\n");
        failed_ = true;
    }
    // Still open only when reading stopped in the middle of a file; a held CR is dropped along
    // with it.
    if (out_fd_ >= 0) {
        close(out_fd_);
        out_fd_ = -1;
    }
    if (failed_ || !commit()) {
        roll_back();
        return FALSE;
    }
    return TRUE;
}

} // namespace

extern "C" gboolean untar(const char *filename, const char *destdir, untar_opt options)
{
    g_return_val_if_fail(filename != NULL, FALSE);
    g_return_val_if_fail(destdir != NULL, FALSE);
    // A fresh object for each call, so calls share no state; its destructor closes the archive and
    // the destination on return.
    Extraction extraction(filename, options);
    return extraction.run(destdir);
}
