// Replacing a file whole: content, permissions and symbolic links.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "os/file.h"

// Checks that os_write_file_atomic replaces a file's whole content, also when it is reached
// through a symbolic link, and returns 0 without leaving anything behind when the folder is
// missing. The fixture gives each test a fresh temporary folder, and slurp reads results back in
// binary mode, so "\r\n" is compared byte for byte.
static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct AtomicFile : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/ampdeck-file-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
};

TEST_F(AtomicFile, ReplacesContentKeepsPermissionsAndFollowsLinks) {
    std::string target = dir + "/profile.cfg", link = dir + "/link.cfg";
    ASSERT_EQ(os_write_file_atomic(target.c_str(), "first\r\n", 7, 1), 1);
    EXPECT_EQ(slurp(target), "first\r\n");
    // 0640 is neither the 0600 that mkstemp gives nor the 0644 of a usual 022 umask, so finding it
    // after the second write shows that it was carried over.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);

    ASSERT_EQ(symlink("profile.cfg", link.c_str()), 0);
    ASSERT_EQ(os_write_file_atomic(link.c_str(), "second", 6, 1), 1);
    struct stat ls {
    }, ts{};
    ASSERT_EQ(lstat(link.c_str(), &ls), 0);
    EXPECT_TRUE(S_ISLNK(ls.st_mode));  // the link stays a link
    EXPECT_EQ(slurp(target), "second");  // and the file it names has the content
    ASSERT_EQ(stat(target.c_str(), &ts), 0);
    EXPECT_EQ(ts.st_mode & 07777, 0640u);  // with its permissions

    ASSERT_EQ(os_write_file_atomic(target.c_str(), "", 0, 0), 1);
    EXPECT_EQ(slurp(target), "");
}

TEST_F(AtomicFile, AFolderThatIsNotThereFailsAndLeavesNothing) {
    std::string path = dir + "/missing/hitlist1.m3u";
    EXPECT_EQ(os_write_file_atomic(path.c_str(), "x", 1, 1), 0);
    EXPECT_EQ(os_write_file_atomic(nullptr, "x", 1, 1), 0);
    // ls -A lists dot files too, so a hidden temporary file left in the folder would also fail
    // this.
    EXPECT_EQ(std::system(("test -z \"$(ls -A " + dir + ")\"").c_str()), 0);
}
