/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include "testsupport.h"

#include <algorithm>

#include <glib/gstdio.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ostrel_test {

// Gives tests their file, process and timing helpers. read_file answers an unreadable path with an
// empty string, while write_file and TempDir throw, and the hashing, env-file and process helpers
// build on read_file. run_until and run_for drive the default main context against usable_time_us,
// which takes thread_wait_us off the monotonic clock. TempDir clears its folder through
// remove_tree, which empties subfolders depth first since rmdir needs an empty folder.
void remove_tree(const std::string &path)
{
    GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
    if (dir) {
        while (const char *name = g_dir_read_name(dir)) {
            std::string child = path + "/" + name;
            // The directory test follows links, so the second test keeps a link to a folder from
            // being entered; the link itself is unlinked.
            if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) &&
                !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK))
                remove_tree(child);
            else
                g_unlink(child.c_str());
        }
        g_dir_close(dir);
    }
    g_rmdir(path.c_str());
}

TempDir::TempDir()
{
    const char *base = g_getenv("OSTREL_TEST_TMP");
    std::string tmpl = std::string(base ? base : g_get_tmp_dir()) + "/tmp-XXXXXX";
    // g_mkdtemp fills in the X's inside tmpl and returns that same buffer, so the result is copied
    // and not freed.
    gchar *made = g_mkdtemp(tmpl.data());
    if (!made)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = made;
}

TempDir::~TempDir() { remove_tree(path_); }

// If 10 s pass and the thread waits 4 s of them for a processor, this advances by 6 s. The wait is
// per thread, so only figures taken on the same thread compare.
gint64 usable_time_us() { return g_get_monotonic_time() - thread_wait_us(); }

bool run_until(const std::function<bool()> &pred, int timeout_ms)
{
    gint64 end = usable_time_us() + gint64(timeout_ms) * 1000;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0. The loop is polled without blocking, so a change made outside the main context
    // is noticed too.
    while (!pred()) {
        if (usable_time_us() >= end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

void run_for(int ms)
{
    gint64 end = usable_time_us() + gint64(ms) * 1000;
    while (usable_time_us() < end) {
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
}

std::vector<std::string> dir_entries(const std::string &dir)
{
    std::vector<std::string> out;
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    for (const char *e; d != nullptr && (e = g_dir_read_name(d)) != nullptr;)
        out.push_back(e);
    if (d != nullptr)
        g_dir_close(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_file(const std::string &path)
{
    gchar *text = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path.c_str(), &text, &len, nullptr))
        return {};
    std::string out(text, len);
    g_free(text);
    return out;
}

void write_noise_file(const std::string &path, size_t size)
{
    std::string data(size, '\0');
    // A xorshift state of 0 would stay 0, so the seed must not be 0. The seed is fixed, so a
    // shorter file is a prefix of a longer one.
    guint32 x = 2463534242u;
    for (size_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = char(x);
    }
    write_file(path, data);
}

std::string file_sha256(const std::string &path)
{
    std::string data = read_file(path);
    char *hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                            reinterpret_cast<const guchar *>(data.data()), data.size());
    std::string out = hex;
    g_free(hex);
    return out;
}

void write_file(const std::string &path, const std::string &contents)
{
    gchar *dir = g_path_get_dirname(path.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    if (!g_file_set_contents(path.c_str(), contents.data(), gssize(contents.size()), nullptr))
        throw std::runtime_error("cannot write " + path);
}

std::map<std::string, std::string> read_env_file(const std::string &path)
{
    std::map<std::string, std::string> env;
    gchar **lines = g_strsplit(read_file(path).c_str(), "\n", -1);
    for (gchar **l = lines; *l != nullptr; l++) {
        // The split is at the first equals sign, so "A=b=c" maps A to "b=c". Lines without one are
        // skipped, and a repeated key keeps its last value.
        const char *eq = strchr(*l, '=');
        if (eq != nullptr)
            env[std::string(*l, eq - *l)] = eq + 1;
    }
    g_strfreev(lines);
    return env;
}

std::vector<int> processes_with_env(const std::string &entry)
{
    std::vector<int> found;
    GDir *proc = g_dir_open("/proc", 0, nullptr);
    if (proc == nullptr)
        return found;
    for (const char *e; (e = g_dir_read_name(proc)) != nullptr;) {
        int pid = atoi(e);
        if (pid <= 0 || pid == int(getpid()))
            continue;
        std::string env = read_file(std::string("/proc/") + e + "/environ");
        for (size_t at = 0; at < env.size();) {
            size_t end = env.find('\0', at);
            if (end == std::string::npos)
                end = env.size();
            // Whole entries are compared, so "A=1" does not match "A=10". A process whose
            // environment cannot be read yields an empty string and no match.
            if (env.compare(at, end - at, entry) == 0) {
                found.push_back(pid);
                break;
            }
            at = end + 1;
        }
    }
    g_dir_close(proc);
    return found;
}

std::string run_program(const std::vector<std::string> &args, int *status,
                        const std::map<std::string, std::string> &env, int timeout_s)
{
    std::vector<std::string> all = {"timeout", std::to_string(timeout_s)};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // argv points into the strings of all, which must not change from here until the spawn
    // returns.
    for (auto &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar **envp = g_get_environ();
    for (const auto &[k, v] : env)
        envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
    gchar *out = nullptr, *err = nullptr;
    gint wait_status = -1;
    gboolean ran = g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                                &wait_status, nullptr);
    g_strfreev(envp);
    std::string text = std::string(out != nullptr ? out : "") + (err != nullptr ? err : "");
    g_free(out);
    g_free(err);
    // timeout itself exits with 124 when time runs out, so a program's own 124 is reported as -1
    // as well.
    if (status != nullptr)
        *status = !ran || !WIFEXITED(wait_status) || WEXITSTATUS(wait_status) == 124 ? -1 : WEXITSTATUS(wait_status);
    return text;
}

std::string source_dir()
{
    const char *d = g_getenv("OSTREL_SOURCE_DIR");
    return d ? d : OSTREL_SOURCE_DIR;
}

std::string tree_dir()
{
    const char *d = g_getenv("OSTREL_TREE");
    return d ? d : OSTREL_TREE;
}

gint64 thread_wait_us()
{
    // The file stays open for the thread's life: a test that has used up every descriptor
    // still reads it. Should a read fail, the last figure stands, so that time never jumps.
    struct SchedStat {
        int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        gint64 waited_us = 0;
        ~SchedStat()
        {
            if (fd >= 0)
                close(fd);
        }
    };
    // /proc/thread-self resolves to the thread that opens it, so each thread keeps its own
    // descriptor.
    thread_local SchedStat stat;
    char buf[128];
    ssize_t n = stat.fd >= 0 ? pread(stat.fd, buf, sizeof buf - 1, 0) : -1;
    unsigned long long ran = 0, waited = 0;  // nanoseconds on the processor, then waiting for it
    if (n > 0) {
        buf[n] = '\0';
        // A line starting "5000000 1234567" gives 1234 microseconds; with fewer than two numbers
        // the earlier figure stays.
        if (sscanf(buf, "%llu %llu", &ran, &waited) == 2)
            stat.waited_us = gint64(waited / 1000);
    }
    return stat.waited_us;
}

} // namespace ostrel_test
