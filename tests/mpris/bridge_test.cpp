// The answers of the player's messages from a known MPRIS state, and the commands they
// send, without a bus: the handler is called directly with a recording `send`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mpris/bridge.h"
#include "player/wamsg.h"

namespace {

// Sends window messages to mpris_handleMessage on a hand-filled TBRIDGE and checks the number or
// text it returns together with the commands it hands to `send`. The fixture is the receiver: its
// callback stores each command in `sent` and answers with `accept`, so a test can play a willing
// or a refusing player. Time comes from fakeNow, which moves when a test adds to it, so position
// readings are exact. Tests edit `b.state` directly between messages and clear `sent` where
// earlier commands would blur a check. The last test calls the URL, path and title helpers without
// a bridge.
uint32_t fakeNow = 100000;
uint32_t fakeClock() { return fakeNow; }

struct Bridge : ::testing::Test {
    TBRIDGE b;
    std::vector<TMPRISCOMMAND> sent;
    bool accept = true;

    // A static function because the bridge takes a plain callback; `user` brings the fixture back.
    // The command is stored before `accept` is returned, so refused commands show up in `sent`
    // too.
    static bool record(void* user, const TMPRISCOMMAND& c) {
        Bridge* self = (Bridge*)user;
        self->sent.push_back(c);
        return self->accept;
    }
    void SetUp() override {
        b.clock = fakeClock;
        b.send = record;
        b.sendUser = this;
        TMPRISSTATE& s = b.state;
        s.present = true;
        s.status = MPRIS_PLAYING;
        s.positionUs = 61500000;
        // Taken from fakeNow rather than a fixed number, because the clock is global and stays
        // advanced after a test that moved it. No time has passed at the start of a test, so the
        // position reads exactly 61500 ms.
        s.positionAt = fakeNow;
        s.volume = 0.5;
        s.current = {"/track/1", "file:///music/A%20B/caf%C3%A9.flac", "Café", "Zoë", 245000000};
        s.sampleRate = 48000;
        s.channels = 1;
    }
    // The request code travels in LPARAM and its argument in WPARAM, the reverse of the order of
    // the parameters here.
    LRESULT user(int code, intptr_t w = 0) { return mpris_handleMessage(&b, 0, WM_USER, (WPARAM)w, code); }
    LRESULT command(int id) { return mpris_handleMessage(&b, 0, WM_COMMAND, (WPARAM)id, 0); }
    // The size counts the closing NUL, so an empty path is sent as one byte. `cds` lives on the
    // stack and is valid just for the duration of the call.
    LRESULT enqueue(const char* path) {
        COPYDATASTRUCT cds{WACD_ENQUEUE_FILE, (uint32_t)strlen(path) + 1, path};
        return mpris_handleMessage(&b, 0, WM_COPYDATA, 0, (LPARAM)&cds);
    }
    // Text answers come back as a pointer inside the LRESULT. It is copied at once, and null
    // becomes "(null)" so that a test can tell no answer from an empty text.
    std::string text(int code, intptr_t w) {
        const char* p = (const char*)user(code, w);
        return p ? p : "(null)";
    }
    // The current track sits in the middle, so its index 1 differs from the 0 answered without a
    // list. The last entry has no title, artist or length, to exercise the fallbacks.
    void withTrackList() {
        b.state.hasTrackList = true;
        b.state.canEditTracks = true;
        b.state.tracks = {{"/track/0", "file:///music/zero.ogg", "Zero", "", 10000000},
                          b.state.current,
                          {"/track/2", "http://radio.example/stream", "", "", 0}};
    }
};

}  // namespace

TEST_F(Bridge, ReadsAnswerFromTheFollowedPlayer) {
    struct {
        int code;
        intptr_t arg;
        LRESULT want;
    } rows[] = {
        {WAU_VERSION, 0, MPRIS_DEFAULT_VERSION},
        {WAU_IS_PLAYING, 0, 1},
        {WAU_OUTPUT_TIME, 0, 61500},
        {WAU_OUTPUT_TIME, 1, 245},
        {WAU_VOLUME, WAU_VOLUME_QUERY, 128},  // 0.5 x 255, rounded
        {WAU_PLAYLIST_LENGTH, 0, 1},  // no track list: the current track alone
        {WAU_PLAYLIST_POS, 0, 0},
        {WAU_TRACK_INFO, WAU_INFO_SAMPLERATE, 48},
        {WAU_TRACK_INFO, WAU_INFO_BITRATE, 0},
        {WAU_TRACK_INFO, WAU_INFO_CHANNELS, 1},
        {WAU_EQ_GET, 3, 0},
        {WAU_EQ_GET, 11, 0},
    };
    for (const auto& r : rows) EXPECT_EQ(user(r.code, r.arg), r.want) << "code " << r.code << " arg " << r.arg;
    EXPECT_EQ(text(WAU_PLAYLIST_FILE, 0), "/music/A B/café.flac");
    EXPECT_EQ(text(WAU_PLAYLIST_TITLE, 0), "Zoë - Café");
    EXPECT_EQ(text(WAU_PLAYLIST_TITLE, 1), "(null)");  // past the list
    EXPECT_TRUE(sent.empty());
}

TEST_F(Bridge, StatusAndPositionFollowTheState) {
    // Playing: the reading moves on with the clock and the rate, held at the track's end.
    fakeNow += 2500;
    // 61500 ms plus 2500 ms elapsed at normal rate.
    EXPECT_EQ(user(WAU_OUTPUT_TIME, 0), 64000);
    b.state.rate = 2.0;
    // The whole time since positionAt is scaled: 61500 + 2500 x 2 = 66500.
    EXPECT_EQ(user(WAU_OUTPUT_TIME, 0), 66500);
    fakeNow += 1000000;
    // Unclamped this would be 61500 + 1002500 x 2 = 2066500 ms, far past the 245 s length.
    EXPECT_EQ(user(WAU_OUTPUT_TIME, 0), 245000);
    // Paused: the reading stands; stopped: 0.
    b.state.status = MPRIS_PAUSED;
    // Makes the reading five seconds old, so a handler that added elapsed time while paused would
    // answer 66500 or more and fail.
    b.state.positionAt = fakeNow - 5000;
    EXPECT_EQ(user(WAU_IS_PLAYING), 3);
    EXPECT_EQ(user(WAU_OUTPUT_TIME, 0), 61500);
    b.state.status = MPRIS_STOPPED;
    EXPECT_EQ(user(WAU_IS_PLAYING), 0);
    EXPECT_EQ(user(WAU_OUTPUT_TIME, 0), 0);
    EXPECT_EQ(user(WAU_JUMP_TO_TIME, 5000), -1);  // nothing to seek in
    EXPECT_TRUE(sent.empty());
}

TEST_F(Bridge, NoPlayerMeansNothingPlays) {
    // A fresh state drops what SetUp filled in, while the callback stays connected, so an unwanted
    // command would still be caught.
    b.state = TMPRISSTATE();
    EXPECT_EQ(user(WAU_IS_PLAYING), 0);
    EXPECT_EQ(user(WAU_OUTPUT_TIME, 0), 0);
    EXPECT_EQ(user(WAU_OUTPUT_TIME, 1), 0);
    EXPECT_EQ(user(WAU_PLAYLIST_LENGTH), 0);
    EXPECT_EQ(user(WAU_VOLUME, WAU_VOLUME_QUERY), 0);
    // Empty texts, not null: the block then says no track rather than keeping the last one.
    EXPECT_EQ(text(WAU_PLAYLIST_TITLE, 0), "");
    EXPECT_EQ(text(WAU_PLAYLIST_FILE, 0), "");
    for (int c : {WAC_PREV_TRACK, WAC_PLAY, WAC_PAUSE, WAC_STOP, WAC_NEXT_TRACK}) command(c);
    user(WAU_VOLUME, 100);
    EXPECT_EQ(enqueue("/music/x.flac"), 0);
    EXPECT_TRUE(sent.empty());
}

// Each row sets its own playback status, because the pause command depends on it. Seek times go
// from milliseconds to microseconds (90000 becomes 90000000) and negative ones become 0, while a
// volume is passed on in the 0 to 255 scale of the message.
TEST_F(Bridge, CommandsBecomeMprisCalls) {
    struct {
        int kind;  // 0 command, 1 WM_USER
        int code;
        intptr_t arg;
        int status;
        TMPRISCOMMAND::Kind want;
        int64_t value;
    } rows[] = {
        {0, WAC_PREV_TRACK, 0, MPRIS_PLAYING, TMPRISCOMMAND::PREVIOUS, 0},
        {0, WAC_PLAY, 0, MPRIS_PAUSED, TMPRISCOMMAND::PLAY, 0},
        {0, WAC_PAUSE, 0, MPRIS_PLAYING, TMPRISCOMMAND::PAUSE, 0},
        {0, WAC_PAUSE, 0, MPRIS_PAUSED, TMPRISCOMMAND::PLAY, 0},  // the pause key resumes
        {0, WAC_PAUSE, 0, MPRIS_STOPPED, TMPRISCOMMAND::NONE, 0},
        {0, WAC_STOP, 0, MPRIS_PLAYING, TMPRISCOMMAND::STOP, 0},
        {0, WAC_NEXT_TRACK, 0, MPRIS_PAUSED, TMPRISCOMMAND::NEXT, 0},
        {1, WAU_JUMP_TO_TIME, 90000, MPRIS_PLAYING, TMPRISCOMMAND::SEEK, 90000000},
        {1, WAU_JUMP_TO_TIME, -5, MPRIS_PAUSED, TMPRISCOMMAND::SEEK, 0},
        {1, WAU_VOLUME, 255, MPRIS_PLAYING, TMPRISCOMMAND::VOLUME, 255},
        {1, WAU_VOLUME, 256, MPRIS_PLAYING, TMPRISCOMMAND::NONE, 0},
        {1, WAU_EQ_SET, 40, MPRIS_PLAYING, TMPRISCOMMAND::NONE, 0},
        {1, WAU_SET_PLAYLIST_POS, 0, MPRIS_PLAYING, TMPRISCOMMAND::NONE, 0},  // no track list
        {1, WAU_PLAYLIST_CLEAR, 0, MPRIS_PLAYING, TMPRISCOMMAND::NONE, 0},
    };
    for (const auto& r : rows) {
        sent.clear();
        b.state.status = r.status;
        if (r.kind == 0)
            command(r.code);
        else
            user(r.code, r.arg);
        SCOPED_TRACE("code " + std::to_string(r.code) + " arg " + std::to_string(r.arg));
        if (r.want == TMPRISCOMMAND::NONE) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        // Must be an ASSERT: with an empty `sent`, reading sent[0] below would be out of bounds.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, r.want);
        EXPECT_EQ(sent[0].value, r.value);
    }
    // A seek the player refused answers as a failure.
    accept = false;
    // The last row left the status at playing, so the -1 here comes from the refusal and not from
    // a stopped player.
    EXPECT_EQ(user(WAU_JUMP_TO_TIME, 1000), -1);
}

TEST_F(Bridge, TrackListGivesThePlaylistAndTakesEntries) {
    withTrackList();
    EXPECT_EQ(user(WAU_PLAYLIST_LENGTH), 3);
    EXPECT_EQ(user(WAU_PLAYLIST_POS), 1);
    EXPECT_EQ(text(WAU_PLAYLIST_TITLE, 0), "Zero");
    EXPECT_EQ(text(WAU_PLAYLIST_TITLE, 2), "stream");  // no title: the name from the URL
    EXPECT_EQ(text(WAU_PLAYLIST_FILE, 2), "http://radio.example/stream");
    user(WAU_SET_PLAYLIST_POS, 2);
    user(WAU_SET_PLAYLIST_POS, 3);  // past the end: nothing
    user(WAU_PLAYLIST_CLEAR);
    EXPECT_EQ(enqueue("/music/new one.ogg"), 1);
    EXPECT_EQ(enqueue("http://radio.example/two"), 1);
    EXPECT_EQ(enqueue(""), 0);
    // Seven messages give four commands: the index past the end, the empty path and the length or
    // text queries add none. The order is GOTO, CLEAR, ADD, ADD.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].kind, TMPRISCOMMAND::GOTO);
    EXPECT_EQ(sent[0].text, "/track/2");
    EXPECT_EQ(sent[1].kind, TMPRISCOMMAND::CLEAR);
    EXPECT_EQ(sent[2].kind, TMPRISCOMMAND::ADD);
    EXPECT_EQ(sent[2].text, "file:///music/new%20one.ogg");
    EXPECT_EQ(sent[3].text, "http://radio.example/two");
    // A player that refuses the entry, or whose list cannot be edited: a failure.
    accept = false;
    EXPECT_EQ(enqueue("/music/x.ogg"), 0);
    b.state.canEditTracks = false;
    accept = true;
    // The refused entry was recorded as well, so it has to go before checking that a list that
    // cannot be edited sends nothing.
    sent.clear();
    EXPECT_EQ(enqueue("/music/x.ogg"), 0);
    user(WAU_PLAYLIST_CLEAR);
    EXPECT_TRUE(sent.empty());
}

TEST_F(Bridge, EnqueueWithoutTrackListFailsAndSendsNothing) {
    EXPECT_EQ(enqueue("/music/x.ogg"), 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(Bridge, SavedPlaylistListsTheEntries) {
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/ampdeck-bridge-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    b.directory = tmpl;
    EXPECT_EQ(text(WAU_INI_DIRECTORY, 0), b.directory);
    withTrackList();
    EXPECT_EQ(user(WAU_WRITE_PLAYLIST), 1);  // answers the current index
    // Binary mode keeps the CR LF line ends visible to the comparison.
    std::ifstream in(b.directory + "/winamp.m3u", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Lengths are whole seconds (10000000 us gives 10), and an unknown length is written as 0.
    // Local files appear as decoded paths, the stream keeps its URL, and the text stays UTF-8.
    EXPECT_EQ(ss.str(),
              "#EXTM3U\r\n#EXTINF:10,Zero\r\n/music/zero.ogg\r\n#EXTINF:245,Zo\xC3\xAB - Caf\xC3\xA9\r\n"
              "/music/A B/caf\xC3\xA9.flac\r\n#EXTINF:0,stream\r\nhttp://radio.example/stream\r\n");
    std::filesystem::remove_all(b.directory);
}

TEST(BridgeText, UrlsAndPaths) {
    struct {
        const char* url;
        const char* path;
    } toPath[] = {
        {"file:///music/a%20b.flac", "/music/a b.flac"},
        {"file://localhost/music/x.ogg", "/music/x.ogg"},
        {"file://otherhost/music/x.ogg", "file://otherhost/music/x.ogg"},  // not a local path
        {"file:///bad%2", "/bad%2"},  // a cut escape stays as it is
        {"file:///nul%00x", "file:///nul%00x"},  // no NUL inside a path
        {"https://example.org/s", "https://example.org/s"},
        {"", ""},
    };
    for (const auto& r : toPath) EXPECT_EQ(mpris_urlToPath(r.url), r.path) << r.url;

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The percent sign itself is escaped, otherwise decoding would take "% " or similar text for
    // an escape. Slashes stay, as they separate the path's parts.
    EXPECT_EQ(mpris_pathToUri("/m/100% #1?.ogg"), "file:///m/100%25%20%231%3F.ogg");
    EXPECT_EQ(mpris_pathToUri("rel.ogg"), mpris_pathToUri(std::string(cwd) + "/rel.ogg"));
    // Text that already is a URL passes through untouched, even with a space in it.
    EXPECT_EQ(mpris_pathToUri("http://x/y z"), "http://x/y z");
    EXPECT_EQ(mpris_pathToUri(""), "");
    // The two directions meet again.
    EXPECT_EQ(mpris_urlToPath(mpris_pathToUri("/m/é ü/100%.ogg")), "/m/é ü/100%.ogg");

    // Without a title the last part of the URL is used, ignoring the closing slash, and the artist
    // is left out.
    EXPECT_EQ(mpris_displayTitle({"", "file:///m/dir/", "", "Who", 0}), "dir");
    EXPECT_EQ(mpris_displayTitle({"", "", "T", "A, B", 0}), "A, B - T");
}
