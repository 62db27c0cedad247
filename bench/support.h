// What the whole-process benchmarks share: a process's CPU time, and the large feed the
// feed benchmarks parse.
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

// CPU time of all the process's threads in seconds, to the nanosecond (the scheduler's
// own account; /proc/<pid>/stat counts in ticks of 10 ms); -1 when unreadable.
inline double processCpuSeconds(pid_t pid) {
    std::error_code ec;
    double total = 0;
    bool any = false;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream f(t.path() / "schedstat");
        unsigned long long ns = 0;
        if (f >> ns) {
            total += (double)ns / 1e9;
            any = true;
        }
    }
    return any ? total : -1;
}

// The share of one core, in per cent, that the process `pid` takes over the next `spanMs`;
// -1 when it is not running.
inline double cpuShareOver(pid_t pid, int spanMs) {
    double c0 = processCpuSeconds(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(spanMs));
    double c1 = processCpuSeconds(pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (c0 < 0 || c1 < 0) return -1;
    return (c1 - c0) / wall * 100.0;
}

// An RSS feed of at most `limit` bytes, as many items as fit, each description made of
// `paragraphs` paragraphs full of markup.
inline std::string benchFeed(int paragraphs, size_t limit) {
    std::string desc;
    for (int i = 0; i < paragraphs; ++i)
        desc +=
            "&lt;p&gt;Officials said on Tuesday &lt;a href=\"http://example.org/x\"&gt;more&lt;/a&gt;"
            " that the plan &amp; its costs would be published.&lt;/p&gt;";
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
        "<title>Benchmark News</title><link>http://example.org/</link>";
    const std::string tail = "</channel></rss>\n";
    for (int i = 0;; ++i) {
        std::string item = "<item><title>Headline number " + std::to_string(i) +
                           " of the day</title><link>http://example.org/" + std::to_string(i) + "</link><description>" +
                           desc + "</description><guid>" + std::to_string(i) + "</guid></item>\n";
        if (s.size() + item.size() + tail.size() > limit) break;
        s += item;
    }
    return s + tail;
}
