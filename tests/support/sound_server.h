// A private sound server for tests: PulseAudio with one null sink, in a runtime folder of its
// own, so no test touches the user's sound server. The test process's XDG_RUNTIME_DIR and
// HOME point there afterwards; children inherit them. ALSA's default device and mixer go to
// the server, as on a desktop.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

struct TSOUNDSERVER {
    pid_t pid = -1;
    std::string dir;  // the temporary folder: run/ (runtime folder), home/, pulse.log
    std::string error;  // why it is not running, for a skip message
};

// Runs a shell command and returns what it printed (both streams).
inline std::string soundServerRun(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Starts the server and waits (up to 5 s) until it answers. False with s->error set.
inline bool soundServerStart(TSOUNDSERVER* s) {
    extern char** environ;
    char tmpl[] = "/tmp/ampdeck-sound-XXXXXX";
    if (!mkdtemp(tmpl)) {
        s->error = "no temporary folder";
        return false;
    }
    s->dir = tmpl;
    std::string run = s->dir + "/run", home = s->dir + "/home";
    mkdir(run.c_str(), 0700);
    mkdir(home.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("PULSE_SERVER");
    std::ofstream(home + "/.asoundrc") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    std::string logArg = "--log-target=file:" + s->dir + "/pulse.log";
    const char* argv[] = {"pulseaudio",
                          "-n",
                          "--daemonize=no",
                          "--exit-idle-time=-1",
                          "-L",
                          "module-native-protocol-unix",
                          "-L",
                          "module-null-sink",
                          logArg.c_str(),
                          nullptr};
    if (posix_spawnp(&s->pid, "pulseaudio", nullptr, nullptr, (char* const*)argv, environ) != 0) {
        s->pid = -1;
        s->error = "pulseaudio cannot be started";
        return false;
    }
    std::string socket = run + "/pulse/native";
    for (int i = 0; i < 100; i++) {
        if (std::filesystem::exists(socket) && soundServerRun("pactl info").find("Default Sink:") != std::string::npos)
            return true;
        int status;
        if (waitpid(s->pid, &status, WNOHANG) == s->pid) {
            s->pid = -1;
            s->error = "pulseaudio exited at start";
            return false;
        }
        usleep(50 * 1000);
    }
    s->error = "pulseaudio did not come up within 5 s";
    return false;
}

// Ends the server and removes its folder.
inline void soundServerStop(TSOUNDSERVER* s) {
    if (s->pid > 0) {
        kill(s->pid, SIGTERM);
        waitpid(s->pid, nullptr, 0);
        s->pid = -1;
    }
    if (!s->dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(s->dir, ec);
        s->dir.clear();
    }
}
