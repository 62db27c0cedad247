// ampdeck-host through a real sound server: what it plays is recorded from the null sink's
// monitor and looked at, and its position is compared with the clock.
#include "tests/host/host_process.h"
#include "tests/host/sound_server.h"
#include "tests/host/tone_file.h"

namespace {

TSOUNDSERVER server;
TCAPTURE capture;  // runs for the whole suite: an idle monitor takes seconds to give its first data
std::string skipReason;

struct HostSound : HostProcess {
    size_t mark = 0;  // where this test's part of the recording begins

    static void SetUpTestSuite() {
        if (!soundServerStart(&server)) {
            skipReason = server.error;
            return;
        }
        if (!capture.start(server.dir + "/capture.raw")) {
            skipReason = "parec cannot run";
            return;
        }
        for (int i = 0; i < 100 && capture.samples() == 0; ++i) os_sleep_ms(50);
        if (capture.samples() == 0) skipReason = "the sink's monitor gives no data";
    }
    static void TearDownTestSuite() {
        capture.finish();
        soundServerStop(&server);
    }
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        HostProcess::SetUp();
        mark = capture.samples();
    }
    // What the sink played since the test began.
    std::vector<float> heard() {
        os_sleep_ms(200);  // the recorder's own latency
        std::vector<float> all = capture.read();
        return std::vector<float>(all.begin() + (long)std::min(mark, all.size()), all.end());
    }

    // The amplitude of `hz` in each 100 ms of the recording.
    static std::vector<double> blocks(const std::vector<float>& s, double hz) {
        std::vector<double> out;
        for (size_t at = 0; at + 4410 <= s.size(); at += 4410) out.push_back(toneAmplitude(s, at, 4410, hz, 44100));
        return out;
    }
    // Index of the first run of `len` blocks from `from` whose amplitudes all lie in
    // [lo, hi]; -1 when there is none.
    static int findRun(const std::vector<double>& b, int from, int len, double lo, double hi) {
        for (int i = std::max(from, 0); i + len <= (int)b.size(); ++i) {
            int n = 0;
            while (n < len && b[(size_t)(i + n)] >= lo && b[(size_t)(i + n)] <= hi) ++n;
            if (n == len) return i;
        }
        return -1;
    }
    static int countIn(const std::vector<double>& b, double lo) {
        int n = 0;
        for (double v : b) n += v >= lo;
        return n;
    }
};

// Milliseconds of the monotonic clock.
int64_t nowMs() { return os_perf_counter() * 1000 / os_perf_frequency(); }

TEST_F(HostSound, FilesAreHeardInTurnAMissingOneIsSkippedAndThePositionKeepsTime) {
    std::string a = dir + "/a.flac", b = dir + "/b.wav";
    ASSERT_TRUE(writeTone(a, 44100, 2, 1.2, 1000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeTone(b, 48000, 1, 3.0, 1500, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    launch({a, dir + "/missing.flac", b, "--dir", dir, "--fps", "30"});
    TOSSHM* s = waitForBlock();
    ASSERT_NE(s, nullptr) << file(dir + "/stderr");
    HWND hwnd = ((const TWASHARE*)os_shm_view(s))->hwnd;
    EXPECT_EQ(wa_playlist_length(hwnd), 2);

    // The position moves as the clock does (what the device has played, not what was
    // written), once the server has begun to play.
    for (int i = 0; i < 300 && wa_position_ms(hwnd) < 250; ++i) os_sleep_ms(5);
    int64_t t0 = nowMs();
    int p0 = wa_position_ms(hwnd);
    os_sleep_ms(500);
    int p1 = wa_position_ms(hwnd);
    int64_t t1 = nowMs();
    EXPECT_LT(p0, 1100);
    EXPECT_NEAR(p1 - p0, (double)(t1 - t0), 60.0);

    // The first file ends, the second one starts from its beginning.
    int64_t waited = 0;
    while (wa_playlist_pos(hwnd) != 1 && waited < 3000) {
        os_sleep_ms(10);
        waited += 10;
    }
    ASSERT_EQ(wa_playlist_pos(hwnd), 1);
    EXPECT_LT(wa_position_ms(hwnd), 300);
    EXPECT_EQ(wa_length_s(hwnd), 3);
    os_sleep_ms(500);
    wa_jump_to_ms(hwnd, 2000);
    int afterJump = wa_position_ms(hwnd);
    EXPECT_GE(afterJump, 2000);
    EXPECT_LT(afterJump, 2100);
    // One second is left after the jump, then the list is over.
    for (waited = 0; wa_is_playing(hwnd) != 0 && waited < 3000; waited += 10) os_sleep_ms(10);
    EXPECT_EQ(wa_is_playing(hwnd), 0);  // stopped
    EXPECT_GT(waited, 700);
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(3000), 0);
    os_shm_close(s);

    // At the default volume 200 of 255 a half-scale tone comes out at 0.39.
    std::vector<float> sound = heard();
    std::vector<double> first = blocks(sound, 1000), second = blocks(sound, 1500);
    const double level = 0.5 * 200 / 255;
    int startA = findRun(first, 0, 8, level * 0.9, level * 1.1);
    ASSERT_GE(startA, 0) << "the 1 kHz file was not heard";
    EXPECT_GE(countIn(first, level * 0.5), 11);  // all of its 1.2 s, once
    EXPECT_LE(countIn(first, level * 0.5), 13);
    int startB = findRun(second, startA, 8, level * 0.9, level * 1.1);
    ASSERT_GT(startB, startA) << "the 1.5 kHz file was not heard after the first";
    // Half a second, then the last second after the jump: about 1.5 s of it.
    EXPECT_GE(countIn(second, level * 0.5), 13);
    EXPECT_LE(countIn(second, level * 0.5), 18);

    std::string err = file(dir + "/stderr");
    EXPECT_NE(err.find("ampdeck-host: " + dir + "/missing.flac: No such file or directory, skipped\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("no sound device"), std::string::npos) << err;
}

TEST_F(HostSound, VolumeAndPauseActOnWhatIsHeard) {
    std::string a = dir + "/a.flac";
    ASSERT_TRUE(writeTone(a, 44100, 2, 8.0, 1000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    launch({a, "--fps", "30"});
    TOSSHM* s = waitForBlock();
    ASSERT_NE(s, nullptr) << file(dir + "/stderr");
    HWND hwnd = ((const TWASHARE*)os_shm_view(s))->hwnd;
    wa_set_volume(hwnd, 255);
    os_sleep_ms(800);
    wa_set_volume(hwnd, 64);
    os_sleep_ms(800);
    wa_command(hwnd, WAC_PAUSE);
    int held = wa_position_ms(hwnd);
    os_sleep_ms(600);
    EXPECT_EQ(wa_position_ms(hwnd), held);
    wa_command(hwnd, WAC_PLAY);  // resumes where it paused
    os_sleep_ms(300);
    EXPECT_NEAR(wa_position_ms(hwnd), held + 300, 60);
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(3000), 0);
    os_shm_close(s);

    std::vector<double> b = blocks(heard(), 1000);
    int loud = findRun(b, 0, 4, 0.5 * 0.95, 0.5 * 1.05);
    ASSERT_GE(loud, 0) << "no full-volume stretch";
    int quiet = findRun(b, loud, 4, 0.5 * 64 / 255 * 0.9, 0.5 * 64 / 255 * 1.1);
    ASSERT_GT(quiet, loud) << "volume 64 was not heard";
    int paused = findRun(b, quiet, 4, 0, 0.005);
    ASSERT_GT(paused, quiet) << "the pause was not silent";
    EXPECT_GT(findRun(b, paused, 2, 0.5 * 64 / 255 * 0.9, 0.5 * 64 / 255 * 1.1), paused) << "play did not resume";
}

// The frames also play the sound: at one frame a second, far apart for the device's buffer,
// the loop must still keep the device fed, so the file is heard whole and without gaps.
TEST_F(HostSound, AtOneFrameASecondTheSoundStillPlaysWhole) {
    std::string a = dir + "/a.flac";
    ASSERT_TRUE(writeTone(a, 44100, 2, 2.0, 1000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    launch({a, "--fps", "1"});
    TOSSHM* s = waitForBlock();
    ASSERT_NE(s, nullptr) << file(dir + "/stderr");
    HWND hwnd = ((const TWASHARE*)os_shm_view(s))->hwnd;
    int waited = 0;
    for (; wa_is_playing(hwnd) != 0 && waited < 5000; waited += 10) os_sleep_ms(10);
    EXPECT_EQ(wa_is_playing(hwnd), 0) << "the file did not end";
    kill(pid, SIGTERM);
    EXPECT_EQ(waitExit(3000), 0);
    os_shm_close(s);

    std::vector<double> b = blocks(heard(), 1000);
    const double level = 0.5 * 200 / 255;
    int start = findRun(b, 0, 2, level * 0.9, level * 1.1);
    ASSERT_GE(start, 0) << "the file was not heard";
    // Its 2 s at full level in one run: an underrun would leave a quieter block.
    EXPECT_GE(findRun(b, start, 18, level * 0.9, level * 1.1), start) << "gaps in the sound";
    EXPECT_LE(countIn(b, level * 0.5), 21);
}

}  // namespace
