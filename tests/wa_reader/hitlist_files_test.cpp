// Hitlist and playlist files as users really have them: pipes in their place, huge ones,
// odd bytes, leftovers of a killed write and links laid by someone else.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "state/ttwa.h"
#include "winamp/commands.h"
#include "winamp/hitlist.h"
#include "winmsg/winmsg.h"

namespace {
std::vector<std::string> g_sent;  // what the stand-in player window received

// Keeps each WM_COPYDATA as "add <path>" and each clear request as "clear", in order of arrival.
// lpData is read as a NUL-terminated string and copied, because g_sent outlives the call.
LRESULT player(void*, HWND, unsigned msg, WPARAM, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        auto* cds = (const COPYDATASTRUCT*)lParam;
        g_sent.push_back("add " + std::string((const char*)cds->lpData));
    } else if (msg == WM_USER && lParam == WAU_PLAYLIST_CLEAR) {
        g_sent.push_back("clear");
    }
    return 1;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of the statement, so the data is in the file before the
// next call reads it.
void spit(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

struct HitlistFiles : ::testing::Test {
    std::string dir, home;
    std::unique_ptr<TTWA> ttwa = std::make_unique<TTWA>();
    HWND wnd = 0;

    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home = cwd;
        char t[] = "/tmp/ampdeck-hitfiles-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        // Hitlists are opened by bare name, so the current directory decides where they are;
        // winamp.m3u is found through wa.directory, set below to the same place.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        memset(ttwa.get(), 0, sizeof(TTWA));
        wnd = winmsg_create_window(player, nullptr);
        ttwa->wa.hwnd = wnd;
        snprintf(ttwa->wa.directory, sizeof ttwa->wa.directory, "%s", dir.c_str());
        g_sent.clear();
    }
    void TearDown() override {
        winmsg_destroy_window(wnd);
        // Needed before the removal: the next SetUp calls getcwd, which fails in a directory that
        // is gone.
        ASSERT_EQ(chdir(home.c_str()), 0);
        (void)!system(("rm -rf '" + dir + "'").c_str());
    }
};
}  // namespace

// Opening a pipe for one direction normally waits for the other end, and nobody holds it here, so
// a plain open would hang the test.
TEST_F(HitlistFiles, APipeInTheFilesPlaceIsLeftAloneWithoutWaiting) {
    ASSERT_EQ(mkfifo("hitlist1.m3u", 0600), 0);
    ASSERT_EQ(mkfifo("winamp.m3u", 0600), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hitlistTrackAdd(ttwa.get(), 1, "/music/a.mp3"), 0);  // would block on the pipe
    EXPECT_EQ(hitlistLoad(ttwa.get(), 1), 0);
    EXPECT_EQ(winampReloadPlaylist(ttwa.get()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "unable to open hitlist1.m3u\nunable to open hitlist1.m3u\nunable to open " + dir + "/winamp.m3u\n");
    EXPECT_TRUE(g_sent.empty());  // the player's list was not cleared
    struct stat st {};
    ASSERT_EQ(lstat("hitlist1.m3u", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(HitlistFiles, UnreadablePlayerListIsNotClearedAndAReadableOneIsReplacedWhole) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(winampReloadPlaylist(ttwa.get()), 0);  // no winamp.m3u at all
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(g_sent.empty());
    // Lines across the reading pieces, comment lines, an entry without a line end.
    std::string list = "#EXTM3U\r\n";
    std::vector<std::string> want = {"clear"};
    for (int i = 0; i < 3000; i++) {
        // 37 lengths (40 to 76 letters) keep shifting where an entry starts, so piece boundaries
        // fall at many points of a line; the list comes to about 260 kB.
        std::string entry = "/music/" + std::string(40 + i % 37, 'a' + i % 26) + std::to_string(i) + ".mp3";
        list += "#EXTINF:1,t\r\n" + entry + (i % 2 ? "\n" : "\r\n");
        want.push_back("add " + entry);
    }
    list += "/music/last.mp3";
    want.push_back("add /music/last.mp3");
    spit("winamp.m3u", list);
    EXPECT_EQ(winampReloadPlaylist(ttwa.get()), 1);
    // Comparing whole vectors checks the order too: one clear, first, then 3001 entries with no
    // comment line among them.
    EXPECT_EQ(g_sent, want);
}

// With add 1 the path is appended, with add 0 the line equal to it is taken out; the other lines
// are written back with CR LF. "none" matches nothing, so that case shows the endings alone
// changing. Literals with a NUL need an explicit length: the kept line is 9 bytes and the removed
// "c.mp3" with its end 7, 16 in all.
TEST_F(HitlistFiles, EveryOtherLineKeepsItsBytesNulsAndAllAndLfCrIsOneEnd) {
    struct {
        const char* title;
        std::string before;
        const char* path;
        int add;
        std::string after;
    } cases[] = {
        {"a NUL inside a line", std::string("a\0b.mp3\r\nc.mp3\r\n", 16), "c.mp3", 0, std::string("a\0b.mp3\r\n", 9)},
        {"LF CR endings", "x.mp3\n\ry.mp3\n\r", "none", 0, "x.mp3\r\ny.mp3\r\n"},
        {"a lone CR ending", "x.mp3\ry.mp3", "z.mp3", 1, "x.mp3\r\ny.mp3\r\nz.mp3\r\n"},
        {"a blank line kept", "x.mp3\r\n\r\ny.mp3\r\n", "x.mp3", 0, "\r\ny.mp3\r\n"},
        {"odd bytes kept", "caf\xE9\x01.mp3\r\n", "b.mp3", 1, "caf\xE9\x01.mp3\r\nb.mp3\r\n"},
    };
    for (auto& c : cases) {
        spit("hitlist4.m3u", c.before);
        EXPECT_EQ(hitlistConfigWrite(ttwa.get(), 4, c.path, c.add), 1) << c.title;
        EXPECT_EQ(slurp("hitlist4.m3u"), c.after) << c.title;
    }
}

TEST_F(HitlistFiles, AListLargerThan64MegabytesIsRewrittenWhole) {
    // Sparse: 65 MB of hole (one long line of NUL bytes) between two real lines, so the
    // test writes little itself; what comes back must hold everything after the hole.
    const off_t hole = 65ll * 1024 * 1024;
    int fd = open("hitlist8.m3u", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "first.mp3\r\n", 11), 11);
    ASSERT_EQ(pwrite(fd, "\r\nafter/the/hole.mp3\r\n", 22, 11 + hole), 22);
    close(fd);
    ASSERT_EQ(hitlistTrackAdd(ttwa.get(), 8, "/music/new.mp3"), 1);
    struct stat st {};
    ASSERT_EQ(stat("hitlist8.m3u", &st), 0);
    // The old size plus the new line: 14 characters of path and CR LF make 16 bytes, 68157489 in
    // total.
    EXPECT_EQ(st.st_size, 11 + hole + 22 + 16);
    fd = open("hitlist8.m3u", O_RDONLY);
    char tail[38] = {};
    // 38 bytes are the 22 after the hole and the 16 added. The array has no closing NUL, hence the
    // length given to the string below.
    ASSERT_EQ(pread(fd, tail, sizeof tail, 11 + hole), (ssize_t)sizeof tail);
    close(fd);
    EXPECT_EQ(std::string(tail, sizeof tail), "\r\nafter/the/hole.mp3\r\n/music/new.mp3\r\n");
    unlink("hitlist8.m3u");
}

TEST_F(HitlistFiles, AWriteRemovesWhatAKilledWriteLeftButNotALiveOnesFile) {
    spit("hitlist2.m3u", "a.mp3\r\n");
    spit("hitlist2.m3u.new.Kill9x", std::string(4096, 'x'));  // its writer is gone
    spit("hitlist2.m3u.new.Live01", "partial");  // its writer still holds it
    int live = open("hitlist2.m3u.new.Live01", O_RDONLY);
    // A flock lock belongs to the opened file, not to the process, so it also holds against the
    // call below, made from this same process. The descriptor stays open until the checks are
    // done, as closing it gives up the lock.
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    // Shares the list's name but lacks the ".new." part, so the cleanup must pass it by.
    spit("hitlist2.m3u.keep", "not ours to remove");
    ASSERT_EQ(hitlistTrackAdd(ttwa.get(), 2, "b.mp3"), 1);
    EXPECT_NE(access("hitlist2.m3u.new.Kill9x", F_OK), 0);
    EXPECT_EQ(access("hitlist2.m3u.new.Live01", F_OK), 0);
    EXPECT_EQ(access("hitlist2.m3u.keep", F_OK), 0);
    EXPECT_EQ(slurp("hitlist2.m3u"), "a.mp3\r\nb.mp3\r\n");
    close(live);
}

TEST_F(HitlistFiles, LinksAreFollowedOnlyWhenNobodyElseCanHaveLaidThem) {
    spit("mine.m3u", "x.mp3\r\n");
    ASSERT_EQ(symlink("mine.m3u", "hitlist5.m3u"), 0);
    ASSERT_EQ(hitlistTrackAdd(ttwa.get(), 5, "y.mp3"), 1);  // ours, to our file: followed
    EXPECT_EQ(slurp("mine.m3u"), "x.mp3\r\ny.mp3\r\n");
    struct stat st {};
    // lstat looks at the link itself: the write went into mine.m3u and did not put a regular file
    // in the link's place.
    ASSERT_EQ(lstat("hitlist5.m3u", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root to lay";
    // A shared folder (sticky, writable by all) where another user laid a link to our file.
    ASSERT_EQ(mkdir("shared", 01777), 0);
    ASSERT_EQ(chmod("shared", 01777), 0);
    spit("secret", "root only\n");
    ASSERT_EQ(chmod("secret", 0600), 0);
    // The target is absolute because a relative one would be looked up inside shared.
    ASSERT_EQ(symlink((dir + "/secret").c_str(), "shared/hitlist6.m3u"), 0);
    // lchown changes the link's owner and leaves secret with root, so the link's owner alone is
    // the ground for refusing.
    ASSERT_EQ(lchown("shared/hitlist6.m3u", 65534, 65534), 0);
    ASSERT_EQ(chdir("shared"), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hitlistTrackAdd(ttwa.get(), 6, "y.mp3"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // Back before the checks, since "secret" below is a bare name in dir.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(out,
              "hitlist6.m3u: a link laid by another user, or to another user's file: not followed\n"
              "unable to open hitlist6.m3u\n");
    EXPECT_EQ(slurp("secret"), "root only\n");
}
