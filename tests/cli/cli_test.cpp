// ampdeck as a user meets it from the shell: options, help, where its files are, and what
// each failure at start says.
#include <gtest/gtest.h>

#include <regex>

#include "core/keys.h"
#include "tests/e2e/e2e.h"

using namespace e2e;

namespace {

// Runs a program of the build to its end with stdin from /dev/null; output of both streams.
struct TResult {
    int code = -1;
    std::string out;
};

TResult runToEnd(const std::vector<std::string>& argv, const std::string& dir,
                 const std::vector<std::pair<std::string, std::string>>& env = {}, double seconds = 30) {
    TResult r;
    TProc p = spawn(argv, dir, env, false, dir + "/run.out");
    r.code = p.waitExit(seconds);
    if (r.code == -1) p.stop(SIGKILL);
    r.out = p.output();
    return r;
}

std::string scratch(const std::string& tag) {
    std::string t = "/tmp/ampdeck-cli-" + tag + "-XXXXXX";
    std::vector<char> tmpl(t.begin(), t.end());
    tmpl.push_back(0);
    return mkdtemp(tmpl.data()) ? tmpl.data() : "";
}

struct TScratch {
    std::string dir;
    explicit TScratch(const std::string& tag) : dir(scratch(tag)) {}
    ~TScratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

TEST(Cli, TheReadmeShowsTheKeyHelpThatHelpPrints) {
    std::string readme = readFile(AMPDECK_SOURCE_DIR "/README.md");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(readme, m, std::regex("## Keys\n[\\s\\S]*?\n```\n([\\s\\S]*?)```")));
    std::string help = ampdeckKeyHelp();
    EXPECT_EQ(m[1].str(), help);
    TScratch s("help");
    TResult r = runToEnd({bin("ampdeck"), "--help"}, s.dir);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find(help), std::string::npos) << r.out;
    // The hitlist keys as the program does them: l and Shift + soft key 3 add.
    EXPECT_NE(help.find("l / k add / remove"), std::string::npos);
    EXPECT_NE(help.find("2 next page (Shift: remove from hitlist"), std::string::npos);
    EXPECT_NE(help.find("(Shift: add to hitlist"), std::string::npos);
}

TEST(Cli, VersionAndBadOptions) {
    TScratch s("opts");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* output;  // a regular expression the output must match
    } cases[] = {
        {{"--version"}, 0, "^ampdeck [0-9]+\\.[0-9]+\\.[0-9]+\n$"},
        {{"-V"}, 0, "^ampdeck [0-9]"},
        {{"--bogus"}, 1, "^ampdeck: unknown option --bogus \\(try --help\\)\n$"},
        {{"--config"}, 1, "^ampdeck: --config needs a folder"},
        {{"--config", "/nonexistent/ampdeck"},
         1,
         "^ampdeck: --config /nonexistent/ampdeck: no such folder \\(.*\\)\n$"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {bin("ampdeck")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        TResult r = runToEnd(argv, s.dir);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(std::regex_search(r.out, std::regex(c.output))) << r.out;
    }
    TResult host = runToEnd({bin("ampdeck-host"), "--version"}, s.dir);
    EXPECT_EQ(host.code, 0);
    EXPECT_TRUE(std::regex_search(host.out, std::regex("^ampdeck-host [0-9]+\\.[0-9]+"))) << host.out;
}

}  // namespace
