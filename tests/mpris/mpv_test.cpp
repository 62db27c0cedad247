// End to end with a real player: mpv with its MPRIS plug-in plays two tone files into the
// null sink, ampdeck-mpris follows it, and ampdeck (file display, console keys on a pipe)
// shows the title and drives mpv. What mpv did is read back through its own IPC socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cmath>
#include <cstring>

#include "mpris/bridge.h"
#include "mpris_env.h"
#include "orvix/orvix.h"

using e2e::waitFor;

namespace {

// A 16-bit stereo WAV file with a title and an artist in its INFO list, as mpv reads tags.
void writeToneWav(const std::string& path, const std::string& title, const std::string& artist, int hz, int seconds) {
    const int rate = 44100;
    std::string data;
    for (int i = 0; i < rate * seconds; ++i) {
        int16_t v = (int16_t)std::lround(8000 * std::sin(2 * M_PI * hz * i / rate));
        for (int c = 0; c < 2; ++c) data.append((const char*)&v, 2);
    }
    auto u32 = [](uint32_t v) { return std::string((const char*)&v, 4); };
    auto u16 = [](uint16_t v) { return std::string((const char*)&v, 2); };
    auto tag = [&](const char* id, const std::string& text) {
        std::string b = text + '\0';
        if (b.size() % 2) b += '\0';
        return std::string(id, 4) + u32((uint32_t)b.size()) + b;
    };
    std::string info = "INFO" + tag("INAM", title) + tag("IART", artist);
    std::string body = "WAVE" + std::string("fmt ") + u32(16) + u16(1) + u16(2) + u32(rate) + u32(rate * 4) + u16(4) +
                       u16(16) + "LIST" + u32((uint32_t)info.size()) + info + "data" + u32((uint32_t)data.size()) +
                       data;
    e2e::writeFile(path, "RIFF" + u32((uint32_t)body.size()) + body);
}

// mpv's JSON IPC: one request, the "data" of its answer as text ("" on failure).
std::string mpvGet(const std::string& socketPath, const std::string& property) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    std::string answer;
    if (connect(fd, (sockaddr*)&addr, sizeof addr) == 0) {
        std::string req = "{\"command\":[\"get_property\",\"" + property + "\"]}\n";
        if (write(fd, req.data(), req.size()) == (ssize_t)req.size()) {
            char buf[4096];
            // Events may come first; the answer is the line that carries "error".
            while (answer.find("\"error\"") == std::string::npos) {
                struct pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 2000) <= 0) break;
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) break;
                answer.append(buf, (size_t)n);
            }
        }
    }
    close(fd);
    size_t at = answer.find("\"data\":");
    if (at == std::string::npos) return "";
    size_t end = answer.find_first_of(",}", at + 7);
    return answer.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7);
}

double mpvNumber(const std::string& socket, const std::string& property) {
    std::string v = mpvGet(socket, property);
    return v.empty() ? NAN : atof(v.c_str());
}

// The title as the page draws it (its scroll font), found in the frame at any scroll
// offset: every visible column of the title image matches the frame's pixels.
bool titleShown(const e2e::TPicture& pic, const std::string& title) {
    if (pic.empty()) return false;
    TFRAME* t = lNewString(nullptr, PF_LITERAL, 2010, "%s", title.c_str());
    if (!t) return false;
    const int gap = 16, cycle = t->width + gap;
    bool found = false;
    for (int y0 = 0; !found && y0 + t->height <= pic.height; ++y0) {
        for (int p = 0; !found && p < cycle; ++p) {
            bool same = true;
            int compared = 0;
            for (int x = 0; same && x < pic.width; ++x) {
                int col = (p + x) % cycle;
                if (col >= t->width) continue;
                for (int y = 0; same && y < t->height; ++y) {
                    bool want = t->buffer[(size_t)y * t->width + col] != 0;
                    same = want == (pic.px[(size_t)(y0 + y) * pic.width + x] != 0);
                    compared += want;
                }
            }
            found = same && compared > 20;
        }
    }
    lDeleteFrame(t);
    return found;
}

}  // namespace

TEST(Mpv, TitleOnTheFrameAndKeysReachThePlayer) {
    if (!mprisEnvironment().empty()) GTEST_SKIP() << mprisEnvironment();
    if (system("command -v mpv >/dev/null && test -f /usr/lib/mpv-mpris/mpris.so") != 0)
        GTEST_SKIP() << "mpv or mpv-mpris is not installed";
    TBRIDGEPROC bridge;
    e2e::TRun& run = bridge.run;
    writeToneWav(run.path("alpha.wav"), "Alpha", "Deck", 440, 40);
    writeToneWav(run.path("beta.wav"), "Beta", "Deck", 880, 40);
    std::string ipc = run.path("mpv.sock");
    e2e::TProc mpv = e2e::spawn(
        {"/usr/bin/mpv", "--no-config", "--script=/usr/lib/mpv-mpris/mpris.so", "--ao=pulse", "--no-video",
         "--no-terminal", "--volume=50", "--input-ipc-server=" + ipc, run.path("alpha.wav"), run.path("beta.wav")},
        run.dir, {}, false, run.path("mpv.out"));
    ASSERT_TRUE(waitFor([&] { return mpvGet(ipc, "media-title") == "\"Alpha\""; }, 10)) << mpv.output();
    // A fresh null sink can hold the first stream for seconds; the keys are tried on a
    // player whose sound runs.
    ASSERT_TRUE(waitFor([&] { return mpvNumber(ipc, "time-pos") > 0.5; }, 20)) << mpvGet(ipc, "time-pos");
    ASSERT_TRUE(bridge.start()) << bridge.output();
    ASSERT_TRUE(bridge.waitTitle("Deck - Alpha")) << bridge.output();

    // The title stands still, so every frame shows it whole; the player's volume keys.
    run.settings("trackTitleScrollPeriod=100000000\nvolumeCtrl=2\ntrackSkipTime=5000\n");
    e2e::TProc deck = run.ampdeck();
    EXPECT_TRUE(waitFor([&] { return titleShown(run.frame(), "Deck - Alpha"); }, 20)) << deck.output();
    EXPECT_FALSE(titleShown(run.frame(), "Deck - Beta"));  // the match tells titles apart

    auto press = [&](const std::string& key) { ASSERT_TRUE(deck.send(key)); };
    // Home toggles on the status ampdeck asks the bridge for, so each press waits until
    // the bridge has heard of the last change, not only until mpv made it.
    HWND bridgeWindow = bridge.hwnd();
    auto bridgeSays = [&](int status) { return waitFor([&] { return wa_is_playing(bridgeWindow) == status; }, 10); };
    ASSERT_TRUE(bridgeSays(MPRIS_PLAYING));
    press("\x1b[H");  // Home: play / pause
    EXPECT_TRUE(waitFor([&] { return mpvGet(ipc, "pause") == "true"; }, 5));
    ASSERT_TRUE(bridgeSays(MPRIS_PAUSED));
    press("\x1b[H");
    EXPECT_TRUE(waitFor([&] { return mpvGet(ipc, "pause") == "false"; }, 5));
    ASSERT_TRUE(bridgeSays(MPRIS_PLAYING));

    double before = mpvNumber(ipc, "time-pos");
    press("t");  // seek mode: the volume keys seek by trackSkipTime
    press("\x1b[A");
    EXPECT_TRUE(waitFor([&] { return mpvNumber(ipc, "time-pos") >= before + 4.5; }, 5))
        << before << " -> " << mpvNumber(ipc, "time-pos");
    EXPECT_LT(mpvNumber(ipc, "time-pos"), before + 8);
    press("t");

    press("\x1b[A");  // Up: the player's volume
    EXPECT_TRUE(waitFor([&] { return mpvNumber(ipc, "volume") > 50.5; }, 5)) << mpvGet(ipc, "volume");

    press("\x1b[C");  // Right: next track
    EXPECT_TRUE(waitFor([&] { return mpvGet(ipc, "playlist-pos") == "1"; }, 5));
    EXPECT_TRUE(waitFor([&] { return titleShown(run.frame(), "Deck - Beta"); }, 20));

    press("\x1b");
    EXPECT_EQ(deck.waitExit(10), 0) << deck.output();
    mpv.stop();
}
