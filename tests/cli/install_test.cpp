// cmake --install into a scratch prefix: the files a user gets, each man page renders, the
// installed programs start, and the udev rule passes udevadm's check where it has one.
#include <gtest/gtest.h>

#include "tests/cli/cli.h"

using namespace cli;

namespace {

TEST(Install, PutsEveryFileInThePrefixAndThePagesRender) {
    TRun run("install");
    std::string prefix = run.path("prefix");
    std::string build = std::filesystem::path(AMPDECK_BIN_DIR).parent_path();
    int status = -1;
    std::string log = shell("cmake --install '" + build + "' --prefix '" + prefix + "'", &status);
    ASSERT_EQ(status, 0) << log;
    std::vector<std::string> files = {
        "bin/ampdeck",
        "bin/ampdeck-host",
        "bin/vis_relay.so",
        "lib/ampdeck/libwinmsg.so",
        "share/ampdeck/orvix.cfg",
        "share/ampdeck/winamp.dat",
        "share/ampdeck/profile.cfg",
        "share/man/man1/ampdeck.1",
        "lib/systemd/user/ampdeck.service",
    };
    // Pieces other parts of the project bring, installed when they are there.
    if (access(AMPDECK_BIN_DIR "/ampdeck-mpris", X_OK) == 0) files.push_back("bin/ampdeck-mpris");
    for (const char* page : {"ampdeck-host.1", "ampdeck-mpris.1"})
        if (access((std::string(AMPDECK_SOURCE_DIR "/man/") + page).c_str(), F_OK) == 0)
            files.push_back(std::string("share/man/man1/") + page);
    bool rule = access(AMPDECK_SOURCE_DIR "/data/udev/70-ampdeck-g15.rules", F_OK) == 0;
    if (rule) files.push_back("lib/udev/rules.d/70-ampdeck-g15.rules");
    for (const std::string& f : files) EXPECT_EQ(access((prefix + "/" + f).c_str(), F_OK), 0) << f;

    for (const std::string& f : files) {
        if (f.compare(0, 15, "share/man/man1/") != 0) continue;
        std::string page = shell("MANWIDTH=80 man -l '" + prefix + "/" + f + "'", &status);
        EXPECT_EQ(status, 0) << f << "\n" << page;
        EXPECT_NE(page.find("NAME"), std::string::npos) << f;
        EXPECT_EQ(page.find("warning"), std::string::npos) << f << "\n" << page;
    }
    // The installed programs find their library and the plug-in from the prefix alone.
    std::string version = shell("'" + prefix + "/bin/ampdeck' --version", &status);
    EXPECT_EQ(status, 0) << version;
    EXPECT_EQ(version.find("ampdeck "), 0u) << version;
    EXPECT_EQ(shell("ldd '" + prefix + "/bin/vis_relay.so' | grep 'not found'"), "");
    std::string unit = readFile(prefix + "/lib/systemd/user/ampdeck.service");
    EXPECT_NE(unit.find("ExecStart=" + prefix + "/bin/ampdeck "), std::string::npos) << unit;

    if (rule && shell("udevadm verify --help >/dev/null 2>&1; echo $?") == "0\n") {
        std::string check = shell("udevadm verify '" + prefix + "/lib/udev/rules.d/70-ampdeck-g15.rules'", &status);
        EXPECT_EQ(status, 0) << check;
    }
}

}  // namespace
