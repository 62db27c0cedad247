// The Win32 seam under Wine: named mappings and semaphores by the seam's names, whole-file
// replacement, clocks, and window messages between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <windows.h>

#include "os/clock.h"
#include "os/file.h"
#include "os/mutex.h"
#include "os/sem.h"
#include "os/shm.h"
#include "winmsg/winmsg.h"

// The process id keeps parallel runs apart and the counter keeps calls within one run apart, so a
// name never meets an object left open by another test. If the second call in process 1234 asks
// for "sem", it gets "/ampdeck-wine-sem-1234-2". The leading slash is the seam's form; the raw
// Win32 calls below skip it with `+ 1`.
static std::string uniqueName(const char* what) {
    static int n = 0;
    return std::string("/ampdeck-wine-") + what + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++n);
}

TEST(NamedMapping, SeamNamesAreSystemNamesWithoutTheSlash) {
    std::string name = uniqueName("shm");
    TOSSHM* made = os_shm_create(name.c_str(), 0x8C30);
    ASSERT_NE(made, nullptr) << os_last_error();
    memset(os_shm_view(made), 0, 0x8C30);
    ((unsigned char*)os_shm_view(made))[0x8C2F] = 0x5A;
    // The player's side names the object without the slash: the same memory.
    HANDLE raw = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str() + 1);
    ASSERT_NE(raw, nullptr);
    // A length of 0 maps through to the end of the mapping, so offset 0x8C2F, the last byte asked
    // for, is in reach.
    const unsigned char* v = (const unsigned char*)MapViewOfFile(raw, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0x8C2F], 0x5A);
    UnmapViewOfFile(v);
    CloseHandle(raw);

    TOSSHM* reader = os_shm_open(name.c_str(), 0x8C30, 0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(os_shm_size(reader), 0x8C30u);
    // The live size may be larger than the size asked for because Windows maps whole pages: with 4
    // KiB pages, 0x8C30 bytes occupy 0x9000.
    EXPECT_GE(os_shm_live_size(reader), 0x8C30u);
    unsigned char last = 0;
    EXPECT_EQ(os_shm_read(reader, 0x8C2F, &last, 1), 1);
    EXPECT_EQ(last, 0x5A);
    unsigned char past[16];
    // Sixteen bytes from 8 before the live end run 8 bytes past it, and the read reports 0 for the
    // whole request.
    EXPECT_EQ(os_shm_read(reader, os_shm_live_size(reader) - 8, past, sizeof past), 0);
    os_shm_close(reader);
    os_shm_close(made);
}

TEST(NamedMapping, OpenFailsWhenAbsentOrSmallerThanAsked) {
    std::string name = uniqueName("shm");
    EXPECT_EQ(os_shm_open(name.c_str(), 64, 1), nullptr);
    EXPECT_EQ((DWORD)os_last_error(), (DWORD)ERROR_FILE_NOT_FOUND);
    TOSSHM* made = os_shm_create(name.c_str(), 4096);
    ASSERT_NE(made, nullptr);
    // Three pages are asked of a one-page mapping, so rounding up to a page cannot make the
    // request fit.
    EXPECT_EQ(os_shm_open(name.c_str(), 3 * 4096, 1), nullptr);
    TOSSHM* same = os_shm_open(name.c_str(), 4096, 1);
    EXPECT_NE(same, nullptr);
    os_shm_close(same);
    os_shm_close(made);
    // The last handle gone, the mapping is gone with it.
    EXPECT_EQ(os_shm_open(name.c_str(), 64, 0), nullptr);
    EXPECT_EQ(os_shm_create("", 64), nullptr);
    EXPECT_EQ(os_shm_create(name.c_str(), 0), nullptr);
}

TEST(NamedSemaphore, CountOneMaximumOneAcrossHandles) {
    std::string name = uniqueName("sem");
    // Two handles to one name in the same process stand in for two programs sharing the lock.
    TOSSEM* a = os_sem_open(name.c_str());
    TOSSEM* b = os_sem_open(name.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(os_sem_wait(a, 0), OS_WAIT_OK);
    EXPECT_EQ(os_sem_wait(b, 50), OS_WAIT_TIMEOUT);
    // Released twice: still only one holder at a time.
    os_sem_release(a);
    os_sem_release(a);
    EXPECT_EQ(os_sem_wait(b, 0), OS_WAIT_OK);
    // If the second release had raised the count to 2, this wait would succeed as well.
    EXPECT_EQ(os_sem_wait(a, 0), OS_WAIT_TIMEOUT);
    os_sem_release(b);
    // The system's own name for it has no slash.
    HANDLE raw = OpenSemaphoreA(SYNCHRONIZE, FALSE, name.c_str() + 1);
    ASSERT_NE(raw, nullptr);
    // SYNCHRONIZE access is enough to wait on the semaphore but not to release it, so this handle
    // can take the lock and never return it.
    EXPECT_EQ(WaitForSingleObject(raw, 0), WAIT_OBJECT_0);
    EXPECT_EQ(os_sem_wait(a, 0), OS_WAIT_TIMEOUT);
    CloseHandle(raw);  // a holder that went without giving it back
    // Windows does not give a semaphore's count back when a handle closes, unlike a mutex
    // abandoned by its owner, so the lock stays taken.
    EXPECT_EQ(os_sem_wait(a, 0), OS_WAIT_TIMEOUT);
    os_sem_close(a);
    os_sem_close(b);
    EXPECT_EQ(os_sem_open(""), nullptr);
    EXPECT_EQ(os_sem_wait(nullptr, 0), OS_WAIT_FAILED);
}

TEST(NamedSemaphore, UnlinkGivesTheNameAFreeLockThatAReopenFinds) {
    std::string name = uniqueName("sem");
    TOSSEM* dead = os_sem_open(name.c_str());
    TOSSEM* live = os_sem_open(name.c_str());
    ASSERT_EQ(os_sem_wait(dead, 0), OS_WAIT_OK);  // kept by a holder that will never release
    EXPECT_EQ(os_sem_wait(live, 0), OS_WAIT_TIMEOUT);
    os_sem_unlink(name.c_str());
    // The reopen works through the same TOSSEM pointer, so the caller goes on using `live` and
    // does not need a new handle.
    ASSERT_EQ(os_sem_reopen(live), 1);
    EXPECT_EQ(os_sem_wait(live, 0), OS_WAIT_OK);
    EXPECT_EQ(os_sem_wait(live, 0), OS_WAIT_TIMEOUT);
    os_sem_release(live);
    os_sem_unlink(name.c_str());  // a free lock stays at one
    EXPECT_EQ(os_sem_wait(live, 0), OS_WAIT_OK);
    // `live` holds the renewed lock here, so the old holder's handle must not get in beside it.
    EXPECT_EQ(os_sem_wait(dead, 0), OS_WAIT_TIMEOUT);
    os_sem_close(live);
    os_sem_close(dead);
}

// Binary mode keeps "\r\n" as written, so contents compare byte for byte. A missing file reads as
// an empty string, just like an empty one.
static std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Counts every entry but "." and "..", so a temporary file left beside the target shows up as a
// count above 1. A folder that cannot be listed counts as 0.
static int filesIn(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    int n = 0;
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        if (strcmp(fd.cFileName, ".") && strcmp(fd.cFileName, "..")) ++n;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return n;
}

TEST(FileReplace, NewAndExistingFilesAreReplacedWholeWithNothingLeftOver) {
    char tmp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof tmp, tmp), 0u);
    std::string dir = std::string(tmp) + "ampdeck-wine-file-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string path = dir + "\\profile.cfg";
    // A folder left by an earlier run with the same process id may still hold the file; deleting
    // it makes the first case a creation and the later ones replacements.
    DeleteFileA(path.c_str());
    struct {
        const char* content;
        int durable;
    } cases[] = {{"first\r\n", 1}, {"second, longer\r\n", 0}, {"", 1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.content);
        ASSERT_EQ(os_write_file_atomic(path.c_str(), c.content, strlen(c.content), c.durable), 1) << os_last_error();
        EXPECT_EQ(readFile(path), c.content);
        // For the empty content this is the check that the file exists, since readFile gives ""
        // for a missing file too.
        EXPECT_EQ(filesIn(dir), 1);
    }
    // A name relative to the working folder (Wine's ReplaceFile refuses those: the move does it).
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    SetCurrentDirectoryA(dir.c_str());
    EXPECT_EQ(os_write_file_atomic("profile.cfg", "x", 1, 1), 1);
    // The working folder belongs to the whole process, and Windows will not remove a folder that
    // is in use as one, so it is restored before the cleanup.
    SetCurrentDirectoryA(cwd);
    // A folder that does not exist: a failure, and the old file untouched.
    EXPECT_EQ(os_write_file_atomic((dir + "\\missing\\p.cfg").c_str(), "y", 1, 1), 0);
    EXPECT_NE(os_last_error(), 0);
    EXPECT_EQ(os_write_file_atomic(nullptr, "y", 1, 1), 0);
    EXPECT_EQ(readFile(path), "x");
    EXPECT_EQ(filesIn(dir), 1);
    DeleteFileA(path.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(Clocks, TickCountProgramClockAndCounterFollowASleep) {
    DWORD t0 = GetTickCount();
    long c0 = os_clock_ms();
    int64_t p0 = os_perf_counter();
    os_sleep_ms(60);
    int64_t p1 = os_perf_counter();
    // The sleep is 60 ms but 40 is enough to pass, which leaves room for a tick count that
    // advances in steps of 10 to 16 ms.
    EXPECT_GE(GetTickCount() - t0, 40u);
    EXPECT_GE(os_clock_ms() - c0, 40);
    ASSERT_GT(os_perf_frequency(), 0);
    // Multiplying before dividing keeps the milliseconds: at 10 MHz, 600000 ticks * 1000 /
    // 10000000 is 60, while dividing first would give 0.
    EXPECT_GE((p1 - p0) * 1000 / os_perf_frequency(), 40);
    EXPECT_GE(c0, 0);
}

namespace {
// Filled on the window's thread and read on the test's. The two atomics can be read at any time;
// `copied` is read only after SendMessage has returned, and `sleepMs` is set before the window
// exists.
struct TRecorder {
    std::atomic<int> calls{0};
    std::atomic<DWORD> thread{0};
    std::string copied;
    int sleepMs = 0;
};

// Each kind of message gets a different reply, so a result shows which branch ran and that the
// parameters arrived: WM_USER with 7 and 125 gives 7 * 1000 + 125 = 7125.
LRESULT recordingHandler(void* user, HWND, unsigned msg, WPARAM wParam, LPARAM lParam) {
    TRecorder* r = (TRecorder*)user;
    r->calls++;
    r->thread = GetCurrentThreadId();
    if (r->sleepMs) Sleep((DWORD)r->sleepMs);
    if (msg == WM_COPYDATA) {
        const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lParam;
        // The data is valid only while the message is being handled, so the bytes are copied out,
        // by length and not up to a NUL.
        r->copied = std::string((const char*)cds->lpData, cds->cbData);
        return (LRESULT)cds->dwData;
    }
    if (msg == WM_COMMAND) return (LRESULT)wParam + 1;
    return (LRESULT)(wParam * 1000 + lParam);
}
}  // namespace

TEST(WindowMessages, AnsweredOnTheWindowsOwnThreadFromAnyThread) {
    TRecorder r;
    HWND w = winmsg_create_window(recordingHandler, &r);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(winmsg_is_window(w), 1);
    EXPECT_EQ(SendMessage(w, WM_USER, 7, 125), 7125);
    EXPECT_NE(r.thread.load(), GetCurrentThreadId());
    LRESULT fromThread = 0;
    std::thread([&] { fromThread = SendMessage(w, WM_COMMAND, 40047, 0); }).join();
    EXPECT_EQ(fromThread, 40048);
    const char path[] = "C:\\music\\a.mp3";
    // `sizeof path` counts the closing NUL, so the comparison below also shows that the NUL came
    // across.
    COPYDATASTRUCT cds{100, sizeof path, (void*)path};
    EXPECT_EQ(SendMessage(w, WM_COPYDATA, 0, (LPARAM)&cds), 100);
    EXPECT_EQ(r.copied, std::string(path, sizeof path));
    // The system's own messages are not the handler's.
    int before = r.calls;
    SendMessageA(w, WM_NULL, 0, 0);
    EXPECT_EQ(r.calls, before);
    // Other programs find it by its class; its handle fits the block's 32-bit field.
    EXPECT_NE(FindWindowA("ampdeck.winmsg", nullptr), nullptr);
    EXPECT_EQ(winmsg_hwnd_from32(winmsg_hwnd_to32(w)), w);
    winmsg_destroy_window(w);
    EXPECT_EQ(winmsg_is_window(w), 0);
    // The handler would have answered 1001, so 0 means that it did not run.
    EXPECT_EQ(SendMessage(w, WM_USER, 1, 1), 0);
    EXPECT_EQ(SendMessage(nullptr, WM_USER, 1, 1), 0);
    EXPECT_EQ(winmsg_create_window(nullptr, nullptr), nullptr);
}

TEST(WindowMessages, ABusyWindowAnswersZeroWithinTheTimeout) {
    TRecorder r;
    // Set before the window is created, so the handler's thread never sees it change.
    r.sleepMs = 3000;
    HWND w = winmsg_create_window(recordingHandler, &r);
    ASSERT_NE(w, nullptr);
    winmsg_set_timeout_ms(200);
    DWORD t0 = GetTickCount();
    EXPECT_EQ(SendMessage(w, WM_USER, 1, 1), 0);
    // Bounded by the time-out, not by the handler's 3 s.
    EXPECT_LT(GetTickCount() - t0, 2500u);
    // The time-out is set without naming a window, so the short value would otherwise carry over
    // to later tests.
    winmsg_set_timeout_ms(1000);
    winmsg_destroy_window(w);
}

TEST(ThreadLocks, MutexIsNotRecursiveAndTheSemaphoreCountsAcrossThreads) {
    TOSMUTEX* m = os_mutex_new();
    ASSERT_NE(m, nullptr);
    os_mutex_lock(m);
    EXPECT_EQ(os_mutex_trylock(m), 0);  // the holder itself does not take it twice
    // Starts at -1, a value trylock is not expected to return, so a 0 must have come from the
    // thread.
    int fromThread = -1;
    std::thread([&] { fromThread = os_mutex_trylock(m); }).join();
    EXPECT_EQ(fromThread, 0);
    os_mutex_unlock(m);
    // The thread that takes the mutex also unlocks it, so it is free again before os_mutex_delete.
    std::thread([&] {
        fromThread = os_mutex_trylock(m);
        if (fromThread) os_mutex_unlock(m);
    }).join();
    EXPECT_EQ(fromThread, 1);
    os_mutex_delete(m);

    TOSLOCALSEM* s = os_local_sem_new(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(os_local_sem_trywait(s), 1);
    EXPECT_EQ(os_local_sem_trywait(s), 0);
    EXPECT_EQ(os_local_sem_value(s), 0);
    std::atomic<int> taken{0};
    std::thread posters[4];
    for (std::thread& t : posters) t = std::thread([&] { os_local_sem_post(s); });
    for (std::thread& t : posters) t.join();
    EXPECT_EQ(os_local_sem_value(s), 4);
    std::thread takers[8];
    // Eight takers compete for four counts and each adds 1 or 0, so the sum is 4 in whatever order
    // they run.
    for (std::thread& t : takers) t = std::thread([&] { taken += os_local_sem_trywait(s); });
    for (std::thread& t : takers) t.join();
    EXPECT_EQ(taken, 4);
    EXPECT_EQ(os_local_sem_value(s), 0);
    os_local_sem_delete(s);
}
