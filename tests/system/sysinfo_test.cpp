// System info page: load formula, uptime parts, drive columns and formats, golden frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "helpers.h"
#include "pages/pages.h"
#include "pages/sysinfo.h"

using systest::TempDir;

TEST(SysInfoPage, LoadFromIdleAndElapsedTime) {
    // /proc/stat pairs (user, idle) on 2 processors, and the load between them.
    struct Case {
        unsigned long long u1, i1, u2, i2;
        double load;
    } cases[] = {
        {100, 900, 200, 1700, 100.0 - 800.0 / 900.0 * 100.0},  // mostly idle
        {100, 900, 1100, 900, 100.0},  // fully busy
        {100, 900, 100, 900, 0.0},  // no time passed: 0
    };
    TempDir dir;
    sys_setRoot(dir.str().c_str());
    for (const Case& c : cases) {
        auto stat = [](unsigned long long u, unsigned long long i) {
            return "cpu  " + std::to_string(u) + " 0 0 " + std::to_string(i) +
                   " 0 0 0 0 0 0\ncpu0 0 0 0 0\ncpu1 0 0 0 0\n";
        };
        dir.write("proc/stat", stat(c.u1, c.i1));
        dir.write("proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 50 kB\n");
        ASSERT_EQ(sysInfoInit(), 1);
        dir.write("proc/stat", stat(c.u2, c.i2));
        EXPECT_NEAR(sysInfoLoad(), c.load, 1e-9) << c.u2 << " " << c.i2;
    }
    // Times that cannot be read give 0.
    dir.write("proc/stat", "garbage\n");
    EXPECT_EQ(sysInfoLoad(), 0.0);
    sys_setRoot(nullptr);
}

TEST(SysInfoPage, UptimeParts) {
    struct Case {
        uint64_t ms;
        int w, d, h, m, s;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {((2ULL * 7 + 3) * 24 + 5) * 3600000 + 7 * 60000 + 9999, 2, 3, 5, 7, 9},
        // Past 2^32 ms (49.7 days) the count goes on: 7 weeks and 0 days, no restart at 0.
        {4294967296ULL, 7, 0, 17, 2, 47},
        // Weeks restart after 52.
        {53ULL * 604800000, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int p[5];
        sysInfoUptimeParts(c.ms, p);
        EXPECT_EQ(p[0], c.w) << c.ms;
        EXPECT_EQ(p[1], c.d) << c.ms;
        EXPECT_EQ(p[2], c.h) << c.ms;
        EXPECT_EQ(p[3], c.m) << c.ms;
        EXPECT_EQ(p[4], c.s) << c.ms;
    }
}

TEST(SysInfoPage, DriveColumns) {
    // Drive i on a 43-pixel frame: six rows per column, the second at x 112, then over again.
    struct Case {
        int i, x, y;
    } cases[] = {{0, 0, 0}, {5, 0, 35}, {6, 112, 0}, {11, 112, 35}, {12, 112, 0}};
    for (const Case& c : cases) {
        int x = -1, y = -1;
        sysInfoDrivePos(c.i, 43, &x, &y);
        EXPECT_EQ(x, c.x) << c.i;
        EXPECT_EQ(y, c.y) << c.i;
    }
    struct Name {
        const char* mount;
        const char* shown;
    } names[] = {{"/", "/"}, {"/home", "home"}, {"/mnt/my data", "my dat"}, {"/srv/", "srv"}, {"", "/"}};
    for (const Name& n : names) {
        char out[16];
        sysInfoDriveName(n.mount, out, sizeof out);
        EXPECT_STREQ(out, n.shown);
    }
}

TEST(SysInfoPage, DriveFigureFormats) {
    TFRAME* page = lNewFrame(nullptr, 160, 43);
    TFRAME* ref = lNewFrame(nullptr, 160, 43);
    TSYSDRIVE d{};
    strcpy(d.name, "/");
    d.freeBytes = 5ULL << 30;
    struct Case {
        int unit, show;
        const char* text;
    } cases[] = {{1, 1, "/ 5.0Gb"}, {1, 0, "/ 5.0"}, {0, 1, "/ 5120Mb"}, {0, 0, "/ 5120"}};
    for (const Case& c : cases) {
        TSYSINFOVIEW v{};
        v.drives = &d;
        v.driveCount = 1;
        v.sysInfoUnit = c.unit;
        v.sysInfoShowUnit = c.show;
        v.font = 2016;
        sysInfoDraw(page, &v);
        lClearFrame(ref);
        lPrint(ref, c.text, 0, 0, 1001, 1);
        // The drive column ends one blank column before the bars' labels.
        const int right = sysInfoTextX(nullptr, v.font) - 2;
        EXPECT_GT(systest::setPixels(ref, 0, 0, right, 6), 0);
        EXPECT_TRUE(systest::sameArea(page, ref, 0, 0, right, 6)) << c.text;
    }
    lDeleteFrame(page);
    lDeleteFrame(ref);
}

// Labels never run into the bar frames at x 68 (their XOR would break the frame), and drive
// lines never run into the labels: a long line gives up name characters, not figure digits.
TEST(SysInfoPage, LabelsAndDrivesKeepClearOfTheBars) {
    TSYSDRIVE d[2]{};
    strcpy(d[0].name, "/home");
    d[0].freeBytes = 123456ULL << 20;
    strcpy(d[1].name, "/var/lib/docker");
    d[1].freeBytes = 1234567ULL << 20;
    TFRAME* page = lNewFrame(nullptr, 160, 43);
    TFRAME* ref = lNewFrame(nullptr, 160, 43);
    // Label font, and the first drive line as it fits beside that font's labels.
    struct Case {
        int font;
        const char* line;
    } cases[] = {{2016, "hom 123456"}, {2036, "hom 123456"}, {1001, "home 123456"}, {2037, "ho 123456"}};
    for (const Case& c : cases) {
        TSYSINFOVIEW v{};  // every bar at 0 %: only the frames are drawn
        v.drives = d;
        v.driveCount = 2;
        v.font = c.font;
        sysInfoDraw(page, &v);
        const int tx = sysInfoTextX(nullptr, c.font);
        EXPECT_LE(tx, 46) << c.font;
        for (int top : {0, 9, 18, 27})
            for (int y = top; y < top + 8; y++) {
                EXPECT_EQ(lGetPixel(page, 68, y), 1) << "bar frame broken, font " << c.font << " row " << y;
                EXPECT_EQ(lGetPixel(page, 67, y), 0) << "label touches the bar, font " << c.font << " row " << y;
            }
        EXPECT_EQ(systest::setPixels(page, tx - 1, 0, tx - 1, 42), 0)
            << "drive line reaches the labels, font " << c.font;
        lClearFrame(ref);
        lPrint(ref, c.line, 0, 0, 1001, 1);
        EXPECT_TRUE(systest::sameArea(page, ref, 0, 0, tx - 2, 5)) << c.line << ", font " << c.font;
    }
    lDeleteFrame(page);
    lDeleteFrame(ref);
}

TEST(SysInfoPage, NoSwapShowsZeroNotNaN) {
    EXPECT_EQ(sysInfoUsedPercent(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(sysInfoUsedPercent(25, 100), 75.0f);
    EXPECT_FLOAT_EQ(sysInfoUsedPercent(100, 100), 0.0f);
}

// The page with 13 drives (the 13th drawn over the 7th), known figures and a fixed uptime.
TEST(SysInfoPage, GoldenFrame) {
    std::vector<TSYSDRIVE> drives(13);
    const char* mounts[] = {"/",     "/home",   "/var",     "/srv",     "/opt",     "/boot", "/mnt/nfs",
                            "/data", "/backup", "/media/a", "/media/b", "/scratch", "/last"};
    for (int i = 0; i < 13; i++) {
        strcpy(drives[(size_t)i].name, mounts[i]);
        drives[(size_t)i].freeBytes = (uint64_t)(i + 1) * 1536ULL * 1024 * 1024;
    }
    TSYSINFOVIEW v{};
    v.load = 37.4;
    v.mem.memoryLoad = 62;
    v.mem.totalPageFile = 1000;
    v.mem.availPageFile = 900;
    v.mem.totalVirtual = 1000;
    v.mem.availVirtual = 995;
    v.uptimeMs = ((1ULL * 7 + 2) * 24 + 3) * 3600000 + 4 * 60000 + 5000;
    v.drives = drives.data();
    v.driveCount = 13;
    v.sysInfoUnit = 1;
    v.sysInfoShowUnit = 0;
    v.font = 2016;
    TFRAME* page = lNewFrame(nullptr, 160, 43);
    sysInfoDraw(page, &v);
    expectGoldenFrame(page, "sysinfo");
    lDeleteFrame(page);
}
