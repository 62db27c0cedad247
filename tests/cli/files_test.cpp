// Where ampdeck finds its files when started from anywhere, and what it says when it cannot
// draw.
#include <gtest/gtest.h>

#include "tests/cli/cli.h"

using namespace cli;

namespace {

TEST(Files, FromAnEmptyFolderItDrawsInTheTerminalAndLeavesTheDefaults) {
    TRun run("files");
    // The folder must hold no configuration of its own, so that the program has to fall back on
    // its defaults.
    unlink(run.path("orvix.cfg").c_str());
    // This test creates only the empty folder; xdg is just a name, so the program itself must make
    // it and the ampdeck folder below it before the later reads can find anything.
    std::string empty = run.path("empty"), xdg = run.path("xdg");
    mkdir(empty.c_str(), 0700);
    std::vector<std::pair<std::string, std::string>> env = run.env();
    // startOn sets the pairs in order with overwriting, so a pair added last wins over an earlier
    // one of the same name.
    env.push_back({"XDG_CONFIG_HOME", xdg});
    TTerm term;
    TProc amp = startOn(term, {bin("ampdeck")}, empty, env);
    run.procs.push_back(&amp);
    // The countdown in braille or half blocks: the picture is on the terminal.
    ASSERT_TRUE(waitFor([&] { return term.output().find("\xe2\x96") != std::string::npos; }, 20)) << term.output();
    term.type("x");  // ends the wait
    EXPECT_EQ(amp.waitExit(20), 6);
    std::string cfg = readFile(xdg + "/ampdeck/orvix.cfg");
    EXPECT_NE(cfg.find("portdriver=tty"), std::string::npos) << cfg;
    EXPECT_NE(readFile(xdg + "/ampdeck/winamp.dat").find("graph_type="), std::string::npos);
    EXPECT_EQ(access((empty + "/orvix.cfg").c_str(), F_OK), -1) << "the start folder was written";
    // A second run keeps what the user changed.
    writeFile(xdg + "/ampdeck/orvix.cfg", "displaydriver=file\nportdriver=pbm\nactive=1\n");
    // The edited file asks for a pbm picture instead of the terminal, so lcd.pbm appears only if
    // the second start read it and did not put the tty default back.
    TProc again = spawn({bin("ampdeck")}, empty, env, true, run.path("again.out"));
    run.procs.push_back(&again);
    EXPECT_TRUE(waitFor([&] { return access(run.path("lcd.pbm").c_str(), F_OK) == 0; }, 20)) << again.output();
    again.send("x");
    EXPECT_EQ(again.waitExit(20), 6);
}

TEST(Files, ConfigWinsOverTheWorkingDirectory) {
    TRun run("cfgwins");  // its orvix.cfg writes lcd.pbm; the other folder's writes none
    run.settings("");
    std::string other = run.path("other");
    mkdir(other.c_str(), 0700);
    // This port cannot open: if the working directory's file won, no display would start and the
    // wait for lcd.pbm would run out.
    writeFile(other + "/orvix.cfg", "displaydriver=file\nportdriver=nosuchport\nactive=1\n");
    std::vector<std::pair<std::string, std::string>> env = run.env();
    // With this variable gone, nothing in the environment names the picture folder. The program
    // starts in the other folder, so lcd.pbm in run.dir shows that --config decided the place.
    env.erase(std::remove_if(env.begin(), env.end(), [](auto& kv) { return kv.first == "ORVIX_FRAME_DIR"; }),
              env.end());
    TProc amp = spawn({bin("ampdeck"), "--config", run.dir}, other, env, true, run.path("amp.out"));
    run.procs.push_back(&amp);
    EXPECT_TRUE(waitFor([&] { return access(run.path("lcd.pbm").c_str(), F_OK) == 0; }, 20)) << amp.output();
    amp.send("x");
    EXPECT_EQ(amp.waitExit(20), 6);
}

// Each failure: one line that says what is wrong and what to do, and the exit code.
TEST(Files, EachDisplayFailureSaysWhatToDo) {
    struct Case {
        const char* name;
        const char* orvix;
        bool terminal;  // started on a terminal, else without one (a service, a pipe)
        const char* env;  // NAME=value or ""
        // Plain text to be found anywhere in the output, not a regular expression.
        const char* says;
    } cases[] = {
        {"no terminal", cli::kTtyConfig, false, "",
         "Orvix: g15/tty: no terminal to draw on (start ampdeck in a terminal, or choose "
         "portdriver=sdl for a window or displaydriver=file with portdriver=png"},
        {"dumb terminal", cli::kTtyConfig, true, "TERM=dumb", "Orvix: g15/tty: TERM=dumb cannot show the picture"},
        {"not UTF-8", cli::kTtyConfig, true, "LC_ALL=en_US.ISO-8859-1", "is not UTF-8 (set LANG=C.UTF-8"},
        {"unknown port", "displaydriver=g15\nportdriver=lcd\nactive=1\n", true, "",
         "Orvix: display driver 'g15' has no port 'lcd'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRun run("fail");
        run.settings("");
        writeFile(run.path("orvix.cfg"), c.orvix);
        std::vector<std::pair<std::string, std::string>> env = run.env();
        std::string e = c.env;
        // Splits at the first equals sign: "TERM=dumb" becomes TERM and dumb. startOn applies the
        // pair after its own TERM=xterm and its removal of LC_ALL, so the case's value stands.
        if (!e.empty()) env.push_back({e.substr(0, e.find('=')), e.substr(e.find('=') + 1)});
        std::string out;
        int code;
        if (c.terminal) {
            TTerm term;
            TProc amp = startOn(term, {bin("ampdeck")}, run.dir, env);
            code = amp.waitExit(20);
            // The terminal's drain thread collects output on its own schedule, so the last lines
            // may arrive after the exit; without the pause the copy could miss them.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            out = term.output();
        } else {
            TProc amp = spawn({bin("ampdeck")}, run.dir, env, false, run.path("amp.out"));
            code = amp.waitExit(20);
            out = amp.output();
        }
        EXPECT_EQ(code, 2);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        // The driver's reason alone is not enough: the closing line must also name the
        // configuration file that was used.
        EXPECT_NE(out.find("ampdeck: no display configured: no display in " + run.dir + "/orvix.cfg could be opened"),
                  std::string::npos)
            << out;
    }
}

}  // namespace
