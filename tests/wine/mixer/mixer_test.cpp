// The volume controls over winmm. Every machine has the failure paths (a device number past
// the system's mixers, calls without a mixer or control); the round trip through a real
// mixer needs one, which a Wine prefix without a sound driver does not have.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>

#include <regex>
#include <string>

#include "devices/mixer.h"

namespace {

TMIXERVOL record(int device) {
    TMIXERVOL r{};
    r.unavailable = 1;
    r.device = device;
    return r;
}

}  // namespace

TEST(Mixer, DeviceBeyondTheSystemsLeavesTheRecordUnavailable) {
    int device = (int)mixerGetNumDevs() + 3;
    TMIXERVOL r = record(device);
    testing::internal::CaptureStdout();
    EXPECT_EQ(mixerVolInit(&r, 0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex("ERROR: Can't open Mixer Device! -- [0-9A-F]{8} \\(mixer device " +
                                                 std::to_string(device) + " of the [0-9]+ this system has; .*\\)\n")))
        << out;
    EXPECT_EQ(out.find("-- 00000000"), std::string::npos) << out;
    EXPECT_EQ(r.unavailable, 1);
    EXPECT_EQ(r.mixer, nullptr);
    // The unavailable record is neither read nor written, and closes cleanly.
    r.value = 99;
    EXPECT_EQ(mixerVolRead(&r), 0);
    EXPECT_EQ(mixerVolWrite(&r, 5), 0);
    EXPECT_EQ(r.value, 99);
    mixerVolClose(&r);
    EXPECT_EQ(r.mixer, nullptr);

    testing::internal::CaptureStdout();
    uint32_t line = 77;
    EXPECT_EQ(mix_GetMixerDeviceID(device, 0, &line), 0);
    EXPECT_EQ(mix_GetMixerDeviceID(-1, 1, &line), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line, 77u);
    EXPECT_EQ(out, "Error #2 calling mixerGetDevCaps()\nError #2 calling mixerGetDevCaps()\n");  // MMSYSERR_BADDEVICEID
    EXPECT_NE(mix_enum(device), 0);
}

TEST(Mixer, CallsWithoutAMixerFailCleanly) {
    int v = 1234;
    uint32_t control = 77;
    testing::internal::CaptureStdout();
    EXPECT_EQ(mix_GetControlValue(nullptr, 1, &v), 0);  // no call, no line
    EXPECT_EQ(mix_SetControlValue(nullptr, 1, 5), 0);
    EXPECT_EQ(mix_GetControlDetails(nullptr, 1, &control, nullptr, nullptr, nullptr, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, 1234);
    EXPECT_EQ(control, 0u);
    EXPECT_EQ(
        out,
        "Error #5 calling mixerSetControlDetails()\nError #5 calling mixerGetLineControls()\n");  // MMSYSERR_INVALHANDLE
    mix_Close(nullptr);
}

// Device 0's master line: set up, written, read back, and restored to what it was.
TEST(Mixer, MasterRoundTripOnTheFirstMixer) {
    if (mixerGetNumDevs() == 0) GTEST_SKIP() << "this system has no mixer device";
    TMIXERVOL r = record(0);
    ASSERT_EQ(mixerVolInit(&r, 0), 1);
    EXPECT_EQ(r.unavailable, 0);
    EXPECT_NE(r.controlId, 0u);
    EXPECT_LT(r.minimum, r.maximum);
    EXPECT_GE(r.steps, 1);
    EXPECT_LE(r.steps, 64);
    EXPECT_NE(r.lineName[0], 0);
    int before = r.value;
    int half = r.minimum + (r.maximum - r.minimum) / 2;
    EXPECT_EQ(mixerVolWrite(&r, half), 1);
    r.value = -1;
    ASSERT_EQ(mixerVolRead(&r), 1);
    EXPECT_EQ(r.value, half);
    // Negative becomes the bottom of the range.
    EXPECT_EQ(mixerVolWrite(&r, -500), 1);
    ASSERT_EQ(mixerVolRead(&r), 1);
    EXPECT_EQ(r.value, r.minimum);
    // A control id the mixer does not have.
    testing::internal::CaptureStdout();
    EXPECT_EQ(mix_SetControlValue(r.mixer, r.controlId + 1000, 5), 0);
    int untouched = 4321;
    EXPECT_EQ(mix_GetControlValue(r.mixer, 0, &untouched), 0);
    EXPECT_EQ(untouched, 4321);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("calling mixerSetControlDetails()\n"), std::string::npos) << out;
    EXPECT_NE(out.find("calling mixerGetControlDetails()\n"), std::string::npos) << out;
    EXPECT_EQ(mixerVolWrite(&r, before), 1);
    mixerVolClose(&r);
    EXPECT_EQ(r.mixer, nullptr);
    EXPECT_EQ(r.unavailable, 1);
}
