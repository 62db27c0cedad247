// Bandwidth page: row choice, first sample, unsigned deltas, the scale that leaves out the
// newest sample, the graph, the keys, and a golden frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "helpers.h"
#include "pages/bandwidth.h"
#include "pages/pages.h"

using systest::TempDir;

namespace {

// A fake /proc/net/dev with interfaces a0, a1, a2 (indexes 1 to 3) whose counters the test sets.
struct NetRoot {
    TempDir dir;
    NetRoot() {
        for (int i = 0; i < 3; i++)
            dir.write("sys/class/net/a" + std::to_string(i) + "/ifindex", std::to_string(i + 1) + "\n");
        set(0, 0, 0);
        netif_setRoot(dir.str().c_str());
    }
    ~NetRoot() {
        bandwidthCleanup();
        netif_setRoot(nullptr);
    }
    // Counters of a1; a0 and a2 stay at 1000.
    void set(uint64_t in1, uint64_t out1, int unused) {
        (void)unused;
        std::string t =
            "Inter-|   Receive |  Transmit\n face |bytes packets errs drop fifo frame compressed multicast|bytes\n";
        auto row = [](const char* n, uint64_t in, uint64_t out) {
            return std::string(n) + ": " + std::to_string(in) + " 0 0 0 0 0 0 0 " + std::to_string(out) +
                   " 0 0 0 0 0 0 0\n";
        };
        t += row("a0", 1000, 1000) + row("a1", in1, out1) + row("a2", 1000, 1000);
        dir.write("proc/net/dev", t);
    }
};

struct Page {
    TFRAME* frame = lNewFrame(nullptr, 160, 43);
    ~Page() { lDeleteFrame(frame); }
    void draw(int clock = 0) { bandwidthDraw(frame, 2016, 1060, clock, "12:34"); }
};

}  // namespace

TEST(BandwidthPage, RowChoiceAndNextInterfaceKey) {
    NetRoot net;
    Page page;
    struct Case {
        int index, row;
    } cases[] = {{0, 0}, {2, 2}, {3, 1}, {7, 1}, {-1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(bandwidthInit(page.frame, c.index), 3);
        ASSERT_NE(netSpeed, nullptr);
        EXPECT_EQ(netSpeed->ifRow, c.row) << c.index;
        EXPECT_EQ(netSpeed->historyLength, 161);
    }
    // Key 49 steps the setting and wraps; 116 toggles the clock.
    TTWA* t = new TTWA{};
    t->pages[PAGE_BANDWIDTH].canvas = page.frame;
    t->interfaceIndex = 1;
    bandwidthInit(page.frame, t->interfaceIndex);
    const int after[] = {2, 0, 1};
    for (int want : after) {
        EXPECT_EQ(displayInput_Bandwidth(t, 49), 0);
        EXPECT_EQ(t->interfaceIndex, want);
        EXPECT_EQ(netSpeed->ifRow, want);
    }
    EXPECT_EQ(displayInput_Bandwidth(t, 116), 0);
    EXPECT_EQ(t->displayFlags.bwclock, 1u);
    EXPECT_EQ(displayInput_Bandwidth(t, 116), 0);
    EXPECT_EQ(t->displayFlags.bwclock, 0u);
    delete t;
}

TEST(BandwidthPage, NoTrafficLiesOnTheBottomRow) {
    NetRoot net;
    net.set(5000, 7000, 0);
    Page page;
    bandwidthInit(page.frame, 1);
    for (int i = 0; i < 5; i++) page.draw();
    EXPECT_EQ(netSpeed->inDelta, 0u);
    EXPECT_EQ(bandwidthScale(), 1.0);
    ASSERT_EQ(bandwidthPoints(), 161);
    for (int i = 0; i < 161; i++) {
        EXPECT_EQ(bandwidthGraphIn()[i].y, 33) << i;
        EXPECT_EQ(bandwidthGraphOut()[i].y, 33) << i;
    }
    EXPECT_EQ(bandwidthGraphIn()[160].x, 160);  // one point past the frame's edge
    // The totals start from the counters and the scale label reads "1k".
    EXPECT_EQ(netSpeed->inTotal, 5000u);
    EXPECT_EQ(netSpeed->outTotal, 7000u);
}

TEST(BandwidthPage, FirstSampleStateAndZeroCounters) {
    NetRoot net;
    net.set(4096, 0, 0);  // never sent anything: stays in the first-sample state
    Page page;
    bandwidthInit(page.frame, 1);
    net.set(8192, 0, 0);
    for (int i = 0; i < 3; i++) page.draw();
    EXPECT_EQ(netSpeed->inOctets, 4096u) << "taken from the table fetched at set-up";
    EXPECT_EQ(netSpeed->inHistory[0], 0u);
}

TEST(BandwidthPage, ScaleLeavesOutTheNewestSample) {
    NetRoot net;
    Page page;
    uint64_t in = 1000000, out = 1000000;
    net.set(in, out, 0);
    bandwidthInit(page.frame, 1);
    page.draw();  // first sample: counters only
    // Steps of (received, sent) bytes and the scale in kB after each drawing.
    struct Step {
        uint64_t din, dout;
        double scale;
        int newestInY;
    } steps[] = {
        {10240, 0, 1.0, 2},  // first burst: clipped at the top row
        // Now it sets the scale (11 kB with the headroom): 10 kB lies at 33 - 10 * 31 / 11 = 4.8.
        {10240, 0, 10240 * 1.1 / 1024, 4},
        {5120, 2048, 10240 * 1.1 / 1024, 18},  // 33 - 5 * 31 / 11 = 18.9
        {0, 0, 10240 * 1.1 / 1024, 33},
    };
    for (const Step& s : steps) {
        in += s.din;
        out += s.dout;
        net.set(in, out, 0);
        page.draw();
        EXPECT_EQ(netSpeed->inDelta, s.din);
        EXPECT_EQ(netSpeed->outDelta, s.dout);
        EXPECT_DOUBLE_EQ(bandwidthScale(), s.scale);
        EXPECT_EQ(bandwidthGraphIn()[0].y, s.newestInY);
    }
    EXPECT_EQ(netSpeed->inTotal, in);
}

TEST(BandwidthPage, CounterThatGoesBackwardsCountsFromItsRestart) {
    NetRoot net;
    Page page;
    net.set(50000000, 50000000, 0);
    bandwidthInit(page.frame, 1);
    page.draw();
    net.set(50002048, 50001024, 0);
    page.draw();
    net.set(3072, 50002048, 0);  // the interface was reset
    page.draw();
    EXPECT_EQ(netSpeed->inDelta, 3072u);  // not 2^64 - 49998976
    EXPECT_EQ(netSpeed->inTotal, 50002048u + 3072u);
    net.set(4096, 50003072, 0);
    page.draw();
    EXPECT_EQ(netSpeed->inDelta, 1024u);
    EXPECT_LT(bandwidthScale(), 4.0);  // the reset left no enormous sample behind
}

TEST(BandwidthPage, MissingRowCountsAsNoTraffic) {
    NetRoot net;
    Page page;
    net.set(100, 100, 0);
    bandwidthInit(page.frame, 1);
    page.draw();
    net.dir.write("proc/net/dev", "Inter-|\n face |\n  a0: 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n");
    page.draw();
    EXPECT_EQ(netSpeed->inDelta, 0u);
    EXPECT_EQ(netSpeed->outDelta, 0u);
}

// The page after a burst, with the clock on and the figures at the bottom (name shown 3 times).
TEST(BandwidthPage, GoldenFrame) {
    NetRoot net;
    Page page;
    uint64_t in = 3u << 20, out = 1u << 20;
    net.set(in, out, 0);
    bandwidthInit(page.frame, 1);
    page.draw(1);
    const uint64_t rx[] = {2000, 8000, 30000, 12000, 4000, 60000, 1000};
    for (uint64_t r : rx) {
        in += r;
        out += r / 4;
        net.set(in, out, 0);
        page.draw(1);
    }
    expectGoldenFrame(page.frame, "bandwidth");
}

TEST(BandwidthPage, GoldenFrameShowsNameFirst) {
    NetRoot net;
    Page page;
    net.set(1u << 20, 1u << 19, 0);
    bandwidthInit(page.frame, 1);
    page.draw();
    expectGoldenFrame(page.frame, "bandwidth_name");
}
