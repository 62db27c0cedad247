// Playlist page, Equalizer page and the hitlist, against ampdeck-host.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <dirent.h>

#include "helpers.h"
#include "os/keys.h"
#include "pages/equalizer.h"
#include "pages/pages.h"
#include "winamp/commands.h"
#include "winamp/hitlist.h"

using pptest::HostedPlayer;

static const std::vector<std::string> kTitles = {
    "Opening Credits",
    "100% Pure %s %d Noise",
    "\xe6\x9d\xb1\xe4\xba\xac\xe3\x81\xae\xe5\xa4\x9c Tokyo Night",
    "Fourth Song",
    "Fifth Element",
    "Sixth Sense",
    "Seventh Heaven",
    "Eight Days",
    "Nine Lives",
    "Ten Thousand",
    "Eleven Eleven",
    "Twelve Bar Blues",
    "Thirteen Ghosts",
    "Fourteen Last",
};

struct PlaylistPage : HostedPlayer {
    TFRAME* canvas() { return ttwa->pages[PAGE_PLAYLIST].canvas; }
    void setUpPage() {
        ttwa->fonts.font_playList = ttwa->fonts.font_playListHL = 2016;
        ttwa->playlistFontChoice = 0;
        ttwa->displayFlags.dis_track_num = 1;
        ttwa->currentPage = PAGE_PLAYLIST;
    }
};

TEST_F(PlaylistPage, WindowAroundTheCursor) {
    startHost(kTitles);
    setUpPage();
    ttwa->wa.listPosition = 1;  // the "%" title is being played

    ttwa->playlistCursor = 0;
    renderPlaylist(ttwa, canvas());
    expectGoldenFrame(canvas(), "playlist_cursor0");

    ttwa->playlistCursor = 5;  // window from index 3: the cursor is the third line
    renderPlaylist(ttwa, canvas());
    expectGoldenFrame(canvas(), "playlist_cursor5");

    ttwa->displayFlags.dis_track_num = 0;
    ttwa->displayFlags.dis_invert = 1;
    ttwa->playlistCursor = 0;
    renderPlaylist(ttwa, canvas());
    expectGoldenFrame(canvas(), "playlist_plain_inverted");
}

TEST_F(PlaylistPage, ShortListAndEmptyList) {
    startHost({"Alpha", "Beta", "Gamma", "Delta"});
    setUpPage();
    ttwa->wa.listPosition = 0;
    ttwa->playlistCursor = 3;
    renderPlaylist(ttwa, canvas());
    expectGoldenFrame(canvas(), "playlist_short");

    // The same page with the list emptied: blank, not inverted even with the invert switch on.
    ttwa->displayFlags.dis_invert = 1;
    memset(ttwa->wa.titles, 0, sizeof ttwa->wa.titles);
    ttwa->wa.titleCount = 0;
    renderPlaylist(ttwa, canvas());
    for (int i = 0; i < 160 * 43; i++) ASSERT_EQ(canvas()->buffer[i], 0) << i;
    // Moving down on the empty list gives -1, up returns to 0; "1" then starts nothing.
    markLog();
    displayInput_Playlist(ttwa, '3');
    EXPECT_EQ(ttwa->playlistCursor, -1);
    displayInput_Playlist(ttwa, '1');
    displayInput_Playlist(ttwa, '2');
    EXPECT_EQ(ttwa->playlistCursor, 0);
    EXPECT_TRUE(logged({121}).empty());
}

TEST_F(PlaylistPage, CursorKeysStopAtTheEnds) {
    startHost({"Alpha", "Beta", "Gamma", "Delta"});
    setUpPage();
    struct Case {
        int from;
        int key;
        int to;
    } cases[] = {
        {0, '2', 0},          {1, '2', 0},          {2, '3', 3}, {3, '3', 3}, {0, VK_VOLUME_DOWN, 0},
        {3, VK_VOLUME_UP, 3}, {1, VK_VOLUME_UP, 2},
    };
    for (const Case& c : cases) {
        ttwa->playlistCursor = c.from;
        ttwa->volumeKeyTime = 0;
        EXPECT_EQ(displayInput_Playlist(ttwa, c.key), 0);
        EXPECT_EQ(ttwa->playlistCursor, c.to) << c.from << " key " << c.key;
        if (c.key > 255) {
            EXPECT_NE(ttwa->volumeKeyTime, 0u) << "volume key time not taken";
        }
    }
}

TEST_F(PlaylistPage, KeyOneStartsTheEntryUnderTheCursor) {
    startHost(kTitles);
    setUpPage();
    ttwa->playlistCursor = 5;
    markLog();
    renderPlaylist(ttwa, canvas());
    std::string before = pptest::frameText(canvas());
    EXPECT_EQ(displayInput_Playlist(ttwa, '1'), 0);
    EXPECT_EQ(logged({121}), (std::vector<std::string>{"WM_USER 5 121", "WM_COMMAND 40045"}));
    EXPECT_EQ(pptest::frameText(canvas()), before);  // no render for "1"
}

TEST_F(PlaylistPage, FontChoiceAndNumberingKeys) {
    startHost({"Alpha"});
    setUpPage();
    struct Case {
        int choice;
        int font;
    } cases[] = {{0, 2036}, {1, 2001}, {2, 2016}, {7, 2016}, {-3, 2016}};
    for (const Case& c : cases) {
        ttwa->playlistFontChoice = c.choice;
        displayInput_Playlist(ttwa, 'f');
        EXPECT_EQ(ttwa->fonts.font_playList, c.font) << c.choice;
        EXPECT_EQ(ttwa->fonts.font_playListHL, c.font) << c.choice;
    }
    ttwa->displayFlags.dis_track_num = 1;
    displayInput_Playlist(ttwa, 't');
    EXPECT_EQ(ttwa->displayFlags.dis_track_num, 0u);
    displayInput_Playlist(ttwa, 't');
    EXPECT_EQ(ttwa->displayFlags.dis_track_num, 1u);
}

// Fills the copy of the block directly (no player needed for the layout cases).
static void setTitles(TTWA* ttwa, const std::vector<std::string>& titles) {
    memset(ttwa->wa.titles, 0, sizeof ttwa->wa.titles);
    size_t at = 0;
    for (const std::string& t : titles) {
        memcpy(ttwa->wa.titles + at, t.c_str(), t.size() + 1);
        at += t.size() + 1;
    }
    ttwa->wa.titleCount = (int)titles.size();
}

// The rows of the inverted cursor line: rows whose first `width` pixels are mostly set
// (the cursor title is made of narrow letters, so an inverted row is mostly ink).
static std::vector<int> highlightRows(const TFRAME* f, int width) {
    std::vector<int> rows;
    for (int y = 0; y < f->height; y++) {
        int set = 0;
        for (int x = 0; x < width; x++) set += f->buffer[y * f->width + x] ? 1 : 0;
        if (set * 10 >= width * 7) rows.push_back(y);
    }
    return rows;
}

TEST_F(PlaylistPage, HighlightedLineStaysWholeOnTheScreen) {
    const std::string wraps = "A title that is long enough to wrap onto the next line";
    const std::string wrapsTwice = wraps + " and then onto a third one as well";
    struct Case {
        const char* name;
        int font;
        int cursor;
        std::vector<std::string> titles;
        int firstRow;  // where the highlight must start; -1: anywhere, as long as it is whole
    } cases[] = {
        {"default font, wrapped title just above", 2001, 3, {"One", "Two", wraps, "llllllll", "Five"}, -1},
        {"default font, wrapped title two above",
         2001,
         6,
         {"1", "2", "3", "4", wrapsTwice, "Six", "llllllll", "Eight"},
         -1},
        {"medium font, two wrapped titles above", 2036, 4, {"1", "2", wrapsTwice, wrapsTwice, "llllllll"}, -1},
        // Where the usual window fits, it stays: two lines above the cursor.
        {"small font, short titles", 2016, 5, {"1", "2", "3", "4", "5", "llllllll", "7"}, 2},
        {"cursor on the first entry", 2001, 0, {"llllllll", wraps}, 0},
    };
    for (const Case& c : cases) {
        ttwa->fonts.font_playList = ttwa->fonts.font_playListHL = c.font;
        ttwa->displayFlags.dis_track_num = 1;
        ttwa->wa.listPosition = -1;
        setTitles(ttwa, c.titles);
        ttwa->playlistCursor = c.cursor;
        renderPlaylist(ttwa, canvas());
        int line = lGetFontLineSpacing(c.font);
        std::vector<int> rows = highlightRows(canvas(), 30);
        // The inverted box spans a whole line (less its blank top or bottom row) inside the frame.
        if (rows.empty()) {
            ADD_FAILURE() << c.name << ": no highlight\n" << pptest::frameText(canvas());
            continue;
        }
        EXPECT_GE(rows.back() - rows.front() + 1, line - 1) << c.name << ": highlight cut\n"
                                                            << pptest::frameText(canvas());
        if (c.firstRow >= 0) {
            EXPECT_NEAR(rows.front(), c.firstRow * line, 1) << c.name;
        }
    }
}

TEST_F(PlaylistPage, EntityInATitleReadsTheSameOnEveryLine) {
    // One title printed as the cursor line, the playing line and an ordinary line: the
    // text "&amp;" must be drawn the same way each time (as written).
    ttwa->fonts.font_playList = ttwa->fonts.font_playListHL = 2016;
    ttwa->displayFlags.dis_track_num = 0;
    setTitles(ttwa, {"Tom &amp; Jerry", "Tom &amp; Jerry", "Tom &amp; Jerry"});
    ttwa->playlistCursor = 0;
    ttwa->wa.listPosition = 1;
    renderPlaylist(ttwa, canvas());
    TFRAME* alone = lNewFrame(hw, 160, 43);
    TLPRINTREGION r{0, 0, 159, 42, 0, 0, 0, 0};
    lPrintEx(alone, &r, 2016, PF_LITERAL | PF_NEWLINE, 1, "Tom &amp; Jerry");
    int w = r.ex + 1, h = r.ey + 1, line = lGetFontLineSpacing(2016);
    auto area = [&](const TFRAME* f, int x0, int y0) {
        std::string s;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) s += f->buffer[(y0 + y) * f->width + x0 + x] ? '#' : '.';
        return s;
    };
    std::string want = area(alone, 0, 0);
    lInvertFrame(alone);
    EXPECT_EQ(area(canvas(), 0, 0), area(alone, 0, 0)) << "cursor line (inverted)";
    lInvertFrame(alone);
    TLPRINTREGION mark{0, 0, 159, 42, 0, 0, 0, 0};
    lPrintEx(nullptr, &mark, 2016, PF_LITERAL | PF_NEWLINE, 1, ">");
    EXPECT_EQ(area(canvas(), mark.ex + 1, line), want) << "playing line, after its \">\"";
    EXPECT_EQ(area(canvas(), 0, 2 * line), want) << "ordinary line";
    lDeleteFrame(alone);
}

struct EqualizerPage : HostedPlayer {
    TFRAME* canvas() { return ttwa->pages[PAGE_EQ].canvas; }
    int band(int i) { return (int)wa_eq_get(ttwa->wa.hwnd, i); }
};

// The selected band's value as the page must print it, drawn alone for comparison.
static std::string valueArea(const TFRAME* f) {
    std::string s;
    for (int y = 37; y < 43; y++)
        for (int x = 124; x < 160; x++) s += f->buffer[y * f->width + x] ? '#' : '.';
    return s;
}

static std::string expectedValueArea(THWD* hw, int value) {
    TFRAME* f = lNewFrame(hw, 160, 43);
    lPrintf(f, 125, 37, 2016, 1, "%d", value);
    std::string s = valueArea(f);
    lDeleteFrame(f);
    return s;
}

TEST_F(EqualizerPage, StepsStopAt63And1AndTheValueIsPrinted) {
    startHost({"Alpha"});
    EQbar = 4;
    ttwa->currentPage = PAGE_EQ;
    ASSERT_EQ(band(4), 31);  // the host starts flat
    for (int i = 0; i < 40; i++) displayInput_EQ(ttwa, VK_VOLUME_DOWN);
    EXPECT_EQ(band(4), 63);
    EXPECT_EQ(valueArea(canvas()), expectedValueArea(hw, -31));
    // At 63 a further step down sends no set message.
    markLog();
    displayInput_EQ(ttwa, '2');
    EXPECT_TRUE(logged({128}).empty());
    EXPECT_EQ(band(4), 63);

    for (int i = 0; i < 70; i++) displayInput_EQ(ttwa, '3');
    EXPECT_EQ(band(4), 1);
    EXPECT_EQ(valueArea(canvas()), expectedValueArea(hw, 31));
    markLog();
    displayInput_EQ(ttwa, VK_VOLUME_UP);
    EXPECT_TRUE(logged({128}).empty());
    EXPECT_EQ(band(4), 1);
    // One step down from 1 sends exactly the read of band 4 then the set to 2.
    markLog();
    displayInput_EQ(ttwa, '2');
    std::vector<std::string> msgs = logged({127, 128});
    auto set = std::find(msgs.begin(), msgs.end(), "WM_USER 2 128");
    ASSERT_NE(set, msgs.end());
    ASSERT_NE(set, msgs.begin());
    EXPECT_EQ(*(set - 1), "WM_USER 4 127");
    EXPECT_EQ(band(4), 2);
    for (int i = 0; i < 11; i++)
        if (i != 4) {
            EXPECT_EQ(band(i), 31) << "band " << i << " moved";
        }
}

TEST_F(EqualizerPage, SelectionWrapsAndTheGoldenPage) {
    startHost({"Alpha"});
    ttwa->currentPage = PAGE_EQ;
    struct Case {
        int from;
        int key;
        int to;
    } cases[] = {
        {10, 't', 0},
        {0, '1', 10},
        {3, 't', 4},
        {3, '1', 2},
    };
    for (const Case& c : cases) {
        EQbar = c.from;
        EXPECT_EQ(displayInput_EQ(ttwa, c.key), 0);
        EXPECT_EQ(EQbar, c.to) << c.from << " " << (char)c.key;
    }
    // A shaped curve: bands set through the page's own keys, then the preamp selected.
    EQbar = 0;
    for (int i = 0; i < 20; i++) displayInput_EQ(ttwa, '3');  // band 0 up to 11
    EQbar = 9;
    for (int i = 0; i < 20; i++) displayInput_EQ(ttwa, '2');  // band 9 down to 51
    EQbar = 10;
    renderEQ(ttwa, canvas());
    expectGoldenFrame(canvas(), "equalizer");
    // The preamp's marks stand at x 0 and 9.
    for (int y = 20; y <= 23; y++) {
        EXPECT_TRUE(lGetPixel(canvas(), 0, y)) << y;
        EXPECT_TRUE(lGetPixel(canvas(), 9, y)) << y;
    }
}

struct Hitlist : HostedPlayer {};

TEST_F(Hitlist, AddAgainRemoveAndAbsent) {
    struct Step {
        int add;
        const char* path;
        const char* content;
    } steps[] = {
        {1, "/music/a.mp3", "/music/a.mp3\r\n"},
        {1, "/music/b b.mp3", "/music/a.mp3\r\n/music/b b.mp3\r\n"},
        {1, "/music/a.mp3", "/music/b b.mp3\r\n/music/a.mp3\r\n"},  // added again: moved to the end
        {0, "/music/B B.mp3", "/music/b b.mp3\r\n/music/a.mp3\r\n"},  // case matters: not listed
        {0, "/music/b b.mp3", "/music/a.mp3\r\n"},
        {0, "/music/none.mp3", "/music/a.mp3\r\n"},
    };
    for (const Step& s : steps) {
        int r = s.add ? hitlistTrackAdd(ttwa, 7, s.path) : hitlistTrackRemove(ttwa, 7, s.path);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(pptest::readFile("hitlist7.m3u"), s.content) << s.path;
    }
    // A file written by hand with LF endings comes back with CR LF; removing from a missing
    // file creates it empty; ratings 1 and 9 use their own names.
    pptest::writeFile("hitlist1.m3u", "x.mp3\ny.mp3\n");
    EXPECT_EQ(hitlistTrackRemove(ttwa, 1, "absent"), 1);
    EXPECT_EQ(pptest::readFile("hitlist1.m3u"), "x.mp3\r\ny.mp3\r\n");
    EXPECT_EQ(hitlistTrackRemove(ttwa, 9, "absent"), 1);
    struct stat st {};
    ASSERT_EQ(stat("hitlist9.m3u", &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // No temporary file is left beside them.
    for (auto& e : std::filesystem::directory_iterator("."))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(Hitlist, AFailedWriteLeavesTheOldFileWhole) {
    pptest::writeFile("hitlist3.m3u", "keep/one.mp3\r\nkeep/two.mp3\r\n");
    // A full disk, as a file size limit: the new content cannot be written whole.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 40;  // room for the message below, not for the new list
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStdout();
    int added = hitlistTrackAdd(ttwa, 3, "a/new/track/with/a/long/name.mp3");
    std::string said = testing::internal::GetCapturedStdout();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(said, "unable to open hitlist3.m3u\n");
    EXPECT_EQ(pptest::readFile("hitlist3.m3u"), "keep/one.mp3\r\nkeep/two.mp3\r\n");
    // No temporary file is left beside it.
    int others = 0;
    if (DIR* d = opendir(".")) {
        while (dirent* e = readdir(d))
            if (strncmp(e->d_name, "hitlist3.m3u.", 13) == 0) others++;
        closedir(d);
    }
    EXPECT_EQ(others, 0);
    // A hitlist that is there but cannot be read is not overwritten with nothing.
    ASSERT_EQ(mkdir("hitlist4.m3u", 0700), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hitlistTrackRemove(ttwa, 4, "x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unable to open hitlist4.m3u\n");
}

TEST_F(Hitlist, KeyMClearsThePlaylistAndEnqueuesOnlyTheEntries) {
    startHost({"Alpha", "Beta"});
    pptest::writeFile("hitlist5.m3u",
                      "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:100,One\r\n/music/one.mp3\r\n# a comment\r\n"
                      "/music/two #2.mp3\r\n");
    ttwa->favRating = 5;
    markLog();
    EXPECT_EQ(handleCommonKeys(ttwa, 'm'), 0);
    EXPECT_EQ(logged({101}), (std::vector<std::string>{"WM_USER 0 101", "WM_COPYDATA 100 /music/one.mp3",
                                                       "WM_COPYDATA 100 /music/two #2.mp3"}));
    // A missing hitlist: the playlist is cleared and nothing is enqueued.
    ttwa->favRating = 6;
    markLog();
    EXPECT_EQ(handleCommonKeys(ttwa, 'm'), 0);
    EXPECT_EQ(logged({101}), (std::vector<std::string>{"WM_USER 0 101"}));
    // What this program writes enqueues again, in order.
    hitlistTrackAdd(ttwa, 2, "/music/x.mp3");
    hitlistTrackAdd(ttwa, 2, "/music/y.mp3");
    markLog();
    EXPECT_EQ(hitlistEnqueue(ttwa, 2), 1);
    EXPECT_EQ(logged({101}),
              (std::vector<std::string>{"WM_COPYDATA 100 /music/x.mp3", "WM_COPYDATA 100 /music/y.mp3"}));
}
