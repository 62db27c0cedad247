// Captures of what the private sound server's null sink plays (the server itself is
// tests/support/sound_server.h), for the stand-in player's sound tests and benchmark.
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

#include "tests/support/sound_server.h"

extern char** environ;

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
