// A private sound server for tests: PulseAudio with one null sink, in a runtime folder of its
// own, so no test touches the user's sound server. Unless asked otherwise, the test
// process's XDG_RUNTIME_DIR and HOME point there afterwards and children inherit them; else
// soundServerEnv gives them for a child's environment. ALSA's default device and mixer go
// to the server, as on a desktop.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

// The variables that lead a program to the server.
inline std::vector<std::pair<std::string, std::string>> soundServerEnv(const TSOUNDSERVER& s) {
    return {{"XDG_RUNTIME_DIR", s.dir + "/run"}, {"HOME", s.dir + "/home"}};
}

// Runs a shell command against the server, whatever this process's environment says.
inline std::string soundServerCommand(const TSOUNDSERVER& s, const std::string& cmd) {
    std::string prefix;
    for (const auto& [name, value] : soundServerEnv(s)) prefix += name + "=" + value + " ";
    return soundServerRun(prefix + cmd);
}

// Starts the server and waits (up to 5 s) until it answers. With `intoThisProcess`, this
// process's environment leads to it afterwards. False with s->error set.
inline bool soundServerStart(TSOUNDSERVER* s, bool intoThisProcess = true) {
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
    std::ofstream(home + "/.asoundrc") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    if (intoThisProcess) {
        for (const auto& [name, value] : soundServerEnv(*s)) setenv(name.c_str(), value.c_str(), 1);
        unsetenv("PULSE_SERVER");
    }
    std::vector<std::string> envs;
    for (char** e = environ; *e; e++)
        if (strncmp(*e, "XDG_RUNTIME_DIR=", 16) && strncmp(*e, "HOME=", 5) && strncmp(*e, "PULSE_SERVER=", 13))
            envs.push_back(*e);
    for (const auto& [name, value] : soundServerEnv(*s)) envs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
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
    if (posix_spawnp(&s->pid, "pulseaudio", nullptr, nullptr, (char* const*)argv, envp.data()) != 0) {
        s->pid = -1;
        s->error = "pulseaudio cannot be started";
        return false;
    }
    std::string socket = run + "/pulse/native";
    for (int i = 0; i < 100; i++) {
        if (std::filesystem::exists(socket) &&
            soundServerCommand(*s, "pactl info").find("Default Sink:") != std::string::npos)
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
