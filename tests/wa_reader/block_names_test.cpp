// The names of the block and the lock: what another user made is never used, a block made
// anew under the name is followed, and a block with no player behind it is not a player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/clock.h"
#include "os/sem.h"
#include "os/shm.h"
#include "state/ttwa.h"
#include "winamp/wa_reader.h"
#include "winmsg/winmsg.h"

namespace {
// The process id keeps names apart between runs on one machine, the counter between calls: process
// 1234 gives 1234-1, then 1234-2.
std::string tag() {
    static int n = 0;
    return std::to_string(getpid()) + "-" + std::to_string(++n);
}

// Makes an object as a careless or hostile neighbour would: open to everyone, or owned by
// someone else (only possible when the test runs as root).
void plantShm(const std::string& name, mode_t mode, uid_t owner) {
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, TWASHARE_SIZE), 0);
    // Set after creation because umask trims the mode passed to shm_open: with umask 022, 0666
    // would arrive as 0644.
    ASSERT_EQ(fchmod(fd, mode), 0);
    if (owner != geteuid()) {
        ASSERT_EQ(fchown(fd, owner, owner), 0);
    }
    close(fd);
}

// POSIX has no call to change a semaphore's mode or owner, so this goes through the file glibc
// keeps for it on Linux: "/x" becomes /dev/shm/sem.x. An ASSERT failing here leaves only this
// helper; the test itself runs on.
void plantSem(const std::string& name, mode_t mode, uid_t owner) {
    sem_t* s = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 1);
    ASSERT_NE(s, SEM_FAILED);
    sem_close(s);
    std::string file = "/dev/shm/sem." + name.substr(1);
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    if (owner != geteuid()) {
        ASSERT_EQ(chown(file.c_str(), owner, owner), 0);
    }
}
}  // namespace

// Mode and owner are judged separately: the first two cases fail on the mode though the owner is
// right, the third on the owner though 0600 is private.
TEST(BlockNames, ObjectsOfAnotherUserOrOpenToOthersAreRefusedWithALine) {
    struct {
        const char* title;
        mode_t mode;
        bool otherUser;
    } cases[] = {
        {"open to everyone", 0666, false},
        {"readable by the group", 0640, false},
        {"another user's, private", 0600, true},
    };
    for (auto c : cases) {
        if (c.otherUser && geteuid() != 0) continue;  // only root can make one here
        const uid_t owner = c.otherUser ? 65534 : geteuid();
        std::string shm = "/ampdeck-squat-" + tag(), sem = "/ampdeck-squat-sem-" + tag();
        plantShm(shm, c.mode, owner);
        plantSem(sem, c.mode, owner);
        testing::internal::CaptureStdout();
        TOSSHM* created = os_shm_create(shm.c_str(), TWASHARE_SIZE);
        TOSSHM* opened = os_shm_open(shm.c_str(), TWASHARE_SIZE, 1);
        TOSSEM* lock = os_sem_open(sem.c_str());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(created, nullptr) << c.title;
        EXPECT_EQ(opened, nullptr) << c.title;
        EXPECT_EQ(lock, nullptr) << c.title;
        // One line each, naming the object, however often it is tried.
        EXPECT_NE(out.find("shared memory " + shm + ": owned by user " + std::to_string(owner)), std::string::npos)
            << out;
        EXPECT_NE(out.find("semaphore /dev/shm/sem." + sem.substr(1) + ": owned by user"), std::string::npos) << out;
        // Three calls but two lines: creating and opening the same block share one, the semaphore
        // adds the other.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
        os_shm_unlink(shm.c_str());
        os_sem_unlink(sem.c_str());
    }
}

TEST(BlockNames, OwnObjectsAreMadePrivateAndOpenedAgain) {
    std::string shm = "/ampdeck-own-" + tag(), sem = "/ampdeck-own-sem-" + tag();
    mode_t old = umask(0);  // even a permissive umask gives private objects
    TOSSHM* a = os_shm_create(shm.c_str(), TWASHARE_SIZE);
    TOSSEM* l = os_sem_open(sem.c_str());
    // umask belongs to the whole process, so it is put back before an ASSERT can leave the test
    // early.
    umask(old);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(l, nullptr);
    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm" + shm).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(("/dev/shm/sem." + sem.substr(1)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TOSSHM* b = os_shm_open(shm.c_str(), TWASHARE_SIZE, 1);
    TOSSEM* m = os_sem_open(sem.c_str());
    EXPECT_NE(b, nullptr);
    EXPECT_NE(m, nullptr);
    os_shm_close(a);
    os_shm_close(b);
    os_sem_close(l);
    os_sem_close(m);
    os_shm_unlink(shm.c_str());
    os_sem_unlink(sem.c_str());
}

TEST(BlockNames, ReaderFollowsABlockMadeAnewUnderItsName) {
    std::string shm = "/ampdeck-renew-" + tag(), sem = "/ampdeck-renew-sem-" + tag();
    TOSSHM* oldWriter = os_shm_create(shm.c_str(), TWASHARE_SIZE);
    ASSERT_NE(oldWriter, nullptr);
    // Goes into the block's first eight bytes. The second number is 40 here and 0 in the later
    // block, so the reader must accept a value that went down.
    int32_t head[2] = {1, 40};
    os_shm_write(oldWriter, 0, head, sizeof head);
    os_shm_write(oldWriter, offsetof(TWASHARE, title), "old session", 12);

    auto ttwa = std::make_unique<TTWA>();
    memset(ttwa.get(), 0, sizeof(TTWA));
    // Zeroing alone would leave 0 here, the very number the second block starts with; -1 equals
    // neither 40 nor 0.
    ttwa->lastCopiedFrame = -1;
    ttwa->hSemaphore = os_sem_open(sem.c_str());
    ttwa->hMapping = os_shm_open(shm.c_str(), TWASHARE_SIZE, 1);
    ASSERT_NE(ttwa->hMapping, nullptr);
    ttwa->view = (TWASHARE*)os_shm_view(ttwa->hMapping);
    updateWinampInfo(ttwa.get());
    ASSERT_STREQ(ttwa->wa.title, "old session");

    // A restarted player removes the name and makes a new block under it.
    os_shm_close(oldWriter);
    // Unlinking removes the name, not the memory: the reader's old mapping still shows "old
    // session" until the block is opened anew.
    os_shm_unlink(shm.c_str());
    TOSSHM* newWriter = os_shm_create(shm.c_str(), TWASHARE_SIZE);
    ASSERT_NE(newWriter, nullptr);
    head[1] = 0;
    os_shm_write(newWriter, 0, head, sizeof head);
    os_shm_write(newWriter, offsetof(TWASHARE, title), "new session", 12);

    testing::internal::CaptureStdout();
    uint32_t t0 = GetTickCount();
    // The switch need not come with the first update. Tries are about 20 ms apart and end after 3
    // seconds, so a reader that does not follow fails the check below instead of looping forever.
    while (strcmp(ttwa->wa.title, "new session") != 0 && GetTickCount() - t0 < 3000) {
        updateWinampInfo(ttwa.get());
        os_sleep_ms(20);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(ttwa->wa.title, "new session");
    // The whole output is compared, so a second notice from a later update would fail too.
    EXPECT_EQ(out, "updateWinampInfo(): the shared block was made anew; following it\n");
    EXPECT_EQ(os_shm_is_current(ttwa->hMapping), 1);

    // The handle is read from ttwa again, since following the new block may have replaced the one
    // opened above.
    os_shm_close(ttwa->hMapping);
    os_shm_close(newWriter);
    os_sem_close(ttwa->hSemaphore);
    os_shm_unlink(shm.c_str());
    os_sem_unlink(sem.c_str());
}

static LRESULT nothing(void*, HWND, unsigned, WPARAM, LPARAM) { return 0; }

TEST(BlockNames, ABlockHasAPlayerOnlyWhileActiveWithALiveWindow) {
    std::string shm = "/ampdeck-live-" + tag();
    TOSSHM* w = os_shm_create(shm.c_str(), TWASHARE_SIZE);
    ASSERT_NE(w, nullptr);
    HWND live = winmsg_create_window(nothing, nullptr);
    HWND gone = winmsg_create_window(nothing, nullptr);
    // The handle's value is kept after its window is gone, as a player that died leaves it in the
    // block.
    winmsg_destroy_window(gone);
    struct {
        const char* title;
        int32_t active;
        HWND wnd;
        int has;
    } cases[] = {
        {"a player that quit", 0, live, 0},
        {"a player that died", 1, gone, 0},
        {"no window yet", 1, 0, 0},
        {"a live player", 1, live, 1},
    };
    for (auto c : cases) {
        // Both fields are written for each case, so no result depends on the case before. Neither
        // field is enough alone: the first case has a live window but active 0, the third has
        // active 1 but handle 0.
        os_shm_write(w, offsetof(TWASHARE, active), &c.active, sizeof c.active);
        os_shm_write(w, offsetof(TWASHARE, hwnd), &c.wnd, sizeof c.wnd);
        EXPECT_EQ(wa_blockHasPlayer(w), c.has) << c.title;
    }
    winmsg_destroy_window(live);
    os_shm_close(w);
    os_shm_unlink(shm.c_str());
}
