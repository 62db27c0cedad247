// ATI Tray Tools page: readings from a block the test publishes, the Fahrenheit rule,
// the 3D mode, and the not-found text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "helpers.h"
#include "os/shm.h"
#include "pages/att.h"
#include "pages/pages.h"

namespace {

// A readings block under a name of this test run's own, so parallel runs never meet.
struct Block {
    std::string name = "ampdeck-test-att-" + std::to_string(getpid());
    TOSSHM* shm = nullptr;
    int32_t* v = nullptr;
    explicit Block(size_t size = 128) {
        shm = os_shm_create(name.c_str(), size);
        if (shm) v = (int32_t*)os_shm_view(shm);
        attSetBlockName(name.c_str());
    }
    ~Block() {
        attSetBlockName(nullptr);
        os_shm_close(shm);
        os_shm_unlink(name.c_str());
    }
    void set(int offset, int32_t value) { v[offset / 4] = value; }
};

struct Page {
    TFRAME* frame = lNewFrame(nullptr, 160, 43);
    TFRAME* ref = lNewFrame(nullptr, 160, 43);
    ~Page() {
        lDeleteFrame(frame);
        lDeleteFrame(ref);
    }
    // True when `text` drawn alone at (x, y) in `font` matches the page inside the box.
    bool shows(const char* text, int x, int y, int font, int right, int bottom) {
        lClearFrame(ref);
        lPrint(ref, text, x, y, font, 1);
        return systest::setPixels(ref, x, 0, right, bottom) > 0 &&
               systest::sameArea(frame, ref, x, y < 0 ? 0 : y, right, bottom);
    }
};

}  // namespace

TEST(AttPage, FahrenheitRule) {
    struct Case {
        int c, f;
    } cases[] = {{55, 130}, {0, 32}, {100, 211}, {37, 98}, {-40, -39}};  // truncated towards zero
    for (const Case& c : cases) EXPECT_EQ(attFahrenheit(c.c), c.f) << c.c;
}

TEST(AttPage, ReadingsFromThePublishedBlock) {
    Block b;
    ASSERT_NE(b.v, nullptr);
    struct Case {
        int celsius, fahrenheit;
        const char* gpuText;
    } cases[] = {{55, 0, "GPU:55c"}, {55, 1, "GPU:130f"}, {0, 1, "GPU:32f"}, {100, 1, "GPU:211f"}};
    Page page;
    for (const Case& c : cases) {
        b.set(20, c.celsius);
        EXPECT_EQ(renderATT(page.frame, 1004, 2037, c.fahrenheit), 1);
        EXPECT_TRUE(page.shows(c.gpuText, 0, -2, 2037, 69, 12)) << c.gpuText;
    }
    // The small figures and the two 3D indicators (offsets 12 and 64).
    b.set(0, 450);
    b.set(28, 65);
    struct Mode {
        int first, second;
        const char* text;
    } modes[] = {{0, 0, "Mode:2D"}, {1, 0, "Mode:3D"}, {0, 1, "Mode:3D"}};
    for (const Mode& m : modes) {
        b.set(12, m.first);
        b.set(64, m.second);
        ASSERT_EQ(renderATT(page.frame, 1004, 2037, 0), 1);
        EXPECT_TRUE(page.shows(m.text, 70, 15, 1004, 118, 23)) << m.first << m.second;
    }
    EXPECT_TRUE(page.shows("GPU:450mhz", 0, 25, 1004, 69, 33));
    EXPECT_TRUE(page.shows("Fan:65%", 120, 15, 1004, 159, 23));
}

TEST(AttPage, NotFoundUntilTheBlockAppears) {
    Page page;
    attSetBlockName(("ampdeck-test-att-absent-" + std::to_string(getpid())).c_str());
    EXPECT_EQ(attInit(), 0);
    EXPECT_EQ(renderATT(page.frame, 1004, 2037, 0), 0);
    EXPECT_TRUE(page.shows("ATI Tray Tools not found", 0, 0, 1004, 159, 42));
    {
        Block b;  // the utility starts: the next drawing finds the block
        b.set(68, 60);
        EXPECT_EQ(renderATT(page.frame, 1004, 2037, 0), 1);
        EXPECT_TRUE(page.shows("FPS:60", 70, -2, 2037, 159, 12));
    }
}

TEST(AttPage, BlockTooSmallIsNotRead) {
    Block b(16);  // shorter than the 72 bytes the page reads
    Page page;
    EXPECT_EQ(renderATT(page.frame, 1004, 2037, 0), 0);
}

TEST(AttPage, GoldenFrame) {
    Block b;
    const int32_t values[][2] = {{0, 600}, {4, 1400}, {12, 1}, {20, 55}, {24, 31}, {28, 40},
                                 {48, 4},  {52, 16},  {56, 2}, {60, 8},  {68, 144}};
    for (const auto& kv : values) b.set(kv[0], kv[1]);
    Page page;
    ASSERT_EQ(renderATT(page.frame, 1004, 2037, 0), 1);
    expectGoldenFrame(page.frame, "att");
}
