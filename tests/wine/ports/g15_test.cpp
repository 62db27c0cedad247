// The G15 on Windows without a keyboard: enumeration finds none and every caller gets the
// same "no G15" answer as on Linux; the reports for the lights, the LCD frame and the soft
// keys are the bytes the keyboard takes and sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/hid_g15.h"
#include "orvix/display.h"
#include "orvix/g15_report.h"

namespace {

typedef std::vector<uint8_t> Bytes;

TEST(G15Windows, NoKeyboardIsTheNoG15Answer) {
    THIDG15INFO found[G15_MAX_DEVICES];
    EXPECT_EQ(0, hid_g15_systemIO()->enumerate(G15_VENDOR_ID, G15_PRODUCT_ID, found, G15_MAX_DEVICES));
    for (int n : {0, 1, 8}) EXPECT_EQ(nullptr, hid_g15_open(n)) << n;

    TDEVICE dev;
    dev.width = 160;
    dev.height = 43;
    testing::internal::CaptureStdout();
    int opened = orvix_port_hidraw.open(&dev);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, opened);
    EXPECT_EQ(nullptr, dev.priv);
    EXPECT_EQ("Orvix: g15/hidraw: no G15 keyboard (046d:c222) found or no access to it\n", said);

    dev.height = 32;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, orvix_port_hidraw.open(&dev));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("160 x 43, not 160 x 32"));
}

// A keyboard as Windows lists it: one path per top-level collection.
struct Recorder {
    std::vector<THIDG15INFO> devices;
    std::vector<std::string> opened;
    std::vector<Bytes> sent;
    Bytes state = {0x02, 0x01, 0x20, 0xFE};
};
Recorder rec;
int token;

int recEnumerate(uint16_t vendor, uint16_t product, THIDG15INFO* out, int max) {
    int n = 0;
    for (const THIDG15INFO& d : rec.devices)
        if (d.vendor == vendor && d.product == product && n < max) out[n++] = d;
    return n;
}
void* recOpen(const char* path) {
    rec.opened.push_back(path);
    return &token;
}
int recSend(void*, const uint8_t* data, size_t len) {
    rec.sent.push_back(Bytes(data, data + len));
    return (int)len;
}
int recGet(void*, uint8_t* data, size_t len) {
    if (data[0] != 0x02) return -1;
    memcpy(data, rec.state.data(), len < rec.state.size() ? len : rec.state.size());
    return (int)len;
}
void recClose(void*) {}
const THIDG15IO recIO = {recEnumerate, recOpen, recSend, recGet, recClose};

THIDG15INFO collection(const char* path, uint16_t usagePage) {
    THIDG15INFO i{};
    snprintf(i.path, sizeof i.path, "%s", path);
    i.vendor = G15_VENDOR_ID;
    i.product = G15_PRODUCT_ID;
    i.usagePage = usagePage;
    i.interfaceNumber = -1;
    return i;
}

class G15Lights : public testing::Test {
protected:
    void SetUp() override {
        rec = Recorder{};
        rec.devices = {collection("\\\\?\\hid#vid_046d&pid_c222&col01#7&1", 0x000C),
                       collection("\\\\?\\hid#vid_046d&pid_c222&col02#7&1", 0xFF00)};
        hid_g15_useIO(&recIO);
    }
    void TearDown() override { hid_g15_useIO(nullptr); }
};

// The light reports go out as feature reports (Windows has no LED devices in front of them),
// with the bytes the Linux feature-report path sends.
TEST_F(G15Lights, ReportsGoToTheVendorCollectionWithTheKeyboardsBytes) {
    THIDG15* h = hid_g15_open(1);
    ASSERT_NE(nullptr, h);
    ASSERT_EQ(1u, rec.opened.size());
    EXPECT_EQ(rec.devices[1].path, rec.opened[0]);

    struct Case {
        const char* what;
        void (*send)(THIDG15*);
        Bytes expected;  // empty: nothing is sent
    } cases[] = {
        {"LED level 2", [](THIDG15* d) { hid_g15_setLEDLevel(d, 2); }, {0x02, 0x04, 0x0C, 0x00}},
        {"LED level 0", [](THIDG15* d) { hid_g15_setLEDLevel(d, 0); }, {0x02, 0x04, 0x0F, 0x00}},
        {"LED level 5", [](THIDG15* d) { hid_g15_setLEDLevel(d, 5); }, {}},
        {"LED mask 0x1F5", [](THIDG15* d) { hid_g15_setMLEDs(d, 0x1F5); }, {0x02, 0x04, 0xF5, 0x00}},
        {"keyboard light 1", [](THIDG15* d) { hid_g15_setKBBackLightlevel(d, 1); }, {0x02, 0x01, 0x01, 0x00}},
        {"keyboard light 3", [](THIDG15* d) { hid_g15_setKBBackLightlevel(d, 3); }, {}},
        {"LCD light 2", [](THIDG15* d) { hid_g15_setLCDBackLightlevel(d, 2); }, {0x02, 0x02, 0x20, 0x00}},
        {"contrast 1", [](THIDG15* d) { hid_g15_setContrastLevel(d, 1); }, {0x02, 0x20, 0x81, 0x16}},
    };
    for (const Case& c : cases) {
        rec.sent.clear();
        c.send(h);
        if (c.expected.empty()) {
            EXPECT_TRUE(rec.sent.empty()) << c.what;
        } else {
            ASSERT_EQ(1u, rec.sent.size()) << c.what;
            EXPECT_EQ(c.expected, rec.sent[0]) << c.what;
        }
    }
    // The state report's bytes, signed.
    EXPECT_EQ(1, hid_g15_getKBBackLightlevel(h));
    EXPECT_EQ(0x20, hid_g15_getLCDBackLightlevel(h));
    EXPECT_EQ(-2, hid_g15_getLEDLevel(h));
    hid_g15_close(h);
}

TEST_F(G15Lights, SecondKeyboardIsTheSecondVendorCollection) {
    rec.devices.push_back(collection("\\\\?\\hid#vid_046d&pid_c222&col01#8&2", 0x000C));
    rec.devices.push_back(collection("\\\\?\\hid#vid_046d&pid_c222&col02#8&2", 0xFF00));
    THIDG15* h = hid_g15_open(2);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(rec.devices[3].path, rec.opened.back());
    hid_g15_close(h);
    EXPECT_EQ(nullptr, hid_g15_open(3));
}

TEST(G15Reports, FrameIsOutputReport3InBandsOfEightRows) {
    std::vector<uint8_t> px(160 * 43, 0);
    struct Pixel {
        int x, y;
        size_t byte;
        uint8_t bit;
    } pixels[] = {
        {0, 0, 32, 0x01},  // first band, top row
        {5, 9, 32 + 160 + 5, 0x02},  // second band, its second row
        {159, 7, 32 + 159, 0x80},  // first band, bottom row, last column
        {159, 42, 32 + 5 * 160 + 159, 0x04},  // the last row is the sixth band's third
    };
    for (const Pixel& p : pixels) px[(size_t)p.y * 160 + p.x] = 1;
    uint8_t out[ORVIX_G15_FRAME_BYTES];
    memset(out, 0xAA, sizeof out);
    orvix_g15_pack_report(px.data(), 160, 43, out);
    Bytes expected(ORVIX_G15_FRAME_BYTES, 0);
    expected[0] = 3;
    for (const Pixel& p : pixels) expected[p.byte] |= p.bit;
    EXPECT_EQ(expected, Bytes(out, out + sizeof out));
}

TEST(G15Reports, SoftKeysAreBit7OfBytes2To5OfReport2) {
    struct Case {
        Bytes report;
        int bits;
    } cases[] = {
        {{0x02, 0, 0x80, 0, 0, 0, 0, 0, 0}, 1},
        {{0x02, 0, 0, 0, 0x80, 0, 0, 0, 0}, 4},
        {{0x02, 0, 0x80, 0x80, 0x80, 0x80, 0, 0, 0}, 15},
        {{0x02, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x7F, 0x7F}, 0},  // G and M keys only
        {{0x02, 0x80, 0, 0, 0, 0, 0x80, 0x80, 0x80}, 0},  // not the soft-key bytes
        {{0x03, 0, 0x80, 0, 0, 0, 0, 0, 0}, -1},  // another report
        {{0x02, 0, 0x80}, -1},  // cut short
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bits, orvix_g15_softkeys(c.report.data(), c.report.size())) << testing::PrintToString(c.report);
}

}  // namespace
