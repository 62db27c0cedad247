// The stand-in player's transport and its answers to the message interface, driven
// through its message window with a clock the test moves.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "host/player.h"
#include "tests/host/tone_file.h"
#include "player/wamsg.h"

static uint32_t g_now = 5000;
static uint32_t testClock() { return g_now; }

struct PlayerTest : ::testing::Test {
    THOST host;
    std::string dir, logPath;

    void SetUp() override {
        char t[] = "/tmp/ampdeck-player-XXXXXX";
        dir = mkdtemp(t) ? t : "/tmp";
        logPath = dir + "/log";
        host.clock = testClock;
        std::vector<THOSTENTRY> list;
        for (int i = 0; i < 3; ++i) {
            THOSTENTRY e;
            e.path = "/m/" + std::to_string(i) + ".mp3";
            e.title = "Song " + std::to_string(i);
            e.lengthS = 10 * (i + 1);
            e.sampleRate = i == 1 ? 22050 : 44100;
            e.bitRate = 100 + i;
            e.channels = i == 1 ? 1 : 2;
            list.push_back(e);
        }
        host_init(&host, list, dir, 0x5011);
        host.log = fopen(logPath.c_str(), "w");
        ASSERT_NE(host_openWindow(&host), 0u);
    }
    void TearDown() override {
        host_close(&host);
        fclose(host.log);
        (void)!system(("rm -rf '" + dir + "'").c_str());
    }
    HWND w() const { return host.hwnd; }
    void advance(uint32_t ms) { g_now += ms; }
    std::string file(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(PlayerTest, PlaysInRealTimeAdvancesAtTrackEndAndStopsAfterTheLast) {
    EXPECT_EQ(wa_is_playing(w()), HOST_STOPPED);
    EXPECT_EQ(wa_position_ms(w()), 0);
    host_play(&host);
    advance(2500);
    EXPECT_EQ(wa_is_playing(w()), HOST_PLAYING);
    EXPECT_EQ(wa_position_ms(w()), 2500);
    EXPECT_EQ(wa_length_s(w()), 10);
    advance(8000);  // 10.5 s: into the second entry
    EXPECT_EQ(wa_playlist_pos(w()), 1);
    EXPECT_EQ(wa_position_ms(w()), 500);
    EXPECT_EQ(wa_track_info(w(), WAU_INFO_SAMPLERATE), 22);
    EXPECT_EQ(wa_track_info(w(), WAU_INFO_CHANNELS), 1);
    EXPECT_EQ(wa_track_info(w(), WAU_INFO_BITRATE), 101);
    advance(19500 + 30000);  // past the end of the last one
    EXPECT_EQ(wa_is_playing(w()), HOST_STOPPED);
    EXPECT_EQ(wa_playlist_pos(w()), 2);
    EXPECT_EQ(wa_position_ms(w()), 0);
}

TEST_F(PlayerTest, TransportCommands) {
    host_play(&host);
    advance(1000);
    wa_command(w(), WAC_PAUSE);
    advance(5000);
    EXPECT_EQ(wa_is_playing(w()), HOST_PAUSED);
    EXPECT_EQ(wa_position_ms(w()), 1000);  // a pause holds the position
    wa_command(w(), WAC_PLAY);  // play resumes a paused track
    advance(500);
    EXPECT_EQ(wa_position_ms(w()), 1500);
    wa_command(w(), WAC_NEXT_TRACK);
    EXPECT_EQ(wa_playlist_pos(w()), 1);
    EXPECT_EQ(wa_position_ms(w()), 0);
    wa_command(w(), WAC_NEXT_TRACK);
    wa_command(w(), WAC_NEXT_TRACK);  // no entry past the last
    EXPECT_EQ(wa_playlist_pos(w()), 2);
    wa_command(w(), WAC_PREV_TRACK);
    EXPECT_EQ(wa_playlist_pos(w()), 1);
    wa_jump_to_ms(w(), 7000);
    EXPECT_EQ(wa_position_ms(w()), 7000);
    wa_jump_to_ms(w(), 25000);  // beyond its 20 s: the next entry starts
    EXPECT_EQ(wa_playlist_pos(w()), 2);
    EXPECT_EQ(wa_position_ms(w()), 5000);
    wa_command(w(), WAC_STOP);
    EXPECT_EQ(wa_is_playing(w()), HOST_STOPPED);
    EXPECT_EQ(wa_position_ms(w()), 0);
    wa_set_playlist_pos(w(), 0);
    wa_set_playlist_pos(w(), 9);  // out of range: ignored
    EXPECT_EQ(wa_playlist_pos(w()), 0);
    wa_command(w(), WAC_PLAY);
    advance(300);
    EXPECT_EQ(wa_is_playing(w()), HOST_PLAYING);
    EXPECT_EQ(wa_position_ms(w()), 300);
}

TEST_F(PlayerTest, VolumeAndEqualizer) {
    wa_set_volume(w(), 17);
    EXPECT_EQ(wa_volume(w()), 17);
    wa_set_volume(w(), 300);  // out of range: ignored
    EXPECT_EQ(wa_volume(w()), 17);
    struct {
        int pos;
        int set;
        int got;
    } cases[] = {
        {0, 63, 63}, {9, 0, 0}, {10, 70, 63}, {5, -4, 0}, {11, 0, 0}, {12, 5, 1},
    };
    for (auto c : cases) {
        wa_eq_get(w(), c.pos);  // 128 sets the position last read
        wa_eq_set(w(), c.set);
        EXPECT_EQ(wa_eq_get(w(), c.pos), c.got) << c.pos;
    }
    EXPECT_EQ(wa_eq_get(w(), 3), 31);
    EXPECT_EQ(wa_eq_get(w(), 13), 0);
}

TEST_F(PlayerTest, AddressAnswersAreTextsOfThePlaylist) {
    EXPECT_STREQ(wa_playlist_title(w(), 2), "Song 2");
    EXPECT_STREQ(wa_playlist_file(w(), 1), "/m/1.mp3");
    EXPECT_STREQ(wa_ini_directory(w()), dir.c_str());
    EXPECT_EQ(wa_playlist_title(w(), 3), nullptr);
    EXPECT_EQ(wa_playlist_file(w(), -1), nullptr);
    EXPECT_EQ(wa_version(w()), 0x5011);
}

TEST_F(PlayerTest, SaveClearAndEnqueueKeepEntryDetails) {
    wa_write_playlist(w());
    EXPECT_EQ(file(dir + "/winamp.m3u"),
              "#EXTM3U\r\n#EXTINF:10,Song 0\r\n/m/0.mp3\r\n#EXTINF:20,Song 1\r\n/m/1.mp3\r\n"
              "#EXTINF:30,Song 2\r\n/m/2.mp3\r\n");
    wa_clear_playlist(w());
    EXPECT_EQ(wa_playlist_length(w()), 0);
    EXPECT_EQ(wa_length_s(w()), -1);
    EXPECT_EQ(wa_playlist_title(w(), 0), nullptr);
    wa_enqueue_file(w(), "/m/1.mp3");  // known: keeps its title and rates
    std::string song = dir + "/New Song.wav";
    ASSERT_TRUE(writeTone(song, 16000, 1, 1.5, 440, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    wa_enqueue_file(w(), song.c_str());  // a new file: its own details
    wa_enqueue_file(w(), "/other/missing.flac");  // neither: reported and left out
    // A copy-data text without its NUL ends at the byte count.
    std::string padded = song + "-and-more";
    COPYDATASTRUCT cds{WACD_ENQUEUE_FILE, (uint32_t)song.size(), padded.data()};
    SendMessage(w(), WM_COPYDATA, 0, (LPARAM)&cds);
    ASSERT_EQ(wa_playlist_length(w()), 3);
    EXPECT_STREQ(wa_playlist_title(w(), 0), "Song 1");
    EXPECT_EQ(wa_track_info(w(), WAU_INFO_SAMPLERATE), 22);
    EXPECT_STREQ(wa_playlist_title(w(), 1), "New Song");
    wa_set_playlist_pos(w(), 1);
    EXPECT_EQ(wa_length_s(w()), 2);  // 1.5 s rounds up
    EXPECT_EQ(wa_track_info(w(), WAU_INFO_SAMPLERATE), 16);
    EXPECT_STREQ(wa_playlist_file(w(), 2), song.c_str());
}

TEST_F(PlayerTest, LogHasOneLinePerMessageInOrder) {
    wa_volume(w());
    wa_command(w(), WAC_NEXT_TRACK);
    wa_enqueue_file(w(), "/m/z.mp3");
    wa_jump_to_ms(w(), 1234);
    SendMessage(w(), 0x200, 1, 2);
    EXPECT_EQ(file(logPath),
              "WM_USER -666 122\nWM_COMMAND 40048\nWM_COPYDATA 100 /m/z.mp3\nWM_USER 1234 106\nMSG 512 1 2\n");
}

// Without the audio thread the caller's ticks decode: the analysis window must be the
// file's own samples that end at the position, after a start, a jump and across a pause.
TEST(HostStage, AnalysisWindowIsTheDecodedSoundThatEndsAtThePosition) {
    char t[] = "/tmp/ampdeck-stage-XXXXXX";
    std::string dir = mkdtemp(t) ? t : "/tmp";
    std::string path = dir + "/steps.wav";
    // Every sample differs from the others within the file, so a window that is off by
    // even one frame shows.
    auto value = [](long i) { return (float)((i * 7919) % 24000) / 24000.0f - 0.5f; };
    ASSERT_TRUE(writeSamples(
        path, 8000, 1, 24000, [&](long i, int) { return value(i); }, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    THOSTENTRY e;
    ASSERT_TRUE(host_entryFromPath(path, &e, nullptr));
    static THOST host;
    host.clock = testClock;
    host_init(&host, {e}, dir, HOST_DEFAULT_VERSION);
    static float w[2][HOST_WINDOW];
    auto windowEndsAt = [&](long frame) {
        host_tick(&host);
        host_readWindow(&host, w, nullptr, nullptr);
        for (int i : {0, 500, HOST_WINDOW - 1}) {
            long f = frame - HOST_WINDOW + i;
            float want = f < 0 ? 0.0f : value(f);
            if (w[0][i] != want || w[1][i] != want)
                return ::testing::AssertionFailure() << "frame " << f << ": " << w[0][i];
        }
        return ::testing::AssertionSuccess();
    };
    host_play(&host);
    g_now += 100;  // less than a window in: the older part is silence
    EXPECT_TRUE(windowEndsAt(800));
    g_now += 400;
    EXPECT_TRUE(windowEndsAt(4000));
    host_handleMessage(&host, 0, WM_USER, 2000, WAU_JUMP_TO_TIME);
    g_now += 250;
    EXPECT_TRUE(windowEndsAt(18000));
    host_handleMessage(&host, 0, WM_COMMAND, WAC_PAUSE, 0);
    g_now += 300;
    host_tick(&host);
    host_readWindow(&host, w, nullptr, nullptr);
    EXPECT_EQ(w[0][HOST_WINDOW - 1], 0.0f) << "paused: silence";
    host_handleMessage(&host, 0, WM_COMMAND, WAC_PLAY, 0);
    g_now += 125;
    EXPECT_TRUE(windowEndsAt(19000));
    g_now += 1000;  // past its three seconds: the list is over
    host_tick(&host);
    EXPECT_EQ(host.state, HOST_STOPPED);
    host_close(&host);
    (void)!system(("rm -rf '" + dir + "'").c_str());
}
