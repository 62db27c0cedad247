// ampdeck's copy of the shared block: only on a moved frame counter, never without the lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "state/ttwa.h"
#include "os/clock.h"
#include "winamp/wa_reader.h"

struct ReaderTest : ::testing::Test {
    std::string semName = "/ampdeck-rtest-" + std::to_string(getpid());
    TOSSEM* sem = nullptr;
    std::unique_ptr<TWASHARE> view = std::make_unique<TWASHARE>();
    std::unique_ptr<TWASHARE> copy = std::make_unique<TWASHARE>();
    int last = -1;

    void SetUp() override {
        os_sem_unlink(semName.c_str());
        sem = os_sem_open(semName.c_str());
        ASSERT_NE(sem, nullptr);
        memset(view.get(), 0, sizeof(TWASHARE));
        memset(copy.get(), 0, sizeof(TWASHARE));
    }
    void TearDown() override {
        os_sem_close(sem);
        os_sem_unlink(semName.c_str());
    }
};

TEST_F(ReaderTest, CopiesOnlyWhenTheFrameCounterMoved) {
    struct {
        int counter;
        const char* title;
        int result;
        const char* seen;
    } steps[] = {
        {0, "first", WA_COPY_DONE, "first"},  // -1 at start: the first block is copied
        {0, "changed", WA_COPY_UNCHANGED, "first"},  // same counter: the copy stays
        {1, "second", WA_COPY_DONE, "second"},      {65535, "top", WA_COPY_DONE, "top"},
        {0, "wrapped", WA_COPY_DONE, "wrapped"},  // 65535 -> 0 is a change too
        {0, "again", WA_COPY_UNCHANGED, "wrapped"},
    };
    for (auto s : steps) {
        view->frameCounter = s.counter;
        strcpy(view->title, s.title);
        view->titles[32767] = (char)s.counter;
        EXPECT_EQ(wa_copySharedBlock(sem, view.get(), copy.get(), &last), s.result) << s.title;
        EXPECT_STREQ(copy->title, s.seen);
        EXPECT_EQ(last, copy->frameCounter);
        if (s.result == WA_COPY_DONE) {
            EXPECT_EQ(memcmp(copy.get(), view.get(), sizeof(TWASHARE)), 0);
        }
    }
    // Every call released the lock again.
    EXPECT_EQ(os_sem_wait(sem, 0), OS_WAIT_OK);
    os_sem_release(sem);
}

TEST_F(ReaderTest, TimesOutWithItsLineAndKeepsTheOldCopy) {
    view->frameCounter = 5;
    strcpy(view->title, "new");
    strcpy(copy->title, "old");
    ASSERT_EQ(os_sem_wait(sem, 0), OS_WAIT_OK);  // a stray holder of the lock
    testing::internal::CaptureStdout();
    uint32_t t0 = GetTickCount();
    int r = wa_copySharedBlock(sem, view.get(), copy.get(), &last, 300);
    uint32_t waited = GetTickCount() - t0;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, WA_COPY_TIMEOUT);
    EXPECT_EQ(out, "updateWinampInfo(): WaitForSingleObject(): timed out\n");
    EXPECT_GE(waited, 290u);
    EXPECT_STREQ(copy->title, "old");
    EXPECT_EQ(last, -1);
    // Nothing was released on its behalf: the stray holder still has it.
    EXPECT_EQ(os_sem_wait(sem, 0), OS_WAIT_TIMEOUT);
    os_sem_release(sem);
}

TEST_F(ReaderTest, UpdateWinampInfoNeverWaitsForAHeldLockAndSaysSoAfterThreeSeconds) {
    auto ttwa = std::make_unique<TTWA>();
    ttwa->hSemaphore = sem;
    ttwa->lastCopiedFrame = -1;
    updateWinampInfo(ttwa.get());  // no view yet: nothing happens, no wait
    EXPECT_EQ(ttwa->lastCopiedFrame, -1);

    ttwa->view = view.get();
    view->frameCounter = 9;
    strcpy(view->file, "/music/a.flac");
    updateWinampInfo(ttwa.get());
    EXPECT_EQ(ttwa->lastCopiedFrame, 9);
    EXPECT_STREQ(ttwa->wa.file, "/music/a.flac");

    // Another process keeps the lock: every pass returns at once with the old copy, and the
    // time-out line comes once the tries have failed for three seconds.
    ASSERT_EQ(os_sem_wait(sem, 0), OS_WAIT_OK);
    view->frameCounter = 10;
    testing::internal::CaptureStdout();
    uint32_t t0 = GetTickCount();
    uint32_t longest = 0;
    int passes = 0;
    while (GetTickCount() - t0 < 3300) {
        uint32_t p0 = GetTickCount();
        updateWinampInfo(ttwa.get());
        longest = std::max(longest, GetTickCount() - p0);
        passes++;
        os_sleep_ms(2);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(longest, 1000u);  // never the whole wait in one pass
    EXPECT_GT(passes, 100);
    EXPECT_EQ(out, "updateWinampInfo(): WaitForSingleObject(): timed out\n");
    EXPECT_EQ(ttwa->lastCopiedFrame, 9);
    EXPECT_STREQ(ttwa->wa.file, "/music/a.flac");
    // Given back: the next pass copies.
    os_sem_release(sem);
    updateWinampInfo(ttwa.get());
    EXPECT_EQ(ttwa->lastCopiedFrame, 10);
}

// The playlist's titles are copied with a new list length, list position or title, and
// once a second; the frames in between bring only the head before them.
TEST_F(ReaderTest, TitlesComeWithAChangeOfTheListOrOnceASecond) {
    auto ttwa = std::make_unique<TTWA>();
    ttwa->hSemaphore = sem;
    ttwa->lastCopiedFrame = -1;
    ttwa->view = view.get();
    ttwa->second = 100;
    view->listLength = 2;
    memcpy(view->titles, "a\0b\0\0\0", 6);
    view->frameCounter = 1;
    updateWinampInfo(ttwa.get());
    EXPECT_STREQ(ttwa->wa.titles, "a");

    struct {
        const char* name;
        void (*change)(TWASHARE* v, TTWA* t);
        const char* seen;  // the first title in ampdeck's copy afterwards
    } steps[] = {
        {"a frame of the same list and track", [](TWASHARE*, TTWA*) {}, "a"},
        {"a new list length", [](TWASHARE* v, TTWA*) { v->listLength = 3; }, "c"},
        {"a new list position", [](TWASHARE* v, TTWA*) { v->listPosition = 1; }, "c"},
        {"a new title", [](TWASHARE* v, TTWA*) { strcpy(v->title, "next"); }, "c"},
        {"the next second", [](TWASHARE*, TTWA* t) { t->second++; }, "c"},
    };
    for (auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Every step starts from the copy holding "a" while the block holds "c".
        memcpy(view->titles, "a\0b\0\0\0", 6);
        view->frameCounter++;
        ttwa->second++;
        updateWinampInfo(ttwa.get());
        ASSERT_STREQ(ttwa->wa.titles, "a");
        memcpy(view->titles, "c\0b\0\0\0", 6);
        s.change(view.get(), ttwa.get());
        view->frameCounter++;
        updateWinampInfo(ttwa.get());
        EXPECT_STREQ(ttwa->wa.titles, s.seen);
        EXPECT_EQ(ttwa->lastCopiedFrame, view->frameCounter);
        EXPECT_EQ(ttwa->wa.frameCounter, view->frameCounter) << "the head is copied with every frame";
    }
}
