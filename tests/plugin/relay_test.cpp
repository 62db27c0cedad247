// The relay plug-in under the stand-in player: what it writes into the shared block, when,
// and with which messages.
#include "tests/plugin/under_host.h"

#include <cstring>
#if !defined(_WIN32)
#include <dirent.h>
#endif
#include "os/dynlib.h"

#include "player/wamsg.h"

// The offsets every reader of the block relies on, read back from raw bytes.
TEST(SharedBlockLayout, FieldsSitAtTheirByteOffsetsLittleEndian) {
    static TWASHARE w;
    memset(&w, 0, sizeof w);
    w.active = 0x01020304;
    w.frameCounter = 0x0A0B;
    w.version = 0x5080;
    w.hwnd = (HWND)0xDEADBEEF;
    w.channels = 2;
    w.spectrum[1][0] = 0x77;
    w.waveform[0][575] = 0x66;
    w.titleCount = 0x11223344;
    const unsigned char* b = (const unsigned char*)&w;
    struct {
        size_t off;
        uint32_t value;
    } cases[] = {
        {0x0000, 0x01020304}, {0x0004, 0x0A0B}, {0x0308, 0x5080},
        {0x030C, 0xDEADBEEF}, {0x0328, 2},      {0x8C2C, 0x11223344},
    };
    for (auto c : cases) {
        uint32_t v = b[c.off] | b[c.off + 1] << 8 | b[c.off + 2] << 16 | (uint32_t)b[c.off + 3] << 24;
        EXPECT_EQ(v, c.value) << "offset " << c.off;
    }
    EXPECT_EQ(b[0x032C + 576], 0x77);
    EXPECT_EQ(b[0x07AC + 575], 0x66);
    EXPECT_EQ(sizeof(TWASHARE), 35888u);
}

// Splits the titles area as a reader does: NUL-separated, ended by an empty title.
static std::vector<std::string> titlesOf(const TWASHARE* w, size_t* used = nullptr) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < sizeof w->titles && w->titles[pos]) {
        size_t n = strnlen(w->titles + pos, sizeof w->titles - pos);
        out.emplace_back(w->titles + pos, n);
        pos += n + 1;
    }
    if (used) *used = pos;
    return out;
}

TEST_F(PluginUnderHost, FirstFrameFillsEveryFieldFromThePlayer) {
    start(makeList(5));
    g_fakeNow += 1234;
    ASSERT_EQ(frame(), 0);
    const TWASHARE* w = block();
    const THOSTENTRY& cur = host.playlist[0];
    EXPECT_EQ(w->active, 1);
    EXPECT_EQ(w->frameCounter, 1);
    EXPECT_STREQ(w->title, cur.title.c_str());
    EXPECT_STREQ(w->file, cur.path.c_str());
    EXPECT_STREQ(w->directory, "/srv/player");
    EXPECT_EQ(w->version, HOST_DEFAULT_VERSION);
    EXPECT_EQ(w->hwnd, host.hwnd);
    EXPECT_EQ(w->position, 1234);
    EXPECT_EQ(w->length, cur.lengthS);
    EXPECT_EQ(w->listPosition, 0);
    EXPECT_EQ(w->listLength, 5);
    EXPECT_EQ(w->sampleRate, 44);
    EXPECT_EQ(w->bitRate, cur.bitRate);
    EXPECT_EQ(w->channels, cur.channels);
    EXPECT_EQ(memcmp(w->spectrum, data.spectrum, sizeof w->spectrum), 0);
    EXPECT_EQ(memcmp(w->waveform, data.waveform, sizeof w->waveform), 0);
    // A chord is playing: the data is not all silence.
    int nonzero = 0;
    for (int i = 0; i < 576; ++i) nonzero += w->spectrum[0][i] != 0;
    EXPECT_GT(nonzero, 10);
    size_t used = 0;
    std::vector<std::string> titles = titlesOf(w, &used);
    ASSERT_EQ(titles.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(titles[(size_t)i], host.playlist[(size_t)i].title);
    EXPECT_EQ(w->titleCount, 5);
    EXPECT_EQ(memcmp(w->titles + used, "\0\0\0", 3), 0);
}

// Message lines of one track refresh for entry `cur`, with the version queries of the first.
static std::vector<std::string> trackLines(int cur, bool first, bool withDirectory) {
    std::string c = std::to_string(cur);
    std::vector<std::string> l = {"WM_USER 0 105", "WM_USER 1 105", "WM_USER 0 125", "WM_USER 0 124",
                                  "WM_USER 1 126", "WM_USER 2 126", "WM_USER 0 126", "WM_USER " + c + " 212"};
    if (first) {
        l.push_back("WM_USER 0 0");
        if (withDirectory) l.push_back("WM_USER 0 337");
    }
    l.push_back("WM_USER " + c + " 211");
    return l;
}

static std::vector<std::string> titleLines(int n) {
    std::vector<std::string> l;
    for (int i = 0; i < n; ++i) l.push_back("WM_USER " + std::to_string(i) + " 212");
    return l;
}

TEST_F(PluginUnderHost, MessageOrderAndCadenceOverSixtyFrames) {
    start(makeList(3));
    std::vector<std::vector<std::string>> perFrame;
    size_t seen = 0;
    for (int f = 0; f < 60; ++f) {
        g_fakeNow += 20;
        ASSERT_EQ(frame(), 0);
        std::vector<std::string> all = logLines();
        perFrame.emplace_back(all.begin() + (long)seen, all.end());
        seen = all.size();
    }
    for (int f = 0; f < 60; ++f) {
        std::vector<std::string> want;
        if (f % 6 == 0) want = trackLines(0, f == 0, true);
        if (f % 25 == 0) {
            std::vector<std::string> t = titleLines(3);
            want.insert(want.end(), t.begin(), t.end());
        }
        EXPECT_EQ(perFrame[(size_t)f], want) << "frame " << f;
    }
    EXPECT_EQ(block()->frameCounter, 60);
}

TEST_F(PluginUnderHost, DirectoryIsAskedOnlyAboveVersion5010) {
    struct {
        int version;
        bool asked;
    } cases[] = {{0x5010, false}, {0x5011, true}, {0x2000, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.version);
        TearDown();
        SetUp();
        start(makeList(1), c.version);
        ASSERT_EQ(frame(), 0);
        std::vector<std::string> lines = logLines();
        bool asked = std::find(lines.begin(), lines.end(), "WM_USER 0 337") != lines.end();
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(block()->version, c.version);
        EXPECT_STREQ(block()->directory, c.asked ? "/srv/player" : "");
    }
}

TEST_F(PluginUnderHost, FrameIsDroppedWhileTheLockIsHeldAndTheCadenceKeepsStep) {
    start(makeList(2));
    for (int f = 0; f < 3; ++f) ASSERT_EQ(frame(), 0);
    TOSSEM* sem = os_sem_open(semName.c_str());
    ASSERT_NE(sem, nullptr);
    ASSERT_EQ(os_sem_wait(sem, 1000), OS_WAIT_OK);
    size_t before = logLines().size();
    block()->spectrum[0][0] = 0xEE;
    EXPECT_EQ(frame(), 0);  // waits its 2000 ms, then gives up without writing
    EXPECT_EQ(block()->frameCounter, 3);
    EXPECT_EQ(block()->spectrum[0][0], 0xEE);
    EXPECT_EQ(logLines().size(), before);
    os_sem_release(sem);
    // Had the drop advanced the counters, the refresh would come one frame early.
    for (int f = 3; f < 6; ++f) ASSERT_EQ(frame(), 0);
    EXPECT_EQ(logLines().size(), before);
    ASSERT_EQ(frame(), 0);  // the 7th written frame refreshes the track
    EXPECT_EQ(logLines().size(), before + trackLines(0, false, false).size());
    EXPECT_EQ(block()->frameCounter, 7);
    os_sem_close(sem);
}

TEST_F(PluginUnderHost, FrameCounterWrapsAfter65535) {
    start(makeList(1));
    ASSERT_EQ(frame(), 0);
    block()->frameCounter = 65534;
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(block()->frameCounter, 65535);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(block()->frameCounter, 0);
}

TEST_F(PluginUnderHost, TitlesStopBeforeTheFirstThatDoesNotFit) {
    // 40-byte titles: 800 of them would need 32800 bytes with their NULs.
    start(makeList(2000, 40));
    ASSERT_EQ(frame(), 0);
    const TWASHARE* w = block();
    size_t used = 0;
    std::vector<std::string> titles = titlesOf(w, &used);
    int fit = (32768 - 3) / 41;  // whole titles that leave room for the three closing NULs
    ASSERT_EQ((int)titles.size(), fit);
    EXPECT_EQ(w->titleCount, fit);
    for (int i = 0; i < fit; ++i) EXPECT_EQ(titles[(size_t)i], host.playlist[(size_t)i].title) << i;
    ASSERT_LE(used + 3, sizeof w->titles);
    EXPECT_EQ(memcmp(w->titles + used, "\0\0\0", 3), 0);
}

TEST_F(PluginUnderHost, TitlesEndAtAnEmptyTitleAndSurviveAnEmptiedPlaylist) {
    std::vector<THOSTENTRY> list = makeList(4);
    list[2].title = "";
    start(list);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(titlesOf(block()), (std::vector<std::string>{"Title 0", "Title 1"}));
    EXPECT_EQ(block()->titleCount, 2);

    // Emptied: listLength becomes 0 on the next track refresh, the titles stay.
    SendMessage(host.hwnd, WM_USER, 0, WAU_PLAYLIST_CLEAR);
    for (int f = 1; f <= 25; ++f) ASSERT_EQ(frame(), 0);
    EXPECT_EQ(block()->listLength, 0);
    EXPECT_EQ(block()->titleCount, 2);
    EXPECT_EQ(titlesOf(block()).size(), 2u);
}

TEST_F(PluginUnderHost, FirstTitleEmptyGivesThreeNulsAndNoCount) {
    std::vector<THOSTENTRY> list = makeList(3);
    list[0].title = "";
    start(list);
    memset(block()->titles, 'x', 16);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(memcmp(block()->titles, "\0\0\0", 3), 0);
    EXPECT_EQ(block()->titleCount, 0);
    EXPECT_STREQ(block()->title, "");
}

TEST_F(PluginUnderHost, LongTextsAreCutTo255BytesWithATerminator) {
    std::vector<THOSTENTRY> list = makeList(1);
    list[0].title = std::string(400, 'T');
    list[0].path = "/music/" + std::string(600, 'p');
    start(list, HOST_DEFAULT_VERSION, "/" + std::string(300, 'd'));
    ASSERT_EQ(frame(), 0);
    const TWASHARE* w = block();
    EXPECT_EQ(strnlen(w->title, 256), 255u);
    EXPECT_EQ(strnlen(w->file, 256), 255u);
    EXPECT_EQ(strnlen(w->directory, 256), 255u);
    EXPECT_EQ(std::string(w->title), std::string(255, 'T'));
}

TEST_F(PluginUnderHost, LaterRefreshFollowsTheCurrentEntry) {
    start(makeList(4));
    ASSERT_EQ(frame(), 0);
    SendMessage(host.hwnd, WM_USER, 2, WAU_SET_PLAYLIST_POS);
    for (int f = 1; f <= 6; ++f) ASSERT_EQ(frame(), 0);
    EXPECT_EQ(block()->listPosition, 2);
    EXPECT_STREQ(block()->title, "Title 2");
    EXPECT_STREQ(block()->file, "/music/t2.mp3");
    EXPECT_EQ(block()->sampleRate, 44);
    EXPECT_EQ(block()->channels, 2);
    EXPECT_EQ(block()->length, 102);
}

// The process's open files and handles.
static long openHandles() {
#if defined(_WIN32)
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return (long)n;
#else
    long n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (d && readdir(d)) ++n;
    if (d) closedir(d);
    return n;
#endif
}

TEST_F(PluginUnderHost, HeaderFetchedAgainReopensWithoutLeakingAndRestarts) {
    start(makeList(2));
    for (int f = 0; f < 4; ++f) ASSERT_EQ(frame(), 0);
    TVISGETHEADER get = (TVISGETHEADER)os_dynlib_symbol(plugin.library, VIS_GETHEADER_NAME);
    ASSERT_NE(get, nullptr);
    get();
    long handles = openHandles();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(get(), plugin.header);
    EXPECT_EQ(openHandles(), handles);
    EXPECT_EQ(block()->active, 1);
    EXPECT_EQ(block()->frameCounter, 0);
    size_t before = logLines().size();
    ASSERT_EQ(frame(), 0);  // everything is refreshed again, the version too
    std::vector<std::string> lines = logLines();
    EXPECT_EQ(lines.size() - before, trackLines(0, true, true).size() + 2);
    EXPECT_EQ(block()->frameCounter, 1);
}

TEST_F(PluginUnderHost, HeaderAndModuleCarryTheirTextsAndNumbers) {
    start(makeList(1));
    EXPECT_EQ(plugin.header->version, 0x101);
    EXPECT_STREQ(plugin.header->description, "Orvix, a plugin for LCD controllers (SEDxxxx, G15, etc..)");
    EXPECT_EQ(plugin.header->getModule(1), nullptr);
    EXPECT_EQ(plugin.header->getModule(-1), nullptr);
    TVISMODULE* m = plugin.header->getModule(0);
    ASSERT_EQ(m, plugin.module);
    EXPECT_STREQ(m->description, "Orvix");
    EXPECT_EQ(m->latencyMs, 25);
    EXPECT_EQ(m->delayMs, 50);
    EXPECT_EQ(m->spectrumNch, 2);
    EXPECT_EQ(m->waveformNch, 2);
    EXPECT_EQ(block()->hwnd, host.hwnd);  // Init stored the window
    EXPECT_EQ(m->Render(nullptr), 1);
    EXPECT_EQ(block()->frameCounter, 0);
}

TEST_F(PluginUnderHost, QuitClearsActiveAndARestartedPluginWritesIntoTheSameBlock) {
    start(makeList(1));
    ASSERT_EQ(frame(), 0);
    host_visUnload(&plugin);
    EXPECT_EQ(block()->active, 0);  // the reader's view outlives the plug-in
    EXPECT_EQ(block()->frameCounter, 1);

    // The player starts the plug-in again: the reader, still holding its old view, sees the
    // new session without reopening anything.
    std::string error;
    ASSERT_TRUE(host_visLoad(&plugin, pluginPath(), host.hwnd, 44100, 2, &error)) << error;
    EXPECT_EQ(block()->active, 1);
    ASSERT_EQ(frame(), 0);
    ASSERT_EQ(frame(), 0);
    EXPECT_EQ(block()->frameCounter, 2);
}

TEST_F(PluginUnderHost, LockKeptByADeadHolderIsRenewedAndFramesFlowAgain) {
    start(makeList(1));
    ASSERT_EQ(frame(), 0);
    int before = block()->frameCounter;
    // A reader took the lock and died with it: nobody will ever give it back.
    TOSSEM* dead = os_sem_open(semName.c_str());
    ASSERT_EQ(os_sem_wait(dead, 0), OS_WAIT_OK);
    TOSSEM* liveReader = os_sem_open(semName.c_str());  // a live reader's own handle
    for (int i = 0; i < 3; i++) frame();  // three waits of 2 s, frames dropped
    EXPECT_EQ(block()->frameCounter, before);
    ASSERT_EQ(frame(), 0);  // the fresh lock: frames flow again
    EXPECT_EQ(block()->frameCounter, before + 1);
#if defined(_WIN32)
    // Windows keeps a name's lock while handles are open: the stuck lock is given back
    // instead, so the live reader's own handle finds it free.
    EXPECT_EQ(os_sem_wait(liveReader, 0), OS_WAIT_OK);
    os_sem_release(liveReader);
#else
    // The live reader finds the new lock by reopening the name after its time-out.
    EXPECT_EQ(os_sem_wait(liveReader, 0), OS_WAIT_TIMEOUT);
#endif
    ASSERT_EQ(os_sem_reopen(liveReader), 1);
    EXPECT_EQ(os_sem_wait(liveReader, 0), OS_WAIT_OK);
    os_sem_release(liveReader);
    os_sem_close(liveReader);
    os_sem_close(dead);
}
