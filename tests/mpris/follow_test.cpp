// ampdeck-mpris as a process following the fake player on the private bus: the block the
// plug-in writes, the answers to the player's messages, the MPRIS calls they become, and
// players coming and going.
#include <gtest/gtest.h>

#include <cmath>

#include "fake_player.h"
#include "mpris_env.h"

using e2e::waitFor;

namespace {

// The ids are D-Bus object paths, as MPRIS track ids are. The fake logs them as they stand, so the
// tests can compare whole call strings such as "GoTo <id>".
const char* const T0 = "/org/ampdeck/track/0";
const char* const T1 = "/org/ampdeck/track/1";
const char* const T2 = "/org/ampdeck/track/2";

// Fills the playlist without taking the fake's lock, so it must run before fake_start. Lengths are
// microseconds: 180000000 reads back as 180 s. The second URL has an escaped space that must come
// back decoded, and the third track has no artist, so its title is "Three" without a dash.
void threeTracks(TFAKEPLAYER* p) {
    p->tracks = {{T0, "file:///music/one.flac", "One", "Ann", 180000000},
                 {T1, "file:///music/two%20b.flac", "Two", "Bob", 200000000},
                 {T2, "file:///music/three.ogg", "Three", "", 60000000}};
}

// Neither the player nor the bridge is started here, because name, status, trackList and the like
// have to be set before fake_start. Each test starts both itself.
struct Follow : ::testing::Test {
    TFAKEPLAYER fake;
    TBRIDGEPROC bridge;

    // The environment check has to come first: its first call starts the private bus and sets the
    // address that fake_start connects to. A skip here also skips the test body.
    void SetUp() override {
        if (!mprisEnvironment().empty()) GTEST_SKIP() << mprisEnvironment();
        threeTracks(&fake);
    }
    // Runs after a skip, after a failed ASSERT and after tests that stopped the player themselves,
    // so fake_stop must cope with a player that was never started or is already stopped.
    void TearDown() override { fake_stop(&fake); }
    // Null until bridge.start() has mapped the block, which is why the tests assert that start
    // succeeded before they read through it.
    const TWASHARE* w() { return bridge.block(); }
};

}  // namespace

TEST_F(Follow, AnswersEveryMessageFromThePlayerAndDrivesIt) {
    // 30 s in microseconds. The player is playing, so the position read below in milliseconds is
    // at least 30000 and keeps growing; the upper bound leaves 10 s for a slow start.
    fake.positionUs = 30000000;
    ASSERT_TRUE(fake_start(&fake));
    ASSERT_TRUE(bridge.start()) << bridge.output();
    ASSERT_TRUE(bridge.waitTitle("Ann - One")) << bridge.output();
    HWND h = bridge.hwnd();
    EXPECT_STREQ(w()->file, "/music/one.flac");
    EXPECT_EQ(w()->length, 180);
    EXPECT_EQ(w()->listLength, 1);  // no track list: the current track alone
    EXPECT_EQ(w()->listPosition, 0);
    EXPECT_EQ(w()->bitRate, 0);
    EXPECT_EQ(wa_is_playing(h), 1);
    int pos = wa_position_ms(h);
    EXPECT_GE(pos, 30000);
    EXPECT_LT(pos, 40000);
    // The player's 0.0 to 1.0 becomes 0 to 255: 0.5 * 255 = 127.5, rounded to 128. Setting 51
    // below goes the other way, 51 / 255 = 0.20.
    EXPECT_EQ(wa_volume(h), 128);
    EXPECT_EQ(wa_eq_get(h, 0), 0);

    wa_set_volume(h, 51);
    EXPECT_EQ(fake_waitCall(&fake, "Volume"), "Volume 0.20");
    EXPECT_TRUE(waitFor([&] { return wa_volume(h) == 51; }, 5)) << wa_volume(h);

    // Milliseconds become microseconds: 90000 * 1000 = 90000000. SetPosition can be used because
    // the metadata carries the track id; SeekWithoutTrackIdIsRelative covers the other case.
    wa_jump_to_ms(h, 90000);
    EXPECT_EQ(fake_waitCall(&fake, "SetPosition"), std::string("SetPosition ") + T0 + " 90000000");
    EXPECT_TRUE(waitFor([&] { return wa_position_ms(h) >= 90000; }, 5));
    EXPECT_LT(wa_position_ms(h), 95000);

    // The transport commands, each read back as the player reports it.
    struct {
        int command;
        const char* call;
        // 1 is playing, 3 paused and 0 stopped. The rows depend on their order: the same WAC_PAUSE
        // becomes Pause while playing and Play while paused, and Previous brings back the first
        // track for the check after the loop.
        int status;  // 104 afterwards
    } rows[] = {
        {WAC_PAUSE, "Pause", 3}, {WAC_PAUSE, "Play", 1},      {WAC_STOP, "Stop", 0},
        {WAC_PLAY, "Play", 1},   {WAC_NEXT_TRACK, "Next", 1}, {WAC_PREV_TRACK, "Previous", 1},
    };
    for (const auto& r : rows) {
        // The count before the command shows that it caused exactly one new call. Searching by
        // name would not do, since "Play" occurs in two rows.
        size_t before = fake_calls(&fake).size();
        wa_command(h, r.command);
        // The answer waits for the player, within a bound a loaded machine may pass.
        EXPECT_TRUE(waitFor([&] { return fake_calls(&fake).size() > before; }, 5)) << r.call;
        auto calls = fake_calls(&fake);
        ASSERT_EQ(calls.size(), before + 1) << r.call;
        EXPECT_EQ(calls.back(), r.call);
        // The next row may start only when the bridge knows the new status, because that status
        // decides what WAC_PAUSE turns into.
        EXPECT_TRUE(waitFor([&] { return wa_is_playing(h) == r.status; }, 5)) << r.call;
        if (r.command == WAC_NEXT_TRACK) {
            EXPECT_TRUE(bridge.waitTitle("Bob - Two"));
        }
    }
    EXPECT_TRUE(bridge.waitTitle("Ann - One"));
    // Nothing to enqueue into: a failure, and no call.
    EXPECT_EQ(wa_enqueue_file(h, "/music/extra.ogg"), 0);
    wa_set_playlist_pos(h, 0);
    // A call that must not come can only be given time to arrive. These 0.2 s serve the GoTo check
    // as well, so that one does not wait.
    EXPECT_EQ(fake_waitCall(&fake, "AddTrack", 0.2), "");
    EXPECT_EQ(fake_waitCall(&fake, "GoTo", 0), "");

    // The log is the file that TBRIDGEPROC::start names with --log. Its WM_USER line carries the
    // 51 given to wa_set_volume above.
    std::string log = e2e::readFile(bridge.run.path("messages.log"));
    EXPECT_NE(log.find("WM_USER 51 122\n"), std::string::npos);
    EXPECT_NE(log.find("WM_COMMAND 40048\n"), std::string::npos);
    EXPECT_EQ(bridge.finish(), 0) << bridge.output();
}

TEST_F(Follow, TrackListIsThePlaylist) {
    fake.trackList = true;
    fake.current = 1;
    ASSERT_TRUE(fake_start(&fake));
    ASSERT_TRUE(bridge.start()) << bridge.output();
    ASSERT_TRUE(bridge.waitTitle("Bob - Two")) << bridge.output();
    HWND h = bridge.hwnd();
    EXPECT_EQ(wa_playlist_length(h), 3);
    EXPECT_EQ(wa_playlist_pos(h), 1);
    // The list of titles is awaited on its own, as the current title being there does not show
    // that the list is filled.
    ASSERT_TRUE(waitFor([&] { return w()->titleCount == 3; }, 5));
    // The titles lie end to end, each with its terminator: 10 + 10 + 6 = 26 bytes, then 7 zero
    // bytes to make 33. The literal needs its explicit length of 29, or the string would end at
    // the first zero.
    EXPECT_EQ(std::string(w()->titles, 33), std::string("Ann - One\0Bob - Two\0Three\0\0\0\0", 29) + std::string(4, 0));
    EXPECT_STREQ(w()->file, "/music/two b.flac");

    wa_set_playlist_pos(h, 2);
    EXPECT_EQ(fake_waitCall(&fake, "GoTo"), std::string("GoTo ") + T2);
    EXPECT_TRUE(bridge.waitTitle("Three"));
    EXPECT_EQ(wa_playlist_pos(h), 2);

    // Returns 1 here, where a player without a track list gives 0. The path goes out as a URL with
    // its space escaped, followed by the track to insert after: T2, which is both the last and the
    // current one at this point.
    EXPECT_EQ(wa_enqueue_file(h, "/music/new one.ogg"), 1);
    EXPECT_EQ(fake_waitCall(&fake, "AddTrack"), std::string("AddTrack file:///music/new%20one.ogg ") + T2);
    EXPECT_TRUE(waitFor([&] { return wa_playlist_length(h) == 4; }, 5));

    // Emptying the playlist removes every track the player lists.
    wa_clear_playlist(h);
    EXPECT_TRUE(waitFor([&] { return wa_playlist_length(h) == 0; }, 5));
    int removed = 0;
    // rfind with position 0 tests for a prefix. Four calls are expected: the three original tracks
    // and the one just added.
    for (const std::string& c : fake_calls(&fake)) removed += c.rfind("RemoveTrack ", 0) == 0;
    EXPECT_EQ(removed, 4);
}

// SetPosition needs a track id, so without one the bridge seeks by the difference: 20 s wanted
// minus 50 s now gives -30000000 us. The player is paused so that the position stands still and
// the offset is exact.
TEST_F(Follow, SeekWithoutTrackIdIsRelative) {
    fake.sendTrackId = false;
    fake.positionUs = 50000000;
    fake.status = "Paused";
    ASSERT_TRUE(fake_start(&fake));
    ASSERT_TRUE(bridge.start()) << bridge.output();
    ASSERT_TRUE(bridge.waitTitle("Ann - One"));
    wa_jump_to_ms(bridge.hwnd(), 20000);
    EXPECT_EQ(fake_waitCall(&fake, "Seek"), "Seek -30000000");
    EXPECT_EQ(fake_waitCall(&fake, "SetPosition", 0), "");
}

TEST_F(Follow, PlayerVanishesAndAnotherAppears) {
    ASSERT_TRUE(fake_start(&fake));
    ASSERT_TRUE(bridge.start()) << bridge.output();
    ASSERT_TRUE(bridge.waitTitle("Ann - One"));
    fake_stop(&fake);
    // No player: nothing plays, and the program goes on writing frames.
    ASSERT_TRUE(bridge.waitTitle("")) << bridge.output();
    // The title may clear before the other fields, so they are awaited together.
    EXPECT_TRUE(waitFor([&] { return w()->listLength == 0 && w()->length == 0 && w()->file[0] == 0; }, 5));
    HWND h = bridge.hwnd();
    EXPECT_EQ(wa_is_playing(h), 0);
    wa_command(h, WAC_NEXT_TRACK);  // goes nowhere, harms nothing
    int frames = w()->frameCounter;
    EXPECT_TRUE(waitFor([&] { return w()->frameCounter != frames; }, 5));

    // A second player under another bus name; its status is left at the default "Playing", which
    // the status check below relies on.
    TFAKEPLAYER later;
    later.name = "later";
    later.tracks = {{T0, "file:///music/later.ogg", "Later", "", 1000000}};
    ASSERT_TRUE(fake_start(&later));
    EXPECT_TRUE(bridge.waitTitle("Later")) << bridge.output();
    EXPECT_EQ(wa_is_playing(h), 1);
    fake_stop(&later);
    std::string out = bridge.output();
    EXPECT_NE(out.find("following org.mpris.MediaPlayer2.fake\n"), std::string::npos) << out;
    EXPECT_NE(out.find("no MPRIS player on the bus"), std::string::npos) << out;
    EXPECT_NE(out.find("following org.mpris.MediaPlayer2.later\n"), std::string::npos) << out;
}

TEST_F(Follow, ChoosesTheNamedPlayerElseTheOnePlaying) {
    // The fixture's own player stays off the bus here. Alpha is started first but paused, so
    // picking the first player found would give the wrong title.
    TFAKEPLAYER alpha, beta;
    alpha.name = "alpha";
    alpha.status = "Paused";
    alpha.tracks = {{T0, "file:///a.ogg", "Alpha", "", 1000000}};
    beta.name = "beta.instance42";
    beta.tracks = {{T0, "file:///b.ogg", "Beta", "", 1000000}};
    ASSERT_TRUE(fake_start(&alpha));
    ASSERT_TRUE(fake_start(&beta));
    {
        // Each block has a bridge of its own, ended by its destructor before the next one starts.
        TBRIDGEPROC any;
        ASSERT_TRUE(any.start());
        EXPECT_TRUE(any.waitTitle("Beta")) << any.output();  // the one playing, though not first
        // Beta pauses and alpha plays: the bridge moves to alpha.
        fake_setStatus(&beta, "Paused");
        fake_setStatus(&alpha, "Playing");
        EXPECT_TRUE(any.waitTitle("Alpha")) << any.output();
        // Leaves both players paused for the next block, where alpha starts playing again to tempt
        // the bridge away from beta.
        fake_setStatus(&alpha, "Paused");
    }
    {
        TBRIDGEPROC named;
        ASSERT_TRUE(named.start({"--player", "beta"}));  // matches beta.instance42
        EXPECT_TRUE(named.waitTitle("Beta")) << named.output();
        fake_setStatus(&alpha, "Playing");
        // No event marks a switch that does not happen, so the bridge gets half a second in which
        // it could move to alpha.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_STREQ(named.block()->title, "Beta");  // a named player is kept
    }
    {
        TBRIDGEPROC none;
        ASSERT_TRUE(none.start({"--player", "alp"}));  // a name's beginning is not the name
        EXPECT_TRUE(e2e::waitFor([&] { return none.output().find("no alp player") != std::string::npos; }, 5))
            << none.output();
        EXPECT_EQ(none.block()->title[0], 0);
    }
    fake_stop(&alpha);
    fake_stop(&beta);
}

TEST_F(Follow, StreamFormatAndSpectrumComeFromTheSoundServer) {
    ASSERT_TRUE(fake_start(&fake));
    // The tone's 32 kHz mono differs from the 44.1 kHz and two channels of the analysis below, so
    // the reported format must come from the stream itself.
    ASSERT_TRUE(fake_playTone(&fake, 2000, 32000, 1));
    ASSERT_TRUE(bridge.start()) << bridge.output();
    HWND h = bridge.hwnd();
    // The player's stream, found by its process: 32 kHz, one channel.
    EXPECT_TRUE(waitFor([&] { return wa_track_info(h, WAU_INFO_SAMPLERATE) == 32; }, 10)) << bridge.output();
    EXPECT_EQ(wa_track_info(h, WAU_INFO_CHANNELS), 1);
    EXPECT_TRUE(waitFor([&] { return w()->sampleRate == 32 && w()->channels == 1; }, 5));

    // 2 kHz at 44.1 kHz over 1152 points: bin 52.2. The peak sits there on both channels, and
    // little lies away from it.
    const int band = (int)std::lround(2000.0 * 1152 / 44100);
    // Filled by the wait below and used after it: when the wait succeeds, both entries come from
    // the same pass, each with a level of at least 100.
    int peak[2] = {-1, -1};
    ASSERT_TRUE(waitFor(
        [&] {
            for (int ch = 0; ch < 2; ++ch) {
                const unsigned char* s = w()->spectrum[ch];
                peak[ch] = (int)(std::max_element(s, s + 576) - s);
                if (s[peak[ch]] < 100) return false;
            }
            return true;
        },
        10))
        << bridge.output();
    for (int ch = 0; ch < 2; ++ch) {
        const unsigned char* s = w()->spectrum[ch];
        EXPECT_NEAR(peak[ch], band, 1);
        for (int k = 0; k < 576; ++k)
            if (std::abs(k - band) > 6) {
                // With the band at 52, bins 46 to 58 are left out for the spread of the peak; the
                // others must stay below a third of it.
                EXPECT_LT(s[k], s[peak[ch]] / 3) << "bin " << k;
            }
        int swing = 0;
        // Waveform bytes are signed, -128 to 127, so they are cast before abs. Half scale is about
        // 64, which leaves room above the limit of 40.
        for (int i = 0; i < 576; ++i) swing = std::max(swing, std::abs((int)(signed char)w()->waveform[ch][i]));
        EXPECT_GT(swing, 40);  // a half-scale sine
    }
    fake_stopTone(&fake);
    EXPECT_EQ(bridge.finish(), 0) << bridge.output();
}

TEST(BridgeProcess, RunsWithoutBusOrSoundServer) {
    if (!mprisEnvironment().empty()) GTEST_SKIP() << mprisEnvironment();
    TBRIDGEPROC bridge;
    // The dead addresses go to this child alone; the test program and later bridges keep the
    // private servers.
    ASSERT_TRUE(bridge.start(
        {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"PULSE_SERVER", "unix:/nonexistent/pulse"}}))
        << bridge.output();
    int frames = bridge.block()->frameCounter;
    // More than 30 further frames show that failed connections do not hold up the frame loop. They
    // also give repeated messages time to appear before each is counted as exactly one.
    EXPECT_TRUE(waitFor([&] { return bridge.block()->frameCounter > frames + 30; }, 5));
    EXPECT_EQ(wa_is_playing(bridge.hwnd()), 0);
    EXPECT_EQ(bridge.block()->spectrum[0][10], 0);
    std::string out = bridge.output();
    EXPECT_EQ(e2e::countOccurrences(out, "cannot reach the session bus"), 1) << out;
    EXPECT_EQ(e2e::countOccurrences(out, "cannot capture the sound server's output"), 1) << out;
    EXPECT_EQ(bridge.finish(), 0) << bridge.output();
}

TEST(BridgeProcess, Arguments) {
    // Exit code 0 is for information, 2 for a bad argument and 1 for a plug-in that cannot be
    // loaded. An option lacking its value counts as bad too.
    struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } rows[] = {
        {{"--version"}, 0, "ampdeck-mpris "},
        {{"--help"}, 0, "--player NAME"},
        {{"--fps", "0"}, 2, "bad argument --fps 0"},
        {{"--player"}, 2, "bad argument --player"},
        {{"--bogus", "1"}, 2, "bad argument --bogus 1"},
        {{"--plugin", "/nonexistent/vis.so", "--seconds", "5"}, 1, "cannot load plug-in"},
    };
    for (const auto& r : rows) {
        // Spawned directly, because TBRIDGEPROC::start waits for frames and these runs end before
        // writing any.
        e2e::TRun run("mpris-args");
        std::vector<std::string> argv = {e2e::bin("ampdeck-mpris")};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        e2e::TProc p = e2e::spawn(argv, run.dir, run.env(), false, run.path("out"));
        EXPECT_EQ(p.waitExit(10), r.code) << r.args[0];
        EXPECT_NE(p.output().find(r.says), std::string::npos) << p.output();
    }
}
