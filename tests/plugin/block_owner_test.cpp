// Who writes the block: a fresh player's block starts cleared, a second player leaves a
// live player's block alone, and a block cut short under the plug-in does not end it.
#include "tests/plugin/under_host.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <thread>

#include "os/clock.h"

TEST_F(PluginUnderHost, ABlockLeftByAQuitPlayerStartsClearedForTheNextOne) {
    start(makeList(3));
    ASSERT_EQ(frame(), 0);
    ASSERT_STREQ(block()->title, "Title 0");
    ASSERT_GT(block()->titleCount, 0);
    host_visUnload(&plugin);
    EXPECT_EQ(block()->active, 0);  // marked as having no player

    std::string error;
    ASSERT_TRUE(host_visLoad(&plugin, std::string(AMPDECK_BIN_DIR) + "/vis_relay.so", host.hwnd, 44100, 2, &error))
        << error;
    EXPECT_EQ(block()->active, 1);
    EXPECT_EQ(block()->frameCounter, 0);
    EXPECT_STREQ(block()->title, "");
    EXPECT_STREQ(block()->file, "");
    EXPECT_EQ(block()->titleCount, 0);
    EXPECT_EQ(block()->titles[0], 0);
}

TEST_F(PluginUnderHost, SecondPlayerLeavesALivePlayersBlockAloneAndSaysSoOnce) {
    // The first player: a real stand-in player process on the same names.
    pid_t first = fork();
    if (first == 0) {
        std::string bin = std::string(AMPDECK_BIN_DIR) + "/ampdeck-host";
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        execl(bin.c_str(), "ampdeck-host", "--demo", "--fps", "60", "--seconds", "30", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(first, 0);
    TOSSHM* peek = nullptr;
    int32_t counter = 0;
    for (int i = 0; i < 200 && counter < 3; i++) {
        if (!peek) peek = os_shm_open(shmName.c_str(), TWASHARE_SIZE, 0);
        if (peek) os_shm_read(peek, offsetof(TWASHARE, frameCounter), &counter, sizeof counter);
        os_sleep_ms(25);
    }
    ASSERT_GE(counter, 3) << "the first player never wrote a frame";
    char firstTitle[256] = {};
    ASSERT_EQ(os_shm_read(peek, offsetof(TWASHARE, title), firstTitle, sizeof firstTitle), 1);
    ASSERT_NE(firstTitle[0], 0);

    testing::internal::CaptureStdout();
    start(makeList(2));
    for (int i = 0; i < 10; i++) frame();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "vis_relay: the shared block is in use by another running player; this one does not write it\n");
    char title[256] = {};
    os_shm_read(peek, offsetof(TWASHARE, title), title, sizeof title);
    EXPECT_STRNE(title, "Title 0");  // none of the second player's data got in

    // The first player dies: the second takes the block over.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    for (int i = 0; i < 130; i++) frame();
    EXPECT_STREQ(block()->title, "Title 0");
    os_shm_close(peek);
}

TEST_F(PluginUnderHost, BlockCutShortWhileFramesRunDoesNotEndThePlayer) {
    start(makeList(2));
    const std::string file = "/dev/shm" + shmName;
    std::atomic<bool> stop{false};
    std::thread cutter([&] {
        while (!stop) {
            if (truncate(file.c_str(), 0) != 0) break;
            if (truncate(file.c_str(), 64) != 0) break;
        }
    });
    for (int i = 0; i < 300; i++) frame();
    stop = true;
    cutter.join();
    // The size is looked at every sixth frame: within six frames the block is whole again.
    for (int i = 0; i < 6; i++) ASSERT_EQ(frame(), 0);
    EXPECT_EQ(os_shm_live_size(reader), (size_t)TWASHARE_SIZE);
    EXPECT_STREQ(block()->title, "Title 0");
    EXPECT_EQ(block()->active, 1);
}
