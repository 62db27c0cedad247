// The display configuration file: key matching, section inheritance, window records.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "state/display_setup.h"

namespace {

struct Cfg {
    std::string path;
    explicit Cfg(const std::string& content) {
        char name[] = "/tmp/orvixcfg_testXXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (write(fd, content.data(), content.size()) != (ssize_t)content.size()) path.clear();
        close(fd);
    }
    ~Cfg() { remove(path.c_str()); }
};

// Opens the file and keeps what it set; the display is closed again at the end.
struct Opened {
    int count;
    std::string out;
    explicit Opened(const std::string& content) {
        setenv("ORVIX_FRAME_DIR", "/tmp", 1);
        Cfg cfg(content);
        DWIDTH = 160;
        DHEIGHT = 43;
        testing::internal::CaptureStdout();
        count = initDemoConfig(cfg.path.c_str());
        out = testing::internal::GetCapturedStdout();
    }
    ~Opened() { demoCleanup(); }
};

bool sameWindow(const TLDISPLAYWINDOW& w, int top, int bottom, int left, int right) {
    return w.top == top && w.bottom == bottom && w.left == left && w.right == right;
}

TEST(DisplayConfig, SecondSectionInheritsWhatItDoesNotRepeat) {
    Opened o(
        "[display 1]\ndisplaydriver=file\nportdriver=pbm\nwidth=160\nheight=43\ndata=7\n"
        "displaywindow=1,2,3,4\nactive=1\n"
        "[display 2]\nwidth=120\ndisplaywindow=10,20,30,40\nactive=1\n");
    EXPECT_EQ(o.count, 2) << o.out;
    EXPECT_EQ(DWIDTH, 120);  // from the last active section
    EXPECT_EQ(DHEIGHT, 43);  // inherited
    EXPECT_EQ(DDATA, 7);  // inherited
    // The file gives left, top, right, bottom; the record holds top, bottom, left, right.
    EXPECT_TRUE(sameWindow(displays[0], 2, 4, 1, 3));
    EXPECT_TRUE(sameWindow(displays[1], 20, 40, 10, 30));
    EXPECT_EQ(display, &displays[2]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 120);
    EXPECT_EQ(frame->height, 43);
}

TEST(DisplayConfig, InactiveSectionSelectsNothingAndKeepsItsWindowEntry) {
    Opened o(
        "displaydriver=file\nportdriver=pbm\ndisplaywindow=5,6,7,8\nactive=0\n"
        "width=100\nactive=1\n");
    EXPECT_EQ(o.count, 1);
    EXPECT_EQ(DWIDTH, 100);
    // The active section wrote no rectangle of its own: it passes what the inactive one stored.
    EXPECT_TRUE(sameWindow(displays[0], 6, 8, 5, 7));
    EXPECT_TRUE(sameWindow(displays[1], 0, 0, 0, 0));
}

TEST(DisplayConfig, KeysMatchOnlyExactlyAtTheLineStart) {
    // Leading spaces, other case and a missing "=" are ignored, so no driver is named
    // and nothing can be selected.
    Opened o(" displaydriver=file\nDisplaydriver=file\ndisplaydriver file\nportdriver=pbm\nactive=1\n");
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(hw, nullptr);
}

TEST(DisplayConfig, NumbersThatDoNotParseKeepThePreviousValue) {
    Opened o(
        "displaydriver=file\nportdriver=pbm\nwidth=150\nwidth=wide\nheight=40\nheight=\n"
        "displaywindow=1,2,x,4\nactive=1\n");
    EXPECT_EQ(o.count, 1) << o.out;
    EXPECT_EQ(DWIDTH, 150);
    EXPECT_EQ(DHEIGHT, 40);
    EXPECT_TRUE(sameWindow(displays[0], 2, 0, 1, 0));  // the fields read before the mismatch
}

TEST(DisplayConfig, FailuresReturnZeroWithTheDisplayClosed) {
    EXPECT_EQ(initDemoConfig("/nonexistent/orvix.cfg"), 0);
    EXPECT_EQ(hw, nullptr);
    EXPECT_EQ(frame, nullptr);
    Opened o("displaydriver=nosuchdriver\nportdriver=x\nactive=1\n");
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(hw, nullptr);
}

TEST(DisplayConfig, MoreThanThirtyTwoActiveSectionsStopAtTheTable) {
    std::string text = "displaydriver=file\nportdriver=pbm\n";
    for (int i = 0; i < 40; i++) text += "displaywindow=" + std::to_string(i) + ",0,0,0\nactive=1\n";
    Opened o(text);
    EXPECT_EQ(o.count, MAX_DISPLAYS);
    EXPECT_EQ(display, displays + MAX_DISPLAYS);
    EXPECT_EQ(displays[31].left, 31);
    EXPECT_NE(o.out.find("more than 32 active displays"), std::string::npos) << o.out;
}

TEST(DisplayConfig, JunkLinesAndOverlongWordsAreHarmless) {
    std::string text = "displaydriver=" + std::string(5000, 'f') + "\n";
    text += "fontpath=" + std::string(5000, 'p') + "\n";
    text += std::string("\x01\xff\x00zz", 5) + "\n[display 9]\n==\n";
    text += "displaydriver=file\nportdriver=pbm\nactive=1\n";
    Opened o(text);
    EXPECT_EQ(o.count, 1);
    EXPECT_EQ(strlen(fontpath), 255u);
}

}  // namespace
