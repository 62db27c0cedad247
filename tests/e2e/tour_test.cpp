// The tour: ampdeck and ampdeck-host as a user meets them. ampdeck draws into a file device
// and, through the G15 driver's terminal port on a pseudo-terminal, takes the G15 path
// (soft keys, 2 ms passes). Console keys and soft keys (F1-F4) go in on one pipe. The tour
// visits every page with each page change effect (set on the Config page, with the rotation
// step) and saves the profile, rates tracks into a hitlist and enqueues it, and
// ends with Esc. Under the sanitizer build a leak makes the exit code non-zero.
#include <gtest/gtest.h>

#include <map>

#include "config/config_table.h"
#include "e2e.h"
#include "os/netif.h"

using namespace e2e;

namespace {

// Counts the display's refreshes through the file device's numbered frames, removing them
// as it goes so a long tour leaves no pile of files. The display is refreshed only when its
// picture may have changed: on every pass while a change runs, else for a key, a second or
// new data, so a page at rest is refreshed about once a second.
struct TRefreshes {
    const TRun& run;
    long seen = 0;
    explicit TRefreshes(const TRun& r) : run(r) {}
    std::string name(long n) const {
        char b[32];
        snprintf(b, sizeof b, "/lcd_%06ld.pbm", n);
        return run.dir + b;
    }
    long count() {
        while (access(name(seen + 1).c_str(), F_OK) == 0) {
            seen++;
            if (seen > 3) unlink(name(seen - 3).c_str());
        }
        return seen;
    }
    // Waits until `n` more refreshes happened, or until at least one did and then the
    // display came to rest (no refresh for kRestMs, far longer than a pass of a running
    // change); false when the display stalled.
    static constexpr int kRestMs = 300;
    bool wait(long n, double seconds = 60) {
        long start = count(), last = start;
        auto lastAt = Clock::now();
        return waitFor(
            [&] {
                long now = count();
                if (now >= start + n) return true;
                if (now != last) {
                    last = now;
                    lastAt = Clock::now();
                    return false;
                }
                return now > start && Clock::now() - lastAt > std::chrono::milliseconds(kRestMs);
            },
            seconds);
    }
};

// Refreshes one change takes with each effect (rotation at 2 degrees a pass), plus slack.
const long kChangeRefreshes[7] = {46 + 40, 86 + 40, 1 + 40, 46 + 40, 160 + 40, 43 + 40, 120 + 40};
const char* const kEffectNames[7] = {"Rotate 1", "Line fade", "Direct", "Rotate 2", "Slide left", "Slide up", "Drag"};

// The Config page's items in table order (headers are passed over by the keys).
std::vector<int> configItems() {
    std::vector<int> ids;
    for (const TCONFIGITEM* r = configopt; r->optionCount != -1; ++r) {
        if (r->optionCount == 0) continue;
        if (r->id == CFG_INTERFACE && netif_count() <= 0) continue;  // shown as a header then
        ids.push_back(r->id);
    }
    return ids;
}

int itemIndex(int id) {
    std::vector<int> ids = configItems();
    for (size_t i = 0; i < ids.size(); i++)
        if (ids[i] == id) return (int)i;
    return -1;
}

const TCONFIGITEM* item(int id) {
    for (const TCONFIGITEM* r = configopt; r->optionCount != -1; ++r)
        if (r->id == id) return r;
    return nullptr;
}

int optionIndex(int id, const char* text) {
    const TCONFIGITEM* r = item(id);
    for (int i = 0; r && i < r->optionCount; i++)
        if (strcmp(r->optionTexts[i], text) == 0) return i;
    return -1;
}

// The keys of the Config page, with the highlight position kept by the test: "3" / "2"
// move down / up over the items, "1" enters and leaves the edit mode, "t" applies.
struct TConfigKeys {
    int at = 0;  // start-up highlights the first item
    std::string moveTo(int id) {
        int to = itemIndex(id);
        std::string k(to > at ? to - at : at - to, to > at ? '3' : '2');
        at = to;
        return k;
    }
    // Chooses option `index` of the highlighted item: to the first option, then forward.
    static std::string choose(int id, int index) {
        return "1" + std::string(item(id)->optionCount, '2') + std::string(index, '3') + "1";
    }
};

std::vector<std::string> crlfLines(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t e = s.find("\r\n", at);
        if (e == std::string::npos) e = s.size();
        out.push_back(s.substr(at, e - at));
        at = e + 2;
    }
    return out;
}

const std::string kF2 = "\x1bOQ";  // soft key 2: next page
const std::string kShiftUp = "S\x1b[A";  // Shift held, then volume up: rating + 1
const std::string kNextTrack = "\x1b[C";

}  // namespace

TEST(Tour, EveryPageEveryEffectConfigProfileHitlistThenEsc) {
    ASSERT_GE(itemIndex(CFG_SWAPEFFECT), 0);
    ASSERT_GE(itemIndex(CFG_PROFILE), 0);
    TRun run("tour");
    run.displayConfig(
        "[display 2]\ndisplaydriver=g15\nportdriver=tty\nwidth=160\nheight=43\n"
        "data=0\ndisplaywindow=0,0,159,42\nactive=1\n");
    // Start on the Config page; every page on.
    run.settings("startPage=13\npageSwapEffect=2\ndis_flipStep=2.0\n");
    std::string list = run.playlist("tour.m3u", {"Tour opening", "Tour second", "Tour third"}, 300);
    TProc host = run.host(list, "host.log");
    run.procs.push_back(&host);
    ASSERT_TRUE(waitFor([&] { return access(("/dev/shm" + run.shm).c_str(), F_OK) == 0; }, 30));

    TPty pty;
    ASSERT_TRUE(pty.open());
    std::vector<std::pair<std::string, std::string>> env = run.env();
    env.push_back({"ORVIX_FRAME_SEQ", "1"});
    TProc amp = spawn({bin("ampdeck")}, run.dir, env, true, run.path("ampdeck.out"), pty.slave);
    run.procs.push_back(&amp);
    TRefreshes refreshes(run);
    ASSERT_TRUE(waitFor([&] { return countLines(run.logLines("host.log"), "WM_USER 0 120") > 0; }, 60)) << amp.output();
    ASSERT_TRUE(refreshes.wait(20)) << amp.output();
    EXPECT_GT(pty.bytes.load(), 0) << "the G15 terminal port drew nothing";

    TConfigKeys config;
    auto settle = [&](size_t keys) { return refreshes.wait((long)keys + 40); };
    // One key at a time, each followed by a pass: the main loop takes one console key a
    // pass (keys still queued keep the passes coming), and each key's pass refreshes.
    auto type = [&](const std::string& keys) {
        for (char k : keys) {
            if (!amp.send(std::string(1, k)) || !refreshes.wait(1)) return false;
        }
        return settle(0);
    };
    // A key that is an escape sequence goes in whole.
    auto press = [&](const std::string& seq) { return amp.send(seq) && settle(seq.size()); };

    // The rotation step at its largest, so the rotations are quick.
    ASSERT_TRUE(
        type(config.moveTo(CFG_ROTATION) + TConfigKeys::choose(CFG_ROTATION, optionIndex(CFG_ROTATION, "2.0")) + "t"));

    std::vector<TPicture> about;
    for (int effect = 0; effect < 7; effect++) {
        SCOPED_TRACE(kEffectNames[effect]);
        ASSERT_TRUE(type(config.moveTo(CFG_SWAPEFFECT) + TConfigKeys::choose(CFG_SWAPEFFECT, effect) + "t"));
        TPicture configBefore = run.frame();
        ASSERT_FALSE(configBefore.empty());
        // Thirteen soft-key page changes: Winamp, Playlist, ... About, and Config again.
        for (int page = 1; page <= 13; page++) {
            SCOPED_TRACE("page " + std::to_string(page));
            ASSERT_TRUE(amp.send(kF2));
            ASSERT_TRUE(refreshes.wait(kChangeRefreshes[effect])) << amp.output();
            if (page == 12) about.push_back(run.frame());
        }
        // Back on the Config page, the change finished: the picture it left.
        TPicture configAfter = run.frame();
        EXPECT_EQ(configAfter.px, configBefore.px) << "the Config page is not back after 13 changes";
    }
    // The About card is static: every effect ends on exactly that picture.
    ASSERT_EQ(about.size(), 7u);
    EXPECT_GT(about[0].setCount(), 100);
    for (size_t i = 1; i < about.size(); i++) EXPECT_EQ(about[i].px, about[0].px) << "About after " << kEffectNames[i];

    // Settings of the Winamp group, edited after all those page changes.
    const std::pair<int, const char*> kEdits[] = {{CFG_GRAPH, "Osc 2"}, {CFG_INVERT, "On"}, {CFG_SEEKTIME, "3000ms"}};
    for (const auto& [id, text] : kEdits) {
        SCOPED_TRACE(item(id)->name);
        ASSERT_GE(optionIndex(id, text), 0);
        ASSERT_TRUE(type(config.moveTo(id) + TConfigKeys::choose(id, optionIndex(id, text)) + "t"));
    }

    // The settings changed on the Config page, then "Save now".
    ASSERT_TRUE(type(config.moveTo(CFG_PROFILE) +
                     TConfigKeys::choose(CFG_PROFILE, optionIndex(CFG_PROFILE, "Save now")) + "t"));
    ASSERT_TRUE(waitFor([&] { return access(run.path("profile.cfg").c_str(), F_OK) == 0; }, 30)) << amp.output();
    std::vector<std::string> profile = crlfLines(readFile(run.path("profile.cfg")));
    auto has = [&](const std::string& line) {
        return std::find(profile.begin(), profile.end(), line) != profile.end();
    };
    EXPECT_TRUE(has("Page swap effect=Drag"));
    EXPECT_TRUE(has("Rotatation degree=2.0"));
    EXPECT_TRUE(has("Playlist=Enabled"));
    EXPECT_TRUE(has("Graph=Osc 2"));
    EXPECT_TRUE(has("Invert=On"));
    EXPECT_TRUE(has("Track seek time=3000ms"));

    // Rating: to the Winamp page (the next page after Config); Shift + up twice makes rating 3; "l" adds the playing track; the next track is added too; "m" clears the
    // player's list and enqueues the hitlist.
    ASSERT_TRUE(type("w"));
    ASSERT_TRUE(refreshes.wait(kChangeRefreshes[6]));
    ASSERT_TRUE(press(kShiftUp));
    ASSERT_TRUE(press(kShiftUp));
    ASSERT_TRUE(type("l"));
    ASSERT_TRUE(waitFor([&] { return crlfLines(readFile(run.path("hitlist3.m3u"))).size() == 1; }, 30)) << amp.output();
    std::string first = crlfLines(readFile(run.path("hitlist3.m3u")))[0];
    EXPECT_EQ(first, "/music/tour.m3u/track0.mp3");
    ASSERT_TRUE(press(kNextTrack));
    ASSERT_TRUE(waitFor(
        [&] {
            type("l");
            return crlfLines(readFile(run.path("hitlist3.m3u"))).size() == 2;
        },
        60));
    std::vector<std::string> hit = crlfLines(readFile(run.path("hitlist3.m3u")));
    ASSERT_EQ(hit.size(), 2u);
    EXPECT_EQ(hit[0], first);
    EXPECT_EQ(hit[1], "/music/tour.m3u/track1.mp3");
    ASSERT_TRUE(type("m"));
    ASSERT_TRUE(waitFor([&] { return countLines(run.logLines("host.log"), "WM_COPYDATA") >= 2; }, 30));

    amp.send("\x1b");
    EXPECT_EQ(amp.waitExit(60), 0) << amp.output();
    host.stop();

    // What the host saw, in order: the playlist save at start, the next-track command, the
    // clear, then the two hitlist entries.
    std::vector<std::string> log = run.logLines("host.log");
    auto find = [&](const std::string& line, size_t from) {
        for (size_t i = from; i < log.size(); i++)
            if (log[i] == line) return i;
        return log.size();
    };
    size_t save = find("WM_USER 0 120", 0);
    size_t next = find("WM_COMMAND 40048", save);
    size_t clear = find("WM_USER 0 101", next);
    size_t e1 = find("WM_COPYDATA 100 " + hit[0], clear);
    size_t e2 = find("WM_COPYDATA 100 " + hit[1], e1);
    EXPECT_LT(save, log.size());
    EXPECT_LT(next, log.size());
    EXPECT_LT(clear, log.size());
    EXPECT_LT(e1, log.size());
    EXPECT_LT(e2, log.size());
    EXPECT_EQ(countLines(log, "WM_COPYDATA"), 2);
    // The host wrote its playlist where ampdeck asked it to.
    EXPECT_NE(readFile(run.path("winamp.m3u")).find("/music/tour.m3u/track2.mp3"), std::string::npos);
}
