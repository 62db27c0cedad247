// The volume controls against a real sound server: a private PulseAudio with a null sink,
// reached through ALSA's default mixer as on a desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "tests/support/sound_server.h"
#include "state/ttwa.h"
#include "devices/mixer.h"
#include "os/clock.h"
#include "state/mixer_state.h"

namespace {

// One server serves the whole suite and its volume outlives each test, so the fixture sets the
// sink back to half and makes a fresh TTWA before every test. A test changes the volume either
// from outside with setServerVolume or through the mixer calls, then compares the record with
// serverVolume.
TSOUNDSERVER server;
bool serverUp = false;

// The sink volume as the server reports it, in raw units (0 to 65536).
long serverVolume() {
    std::string out = soundServerRun("pactl get-sink-volume @DEFAULT_SINK@");
    std::smatch m;
    // Takes the first number that stands between a colon and a slash, so of several channels only
    // the first counts: "front-left: 32768 / 50%" gives 32768. Output without such a number gives
    // -1, which no expected volume equals.
    if (!std::regex_search(out, m, std::regex(R"(:\s*(\d+)\s*/)"))) return -1;
    return std::stol(m[1]);
}

void setServerVolume(long raw) { soundServerRun("pactl set-sink-volume @DEFAULT_SINK@ " + std::to_string(raw)); }

class Mixer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { serverUp = soundServerStart(&server); }
    static void TearDownTestSuite() { soundServerStop(&server); }
    void SetUp() override {
        // The skip leaves SetUp before t is allocated. TearDown still runs after a skip, hence its
        // null check.
        if (!serverUp) GTEST_SKIP() << server.error;
        t = new TTWA{};
        // Both records start as unavailable, so a test that later finds 0 knows that
        // initMixerDevice cleared the flag.
        t->masterVol.unavailable = t->waveVol.unavailable = 1;
        setServerVolume(32768);
    }
    void TearDown() override {
        if (!t) return;
        // Must come before the delete, because the open mixer handles are held in t.
        mixerCloseAll(t);
        EXPECT_EQ(t->masterVol.mixer, nullptr);
        EXPECT_EQ(t->waveVol.mixer, nullptr);
        delete t;
    }
    TTWA* t = nullptr;
};

}  // namespace

TEST_F(Mixer, MasterOnTheDefaultDeviceReadsTheServer) {
    ASSERT_EQ(initMixerDevice(t, 0), 1);
    const TMIXERVOL& m = t->masterVol;
    EXPECT_EQ(m.unavailable, 0);
    EXPECT_STREQ(m.lineName, "Master");
    EXPECT_EQ(m.minimum, 0);
    EXPECT_EQ(m.maximum, 65536);
    EXPECT_EQ(m.steps, 64);  // the server offers 65536 steps
    EXPECT_NE(m.controlId, 0u);
    EXPECT_EQ(m.value, 32768);
    // What the volume overlay shows: the value relative to the range.
    EXPECT_EQ(m.value * 100 / (m.maximum - m.minimum), 50);
}

TEST_F(Mixer, WritesReachTheServerAndNegativeBecomesZero) {
    ASSERT_EQ(initMixerDevice(t, 0), 1);
    EXPECT_EQ(mixerVolWrite(&t->masterVol, 16384), 1);
    EXPECT_EQ(serverVolume(), 16384);
    // Goes past the record straight to the handle and control id, so the clamp to 0 is shown for
    // the lower call itself.
    EXPECT_EQ(mix_SetControlValue(t->masterVol.mixer, t->masterVol.controlId, -500), 1);
    EXPECT_EQ(serverVolume(), 0);
}

TEST_F(Mixer, RefreshFollowsChangesMadeElsewhereButNotRightAfterAVolumeKey) {
    ASSERT_EQ(initMixerDevice(t, 0), 1);
    ASSERT_EQ(initMixerDevice(t, 1), 1);
    setServerVolume(13107);
    uint32_t now = GetTickCount();

    t->volumeKeyTime = now - 1000;  // a volume key acted a second ago
    // The server already stands at 13107, yet the record keeps 32768 and the key time stays: 1000
    // ms after a key is still too soon. At 1501 ms the refresh goes through and zeroes the key
    // time.
    mixerRefreshVolumes(t, now);
    EXPECT_EQ(t->masterVol.value, 32768);
    EXPECT_EQ(t->volumeKeyTime, now - 1000);

    t->volumeKeyTime = now - 1501;
    // The server's change notice may take a moment to arrive.
    for (int i = 0; i < 50 && t->masterVol.value != 13107; i++) {
        mixerRefreshVolumes(t, now);
        usleep(20 * 1000);
    }
    EXPECT_EQ(t->masterVol.value, 13107);
    EXPECT_EQ(t->waveVol.value, 13107);  // the server's one line serves as wave too
    EXPECT_EQ(t->volumeKeyTime, 0u);
}

TEST_F(Mixer, RestoreMasterUndoesTheSystemsChange) {
    ASSERT_EQ(initMixerDevice(t, 0), 1);
    setServerVolume(60000);  // the system acted on a volume key
    // No refresh ran since the outside change, so the record still holds 32768 and that is what
    // gets written back.
    mixerRestoreMaster(t);
    EXPECT_EQ(serverVolume(), 32768);
    t->masterVol.value = -7;
    mixerRestoreMaster(t);
    EXPECT_EQ(serverVolume(), 0);
}

TEST_F(Mixer, UnknownDeviceLeavesMasterUnavailableWhileWaveWorks) {
    t->masterAudioDevice = 9;  // card 8: not on this machine
    t->waveAudioDevice = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(initMixerDevice(t, 0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex("ERROR: Can't open Mixer Device! -- [0-9A-F]{8} "
                                                 "\\(mixer device 9 is ALSA's \"hw:8\"; the volume needs a "
                                                 "running sound server .*\\)\n")))
        << out;
    // The pattern above accepts any eight hex digits, so a zero error code needs its own check.
    EXPECT_EQ(out.find("ERROR: Can't open Mixer Device! -- 00000000"), std::string::npos);
    EXPECT_EQ(t->masterVol.unavailable, 1);
    EXPECT_EQ(t->masterVol.mixer, nullptr);

    ASSERT_EQ(initMixerDevice(t, 1), 1);
    EXPECT_EQ(t->waveVol.unavailable, 0);
    EXPECT_EQ(t->waveVol.value, 32768);

    // The unavailable record is neither read nor written.
    t->masterVol.value = 99;
    // A write here would move the server from 32768 to 99, and a read in the refresh would replace
    // the 99.
    mixerRestoreMaster(t);
    mixerRefreshVolumes(t, GetTickCount());
    EXPECT_EQ(t->masterVol.value, 99);
    EXPECT_EQ(serverVolume(), 32768);
}

TEST_F(Mixer, CallsWithoutAMixerOrControlFailCleanly) {
    int v = 1234;
    EXPECT_EQ(mix_GetControlValue(nullptr, 1, &v), 0);
    EXPECT_EQ(v, 1234);

    void* h = nullptr;
    ASSERT_EQ(mix_Open(&h, 0), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(mix_GetControlValue(h, 0, &v), 0);
    EXPECT_EQ(mix_SetControlValue(h, 999, 5), 0);
    // Starts nonzero to show that a failed lookup clears the id, whereas a failed value read
    // leaves v at 1234.
    uint32_t control = 77;
    EXPECT_EQ(mix_GetControlDetails(h, 999, &control, nullptr, nullptr, nullptr, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, 1234);
    EXPECT_EQ(control, 0u);
    EXPECT_NE(out.find("calling mixerGetControlDetails()\n"), std::string::npos) << out;
    EXPECT_NE(out.find("calling mixerSetControlDetails()\n"), std::string::npos) << out;
    EXPECT_NE(out.find("calling mixerGetLineControls()\n"), std::string::npos) << out;
    // This handle was opened outside t, so mixerCloseAll in TearDown would not reach it.
    mix_Close(h);
}

TEST_F(Mixer, EnumListsTheLines) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(mix_enum(0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Destination #0 = Master\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tSource #1 0 = Capture\n"), std::string::npos) << out;
}
