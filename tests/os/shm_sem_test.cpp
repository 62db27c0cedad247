// Shared memory and the named semaphore, between this process and a child.
#include "tests/support/child.h"
#include "os/clock.h"
#include "os/sem.h"
#include "os/shm.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Tests shared memory blocks and the named semaphore, partly against a child process that opens
// the same name and reports through its exit code or its output lines. Names carry the process id,
// so that test processes running side by side do not meet in one object, and each test unlinks its
// name at the end. The semaphore tests cover exclusion, a count capped at one, timed waits and
// reopening a name whose lock was replaced.
static std::string uniqueName(const char* what) {
    return std::string("ampdeck-test-") + what + "-" + std::to_string(getpid());
}

TEST(SharedMemory, ChildSeesAndAnswersThroughTheBlock) {
    const size_t size = 0x8C30;
    std::string name = uniqueName("shm");
    TOSSHM* shm = os_shm_create(name.c_str(), size);
    ASSERT_NE(shm, nullptr);
    ASSERT_EQ(os_shm_size(shm), size);
    unsigned char* p = (unsigned char*)os_shm_view(shm);
    // Only the low byte is kept, so at i = 37 the value 259 is stored as 3. The child checks this
    // half by the same formula before it fills the other one.
    for (size_t i = 0; i < size / 2; ++i) p[i] = (unsigned char)(i * 7);

    TCHILD c = child_start({"shm", name, std::to_string(size)});
    // The child's half is read only after it has exited, so the block needs no lock here. Exit
    // code 2 means that it could not open the block, 3 that the pattern was wrong.
    int status = child_wait(c);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    size_t wrong = 0;
    for (size_t i = size / 2; i < size; ++i) wrong += p[i] != (unsigned char)(i * 3);
    EXPECT_EQ(wrong, 0u);

    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ((size_t)st.st_size, size);
    os_shm_close(shm);
    os_shm_unlink(name.c_str());
}

TEST(SharedMemory, OpenRefusesMissingOrTooSmallBlocks) {
    std::string name = uniqueName("small");
    EXPECT_EQ(os_shm_open(name.c_str(), 16, 0), nullptr);
    TOSSHM* shm = os_shm_create(name.c_str(), 100);
    ASSERT_NE(shm, nullptr);
    // Byte 101 would still lie in the page that holds the block, so the refusal has to come from
    // the exact size.
    EXPECT_EQ(os_shm_open(name.c_str(), 101, 0), nullptr);
    TOSSHM* ro = os_shm_open(name.c_str(), 100, 0);
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(os_shm_size(ro), 100u);
    os_shm_close(ro);
    EXPECT_EQ(os_shm_open("", 1, 0), nullptr);
    EXPECT_EQ(os_shm_create(name.c_str(), 0), nullptr);
    os_shm_close(shm);
    os_shm_unlink(name.c_str());
    EXPECT_EQ(os_shm_open(name.c_str(), 1, 0), nullptr);
}

TEST(Semaphore, ExcludesAnotherProcessUntilReleased) {
    std::string name = uniqueName("sem");
    TOSSEM* sem = os_sem_open(name.c_str());
    ASSERT_NE(sem, nullptr);
    // Taken before the child starts, so that the child's first try is sure to find it held.
    ASSERT_EQ(os_sem_wait(sem, 0), OS_WAIT_OK);

    TCHILD c = child_start({"sem", name});
    // Reading this line before the release keeps the order: the child prints it only after its try
    // has ended.
    EXPECT_EQ(child_read_line(c), "try=" + std::to_string(OS_WAIT_TIMEOUT));
    os_sem_release(sem);
    EXPECT_EQ(child_read_line(c), "wait=" + std::to_string(OS_WAIT_OK));
    // The child prints its "wait" line before it releases, so only its exit shows that the
    // semaphore is free again.
    child_wait(c);
    // The child released it again: it is free, and only once.
    EXPECT_EQ(os_sem_wait(sem, 0), OS_WAIT_OK);
    EXPECT_EQ(os_sem_wait(sem, 0), OS_WAIT_TIMEOUT);
    os_sem_release(sem);
    os_sem_close(sem);
    os_sem_unlink(name.c_str());
}

TEST(Semaphore, ReleaseNeverLiftsTheCountAboveOne) {
    std::string name = uniqueName("cap");
    TOSSEM* sem = os_sem_open(name.c_str());
    ASSERT_NE(sem, nullptr);
    for (int i = 0; i < 5; ++i) os_sem_release(sem);  // on a free semaphore
    EXPECT_EQ(os_sem_wait(sem, 0), OS_WAIT_OK);
    // Had the five releases added up, this second wait would succeed as well.
    EXPECT_EQ(os_sem_wait(sem, 0), OS_WAIT_TIMEOUT);
    os_sem_release(sem);
    os_sem_release(sem);  // once more than taken
    EXPECT_EQ(os_sem_wait(sem, 0), OS_WAIT_OK);
    EXPECT_EQ(os_sem_wait(sem, 0), OS_WAIT_TIMEOUT);
    os_sem_release(sem);
    os_sem_close(sem);
    os_sem_unlink(name.c_str());
}

TEST(Semaphore, TimedWaitTimesOutAfterItsBound) {
    std::string name = uniqueName("timed");
    TOSSEM* sem = os_sem_open(name.c_str());
    ASSERT_NE(sem, nullptr);
    ASSERT_EQ(os_sem_wait(sem, 0), OS_WAIT_OK);
    uint32_t before = GetTickCount();
    EXPECT_EQ(os_sem_wait(sem, 120), OS_WAIT_TIMEOUT);
    // The unsigned difference stays right when the tick count wraps, and 110 leaves 10 ms of slack
    // for coarse ticks.
    EXPECT_GE(GetTickCount() - before, 110u);
    os_sem_release(sem);
    EXPECT_EQ(os_sem_wait(sem, 120), OS_WAIT_OK);
    os_sem_release(sem);
    os_sem_close(sem);
    os_sem_unlink(name.c_str());
    EXPECT_EQ(os_sem_wait(nullptr, 10), OS_WAIT_FAILED);
    EXPECT_EQ(os_sem_open(""), nullptr);
}

TEST(SemReopen, FindsTheLockThatReplacedADeadHoldersOne) {
    std::string name = "/ampdeck-reopen-" + std::to_string(getpid());
    os_sem_unlink(name.c_str());
    TOSSEM* reader = os_sem_open(name.c_str());
    TOSSEM* holder = os_sem_open(name.c_str());
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(os_sem_wait(holder, 0), OS_WAIT_OK);  // taken, and never given back
    EXPECT_EQ(os_sem_wait(reader, 0), OS_WAIT_TIMEOUT);
    // The same name reopened while nothing replaced it: still the held lock.
    ASSERT_EQ(os_sem_reopen(reader), 1);
    EXPECT_EQ(os_sem_wait(reader, 0), OS_WAIT_TIMEOUT);
    // The writer gives the name a fresh lock; the reader's handle takes it on a reopen.
    os_sem_unlink(name.c_str());
    // Unlinking removes only the name, so this open makes a new semaphore while the reader's
    // handle still refers to the old, held one. That is why the reader's next wait times out until
    // it reopens.
    TOSSEM* fresh = os_sem_open(name.c_str());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(os_sem_wait(reader, 0), OS_WAIT_TIMEOUT);
    ASSERT_EQ(os_sem_reopen(reader), 1);
    ASSERT_EQ(os_sem_wait(reader, 0), OS_WAIT_OK);
    EXPECT_EQ(os_sem_wait(fresh, 0), OS_WAIT_TIMEOUT);  // one lock, seen from both handles
    os_sem_release(reader);
    EXPECT_EQ(os_sem_reopen(nullptr), 0);
    os_sem_close(holder);
    os_sem_close(reader);
    os_sem_close(fresh);
    os_sem_unlink(name.c_str());
}
