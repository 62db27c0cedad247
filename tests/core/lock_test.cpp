// The state lock under a key callback hammering from another thread while the main loop runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

#include "state/display_setup.h"
#include "core/frames.h"
#include "core/keys.h"
#include "core/lock.h"
#include "core/mainloop.h"
#include "core/state.h"
#include "os/mutex.h"
#include "os/keys.h"
#include "pages/pages.h"

extern TOSMUTEX* muteTTWA;
extern TOSLOCALSEM* semTTWA;

namespace {

std::atomic<int> fromCallback{0}, fromLoop{0}, unlocked{0};
std::thread::id loopThread;

// A page handler that checks it runs under the whole lock, then moves to the next page.
int checkingHandler(TTWA* ttwa, int key) {
    int value = os_local_sem_value(semTTWA);
    if (os_mutex_trylock(muteTTWA)) {
        os_mutex_unlock(muteTTWA);
        unlocked++;
    } else if (value != 0) {
        unlocked++;
    }
    if (std::this_thread::get_id() == loopThread)
        fromLoop++;
    else
        fromCallback++;
    if (key == 'w' || key == VK_MEDIA_NEXT_TRACK) pageNext(ttwa);
    return 0;
}

// The test's folder, left and removed however the test ends.
struct TFOLDER {
    std::filesystem::path home = std::filesystem::current_path(), dir;
    ~TFOLDER() {
        std::error_code ec;
        std::filesystem::current_path(home, ec);
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

TEST(StateLock, KeyCallbackAndMainLoopNeverOverlapNorDeadlock) {
    char dir[] = "/tmp/ampdeck_lockXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    TFOLDER folder;
    folder.dir = dir;
    ASSERT_EQ(chdir(dir), 0);
    setenv("ORVIX_FRAME_DIR", dir, 1);
    FILE* cfg = fopen("orvix.cfg", "w");
    fputs("displaydriver=file\nportdriver=pbm\nwidth=160\nheight=43\nactive=1\n", cfg);
    fclose(cfg);
    ASSERT_GT(initDemoConfig("orvix.cfg"), 0);
    ASSERT_EQ(lockInit(), 1);

    static TTWA ttwa;
    testing::internal::CaptureStdout();
    ASSERT_EQ(initWinamp(&ttwa, nullptr), 1);
    testing::internal::GetCapturedStdout();
    for (int id = 1; id <= 13; id++) ttwa.pages[id].input = checkingHandler;
    ttwa.currentPage = 1;
    ttwa.pageCount = 13;

    const int presses = 400;
    TDRIVER driver{1, "g15", &ttwa};
    std::atomic<bool> done{false}, started{false};
    // The loop runs its passes while the key thread presses, and dispatches media keys of its own.
    auto loop = std::async(std::launch::async, [&] {
        loopThread = std::this_thread::get_id();
        started = true;
        int passes = 0;
        while (!done || passes < 20) {
            if (passes % 5 == 0) os_keys_tap(VK_MEDIA_NEXT_TRACK);
            mainLoopPass(&ttwa);
            passes++;
        }
        return passes;
    });
    while (!started) std::this_thread::yield();
    std::thread hammer([&] {
        for (int i = 0; i < presses; i++) g15keycb(0, 2, &driver);  // soft key 2: next page
        done = true;
    });
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "deadlock";
    int passes = loop.get();
    hammer.join();

    EXPECT_EQ(unlocked.load(), 0);
    EXPECT_EQ(fromCallback.load(), presses);
    EXPECT_GT(fromLoop.load(), 0);
    // Every next-page step, from either thread, was applied exactly once.
    int steps = fromCallback.load() + fromLoop.load();
    EXPECT_EQ(ttwa.currentPage, steps % 13 + 1) << passes << " passes";

    lockTTWA();
    waCleanup(&ttwa);
    unlockTTWA();
    demoCleanup();
    lockDestroy();
}

}  // namespace
