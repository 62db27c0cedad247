// The real program started without a shared block: the wait, the not-found path, exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "os/sem.h"

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out, err;
    double seconds = 0;
};

std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) s.append(buf, (size_t)n);
    return s;
}

// Runs ampdeck in `dir` with stdin a pipe; `keys` is written after `delayMs`.
RunResult runAmpdeck(const std::string& dir, const std::string& keys, int delayMs, const char* arg = nullptr) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(in[1]);
        close(out[0]);
        close(err[0]);
        if (chdir(dir.c_str()) != 0) _exit(120);
        setenv("ORVIX_FRAME_DIR", dir.c_str(), 1);
        // A block name of our own, so a running demo's block is never found.
        std::string shm = "/ampdeck_test_none_" + std::to_string(getpid());
        setenv("AMPDECK_SHM_NAME", shm.c_str(), 1);
        setenv("AMPDECK_SEM_NAME", shm.c_str(), 1);
        std::string bin = AMPDECK_BIN_DIR "/ampdeck";
        execl(bin.c_str(), "ampdeck", arg, (char*)nullptr);
        _exit(121);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    usleep(delayMs * 1000);
    if (!keys.empty()) {
        EXPECT_EQ(write(in[1], keys.data(), keys.size()), (ssize_t)keys.size());
    }
    RunResult r;
    r.out = readAll(out[0]);
    r.err = readAll(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The program leaves the named lock for the next run, as it must; the test removes it.
    os_sem_unlink(("/ampdeck_test_none_" + std::to_string(pid)).c_str());
    close(in[1]);
    close(out[0]);
    close(err[0]);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

struct RunDir {
    std::string path;
    RunDir() {
        char name[] = "/tmp/ampdeck_startXXXXXX";
        path = mkdtemp(name);
    }
    ~RunDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    void write(const char* file, const std::string& text) { std::ofstream(path + "/" + file) << text; }
};

// Set pixels of the newest frame the file driver wrote (P4 or P1 PBM).
int setPixels(const std::string& pbm) {
    std::ifstream in(pbm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    in.get();
    int count = 0;
    if (magic == "P4") {
        char c;
        while (in.get(c))
            for (int b = 0; b < 8; b++) count += (c >> b) & 1;
    } else {
        char c;
        while (in.get(c)) count += c == '1';
    }
    return count;
}

TEST(Startup, ConsoleKeyEndsTheWaitWithTheNotFoundMessageAndAFailureCode) {
    RunDir dir;
    dir.write("orvix.cfg", "displaydriver=file\nportdriver=pbm\nwidth=160\nheight=43\nactive=1\n");
    std::ifstream dat(AMPDECK_DATA_DIR "/winamp.dat");
    dir.write("winamp.dat", std::string((std::istreambuf_iterator<char>(dat)), {}));
    RunResult r = runAmpdeck(dir.path, "x", 1500);
    // Pages may report their own set-up first; the not-found line is the last, whole line.
    const std::string line =
        "Orvix: wa: Winamp plugin not found (start ampdeck-host FILES to "
        "play files, or ampdeck-mpris beside your player)\n";
    ASSERT_GE(r.out.size(), line.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line);
    EXPECT_TRUE(r.out.size() == line.size() || r.out[r.out.size() - line.size() - 1] == '\n');
    EXPECT_NE(r.err.find("Unable to locate Winamp object file\n"
                         "Try updating 'plugins/vis_relay.dll' and/or play a track."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_LT(r.seconds, 30.0);  // the key ended the 60-second wait
    EXPECT_GT(setPixels(dir.path + "/lcd.pbm"), 50);  // the countdown was on the display
}

TEST(Startup, WithoutADisplayItSaysWhereItLookedAndEndsWithAFailureCode) {
    RunDir dir;  // no orvix.cfg: named with --config, so no default folder is made
    std::string option = "--config=" + dir.path;
    RunResult r = runAmpdeck(dir.path, "", 0, option.c_str());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ampdeck: no display configured: " + dir.path +
                         "/orvix.cfg not found (copy the "
                         "sample orvix.cfg there, or start without --config to use ~/.config/ampdeck)\n");
    dir.write("orvix.cfg", "displaydriver=file\nportdriver=pbm\nactive=0\n");
    r = runAmpdeck(dir.path, "", 0);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.find("ampdeck: no display configured: no display in " + dir.path + "/orvix.cfg could be opened"),
              0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST(Startup, HelpNamesTheFilesAndTheTerminalKeys) {
    RunDir dir;
    RunResult r = runAmpdeck(dir.path, "", 0, "--help");
    EXPECT_EQ(r.exitCode, 0);
    for (const char* word : {"orvix.cfg", "winamp.dat", "profile.cfg", "hitlist", "Esc"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
