// The escape decoder on a table of terminal byte sequences, and the console reader in a
// child process: once through a pipe, once on a pseudo terminal it must put back.
#include "tests/support/child.h"
#include "os/console.h"
#include "os/console_queue.h"
#include "os/keys.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <vector>
#include <unistd.h>

struct TDecodeCase {
    const char* bytes;
    int kind, value, shift, ctrl, alt, consumed;
};

TEST(ConsoleDecode, SequencesBecomeOneEventEach) {
    const TDecodeCase cases[] = {
        {"a", CON_CHAR, 'a', 0, 0, 0, 1},
        {"\r", CON_CHAR, 13, 0, 0, 0, 1},
        {"\x1b", CON_INCOMPLETE, 0, 0, 0, 0, 0},
        {"\x1b\x1b", CON_CHAR, 27, 0, 0, 0, 1},
        {"\x1bx", CON_CHAR, 'x', 0, 0, 1, 2},
        // F1-F4, SS3 form, CSI-1 form with modifiers, rxvt/vt220 form, Linux console form.
        {"\x1bOP", CON_SOFTKEY, 1, 0, 0, 0, 3},
        {"\x1bOQ", CON_SOFTKEY, 2, 0, 0, 0, 3},
        {"\x1bOR", CON_SOFTKEY, 4, 0, 0, 0, 3},
        {"\x1bOS", CON_SOFTKEY, 8, 0, 0, 0, 3},
        {"\x1b[1;2P", CON_SOFTKEY, 1, 1, 0, 0, 6},
        {"\x1b[1;5Q", CON_SOFTKEY, 2, 0, 1, 0, 6},
        {"\x1b[1;3R", CON_SOFTKEY, 4, 0, 0, 1, 6},
        {"\x1b[1;8S", CON_SOFTKEY, 8, 1, 1, 1, 6},
        {"\x1bO2Q", CON_SOFTKEY, 2, 1, 0, 0, 4},
        {"\x1b[11~", CON_SOFTKEY, 1, 0, 0, 0, 5},
        {"\x1b[14~", CON_SOFTKEY, 8, 0, 0, 0, 5},
        {"\x1b[12;2~", CON_SOFTKEY, 2, 1, 0, 0, 7},
        {"\x1b[[C", CON_SOFTKEY, 4, 0, 0, 0, 4},
        // Media keys on arrows and navigation keys, normal and application modes.
        {"\x1b[A", CON_MEDIA, VK_VOLUME_UP, 0, 0, 0, 3},
        {"\x1bOB", CON_MEDIA, VK_VOLUME_DOWN, 0, 0, 0, 3},
        {"\x1b[C", CON_MEDIA, VK_MEDIA_NEXT_TRACK, 0, 0, 0, 3},
        {"\x1b[D", CON_MEDIA, VK_MEDIA_PREV_TRACK, 0, 0, 0, 3},
        {"\x1b[H", CON_MEDIA, VK_MEDIA_PLAY_PAUSE, 0, 0, 0, 3},
        {"\x1b[1~", CON_MEDIA, VK_MEDIA_PLAY_PAUSE, 0, 0, 0, 4},
        {"\x1b[F", CON_MEDIA, VK_MEDIA_STOP, 0, 0, 0, 3},
        {"\x1b[4~", CON_MEDIA, VK_MEDIA_STOP, 0, 0, 0, 4},
        {"\x1b[3~", CON_MEDIA, VK_VOLUME_MUTE, 0, 0, 0, 4},
        {"\x1b[2~", CON_MEDIA, VK_VOLUME_MUTE, 0, 0, 0, 4},
        {"\x1b[1;5A", CON_MEDIA, VK_VOLUME_UP, 0, 1, 0, 6},
        // Keys we do not use are swallowed whole, never leaking as characters.
        {"\x1b[5~", CON_NONE, 0, 0, 0, 0, 4},
        {"\x1b[15;2~", CON_NONE, 0, 0, 0, 0, 7},
        {"\x1bOx", CON_NONE, 0, 0, 0, 0, 3},
        // Unfinished sequences wait for more bytes.
        {"\x1b[", CON_INCOMPLETE, 0, 0, 0, 0, 0},
        {"\x1b[1;", CON_INCOMPLETE, 0, 0, 0, 0, 0},
        {"\x1bO", CON_INCOMPLETE, 0, 0, 0, 0, 0},
        {"\x1b[[", CON_INCOMPLETE, 0, 0, 0, 0, 0},
        // A control byte inside a sequence breaks it off before that byte.
        {"\x1b[1\r", CON_NONE, 0, 0, 0, 0, 3},
    };
    for (const TDecodeCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        TCONSOLEEVENT e = os_console_decode((const unsigned char*)c.bytes, strlen(c.bytes));
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.shift, c.shift);
        EXPECT_EQ(e.ctrl, c.ctrl);
        EXPECT_EQ(e.alt, c.alt);
        EXPECT_EQ(e.consumed, c.consumed);
    }
}

TEST(ConsoleDecode, EndlessParametersStopAtABound) {
    std::string junk = "\x1b[";
    junk += std::string(100, '1');
    TCONSOLEEVENT e = os_console_decode((const unsigned char*)junk.data(), junk.size());
    EXPECT_EQ(e.kind, CON_NONE);
    EXPECT_GT(e.consumed, 0);
    EXPECT_LE(e.consumed, (int)junk.size());
    EXPECT_EQ(os_console_decode(nullptr, 0).kind, CON_NONE);
}

struct TPipeCase {
    std::vector<std::pair<const char*, int>> parts;  // bytes, then a pause in ms
    const char* chars;
    const char* soft;
    const char* keys;
};

TEST(ConsoleReader, PipeInputReachesEachChannel) {
    const TPipeCase cases[] = {
        // Chars, F2, Ctrl+F1, volume up, next track split across writes, and a lone Esc at
        // the very end of the input.
        {{{"x", 60}, {"\x1bOQ", 60}, {"\x1b[1;5P", 60}, {"\x1b[A", 60}, {"\x1b[", 3}, {"C", 60}, {"y\x1b", 0}},
         "chars=120,121,27,",
         "soft=2:000,1:010,",
         "up=1 next=1 shift=0"},
        // The Shift hold key is no character: it holds Shift, which a Shift+F3 also shows.
        {{{"S", 60}, {"\x1b[1;2R", 0}}, "chars=", "soft=4:100,", "up=0 next=0 shift=1"},
        // An Esc followed by silence is Esc, the keys after it are read afresh.
        {{{"\x1b", 60}, {"\x1b[B", 60}, {"q", 0}}, "chars=27,113,", "soft=", "up=0 next=0 shift=0"},
    };
    for (const TPipeCase& t : cases) {
        SCOPED_TRACE(t.chars);
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        TCHILD c = child_start({"console"}, fds[0]);
        close(fds[0]);
        for (auto [p, pauseMs] : t.parts) {
            ASSERT_EQ(write(fds[1], p, strlen(p)), (ssize_t)strlen(p));
            usleep(pauseMs * 1000);  // 60 ms is past the lone-Esc wait, 3 ms well within it
        }
        close(fds[1]);
        EXPECT_EQ(child_read_line(c), t.chars);
        EXPECT_EQ(child_read_line(c), t.soft);
        EXPECT_EQ(child_read_line(c), t.keys);
        int status = child_wait(c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// Keys typed in a burst are taken in the order typed, though the main loop looks at the
// media keys before the characters: t then Up is seek mode, then a seek.
TEST(ConsoleReader, MediaKeysKeepTheirPlaceAmongCharacters) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    TCHILD c = child_start({"console_order"}, fds[0]);
    close(fds[0]);
    const char burst[] = "t\x1b[At\x1b[A\x1b[A";
    ASSERT_EQ(write(fds[1], burst, strlen(burst)), (ssize_t)strlen(burst));
    close(fds[1]);
    // The key state table keeps one press per poll, so the last two Ups are one.
    EXPECT_EQ(child_read_line(c), "116,up,116,up,");
    int status = child_wait(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ConsoleReader, TerminalIsRawThenRestoredOnSignal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        int master, slave;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        struct termios before {};
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        ASSERT_TRUE(before.c_lflag & ECHO);
        TCHILD c = child_start({"raw"}, slave);
        ASSERT_EQ(child_read_line(c), "ready");
        struct termios raw {};
        ASSERT_EQ(tcgetattr(slave, &raw), 0);
        EXPECT_FALSE(raw.c_lflag & ECHO);
        EXPECT_FALSE(raw.c_lflag & ICANON);
        kill(c.pid, sig);
        int status = child_wait(c);
        EXPECT_TRUE(WIFSIGNALED(status));
        struct termios after {};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        EXPECT_TRUE(after.c_lflag & ECHO);
        EXPECT_TRUE(after.c_lflag & ICANON);
        close(slave);
        close(master);
    }
}

// The key thread waits long on a lone console; stopping it must not wait that long, and an
// interrupt that came before the wait ends that wait once without swallowing a key.
TEST(ConsoleQueue, AnInterruptEndsTheSoftKeyWaitOnceAndKeepsKeys) {
    using Clock = std::chrono::steady_clock;
    int got = -1;
    auto start = Clock::now();
    std::thread waiter([&] { got = console_queue_next_softkey(nullptr, 20000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    os_console_interrupt_softkey_wait();
    waiter.join();
    EXPECT_EQ(got, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

    os_console_interrupt_softkey_wait();
    EXPECT_EQ(console_queue_next_softkey(nullptr, 20000), 0);
    TCONSOLEEVENT e{};
    e.kind = CON_SOFTKEY;
    e.value = 4;
    console_queue_put(e);
    TCONSOLESOFTKEY key{};
    ASSERT_EQ(console_queue_next_softkey(&key, 20000), 1);
    EXPECT_EQ(key.bits, 4);
}

// A wait without a limit (the key thread's on a lone console) ends with a key that comes
// and with an interrupt; each is checked with a bound, so a wait that never ends fails.
TEST(ConsoleQueue, AWaitWithoutALimitEndsWithAKeyOrAnInterrupt) {
    auto untimed = [] {
        return std::async(std::launch::async, [] {
            TCONSOLESOFTKEY k{};
            return console_queue_next_softkey(&k, -1) ? k.bits : 0;
        });
    };
    std::future<int> waiter = untimed();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "did not wait";
    TCONSOLEEVENT e{};
    e.kind = CON_SOFTKEY;
    e.value = 2;
    console_queue_put(e);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 2);

    waiter = untimed();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    os_console_interrupt_softkey_wait();
    bool ended = waiter.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended) console_queue_put(e);  // lets the waiter go, so the test fails rather than hangs
    ASSERT_TRUE(ended);
    EXPECT_EQ(waiter.get(), 0);
}
