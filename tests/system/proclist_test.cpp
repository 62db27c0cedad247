// Process list page: row arithmetic, selection clamping, the detail views and their scroll
// limits, the keys, ending a child process, and golden frames.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "helpers.h"
#include "pages/pages.h"
#include "pages/proclist.h"
#include "core/keys.h"

using systest::TempDir;

namespace {

// A fake /proc of `count` processes, ids 1001 upwards, named proc01...; process 1001 maps
// `modules` files and has the memory figures of the fixtures.
struct ProcRoot {
    TempDir dir;
    explicit ProcRoot(int count, int modules = 20) {
        for (int i = 1; i <= count; i++) {
            std::string pid = std::to_string(1000 + i);
            char name[16];
            snprintf(name, sizeof name, "proc%02d", i);
            dir.write("proc/" + pid + "/stat", pid + " (" + name + ") S 1 1 1 0 -1 0 " + std::to_string(100 * i) +
                                                   " 0 " + std::to_string(i) + " 0 0 0 0 0 20 0 " +
                                                   std::to_string(i % 9 + 1) + " 0 100 1000 10\n");
            dir.write("proc/" + pid + "/statm", "1000 " + std::to_string(256 * i) + " 0 0 0 0 0\n");
            dir.write("proc/" + pid + "/status",
                      "VmPeak:\t 20000 kB\nVmSize:\t 18000 kB\nVmLck:\t 8 kB\nVmHWM:\t 6000 kB\n"
                      "VmRSS:\t 5120 kB\nVmPTE:\t 64 kB\n");
        }
        std::string maps;
        for (int m = 1; m <= modules; m++)
            maps += "7f00000" + std::to_string(m) + "0000-7f00000" + std::to_string(m) + "1000 r--p 00000000 fd:01 " +
                    std::to_string(m) + "   /usr/lib/mod" + std::to_string(m) + ".so\n";
        dir.write("proc/1001/maps", maps);
        procs_setRoot(dir.str().c_str());
    }
    ~ProcRoot() { procs_setRoot(nullptr); }
};

struct Page {
    TFRAME* frame = lNewFrame(nullptr, 160, 43);
    ~Page() { lDeleteFrame(frame); }
};

// A state record holding only what the page uses (no mixer: its control is unavailable).
TTWA* newState(TFRAME* canvas) {
    TTWA* t = new TTWA{};
    setCommonKeyHandler(commonKeys);
    t->pages[PAGE_PROCLIST].canvas = canvas;
    t->fonts.font_proclist = 2016;
    t->procSelected = 1;
    t->procDetailStart = 1;
    t->procDetailCount = 1;
    t->masterVol.unavailable = 1;
    t->waveVol.unavailable = 1;
    return t;
}

}  // namespace

TEST(ProcListPage, RowArithmetic) {
    // 40 processes: the first record drawn and the row (from the top) of the selection.
    struct Case {
        int selected, first, row;
    } cases[] = {{1, 39, 1}, {2, 39, 2}, {3, 39, 3}, {10, 32, 3}, {40, 2, 3}};
    for (const Case& c : cases) {
        int first = procListFirstRow(40, c.selected);
        EXPECT_EQ(first, c.first) << c.selected;
        EXPECT_EQ(first - (40 - c.selected) + 1, c.row) << c.selected;
    }
    struct Clamp {
        int n, in, out;
    } clamps[] = {{40, 0, 1}, {40, -7, 1}, {40, 41, 40}, {40, 17, 17}, {1, 5, 1}, {0, 3, 0}};
    for (const Clamp& c : clamps) EXPECT_EQ(procListClamp(c.n, c.in), c.out) << c.n << " " << c.in;
    EXPECT_EQ(procListFirstRow(1, 1), 0);
    EXPECT_EQ(procListFirstRow(2, 2), 1);
}

TEST(ProcListPage, SelectionIsClampedAndStored) {
    ProcRoot root(40);
    Page page;
    int detailCount = 1;
    struct Case {
        int in, out;
    } cases[] = {{0, 1}, {-3, 1}, {41, 40}, {10, 10}};
    for (const Case& c : cases) {
        int sel = c.in;
        EXPECT_EQ(renderProcList(page.frame, 2016, &sel, 1, &detailCount, 0, 0, 0), c.out);
        EXPECT_EQ(sel, c.out);
    }
}

TEST(ProcListPage, DetailScrollLimits) {
    ProcRoot root(40, 20);
    Page page;
    TTWA* t = newState(page.frame);
    t->procSelected = 40;  // record 0: process 1001, the one with the modules
    t->procScrollMode = 1;
    // Memory view: 9 lines, so scrolling stops at 6; modules view: 20 modules stop at 18.
    struct Case {
        int view, limit;
    } cases[] = {{2, 6}, {1, 18}};
    for (const Case& c : cases) {
        t->procView = c.view;
        t->procDetailStart = 1;
        renderProcList(t, page.frame);
        for (int i = 0; i < 30; i++) displayInput_Proclist(t, 51);
        EXPECT_EQ(t->procDetailStart, c.limit) << c.view;
        EXPECT_EQ(t->procSelected, 40) << "scrolling leaves the selection alone";
        displayInput_Proclist(t, 175);  // volume up scrolls the same way
        EXPECT_EQ(t->procDetailStart, c.limit);
        for (int i = 0; i < 30; i++) displayInput_Proclist(t, 50);
        EXPECT_EQ(t->procDetailStart, 1);
    }
    // Without scroll mode the same keys move the selection.
    t->procScrollMode = 0;
    displayInput_Proclist(t, 50);
    EXPECT_EQ(t->procSelected, 39);
    displayInput_Proclist(t, 174);
    EXPECT_EQ(t->procSelected, 38);
    delete t;
}

TEST(ProcListPage, ViewAndScrollModeKeys) {
    ProcRoot root(5);
    Page page;
    TTWA* t = newState(page.frame);
    t->procDetailStart = 4;
    const int views[] = {1, 2, 0, 1};
    for (int v : views) {
        EXPECT_EQ(displayInput_Proclist(t, 49), 0);
        EXPECT_EQ(t->procView, v);
        EXPECT_EQ(t->procDetailStart, 1);
    }
    // Turning scroll mode off sends the details back to their first line.
    EXPECT_EQ(displayInput_Proclist(t, 116), 0);
    EXPECT_EQ(t->procScrollMode, 1);
    t->procDetailStart = 3;
    EXPECT_EQ(displayInput_Proclist(t, 116), 0);
    EXPECT_EQ(t->procScrollMode, 0);
    EXPECT_EQ(t->procDetailStart, 1);
    EXPECT_EQ(displayInput_Proclist(t, 27), 1) << "other keys go to the common handler";
    delete t;
}

TEST(ProcListPage, ArrowMarkFollowsScrollMode) {
    ProcRoot root(3);
    Page page;
    int sel = 1, count = 0;
    // The mark sits in the top right corner; the two arrows differ there.
    renderProcList(page.frame, 2016, &sel, 1, &count, 0, 0, 2);
    std::string left = systest::frameText(page.frame);
    renderProcList(page.frame, 2016, &sel, 1, &count, 0, 1, 2);
    EXPECT_NE(left, systest::frameText(page.frame));
    EXPECT_GT(systest::setPixels(page.frame, 146, 0, 159, 12), 0);
    EXPECT_EQ(count, 9);
}

TEST(ProcListPage, UnreadableProcessShowsHeadingOnly) {
    ProcRoot root(3);
    std::filesystem::remove(root.dir.path / "proc/1003/status");  // memory figures unreadable
    Page page;
    TPROCENTRY rec{};
    strcpy(rec.name, "proc03");
    rec.pid = 1003;
    int count = 5;
    EXPECT_EQ(PrintMemoryInfo(page.frame, 2016, &rec, 2, 1, &count), 0);
    EXPECT_EQ(count, 5) << "the line count is left as it was";
    EXPECT_EQ(ListProcessModules(page.frame, 2016, &rec, 2, 1, &count), 0);
    EXPECT_EQ(count, 5);
    // Only the heading's line holds ink.
    EXPECT_GT(systest::setPixels(page.frame, 0, 0, 159, 7), 0);
    EXPECT_EQ(systest::setPixels(page.frame, 0, 12, 159, 42), 0);
}

TEST(ProcListPage, EndsTheSelectedChild) {
    pid_t child = fork();
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // A table that shows only this child, straight from the kernel's /proc.
    TempDir dir;
    std::filesystem::create_directories(dir.path / "proc");
    std::filesystem::create_directory_symlink("/proc/" + std::to_string(child),
                                              dir.path / "proc" / std::to_string(child));
    procs_setRoot(dir.str().c_str());
    Page page;
    TTWA* t = newState(page.frame);
    EXPECT_EQ(displayInput_Proclist(t, 107), 0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(kill(child, 0), 0);
    procs_setRoot(nullptr);
    delete t;
}

TEST(ProcListPage, GoldenFrames) {
    ProcRoot root(40, 20);
    Page page;
    int count = 1;
    struct Case {
        const char* name;
        int selected, detailStart, scrollMode, view;
    } cases[] = {
        {"proclist", 10, 1, 0, 0},
        {"proclist_header", 1, 1, 1, 0},
        {"proclist_memory", 40, 1, 0, 2},
        {"proclist_modules", 40, 18, 1, 1},
    };
    for (const Case& c : cases) {
        int sel = c.selected;
        renderProcList(page.frame, 2016, &sel, c.detailStart, &count, 0, c.scrollMode, c.view);
        expectGoldenFrame(page.frame, c.name);
    }
}
