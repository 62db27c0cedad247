// A private sound server for the tests and benchmarks: PulseAudio with one null sink in a
// runtime folder of its own, which ALSA's default device reaches as it does on a desktop
// (libasound2-plugins loads its pulse plug-in when a server runs there), and captures of
// what the sink plays through its monitor.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

struct TSOUNDSERVER {
    std::string dir;  // holds the runtime folder, a home and the server's log
    pid_t pid = -1;

    // Starts the server and points this process's environment (and so its children's) at
    // it. False with *why when it cannot run here.
    bool start(std::string* why) {
        char t[] = "/tmp/ampdeck-sound-XXXXXX";
        if (!mkdtemp(t)) return fail(why, "no temporary folder");
        dir = t;
        std::string run = dir + "/run", home = dir + "/home";
        mkdir(run.c_str(), 0700);
        mkdir(home.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("HOME", home.c_str(), 1);  // no ~/.asoundrc of the user's
        unsetenv("PULSE_SERVER");
        std::string logArg = "--log-target=file:" + dir + "/pulse.log";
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
        if (posix_spawnp(&pid, "pulseaudio", nullptr, nullptr, (char* const*)argv, environ) != 0) {
            pid = -1;
            return fail(why, "pulseaudio cannot be started");
        }
        for (int i = 0; i < 100; ++i) {
            if (std::filesystem::exists(run + "/pulse/native") && system("pactl info >/dev/null 2>&1") == 0)
                return true;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return fail(why, "pulseaudio exited at start");
            }
            usleep(50 * 1000);
        }
        return fail(why, "pulseaudio did not come up within 5 s");
    }

    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        if (!dir.empty()) std::filesystem::remove_all(dir);
        dir.clear();
    }

    bool fail(std::string* why, const char* text) {
        if (why) *why = text;
        return false;
    }
};

// What the null sink plays, recorded by parec as 16-bit stereo at `rate`; its left channel
// is looked at (a downmix would cancel a right channel that is the left one inverted).
struct TCAPTURE {
    pid_t pid = -1;
    std::string path;
    int rate = 44100;

    bool start(const std::string& file, int captureRate = 44100) {
        path = file;
        rate = captureRate;
        std::string r = "--rate=" + std::to_string(rate);
        const char* argv[] = {
            "parec", "--raw", "--format=s16le", r.c_str(), "--channels=2", "--device=null.monitor", "--latency-msec=20",
            nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int rc = posix_spawnp(&pid, "parec", &fa, nullptr, (char* const*)argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) pid = -1;
        return pid > 0;
    }

    // Samples recorded so far.
    size_t samples() const {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? (size_t)st.st_size / 4 : 0;
    }

    // The left channel recorded so far (-1..1).
    std::vector<float> read() const {
        std::ifstream f(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<float> out(bytes.size() / 4);
        for (size_t i = 0; i < out.size(); ++i) {
            int16_t v = (int16_t)((uint8_t)bytes[4 * i] | (uint8_t)bytes[4 * i + 1] << 8);
            out[i] = (float)v / 32768.0f;
        }
        return out;
    }

    void finish() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
};

// The amplitude of the `hz` component of samples [first, first + n) (Goertzel).
inline double toneAmplitude(const std::vector<float>& s, size_t first, size_t n, double hz, int rate) {
    double w = 6.283185307179586 * hz / rate, c = 2 * std::cos(w), a = 0, b = 0;
    for (size_t i = first; i < first + n && i < s.size(); ++i) {
        double v = s[i] + c * a - b;
        b = a;
        a = v;
    }
    double re = a - b * std::cos(w), im = b * std::sin(w);
    return 2 * std::sqrt(re * re + im * im) / (double)n;
}
