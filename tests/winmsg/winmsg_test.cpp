// Window messages inside this process and with a peer process.
#include "tests/support/child.h"
#include "player/wamsg.h"
#include "winmsg/winmsg.h"
#include "winmsg/wire.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// These lParam values must match the ones in the peer's handler. Any other lParam with WM_USER is
// answered with lParam * 3 + wParam, so plain test values have to stay clear of 996 to 999.
enum { PEER_SLOW = 999, PEER_COPIES = 998, PEER_OFF_MAIN = 997, PEER_CALL_BACK = 996 };

// The same checksum the peer answers WM_COPYDATA with.
static LRESULT copyChecksum(const std::vector<unsigned char>& data, uint32_t dwData) {
    // Unsigned arithmetic wraps at 32 bits here just as it does in the peer, so both sides agree
    // for data of any length. Empty data with dwData 5 gives 0 ^ 5 ^ 0 = 5.
    uint32_t sum = 0;
    for (unsigned char b : data) sum = sum * 31 + b;
    return (LRESULT)(sum ^ dwData ^ (uint32_t)data.size());
}

// Gives each test its own peer process, so the peer's message counter starts at zero and a killed
// or sleeping peer can't disturb the next test.
struct Peer : testing::Test {
    TCHILD child;
    HWND wnd = 0;
    void SetUp() override {
        winmsg_set_timeout_ms(1000);
        child = child_start({"peer"});
        // The read blocks until the peer has printed its handle, which it does after making the
        // window, so no test sends too early. If the peer dies first the line is empty and stoul
        // throws.
        wnd = (HWND)std::stoul(child_read_line(child));
        ASSERT_NE(wnd, 0u);
    }
    void TearDown() override {
        // Closing the peer's stdin ends its read loop, which is what makes it destroy its window
        // and exit.
        if (child.pid > 0) child_wait(child);
        winmsg_set_timeout_ms(1000);
    }
};

static int64_t msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(Peer, EveryMessageKindRoundTrips) {
    EXPECT_EQ(winmsg_is_window(wnd), 1);
    // The peer answers 105 * 3 + 0 = 315 here and 122 * 3 + 7 = 373 below; the second shows that
    // wParam crosses as well as lParam.
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 105), 315);
    EXPECT_EQ(SendMessage(wnd, WM_USER, 7, 122), 373);
    // A negative wParam (the volume query) crosses intact.
    EXPECT_EQ(wa_volume(wnd), 122 * 3 + WAU_VOLUME_QUERY);
    EXPECT_EQ(wa_command(wnd, WAC_NEXT_TRACK), WAC_NEXT_TRACK + 1);
    std::string path = "/music/track.mp3";
    std::vector<unsigned char> bytes(path.begin(), path.end());
    // The terminating NUL is part of the data, so the 16 characters are expected to arrive as 17
    // bytes.
    bytes.push_back(0);
    EXPECT_EQ(wa_enqueue_file(wnd, path.c_str()), copyChecksum(bytes, WACD_ENQUEUE_FILE));
    // A count of zero with a null pointer is a valid record and must reach the handler, unlike a
    // null lParam.
    COPYDATASTRUCT empty{5, 0, nullptr};
    EXPECT_EQ(SendMessage(wnd, WM_COPYDATA, 0, (LPARAM)&empty), copyChecksum({}, 5));
    // Handlers of cross-process messages run on a thread of the owner, not its main thread.
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, PEER_OFF_MAIN), 1);
    // A handle the peer does not own answers 0.
    EXPECT_EQ(SendMessage(wnd + 1, WM_USER, 0, 105), 0);
    EXPECT_EQ(winmsg_is_window(wnd + 1), 0);
}

TEST_F(Peer, LargeCopyDataCrossesAndOversizeIsRefused) {
    std::vector<unsigned char> big(WINMSG_MAX_COPYDATA);
    // Multiplying by 13 alone would repeat every 256 bytes. Adding i >> 8 makes byte 0 a 0 but
    // byte 256 a 1, so blocks that arrive swapped or repeated alter the checksum.
    for (size_t i = 0; i < big.size(); ++i) big[i] = (unsigned char)(i * 13 + (i >> 8));
    COPYDATASTRUCT cds{100, (uint32_t)big.size(), big.data()};
    EXPECT_EQ(SendMessage(wnd, WM_COPYDATA, 0, (LPARAM)&cds), copyChecksum(big, 100));
    big.push_back(1);
    cds.cbData = (uint32_t)big.size();
    // The push_back may have moved the buffer, so the pointer has to be taken again along with the
    // size.
    cds.lpData = big.data();
    EXPECT_EQ(SendMessage(wnd, WM_COPYDATA, 0, (LPARAM)&cds), 0);
    EXPECT_EQ(SendMessage(wnd, WM_COPYDATA, 0, 0), 0);  // no record at all
    // The count of 1 proves that the oversize record and the null one were refused before the
    // peer's handler ran, not merely answered with 0.
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, PEER_COPIES), 1);
}

TEST_F(Peer, SilentPeerTimesOutAndLateReplyIsNotTakenForTheNext) {
    // The bound must lie well below the peer's 600 ms sleep, so that a send that gives up can be
    // told from one that waited for the answer.
    winmsg_set_timeout_ms(150);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, PEER_SLOW), 0);
    int64_t waited = msSince(t0);
    EXPECT_GE(waited, 140);
    EXPECT_LT(waited, 550);  // returned on its bound, not when the peer answered
    // Long enough for the next send to succeed even if the peer first has to finish the rest of
    // its sleep.
    winmsg_set_timeout_ms(2000);
    // The next answer belongs to the next question, not to the slow one's late reply.
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 11), 33);
    // A second, different question catches replies that lag by one: a shifted answer would be 33
    // again instead of 11 * 3 + 1 = 34.
    EXPECT_EQ(SendMessage(wnd, WM_USER, 1, 11), 34);
}

TEST_F(Peer, DeadPeerAnswersZeroAtOnce) {
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 1), 3);  // leaves a cached connection behind
    kill(child.pid, SIGKILL);
    // Reaping the child matters, since a killed process that nobody has waited for still holds its
    // pid.
    child_wait(child);
    signal(SIGPIPE, SIG_DFL);  // a write to the dead socket must not raise it
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 1), 0);
    EXPECT_EQ(SendMessage(wnd, WM_USER, 0, 1), 0);
    EXPECT_EQ(wa_enqueue_file(wnd, "/a"), 0);
    EXPECT_EQ(winmsg_is_window(wnd), 0);
    // The limit is half of the 1000 ms bound set in SetUp, so none of the four calls can have
    // waited out its time.
    EXPECT_LT(msSince(t0), 500);
}

TEST_F(Peer, ThreadsGetTheirOwnAnswersAndPeersMayCallBack) {
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the counts are read only
    // after the joins. With t = 2 and i = 10 the right answer is 32.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                if (SendMessage(wnd, WM_USER, (WPARAM)t, i) != i * 3 + t) ++wrong[t];
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));

    // The peer's handler sends to our window while we wait for its answer.
    HWND mine =
        winmsg_create_window([](void*, HWND, unsigned, WPARAM, LPARAM l) -> LRESULT { return l * 10; }, nullptr);
    ASSERT_NE(mine, 0u);
    // Our handler turns the peer's lParam 5 into 50 and the peer adds 1000. An unanswered call
    // back would give 1000, so 1050 proves the nested message got through while this thread was
    // still inside SendMessage.
    EXPECT_EQ(SendMessage(wnd, WM_USER, mine, PEER_CALL_BACK), 1050);
    winmsg_destroy_window(mine);
}

TEST_F(Peer, SocketIsPrivateToTheUser) {
    std::string path = winmsg_socket_path(winmsg_handle_pid(wnd));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    struct stat dir {};
    ASSERT_EQ(stat(winmsg_runtime_dir().c_str(), &dir), 0);
    // Only the group and other bits are tested: nobody but the owner may enter or list the folder.
    EXPECT_EQ(dir.st_mode & 077, 0u);
}

TEST(WinmsgLocal, SameProcessIsADirectCall) {
    struct Seen {
        std::thread::id thread;
        unsigned msg = 0;
        std::string data;
    } seen;
    // The window keeps a pointer to seen, which therefore has to outlive it; the window is
    // destroyed before the function ends.
    HWND w = winmsg_create_window(
        [](void* user, HWND, unsigned msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            Seen* s = (Seen*)user;
            s->thread = std::this_thread::get_id();
            s->msg = msg;
            if (msg == WM_COPYDATA) {
                const COPYDATASTRUCT* c = (const COPYDATASTRUCT*)lParam;
                // cbData counts the terminating NUL, which is left out of the string.
                s->data.assign((const char*)c->lpData, c->cbData - 1);
                return (LRESULT)c->dwData;
            }
            return (LRESULT)wParam + lParam;
        },
        &seen);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(winmsg_is_window(w), 1);
    EXPECT_EQ(SendMessage(w, WM_USER, 2, 40), 42);
    // The handler ran on the calling thread, so a local send needs no locking around seen.
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    EXPECT_EQ(wa_enqueue_file(w, "/x/y.ogg"), WACD_ENQUEUE_FILE);
    EXPECT_EQ(seen.data, "/x/y.ogg");
    HWND other = winmsg_create_window([](void*, HWND, unsigned, WPARAM, LPARAM) -> LRESULT { return 7; }, nullptr);
    EXPECT_NE(other, w);
    EXPECT_EQ(SendMessage(other, WM_COMMAND, 0, 0), 7);
    // The other window still exists at this point, so the zeros that follow come from the handle
    // being gone, not from the process having no windows.
    winmsg_destroy_window(w);
    EXPECT_EQ(winmsg_is_window(w), 0);
    EXPECT_EQ(SendMessage(w, WM_USER, 2, 40), 0);
    winmsg_destroy_window(other);
    EXPECT_EQ(SendMessage(0, WM_USER, 0, 0), 0);
    EXPECT_EQ(winmsg_create_window(nullptr, nullptr), 0u);
}

TEST(WinmsgLocal, WindowThatNeverExistedAnswersZero) {
    // Built by hand from a process number above the index bits and index 1 below them, so the send
    // has to fail on finding no such process rather than on a malformed handle.
    HWND nobody = (HWND)((4194303u << WINMSG_INDEX_BITS) | 1u);
    EXPECT_EQ(SendMessage(nobody, WM_USER, 0, 0), 0);
    EXPECT_EQ(winmsg_is_window(nobody), 0);
}
