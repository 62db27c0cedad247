// scripts/release-windows packing a cross build's folder (stand-in binaries, --no-build): what
// the zip holds, what the script says it packed, and a clear failure without the plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/cli/cli.h"

using namespace cli;

namespace {

void standIn(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "stand-in for " << path << "\n";
}

// The zip's member names, sorted, and one member's bytes.
std::vector<std::string> members(const std::string& zip) {
    std::string list = shell(
        "python3 -c 'import sys, zipfile; print(\"\\n\".join(zipfile.ZipFile(sys.argv[1]).namelist()))' '" + zip + "'");
    std::vector<std::string> names;
    std::istringstream in(list);
    // Names ending in a slash are folder entries and are dropped, so it makes no difference
    // whether the zip stores them.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.back() != '/') names.push_back(line);
    // Sorting makes the comparison independent of packing order; a member packed twice still shows
    // as a duplicate.
    std::sort(names.begin(), names.end());
    return names;
}
// Writes through stdout.buffer because print would decode and add a newline; the CR LF check on
// the README needs the bytes as stored.
std::string member(const std::string& zip, const std::string& name) {
    return shell(
        "python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' '" +
        zip + "' '" + name + "'");
}

const std::string kScript = AMPDECK_SOURCE_DIR "/scripts/release-windows";

TEST(ReleaseWindows, PacksWhatWasBuiltAndSaysSo) {
    struct Case {
        bool program, host;
    } cases[] = {{true, true}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        TRun run("release");
        std::string build = run.path("build-win");
        // The plug-in and the host are laid out under i686, the program under x86_64.
        standIn(build + "/i686/bin/vis_relay.dll");
        if (c.program) standIn(build + "/x86_64/bin/ampdeck.exe");
        if (c.host) standIn(build + "/i686/bin/ampdeck-host.exe");
        std::string zip = run.path("out.zip");
        int status = -1;
        std::string said = shell("'" + kScript + "' --no-build '" + build + "' '" + zip + "'", &status);
        ASSERT_EQ(status, 0) << said;

        std::vector<std::string> expected = {"README.txt",  "demo.m3u",      "orvix.cfg",
                                             "profile.cfg", "vis_relay.dll", "winamp.dat"};
        if (c.program) expected.push_back("ampdeck.exe");
        if (c.host) expected.push_back("ampdeck-host.exe");
        for (std::string& e : expected) e = "ampdeck-windows/" + e;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(members(zip), expected) << said;

        EXPECT_EQ(member(zip, "ampdeck-windows/vis_relay.dll"), readFile(build + "/i686/bin/vis_relay.dll"));
        EXPECT_EQ(member(zip, "ampdeck-windows/orvix.cfg"), readFile(AMPDECK_SOURCE_DIR "/data/orvix.cfg"));
        std::string readme = member(zip, "ampdeck-windows/README.txt");
        EXPECT_NE(readme.find("Installing\r\n"), std::string::npos);
        // In CR LF text a blank line reads \r\n\r\n, so two adjacent \n can only come from a blank
        // line with a bare LF.
        EXPECT_EQ(readme.find("\n\n"), std::string::npos) << "every line ends in CR LF";

        EXPECT_NE(said.find("vis_relay.dll (32-bit plug-in)"), std::string::npos) << said;
        EXPECT_NE(said.find("python3 -m zipfile"), std::string::npos) << said;
        // Checks both directions: the note must appear when the program wasn't built and must be
        // absent when it was packed.
        EXPECT_EQ(said.find("left out: ampdeck.exe") != std::string::npos, !c.program) << said;
        EXPECT_EQ(said.find("left out: ampdeck-host.exe") != std::string::npos, !c.host) << said;
    }
}

TEST(ReleaseWindows, WithoutThePluginItFailsAndWritesNoZip) {
    TRun run("release");
    std::string build = run.path("build-win");
    // The program is there, so the folder isn't empty. The host is absent too, but the {false,
    // false} case above shows that this alone doesn't fail the script.
    standIn(build + "/x86_64/bin/ampdeck.exe");
    std::string zip = run.path("out.zip");
    int status = -1;
    std::string said = shell("'" + kScript + "' --no-build '" + build + "' '" + zip + "'", &status);
    EXPECT_NE(status, 0) << said;
    EXPECT_NE(said.find("vis_relay.dll was not built"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(zip));
}

}  // namespace
