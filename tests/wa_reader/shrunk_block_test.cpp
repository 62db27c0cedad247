// A block that another process shrinks under a mapped view must not end the program.
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <unistd.h>

#include "state/ttwa.h"
#include "pages/att.h"
#include "pages/pages.h"
#include "winamp/track_details.h"
#include "winamp/wa_reader.h"

struct ShrunkBlock : ::testing::Test {
    std::string name = "/ampdeck-shrink-" + std::to_string(getpid());
    std::string semName = name + "-sem";
    std::string file = "/dev/shm" + name;
    TOSSHM* writer = nullptr;
    std::unique_ptr<TTWA> ttwa = std::make_unique<TTWA>();

    void SetUp() override {
        writer = os_shm_create(name.c_str(), TWASHARE_SIZE);
        ASSERT_NE(writer, nullptr);
        setCounter(5, 1);
        memset(ttwa.get(), 0, sizeof(TTWA));
        ttwa->lastCopiedFrame = -1;
        ttwa->hSemaphore = os_sem_open(semName.c_str());
        ttwa->hMapping = os_shm_open(name.c_str(), TWASHARE_SIZE, 1);
        ASSERT_NE(ttwa->hMapping, nullptr);
        ttwa->view = (TWASHARE*)os_shm_view(ttwa->hMapping);
    }
    // Written through the descriptor: the writer's own view may be past the end too.
    void setCounter(int32_t counter, int32_t active) {
        int32_t head[2] = {active, counter};
        ASSERT_EQ(os_shm_write(writer, 0, head, sizeof head), 1);
    }
    void TearDown() override {
        os_shm_close(ttwa->hMapping);
        os_shm_close(writer);
        os_sem_close(ttwa->hSemaphore);
        os_shm_unlink(name.c_str());
        os_sem_unlink(semName.c_str());
    }
};

TEST_F(ShrunkBlock, CopyOfAShortBlockIsRefusedOnceAndTheOldCopyStays) {
    updateWinampInfo(ttwa.get());
    EXPECT_EQ(ttwa->lastCopiedFrame, 5);

    // Another process cuts the block to a few bytes and a new frame is announced.
    ASSERT_EQ(truncate(file.c_str(), 64), 0);
    setCounter(6, 1);
    testing::internal::CaptureStdout();
    updateWinampInfo(ttwa.get());
    updateWinampInfo(ttwa.get());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "updateWinampInfo(): the shared block is smaller than expected\n");
    EXPECT_EQ(wa_blockIntact(ttwa.get()), 0);
    EXPECT_EQ(ttwa->lastCopiedFrame, 5);

    // Cut to nothing: even the active flag cannot be read, and nothing faults.
    ASSERT_EQ(truncate(file.c_str(), 0), 0);
    int32_t active = 7;
    EXPECT_EQ(wa_readActive(ttwa.get(), &active), 0);
    updateWinampInfo(ttwa.get());
    EXPECT_EQ(ttwa->lastCopiedFrame, 5);

    // Whole again: copied again.
    ASSERT_EQ(truncate(file.c_str(), TWASHARE_SIZE), 0);
    setCounter(7, 0);
    updateWinampInfo(ttwa.get());
    EXPECT_EQ(ttwa->lastCopiedFrame, 7);
    EXPECT_EQ(wa_readActive(ttwa.get(), &active), 1);
    EXPECT_EQ(active, 0);
}

// A cut within the block's last page spares the head: its frames are still taken, and the
// next copy of the titles (once a second) finds the block short and says so.
TEST_F(ShrunkBlock, CutWithinTheLastPageIsSeenByTheNextCopyOfTheTitles) {
    updateWinampInfo(ttwa.get());
    EXPECT_EQ(ttwa->lastCopiedFrame, 5);

    ASSERT_EQ(truncate(file.c_str(), TWASHARE_SIZE - 4), 0);
    setCounter(6, 1);
    testing::internal::CaptureStdout();
    updateWinampInfo(ttwa.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ttwa->lastCopiedFrame, 6);

    ttwa->second = 1;
    setCounter(7, 1);
    testing::internal::CaptureStdout();
    updateWinampInfo(ttwa.get());
    updateWinampInfo(ttwa.get());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "updateWinampInfo(): the shared block is smaller than expected\n");
    EXPECT_EQ(ttwa->lastCopiedFrame, 6);

    // Grown back: the titles and the frame come again.
    ASSERT_EQ(truncate(file.c_str(), TWASHARE_SIZE), 0);
    updateWinampInfo(ttwa.get());
    EXPECT_EQ(ttwa->lastCopiedFrame, 7);
}

TEST_F(ShrunkBlock, BlockShrunkAndRegrownInALoopNeverEndsTheReader) {
    // The titles are copied while the block is whole: the passes under the cuts copy the
    // head, as within a second of the main loop.
    updateWinampInfo(ttwa.get());
    ASSERT_EQ(ttwa->lastCopiedFrame, 5);
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        while (!stop) {
            if (truncate(file.c_str(), 0) != 0) break;
            if (truncate(file.c_str(), TWASHARE_SIZE) != 0) break;
        }
    });
    testing::internal::CaptureStdout();
    int copies = 0;
    for (int i = 0; i < 20000; i++) {
        int32_t head[2] = {1, i & 0xFFFF};
        os_shm_write(writer, 0, head, sizeof head);  // may regrow it: harmless
        int before = ttwa->lastCopiedFrame;
        updateWinampInfo(ttwa.get());
        copies += ttwa->lastCopiedFrame != before;
        int32_t active = 0;
        wa_readActive(ttwa.get(), &active);
    }
    stop = true;
    cutter.join();
    testing::internal::GetCapturedStdout();
    EXPECT_GT(copies, 0);  // it went on copying between the cuts
}

TEST(ShrunkGpuBlock, GpuPageShowsNotFoundWhenItsBlockShrinks) {
    std::string name = "ampdeck-shrink-att-" + std::to_string(getpid());
    TOSSHM* writer = os_shm_create(name.c_str(), 72);
    ASSERT_NE(writer, nullptr);
    ((int32_t*)os_shm_view(writer))[5] = 55;
    attSetBlockName(name.c_str());
    TFRAME* frame = lNewFrame(nullptr, 160, 43);
    EXPECT_EQ(renderATT(frame, 1004, 2037, 0), 1);
    ASSERT_EQ(truncate(("/dev/shm/" + name).c_str(), 8), 0);
    EXPECT_EQ(renderATT(frame, 1004, 2037, 0), 0);  // not found, and still running
    attClose();
    attSetBlockName(nullptr);
    lDeleteFrame(frame);
    os_shm_close(writer);
    os_shm_unlink(name.c_str());
}
