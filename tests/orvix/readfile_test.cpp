// The line reader: CRLF, LF, a last line without a newline, empty and missing files, NUL
// bytes and very long lines.
#include "orvix/orvix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks readFileA by writing given bytes to a temporary file, reading it back and comparing the
// lines with the expected strings. The helper deletes the file once it is read, copies the lines
// while the record is alive and only then frees it. A null result is reported as a failure and
// gives an empty vector, so the tests that expect null call readFileA directly.
std::vector<std::string> readLines(const std::string& content) {
    char path[] = "/tmp/orvix_lines_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
    close(fd);
    TASCIILINE* l = readFileA(path);
    unlink(path);
    std::vector<std::string> out;
    EXPECT_NE(l, nullptr);
    if (!l) return out;
    for (int i = 0; i < l->total; i++) out.push_back(l->line[i]);
    freeASCIILINE(l);
    return out;
}

using V = std::vector<std::string>;

TEST(ReadFile, LineEndsAreRemoved) {
    EXPECT_EQ(readLines("a=1\r\nb=2\r\n"), (V{"a=1", "b=2"}));
    EXPECT_EQ(readLines("a\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(readLines("a\nlast"), (V{"a", "last"}));
    EXPECT_EQ(readLines("a\n\n\r\nb"), (V{"a", "", "", "b"}));
    EXPECT_EQ(readLines("old\rmac\r"), (V{"old", "mac"}));
    EXPECT_EQ(readLines(""), V{});
}

TEST(ReadFile, NulBytesAndLongLines) {
    // The length 8 is passed so that the string does not stop at its NUL. The first line ends
    // there, so cd is lost while ef is still read.
    std::string withNul("ab\0cd\nef", 8);
    EXPECT_EQ(readLines(withNul), (V{"ab", "ef"}));
    std::string big(1 << 20, 'x');
    V got = readLines(big + "\nend");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].size(), big.size());
    EXPECT_EQ(got[1], "end");
}

TEST(ReadFile, UnreadableGivesNull) {
    EXPECT_EQ(readFileA("/nonexistent/orvix/file.cfg"), nullptr);
    // A directory exists, yet its contents cannot be read as a file, so it has to give null too.
    EXPECT_EQ(readFileA("/tmp"), nullptr);
    EXPECT_EQ(readFileA(nullptr), nullptr);
    freeASCIILINE(nullptr);
}

TEST(Misc, VersionAndSleep) {
    ASSERT_NE(lVersion(), nullptr);
    EXPECT_GT(std::string(lVersion()).size(), 0u);
    lSleep(0);
    lSleep(-5);
}

}  // namespace
