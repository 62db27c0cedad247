// A block that another process shrinks under a mapped view must not end the program.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "state/ttwa.h"
#include "pages/att.h"
#include "pages/pages.h"
#include "winamp/track_details.h"
#include "winamp/wa_reader.h"

TEST(ShrunkBlock, ReaderAndTrackDetailsStopTouchingTheViewAndSaySo) {
    std::string name = "/ampdeck-shrink-" + std::to_string(getpid());
    std::string semName = name + "-sem";
    TOSSHM* writer = os_shm_create(name.c_str(), TWASHARE_SIZE);
    ASSERT_NE(writer, nullptr);
    auto* block = (TWASHARE*)os_shm_view(writer);
    block->active = 1;
    block->frameCounter = 5;

    auto ttwa = std::make_unique<TTWA>();
    memset(ttwa.get(), 0, sizeof(TTWA));
    ttwa->lastCopiedFrame = -1;
    ttwa->hSemaphore = os_sem_open(semName.c_str());
    ttwa->hMapping = os_shm_open(name.c_str(), TWASHARE_SIZE, 1);
    ASSERT_NE(ttwa->hMapping, nullptr);
    ttwa->view = (TWASHARE*)os_shm_view(ttwa->hMapping);
    updateWinampInfo(ttwa.get());
    EXPECT_EQ(ttwa->lastCopiedFrame, 5);

    // Another process cuts the block to a few bytes: the pages of the view past that are gone.
    ASSERT_EQ(truncate(("/dev/shm" + name).c_str(), 64), 0);
    testing::internal::CaptureStdout();
    updateWinampInfo(ttwa.get());
    updateWinampInfo(ttwa.get());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "updateWinampInfo(): the shared block is smaller than expected\n");
    EXPECT_EQ(wa_blockIntact(ttwa.get()), 0);
    EXPECT_EQ(ttwa->lastCopiedFrame, 5);

    os_shm_close(ttwa->hMapping);
    os_shm_close(writer);
    os_sem_close(ttwa->hSemaphore);
    os_shm_unlink(name.c_str());
    os_sem_unlink(semName.c_str());
}

TEST(ShrunkBlock, GpuPageShowsNotFoundWhenItsBlockShrinks) {
    std::string name = "ampdeck-shrink-att-" + std::to_string(getpid());
    TOSSHM* writer = os_shm_create(name.c_str(), 72);
    ASSERT_NE(writer, nullptr);
    ((int32_t*)os_shm_view(writer))[5] = 55;
    attSetBlockName(name.c_str());
    TFRAME* frame = lNewFrame(nullptr, 160, 43);
    EXPECT_EQ(renderATT(frame, 1004, 2037, 0), 1);
    ASSERT_EQ(truncate(("/dev/shm/" + name).c_str(), 8), 0);
    EXPECT_EQ(renderATT(frame, 1004, 2037, 0), 0);   // not found, and still running
    attClose();
    attSetBlockName(nullptr);
    lDeleteFrame(frame);
    os_shm_close(writer);
    os_shm_unlink(name.c_str());
}
