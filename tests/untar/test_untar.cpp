/*
 * This file is part of Ostrel, the tray companion of the Ostrel 3D world.
 * Copyright (C) 2026 The Ostrel developers
 * SPDX-License-Identifier: GPL-3.0-or-later
 */
#include <corvax/debug.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "debug_recorder.h"
#include "tarwriter.h"
#include "testsupport.h"
#include "untar.h"
#include "winmoxtel_gz.h"

using ostrel_test::read_file;
using ostrel_test::TempDir;
using ostrel_test::write_file;
using tar_test::Entry;

namespace {

// Every path below dir (folders end in "/"), links not followed, sorted.
void walk(const std::string &dir, const std::string &rel, std::vector<std::string> &out)
{
    // A folder that cannot be opened adds nothing, so a missing folder and an empty one both give
    // an empty list.
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    if (!d)
        return;
    while (const char *name = g_dir_read_name(d)) {
        std::string path = dir + "/" + name;
        struct stat st;
        // lstat describes a symlink itself. A link to a folder is therefore listed like a file,
        // without the slash, and is not descended into, so the walk cannot leave dir.
        lstat(path.c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            out.push_back(rel + name + "/");
            walk(path, rel + name + "/", out);
        } else {
            out.push_back(rel + name);
        }
    }
    g_dir_close(d);
    // Folder reading has no fixed order. The inner calls sort what is gathered so far, and the
    // outermost sort settles the final byte order, which the expected lists must follow.
    std::sort(out.begin(), out.end());
}

std::vector<std::string> tree(const std::string &dir)
{
    std::vector<std::string> out;
    walk(dir, "", out);
    return out;
}

using Files = std::vector<std::string>;

// Gives each test its own temporary folder with two siblings: dest, where archives unpack, and
// outside, which must stay untouched. A test builds archive bytes with tar_test, passes them to
// run, then compares the resulting tree, the file contents and the recorded log lines.
class Untar : public testing::Test {
protected:
    void SetUp() override
    {
        dest = tmp.file("dest");
        outside = tmp.file("outside");
        g_mkdir(dest.c_str(), 0755);
        g_mkdir(outside.c_str(), 0755);
        // A file with known content lets a test notice a write through a link as well as a new
        // name in the folder.
        write_file(outside + "/secret", "private");
    }

    // Writes the bytes to in.tar, replacing the archive of an earlier call, and returns what untar
    // returns. dest is not emptied between calls, so a second run in one test meets the files of
    // the first. The path is kept in archive_path because some log lines quote it.
    gboolean run(const std::string &bytes, int options = UNTAR_QUIET)
    {
        std::string path = tmp.file("in.tar");
        write_file(path, bytes);
        archive_path = path;
        return untar(path.c_str(), dest.c_str(), static_cast<untar_opt>(options));
    }

    bool was_logged(const std::string &line) const { return log.has(line); }

    // The extractor reports refusals and failures at warning and error level; the tests
    // read those lines through the recorder.
    ostrel_test::ExpectLog warnings{"*untar*", ostrel_test::LogLevel::Warning, "*",
                                    ostrel_test::ExpectLog::Optional};
    ostrel_test::ExpectLog errors{"*untar*", ostrel_test::LogLevel::Error, "*",
                                  ostrel_test::ExpectLog::Optional};
    // The gzip reader logs under its own category, which the two untar patterns above do not
    // cover.
    ostrel_test::ExpectLog gzip_errors{"winmoxtel_gz_decompress", ostrel_test::LogLevel::Error,
                                       "*", ostrel_test::ExpectLog::Optional};
    ostrel_test::DebugRecorder log;
    TempDir tmp;
    std::string dest, outside, archive_path;
};

TEST_F(Untar, PlainFilesAndFoldersUnpack)
{
    // The joined name is 120 + 4 + 9 = 133 bytes, too long for the 100-byte name field. The 124
    // bytes before the last slash go in the 155-byte prefix field instead.
    std::string long_dir(120, 'd');
    ASSERT_TRUE(run(tar_test::archive({
        {"docs/", "", '5'},
        {"docs/three.txt", "abc"},
        {"empty", ""},
        // A long name split over the prefix and the name field.
        {"leaf.txt", "deep", '0', "", long_dir + "/sub"},
    })));
    EXPECT_EQ(tree(dest), (Files{long_dir + "/", long_dir + "/sub/", long_dir + "/sub/leaf.txt",
                                 "docs/", "docs/three.txt", "empty"}));
    EXPECT_EQ(read_file(dest + "/docs/three.txt"), "abc");
    EXPECT_EQ(read_file(dest + "/empty"), "");
    struct stat st;
    ASSERT_EQ(stat((dest + "/docs").c_str(), &st), 0);
    // header() writes mode 0644 for every entry, so the folder's 0755 cannot have come from the
    // archive.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(Untar, ArchiveMadeByTarUnpacks)
{
    std::string src = tmp.file("src");
    // Below src the file's path has 140 characters, which makes tar itself split it between prefix
    // and name. The 1500 bytes of content fill two blocks and part of a third, so padding is read
    // too.
    std::string deep = src + "/" + std::string(70, 'x') + "/" + std::string(60, 'y');
    g_mkdir_with_parents(deep.c_str(), 0755);
    write_file(deep + "/file.txt", std::string(1500, 'q'));
    write_file(src + "/top", "top");
    std::string tarfile = tmp.file("made.tar");
    std::string cmd = "tar --format=ustar -C '" + src + "' -cf '" + tarfile + "' .";
    // Any non-zero status skips the test, whether tar is missing or refuses the options.
    if (system(cmd.c_str()) != 0)
        GTEST_SKIP() << "tar is not available";
    ASSERT_TRUE(untar(tarfile.c_str(), dest.c_str(), UNTAR_QUIET));
    EXPECT_EQ(read_file(dest + "/top"), "top");
    // Cutting src off the front of deep leaves the path as it was stored, beginning with a slash.
    EXPECT_EQ(read_file(dest + deep.substr(src.size()) + "/file.txt"), std::string(1500, 'q'));
}

TEST_F(Untar, LeadingAndDoubledSlashesAreFolded)
{
    // One name covers both foldings: the first slash is dropped and the double one counts as one.
    // The folder a/ has no entry of its own and is made on the way to the file.
    ASSERT_TRUE(run(tar_test::archive({{"/a//b.txt", "x"}})));
    EXPECT_EQ(tree(dest), (Files{"a/", "a/b.txt"}));
    EXPECT_TRUE(was_logged("3 untar: Removed leading slashes because \"ABSPATH option\" "
                           "wasn't given.\n"));
}

TEST_F(Untar, AbsoluteNamesOnlyWithAbspath)
{
    std::string target = tmp.file("abs") + "/f.txt";
    g_mkdir(tmp.file("abs").c_str(), 0755);
    ASSERT_TRUE(run(tar_test::archive({{target, "1"}}), UNTAR_QUIET | UNTAR_ABSPATH));
    EXPECT_EQ(read_file(target), "1");
    // The target lies beside dest, so an empty dest shows that the absolute name was used as given
    // and not also unpacked below it.
    EXPECT_EQ(tree(dest), Files{});
    // Even then a name may not climb.
    ASSERT_TRUE(run(tar_test::archive({{tmp.file("abs") + "/../outside/x", "2"}}),
                    UNTAR_QUIET | UNTAR_ABSPATH));
    // The run above still returned true: a refused name is passed over and does not fail the
    // archive.
    EXPECT_EQ(tree(outside), Files{"secret"});
}

// Entries that try to leave the destination: nothing appears outside it.
TEST_F(Untar, NothingIsWrittenOutsideTheDestination)
{
    g_mkdir((dest + "/sub").c_str(), 0755);
    // The link leads from inside dest to the outside folder. The cases named escape/ use it to get
    // out without any dot-dot, and sub gives the inner dot-dot case a real folder to climb from.
    ASSERT_EQ(symlink(outside.c_str(), (dest + "/escape").c_str()), 0);
    struct Case {
        const char *what;
        Entry entry;
    } cases[] = {
        {"dot-dot", {"../outside/a", "x"}},
        {"inner dot-dot", {"sub/../../outside/b", "x"}},
        {"backslash dot-dot", {"..\\outside\\c", "x"}},
        {"through a link", {"escape/d", "x"}},
        {"folder through a link", {"escape/e/", "", '5'}},
        {"folder dot-dot", {"../outside/f/", "", '5'}},
        {"symlink out", {"g", "", '2', "../outside/secret"}},
        {"absolute symlink", {"h", "", '2', outside + "/secret"}},
        {"hard link through a link", {"i", "", '1', "escape/secret"}},
        {"overwrite the link", {"escape", "y"}},
    };
    // The cases share one dest and their order matters. The last replaces the escape link with a
    // plain file, and the link cases before it need that link in place.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each archive holds one hostile entry and still succeeds, because a refusal skips the
        // entry only. FORCE is set so that the last case may replace an existing name.
        EXPECT_TRUE(run(tar_test::archive({c.entry}), UNTAR_QUIET | UNTAR_FORCE));
        EXPECT_EQ(tree(outside), Files{"secret"});
        // The tree compares names only; reading the secret also catches a change to its content.
        EXPECT_EQ(read_file(outside + "/secret"), "private");
    }
    // The forced file replaced the link itself, never its target.
    EXPECT_EQ(tree(dest), (Files{"escape", "sub/"}));
    EXPECT_EQ(read_file(dest + "/escape"), "y");
}

TEST_F(Untar, LinksInsideTheDestinationBecomeCopies)
{
    // This file is not in the archive, so the hard link below has to find its target on disk in
    // dest.
    write_file(dest + "/old.txt", "on disk");
    ASSERT_TRUE(run(tar_test::archive({
        {"a/orig.txt", "original"},
        {"a/sym", "", '2', "a/orig.txt"},
        {"hard", "", '1', "old.txt"},
        {"dangling", "", '2', "missing.txt"},
    })));
    // The link text is looked up from dest, not from the folder of the link: a/sym names
    // a/orig.txt and gets that file, where a real symlink would point at a/a/orig.txt.
    EXPECT_EQ(read_file(dest + "/a/sym"), "original");
    EXPECT_EQ(read_file(dest + "/hard"), "on disk");
    // A missing target costs only this entry and an error line; the archive as a whole still
    // succeeded above.
    EXPECT_FALSE(g_file_test((dest + "/dangling").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(was_logged("3 untar: a/sym: copy instead of link\n"));
    EXPECT_TRUE(was_logged("4 untar: Error opening: missing.txt\n"));
    struct stat st;
    ASSERT_EQ(lstat((dest + "/a/sym").c_str(), &st), 0);
    // Together with lstat this shows a real file, since stat would have followed a link and
    // reported a regular file as well.
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// A failed archive leaves nothing behind: not the complete files before the fault, not the
// folders made for them.
TEST_F(Untar, AFailureLeavesNoPartialOutput)
{
    write_file(dest + "/kept", "before");
    // The end blocks are left out so that the faulty header follows directly. Zero blocks here
    // would mark the end of the archive before the fault is reached.
    std::string good = tar_test::archive({{"new/one.txt", "one"}, {"two.txt", "two"}}, false);
    // Each case puts one fault after two good files. The truncated one claims 2000 bytes, which
    // need four blocks, but carries 1024, which are two. The oversized one claims a single byte
    // above UNTAR_MAX_FILE_SIZE and carries nothing, so the size field alone has to stop it.
    struct Case {
        const char *what;
        std::string bytes;
        const char *line;
    } cases[] = {
        {"truncated content",
         good + tar_test::header({"big.bin", "", '0', "", "", false, false, 2000}) +
             std::string(1024, 'z'),
         "3 untar: Last file might be truncated!\n"},
        {"bad checksum", good + tar_test::header({"bad", "x", '0', "", "", false, true}),
         "4 untar: Garbage detected; preceding file may be damaged\n"},
        {"garbage header", good + std::string(512, 'G'),
         "4 untar: Garbage detected; preceding file may be damaged\n"},
        {"file over the size limit",
         good + tar_test::header({"huge", "", '0', "", "", false, false,
                                  (long long)UNTAR_MAX_FILE_SIZE + 1}),
         "4 untar: huge: file too large\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Two cases expect the same garbage line, so one left from the case before would hide a
        // missing one.
        log.clear();
        EXPECT_FALSE(run(c.bytes, UNTAR_QUIET | UNTAR_FORCE));
        // The undo takes away only what this run made: new/ and both good files go, while the file
        // from before stays.
        EXPECT_EQ(tree(dest), Files{"kept"});
        EXPECT_EQ(read_file(dest + "/kept"), "before");
        EXPECT_TRUE(was_logged(c.line));
    }
}

TEST_F(Untar, FirstHeaderErrorsAndStateDoNotCarryOver)
{
    // A first archive with a leading slash, then one that is no tar file at all.
    ASSERT_TRUE(run(tar_test::archive({{"/x", "1"}})));
    // The archive above logged the slash warning; clearing leaves only the lines of the next run.
    log.clear();
    EXPECT_FALSE(run(std::string(512, 'G') + std::string(1024, '\0')));
    EXPECT_TRUE(was_logged("4 untar: " + archive_path + ": not a valid tar file\n"));
    // The same block of G bytes gives the garbage line in the test above, where good entries come
    // first. As the very first header it means the file is no tar archive, and only that is
    // reported.
    EXPECT_FALSE(was_logged("4 untar: Garbage detected; preceding file may be damaged\n"));
    // A clean archive after them: no slash warning from the first.
    log.clear();
    ASSERT_TRUE(run(tar_test::archive({{"y", "2"}})));
    EXPECT_FALSE(was_logged("3 untar: Removed leading slashes because \"ABSPATH option\" "
                            "wasn't given.\n"));
    // A bad checksum on the first header names the entry, without the garbage line.
    log.clear();
    EXPECT_FALSE(run(tar_test::archive({{"z", "3", '0', "", "", false, true}})));
    EXPECT_TRUE(was_logged("4 untar: " + archive_path + ": header has bad checksum for z\n"));
    EXPECT_FALSE(was_logged("4 untar: Garbage detected; preceding file may be damaged\n"));
}

TEST_F(Untar, SignedChecksumIsAccepted)
{
    // The name holds the bytes 0xC3 and 0xA9. Counted as unsigned they add 195 and 169, as signed
    // -61 and -87, so the stored sum is 512 lower than the unsigned one and matches only if the
    // reader tries both.
    ASSERT_TRUE(run(tar_test::archive({{"caf\xc3\xa9.txt", "x", '0', "", "", true}})));
    EXPECT_EQ(read_file(dest + "/caf\xc3\xa9.txt"), "x");
}

TEST_F(Untar, ExistingFilesNeedForce)
{
    write_file(dest + "/f", "old");
    std::string bytes = tar_test::archive({{"f", "new"}, {"g", "fresh"}});
    // Without FORCE the existing file is skipped with a warning, the run still succeeds, and the
    // later entry is unpacked.
    ASSERT_TRUE(run(bytes));
    EXPECT_EQ(read_file(dest + "/f"), "old");
    EXPECT_EQ(read_file(dest + "/g"), "fresh");
    EXPECT_TRUE(was_logged("3 untar: f: exists, will not overwrite without \"FORCE option\"\n"));
    ASSERT_TRUE(run(bytes, UNTAR_QUIET | UNTAR_FORCE));
    EXPECT_EQ(read_file(dest + "/f"), "new");
    EXPECT_EQ(tree(dest), (Files{"f", "g"}));
}

TEST_F(Untar, ConvertGivesCrLfLineEnds)
{
    // 511 filler bytes make the CR the last byte of the first 512-byte block. Its LF comes only
    // with the next block, so the converter has to remember the CR; treating the LF as a lone one
    // would give CR CR LF. A CR with no LF after it must come out unchanged, also at the end of
    // the file.
    struct Case {
        const char *what;
        std::string in, out;
    } cases[] = {
        {"LF", "a\nb\n", "a\r\nb\r\n"},
        {"CR LF", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"CR LF across a block boundary", std::string(511, 'x') + "\r\nz",
         std::string(511, 'x') + "\r\nz"},
        {"lone CR at a block boundary", std::string(511, 'x') + "\rz",
         std::string(511, 'x') + "\rz"},
        {"CR at the end", "end\r", "end\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases write the same t.txt, so FORCE is needed from the second one on.
        ASSERT_TRUE(run(tar_test::archive({{"t.txt", c.in}}),
                        UNTAR_QUIET | UNTAR_FORCE | UNTAR_CONVERT));
        EXPECT_EQ(read_file(dest + "/t.txt"), c.out);
    }
    // Without the option the bytes stay as they are.
    ASSERT_TRUE(run(tar_test::archive({{"t.txt", "a\nb\r\n"}}), UNTAR_QUIET | UNTAR_FORCE));
    EXPECT_EQ(read_file(dest + "/t.txt"), "a\nb\r\n");
}

TEST_F(Untar, ListingCreatesNothingAndVerboseDescribes)
{
    // One entry of each kind: a folder, a file, a symlink and a type 6 entry, which the extractor
    // does not unpack and describes as ignored.
    std::string bytes = tar_test::archive(
        {{"d/", "", '5'}, {"d/f", "abc"}, {"l", "", '2', "d/f"}, {"p", "", '6'}});
    ASSERT_TRUE(run(bytes, UNTAR_LISTING | UNTAR_VERBOSE));
    EXPECT_EQ(tree(dest), Files{});
    // Each entry logs twice, first its type letter and name without a line end, then the detail
    // that completes the line. The 3 bytes of d/f take up one 512-byte block.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                          "2 untar: d d/", "2 untar:  directory\n", "2 untar: - d/f",
                          "2 untar:  (3 bytes, 1 tape block)\n", "2 untar: l l",
                          "2 untar:  -> d/f\n", "2 untar: p p", "2 untar:  ignored\n"}));
    log.clear();
    // With no options at all the file is unpacked and its name is logged; only UNTAR_QUIET
    // silences that, and the size needs UNTAR_VERBOSE.
    ASSERT_TRUE(run(tar_test::archive({{"big", std::string(1025, 'b')}}), 0));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"2 untar: big\n"}));
}

std::string gzip(const std::string &bytes)
{
    // compressBound is reckoned for the smaller zlib wrapper, so 32 bytes are added for the gzip
    // one. The single deflate call below can finish only if all output fits.
    uLongf cap = compressBound(bytes.size()) + 32;
    std::string out(cap, '\0');
    z_stream s{};
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer.
    deflateInit2(&s, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    s.next_in = (Bytef *)bytes.data();
    s.avail_in = bytes.size();
    s.next_out = (Bytef *)out.data();
    s.avail_out = cap;
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

TEST_F(Untar, GzipArchivesUnpackAndTheirCopyIsRemoved)
{
    std::string gz = tmp.file("theme.tar.gz");
    // This file is replaced below without the test passing any option, so the gzip route
    // overwrites by itself.
    write_file(dest + "/f", "old");
    write_file(gz, gzip(tar_test::archive({{"f", "replaced"}, {"d/g", "new"}})));
    ASSERT_TRUE(winmoxtel_gz_untar(gz.c_str(), dest.c_str()));
    EXPECT_EQ(read_file(dest + "/f"), "replaced");
    EXPECT_EQ(read_file(dest + "/d/g"), "new");
    // main points the temporary folder at one of the test's own, so an empty list shows that the
    // unpacked tar copy was removed.
    EXPECT_EQ(tree(g_get_tmp_dir()), Files{});

    // A cut gzip stream fails whole.
    std::string full = gzip(tar_test::archive({{"h", std::string(5000, 'h')}}));
    write_file(gz, full.substr(0, full.size() / 2));
    EXPECT_FALSE(winmoxtel_gz_untar(gz.c_str(), dest.c_str()));
    EXPECT_FALSE(g_file_test((dest + "/h").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(tree(g_get_tmp_dir()), Files{});

    std::string out = tmp.file("plain.tar");
    EXPECT_FALSE(winmoxtel_gz_decompress(gz.c_str(), out.c_str()));
    // A failed decompression also removes the output it had begun.
    EXPECT_FALSE(g_file_test(out.c_str(), G_FILE_TEST_EXISTS));
    write_file(gz, full);
    ASSERT_TRUE(winmoxtel_gz_decompress(gz.c_str(), out.c_str()));
    // One header block, the 5000 bytes rounded up to ten blocks, and the two end blocks.
    EXPECT_EQ(read_file(out).size(), 512u + 5120u + 1024u);
}

TEST_F(Untar, GzipBombsStopAtTheLimit)
{
    // Zeros compress about a thousand to one, and gzip members may follow each other: a small
    // file that would unpack past the limit.
    std::string member = gzip(std::string(1 << 20, '\0'));
    // 300 members of 1 MiB each would unpack to 300 MiB from a file of a few hundred kilobytes.
    // The limit must therefore count the output of all members together, since each one alone is
    // small.
    std::string bytes;
    for (int i = 0; i < 300; i++)
        bytes += member;
    std::string gz = tmp.file("bomb.gz");
    write_file(gz, bytes);
    std::string out = tmp.file("bomb.out");
    EXPECT_FALSE(winmoxtel_gz_decompress(gz.c_str(), out.c_str()));
    EXPECT_FALSE(g_file_test(out.c_str(), G_FILE_TEST_EXISTS));
}

} // namespace

int main(int argc, char **argv)
{
    // Temporary files of the gzip reader go to a folder the test can watch.
    std::string tmpdir = std::string(g_getenv("OSTREL_TEST_TMP") ? g_getenv("OSTREL_TEST_TMP")
                                                                 : "/tmp") +
                         "/gztmp";
    g_mkdir_with_parents(tmpdir.c_str(), 0700);
    // Must come before the first g_get_tmp_dir call, because GLib keeps the value it finds then.
    // The folder has to be empty at the start, as the gzip tests compare it with an empty list.
    g_setenv("TMPDIR", tmpdir.c_str(), TRUE);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
