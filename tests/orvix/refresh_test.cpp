// The display refresh against a recording port: what each device is sent, and when a
// device that keeps its picture is not sent one again.
#include <gtest/gtest.h>

#include <vector>

#include "orvix/display.h"

namespace {

// Drives lRefresh with two fake ports whose blit function copies each picture it is handed into
// one global record. The tests add a device by hand, draw into a frame, refresh it and compare the
// recorded pictures in sending order. Apart from their names the ports differ in the third field:
// with 1 a repeated picture is held back, with 0 it is sent again. The record is reset before each
// test, so counts start at zero.
struct TSent {
    std::vector<std::vector<uint8_t>> pictures;
    bool fail = false;
};
TSent gSent;

int recOpen(TDEVICE*) { return 1; }
void recClose(TDEVICE*) {}
int recBlit(TDEVICE* d, const uint8_t* px) {
    // Copies width * height bytes, one per pixel, so the record does not depend on the caller's
    // buffer. This happens before the result is chosen, so a failed send is counted as well.
    gSent.pictures.emplace_back(px, px + (size_t)d->width * d->height);
    return gSent.fail ? 0 : 1;
}
const TORVIXPORT kKeeps = {"g15", "keeps", 1, recOpen, recClose, recBlit, nullptr, nullptr};
const TORVIXPORT kRecords = {"file", "records", 0, recOpen, recClose, recBlit, nullptr, nullptr};

struct RefreshTest : testing::Test {
    THWD* hw = lOpen();
    void SetUp() override { gSent = TSent{}; }
    void TearDown() override { lClose(hw); }
    void add(const TORVIXPORT* port, int w, int h) {
        // The device goes straight into the list without lSelectDevice, which lets a test use a
        // port and a size of its own.
        auto d = std::make_unique<TDEVICE>();
        d->port = port;
        d->hw = hw;
        d->width = w;
        d->height = h;
        hw->devices.push_back(std::move(d));
    }
    static std::vector<uint8_t> picture(int w, int h, std::initializer_list<std::pair<int, int>> set) {
        std::vector<uint8_t> px((size_t)w * h, 0);
        for (auto [x, y] : set) px[(size_t)y * w + x] = 1;
        return px;
    }
};

TEST_F(RefreshTest, AKeptPictureIsSentOnlyWhenItChangesAndAlwaysRight) {
    add(&kKeeps, 8, 4);
    TFRAME* f = lNewFrame(hw, 8, 4);
    ASSERT_TRUE(f);
    // The frame is still blank, but nothing has been sent before, so it goes out as picture 0.
    EXPECT_EQ(lRefresh(f), 1);
    lSetPixel(f, 2, 1, 1);
    EXPECT_EQ(lRefresh(f), 1);
    EXPECT_EQ(lRefresh(f), 1);  // unchanged: not sent
    lSetPixel(f, 7, 3, 1);
    f->buffer[1 * 8 + 2] = 2;  // any non-zero value is a set pixel: that row is the same picture
    EXPECT_EQ(lRefresh(f), 1);
    lSetPixel(f, 2, 1, 0);
    lSetPixel(f, 7, 3, 0);
    EXPECT_EQ(lRefresh(f), 1);
    ASSERT_EQ(gSent.pictures.size(), 4u);
    EXPECT_EQ(gSent.pictures[0], picture(8, 4, {}));
    EXPECT_EQ(gSent.pictures[1], picture(8, 4, {{2, 1}}));
    EXPECT_EQ(gSent.pictures[2], picture(8, 4, {{2, 1}, {7, 3}}));
    EXPECT_EQ(gSent.pictures[3], picture(8, 4, {}));
    lDeleteFrame(f);
}

TEST_F(RefreshTest, ARecordingDeviceGetsEveryRefresh) {
    add(&kRecords, 4, 2);
    TFRAME* f = lNewFrame(hw, 4, 2);
    lSetPixel(f, 3, 1, 1);
    for (int i = 0; i < 3; i++) lRefresh(f);
    ASSERT_EQ(gSent.pictures.size(), 3u);
    for (auto& p : gSent.pictures) EXPECT_EQ(p, picture(4, 2, {{3, 1}}));
    lDeleteFrame(f);
}

TEST_F(RefreshTest, FramesOfOtherSizesAreClippedOrClearedWhateverCameBefore) {
    add(&kKeeps, 4, 3);
    TFRAME* big = lNewFrame(hw, 6, 5);
    TFRAME* small = lNewFrame(hw, 2, 2);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++) lSetPixel(big, x, y, 1);
    lRefresh(big);
    lSetPixel(small, 1, 0, 1);
    // Only (1,0) may be set now: the ten pixels outside the 2x2 frame are cleared, not left over
    // from the big one.
    lRefresh(small);
    // The big frame has not changed since its first refresh, but the device now shows the small
    // one, so it must be sent again.
    lRefresh(big);
    ASSERT_EQ(gSent.pictures.size(), 3u);
    EXPECT_EQ(gSent.pictures[0], std::vector<uint8_t>(12, 1));
    EXPECT_EQ(gSent.pictures[1], picture(4, 3, {{1, 0}}));
    EXPECT_EQ(gSent.pictures[2], std::vector<uint8_t>(12, 1));
    lDeleteFrame(big);
    lDeleteFrame(small);
}

TEST_F(RefreshTest, APictureThatFailedToGoOutIsSentAgain) {
    add(&kKeeps, 4, 2);
    TFRAME* f = lNewFrame(hw, 4, 2);
    lSetPixel(f, 0, 0, 1);
    gSent.fail = true;
    EXPECT_EQ(lRefresh(f), 0);
    gSent.fail = false;
    EXPECT_EQ(lRefresh(f), 1);
    EXPECT_EQ(lRefresh(f), 1);
    // Two pictures are the failed try and its repeat. The third refresh succeeds without sending,
    // since the repeat got through.
    ASSERT_EQ(gSent.pictures.size(), 2u);
    EXPECT_EQ(gSent.pictures[1], picture(4, 2, {{0, 0}}));
    lDeleteFrame(f);
}

}  // namespace
