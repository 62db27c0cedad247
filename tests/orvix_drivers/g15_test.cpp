// The g15daemon port against a stand-in daemon on 127.0.0.1:15550, and the hidraw report.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers.h"
#include "orvix/display.h"
#include "os/keys.h"

// A stand-in g15daemon: greets, checks the screen type, collects frames and answers key
// requests with the key state the test sets.
struct FakeDaemon {
    // Both descriptors use -1 for "not open". The daemon thread sets fd, and shutdown() touches it
    // only after joining that thread.
    int listenFd = -1, fd = -1;
    std::thread th;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> keyState{0};
    // Guards screenType and frames, which the daemon thread fills while the test reads them; the
    // other shared fields are atomics and need no lock.
    std::mutex m;
    std::string screenType;
    std::vector<std::vector<uint8_t>> frames;
    std::atomic<int> keyRequests{0};

    // Returns false when the port can't be bound or listened on; no thread exists then, and
    // shutdown() still closes the socket. The thread starts after listen(), so a client may
    // connect at once and wait in the backlog until run() accepts it.
    bool start() {
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // Lets the port be bound again while connections from an earlier listener are still in
        // TIME_WAIT.
        setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(15550);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listenFd, (sockaddr*)&a, sizeof a) != 0 || listen(listenFd, 1) != 0) return false;
        th = std::thread([this] { run(); });
        return true;
    }
    void run() {
        pollfd lp{listenFd, POLLIN, 0};
        // Waits in slices of 50 ms instead of blocking in accept(), so that shutdown() can join
        // the thread even if no client ever connects.
        while (!stop && poll(&lp, 1, 50) <= 0) {}
        if (stop) return;
        fd = accept(listenFd, nullptr, nullptr);
        if (fd < 0) return;
        send(fd, "G15 daemon HELLO", 16, MSG_NOSIGNAL);
        std::vector<uint8_t> buf;
        while (!stop) {
            // Frames arrive as ordinary stream data and key requests as TCP urgent data, so the
            // two are told apart by POLLIN and POLLPRI. The urgent byte is read with MSG_OOB and
            // never lands in the frame buffer.
            pollfd p{fd, POLLIN | POLLPRI, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            if (p.revents & POLLPRI) {
                char c = 0;
                if (recv(fd, &c, 1, MSG_OOB) == 1 && c == 'k') {
                    uint32_t s = keyState.load();
                    // Counted after the state was loaded but before the reply is sent, so a new
                    // count doesn't mean that the client has the answer yet.
                    keyRequests++;
                    send(fd, &s, 4, MSG_NOSIGNAL);
                }
                continue;
            }
            uint8_t chunk[8192];
            // Zero means the client closed the connection and ends the loop; a negative result,
            // such as no data after all, just goes back to poll().
            ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0) break;
            if (n < 0) continue;
            buf.insert(buf.end(), chunk, chunk + n);
            std::lock_guard<std::mutex> l(m);
            // TCP keeps no message boundaries, so bytes gather in buf until a whole item is there.
            // The first four are the screen type, taken off once; everything after them is frames.
            if (screenType.empty() && buf.size() >= 4) {
                screenType.assign(buf.begin(), buf.begin() + 4);
                buf.erase(buf.begin(), buf.begin() + 4);
            }
            // A frame is 160 * 43 = 6880 bytes, one per pixel. One read may complete a frame and
            // begin the next, and the rest stays in buf.
            while (buf.size() >= 6880) {
                frames.emplace_back(buf.begin(), buf.begin() + 6880);
                buf.erase(buf.begin(), buf.begin() + 6880);
            }
        }
    }
    void shutdown() {
        // The order matters: stop, join, then close, so no descriptor is closed while run() still
        // uses it. Resetting both to -1 makes the destructor's second call harmless after an
        // explicit one.
        stop = true;
        if (th.joinable()) th.join();
        if (fd >= 0) close(fd);
        if (listenFd >= 0) close(listenFd);
        fd = listenFd = -1;
    }
    size_t frameCount() {
        std::lock_guard<std::mutex> l(m);
        return frames.size();
    }
    ~FakeDaemon() { shutdown(); }
};

// Checks the condition about every 10 ms, up to ms / 10 times, and once more after the last sleep.
// The time the condition itself takes is not counted.
template <class F>
static bool waitFor(F cond, int ms = 15000) {
    for (int i = 0; i < ms / 10; i++) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// Written by the callback on the key thread and read by the test, hence atomic.
static std::atomic<int> g_bits{0}, g_calls{0};
static std::atomic<void*> g_user{nullptr};
static int recordKeys(int, int keys, TDRIVER* drv) {
    g_bits = keys;
    g_user = drv ? drv->userData : nullptr;
    // Raised last, so a test that sees the new count also sees the bits and user pointer of that
    // call.
    g_calls++;
    return 1;
}

// One test for everything on port 15550, so no two test processes ever share it.
TEST(G15Daemon, HandshakeFramesKeysAndALostDaemon) {
    // No daemon yet: one clear line, no hang.
    THWD* hw = lOpen();
    testing::internal::CaptureStdout();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lSelectDevice(hw, "g15", "g15daemon", 160, 43, 1, 0, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("g15daemon"), std::string::npos) << out;
    // A failed selection must leave no driver registered under the name; 0 stands for "no such
    // driver".
    EXPECT_EQ(lDriverNameToID(hw, "g15", 1), 0);

    FakeDaemon d;
    ASSERT_TRUE(d.start());
    ASSERT_EQ(lSelectDevice(hw, "g15", "g15daemon", 160, 43, 1, 0, nullptr), 1);
    int id = lDriverNameToID(hw, "g15", 1);
    ASSERT_NE(id, 0);
    intptr_t rec = 0;
    ASSERT_EQ(lGetDisplayOption(hw, id, LOPT_DRIVER, &rec), 1);
    int state = 0;
    // Set before the callback is registered, so that the first call already carries the pointer
    // the key cases compare with.
    reinterpret_cast<TDRIVER*>(rec)->userData = &state;
    ASSERT_EQ(lSetDisplayOption(hw, id, LOPT_KEYCALLBACK, reinterpret_cast<intptr_t>(recordKeys)), 1);

    TestFrame t(hw, 160, 43);
    drawKnownPicture(t);
    t.set(5, 30, 7);  // any non-zero byte is a set pixel and goes out as 1
    ASSERT_EQ(lRefresh(&t.f), 1);
    ASSERT_TRUE(waitFor([&] { return d.frameCount() >= 1; }));
    {
        std::lock_guard<std::mutex> l(d.m);
        EXPECT_EQ(d.screenType, "GBUF");
        std::vector<uint8_t> expect = t.px;
        // The 7 drawn at (5, 30) lies at index 30 * 160 + 5 = 4805 and is the one byte where the
        // sent frame differs from the buffer.
        expect[30 * 160 + 5] = 1;
        EXPECT_EQ(d.frames[0], expect);
    }
    // The same frame again is not sent to the hardware; a changed one is.
    ASSERT_EQ(lRefresh(&t.f), 1);
    t.set(100, 40);
    ASSERT_EQ(lRefresh(&t.f), 1);
    ASSERT_TRUE(waitFor([&] { return d.frameCount() >= 2; }));
    // Gives a wrongly sent extra frame time to arrive; had the repeated frame gone out, the count
    // would reach 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(d.frameCount(), 2u);

    // Key state in (L3, then L2 + L5 held together), callback bits out on the key thread.
    struct Case {
        // State bit 23 + n comes back as callback bit n: 1 << 24 gives 2, and bits 23 and 26
        // together give 1 | 8 = 9.
        uint32_t state;
        int bits;
    } cases[] = {
        {1u << 24, 2},
        {(1u << 23) | (1u << 26), 1 | 8},
        {1u << 25, 4},
    };
    for (const Case& c : cases) {
        d.keyState = 0;
        int before = d.keyRequests;
        // One request may have loaded the old state just before the store, so two more are
        // awaited; the second surely reads 0, and the client gets that release ahead of the next
        // press.
        ASSERT_TRUE(waitFor([&] { return d.keyRequests > before + 1; }));  // release seen
        int calls = g_calls;
        d.keyState = c.state;
        ASSERT_TRUE(waitFor([&] { return g_calls > calls; })) << c.state;
        EXPECT_EQ(g_bits, c.bits);
        EXPECT_EQ(g_user, &state);
    }
    // A key held down is reported once, not at every poll.
    int calls = g_calls, before = d.keyRequests;
    // The state of the last case is still set, so these further polls all answer with the same key
    // held.
    ASSERT_TRUE(waitFor([&] { return d.keyRequests > before + 3; }));
    EXPECT_EQ(g_calls, calls);

    // The daemon goes away: refreshes fail quietly, nothing crashes or hangs.
    testing::internal::CaptureStdout();
    d.shutdown();
    for (int i = 0; i < 5; i++) {
        t.set(i, 20);
        // The result is not checked here, because a send can still succeed after the peer has
        // closed. By the refresh after the loop the loss must be known, and that one has to return
        // 0.
        lRefresh(&t.f);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    t.set(50, 21);
    EXPECT_EQ(lRefresh(&t.f), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("lost"), std::string::npos) << out;
    auto t1 = std::chrono::steady_clock::now();
    lClose(hw);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(2));

    // A service of another user on the port is refused before it sees a frame (root only:
    // nobody else can start one as another user).
    if (geteuid() == 0) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t squatter = fork();
        if (squatter == 0) {
            // The group goes first: once the user is no longer root, the process may not change
            // its group.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
            int l = socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(15550);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(l, (sockaddr*)&a, sizeof a) != 0 || listen(l, 1) != 0) _exit(2);
            // Tells the parent that the port is listening; its read() blocks until this byte, so
            // the selection can't run too early.
            if (write(ready[1], "r", 1) != 1) _exit(3);
            int c = accept(l, nullptr, nullptr);
            if (c >= 0) send(c, "G15 daemon HELLO", 16, MSG_NOSIGNAL);
            pause();
            _exit(0);
        }
        char r = 0;
        ASSERT_EQ(read(ready[0], &r, 1), 1);
        THWD* hw2 = lOpen();
        testing::internal::CaptureStdout();
        EXPECT_EQ(lSelectDevice(hw2, "g15", "g15daemon", 160, 43, 1, 0, nullptr), 0);
        out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("belongs to user 65534, not to root or this user: refused "
                           "(ORVIX_G15DAEMON_ANY_OWNER=1 allows it)"),
                  std::string::npos)
            << out;
        lClose(hw2);
        kill(squatter, SIGKILL);
        waitpid(squatter, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
    }
}

TEST(G15Hidraw, Report3PacksSixBandsOfColumns) {
    // A report is a 32-byte header plus 6 bands of 160 columns, 32 + 960 = 992 bytes. Six bands
    // cover 48 rows, of which 43 are used.
    uint8_t out[992];
    std::vector<uint8_t> px(160 * 43, 0);
    // Single pixels and where their bit must land: (x, y) -> byte 32 + band*160 + x, bit y%8.
    struct Case {
        // For (5, 13), the band is 13 / 8 = 1 and the bit 13 % 8 = 5, giving byte 32 + 160 + 5 =
        // 197 and mask 0x20. Pixel (159, 42) lands in the very last byte, 991.
        int x, y, byte;
        uint8_t bit;
    } cases[] = {
        {0, 0, 32, 0x01},
        {0, 7, 32, 0x80},
        {0, 8, 32 + 160, 0x01},
        {159, 0, 32 + 159, 0x01},
        {5, 13, 32 + 160 + 5, 0x20},
        {159, 42, 32 + 5 * 160 + 159, 0x04},
        {77, 40, 32 + 5 * 160 + 77, 0x01},
    };
    for (const Case& c : cases) {
        std::fill(px.begin(), px.end(), 0);
        px[c.y * 160 + c.x] = 1;
        orvix_g15_pack_report(px.data(), 160, 43, out);
        for (int i = 0; i < 992; i++) {
            // Checks the whole report, and since out is reused between cases, a bit left over from
            // the previous pixel would fail here too.
            uint8_t want = i == 0 ? 3 : i == c.byte ? c.bit : 0;
            ASSERT_EQ(out[i], want) << "pixel " << c.x << "," << c.y << " byte " << i;
        }
    }
    // A full frame: five full bands, the last one holds rows 40-42 only; the header stays zero.
    std::fill(px.begin(), px.end(), 1);
    orvix_g15_pack_report(px.data(), 160, 43, out);
    EXPECT_EQ(out[0], 3);
    for (int i = 1; i < 32; i++) EXPECT_EQ(out[i], 0) << i;
    for (int i = 32; i < 32 + 5 * 160; i++) ASSERT_EQ(out[i], 0xFF) << i;
    // Rows 40 to 42 are bits 0 to 2 of the last band, hence 0x07.
    for (int i = 32 + 5 * 160; i < 992; i++) ASSERT_EQ(out[i], 0x07) << i;
}

TEST(G15Hidraw, KnownFrameGivesTheExpectedReport) {
    TestFrame t(nullptr, 160, 43);
    drawKnownPicture(t);
    uint8_t out[992];
    orvix_g15_pack_report(t.px.data(), 160, 43, out);
    // Unpack the report independently and compare with the frame pixel by pixel.
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 160; x++) {
            int bit = (out[32 + (y / 8) * 160 + x] >> (y % 8)) & 1;
            // Rows 43 to 47 exist only in the report, as padding of the last band, and must be
            // zero.
            ASSERT_EQ(bit, y < 43 ? t.get(x, y) : 0) << x << "," << y;
        }
}

TEST(G15Hidraw, NoKeyboardFailsWithOneLine) {
    THWD* hw = lOpen();
    testing::internal::CaptureStdout();
    int r = lSelectDevice(hw, "g15", "hidraw", 160, 43, 1, 0, nullptr);
    // Taken before the skip below, which leaves the test and would otherwise keep stdout captured.
    std::string out = testing::internal::GetCapturedStdout();
    if (r) GTEST_SKIP() << "a G15 is attached to this machine";
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("G15"), std::string::npos) << out;
    lClose(hw);
}
