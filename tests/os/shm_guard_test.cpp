// Copies through a view that another process cuts short: failures and a block grown back,
// never a fault; and a SIGBUS that is no copy's ends the process as it did before.
#include "tests/support/child.h"
#include "os/shm.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The shared block's size: whole pages and part of one more.
constexpr size_t kSize = 0x8C30;

std::string ending(int status) {
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

struct GuardedBlock : testing::Test {
    std::string name = "ampdeck-test-guard-" + std::to_string(getpid());
    std::string file = "/dev/shm/" + name;
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    TOSSHM* writer = nullptr;
    TOSSHM* reader = nullptr;
    std::vector<unsigned char> pattern = std::vector<unsigned char>(kSize);

    void SetUp() override {
        for (size_t i = 0; i < kSize; ++i) pattern[i] = (unsigned char)(i * 7 + 1);
        writer = os_shm_create(name.c_str(), kSize);
        ASSERT_NE(writer, nullptr);
        ASSERT_EQ(os_shm_write(writer, 0, pattern.data(), kSize), 1);
        reader = os_shm_open(name.c_str(), kSize, 0);
        ASSERT_NE(reader, nullptr);
    }
    void TearDown() override {
        os_shm_close(reader);
        os_shm_close(writer);
        os_shm_unlink(name.c_str());
    }
};

// Cut to nothing, within the first page, at a page's end, within the last page and by one
// byte: whatever reaches past the cut fails (a peek, only past a page's end), a copy of what
// is left still works, and the whole write grows the block back for both views.
TEST_F(GuardedBlock, ReadsPastACutFailAndAWholeWriteGrowsTheBlockBack) {
    const size_t lastPage = kSize / page * page;
    ASSERT_LT(lastPage, kSize) << "the block must end within a page";
    for (size_t at : {(size_t)0, (size_t)64, page, lastPage + 8, kSize - 1}) {
        SCOPED_TRACE("cut to " + std::to_string(at));
        ASSERT_EQ(truncate(file.c_str(), (off_t)at), 0);
        std::vector<unsigned char> got(kSize);
        EXPECT_EQ(os_shm_read(reader, 0, got.data(), kSize), 0);
        EXPECT_EQ(os_shm_read(writer, kSize - 4, got.data(), 4), 0);
        // Without the size check only a cut that takes the last page away shows.
        EXPECT_EQ(os_shm_peek(reader, kSize - 4, got.data(), 4), at < lastPage ? 0 : 1);
        if (at <= page) {
            EXPECT_EQ(os_shm_read(reader, page, got.data(), 16), 0);  // a page wholly cut away
        } else {
            EXPECT_EQ(os_shm_read(reader, at - 8, got.data(), 8), 1);
            EXPECT_EQ(memcmp(got.data(), &pattern[at - 8], 8), 0);
        }
        EXPECT_EQ(os_shm_write(writer, 0, pattern.data(), kSize), 1);
        EXPECT_EQ(os_shm_live_size(reader), kSize);
        ASSERT_EQ(os_shm_read(reader, 0, got.data(), kSize), 1);
        EXPECT_TRUE(got == pattern);
    }
}

// Another process cuts the block and grows it back again and again while a writer in a
// third process writes it whole and this one reads it whole: the reads fail while it is
// short, the writes never fail, and no process ends.
TEST_F(GuardedBlock, CutAndGrownBackByAnotherProcessWhileCopiesRun) {
    const off_t sizes[] = {0, 64, (off_t)page + 100, (off_t)(kSize / page * page) + 8, (off_t)kSize};
    TOSSHM* w = os_shm_open(name.c_str(), kSize, 1);  // the third process's, opened while whole
    ASSERT_NE(w, nullptr);
    pid_t cutter = fork();
    if (cutter == 0) {
        for (unsigned i = 0;; ++i) {
            if (truncate(file.c_str(), sizes[i % 5]) != 0) _exit(1);
            usleep(20);
        }
    }
    ASSERT_GT(cutter, 0);
    pid_t other = fork();
    if (other == 0) {
        int failed = 0;
        for (int i = 0; i < 20000; ++i) failed += os_shm_write(w, 0, pattern.data(), kSize) != 1;
        _exit(failed ? 3 : 0);
    }
    ASSERT_GT(other, 0);
    int whole = 0, refused = 0;
    std::vector<unsigned char> got(kSize);
    for (int i = 0; i < 20000; ++i) ++(os_shm_read(reader, 0, got.data(), kSize) ? whole : refused);
    int writerStatus = 0, cutterStatus = 0;
    waitpid(other, &writerStatus, 0);
    kill(cutter, SIGKILL);
    waitpid(cutter, &cutterStatus, 0);
    os_shm_close(w);
    EXPECT_EQ(ending(writerStatus), "exit 0");
    EXPECT_EQ(ending(cutterStatus), "signal " + std::to_string(SIGKILL));
    EXPECT_GT(refused, 0);
    EXPECT_GT(whole, 0);
    ASSERT_EQ(truncate(file.c_str(), 0), 0);
    ASSERT_EQ(os_shm_write(writer, 0, pattern.data(), kSize), 1);
    ASSERT_EQ(os_shm_read(reader, 0, got.data(), kSize), 1);
    EXPECT_TRUE(got == pattern);
}

// Each case in a fresh process, once after a guarded copy and once with no block: the
// guard's handler takes only faults of its own copies, and passes every other SIGBUS on to
// what handled it before (the default, a handler of the program's own, ignoring one that
// is sent, or a sanitizer's report), so both end alike.
TEST(BusOutsideABlock, EndsTheProcessAsWithoutTheGuard) {
    const std::string name = "ampdeck-test-bus-" + std::to_string(getpid());
    auto run = [&](const char* what, const char* how, std::string* said) {
        TCHILD c = child_start({"bus", what, how, name});
        *said = child_read_line(c);
        int status = child_wait(c);
        os_shm_unlink(name.c_str());
        return ending(status);
    };
    for (const char* what : {"fault", "view", "sent", "before", "ignored"}) {
        SCOPED_TRACE(what);
        std::string saidBare, saidGuarded;
        const std::string bare = run(what, "bare", &saidBare);
        EXPECT_EQ(run(what, "guarded", &saidGuarded), bare);
        if (std::string(what) == "before") {
            EXPECT_EQ(bare, "exit 42");
        } else {
            EXPECT_NE(bare, "exit 0");
        }
        EXPECT_EQ(saidGuarded, std::string(what) == "ignored" ? "alive" : "");
        EXPECT_EQ(saidBare, saidGuarded);
    }
}

}  // namespace
