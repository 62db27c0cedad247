// G15 light reports through a recording stand-in for the HID transfers, and the real hidapi
// path on a machine without the keyboard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "state/ttwa.h"
#include "devices/hid_g15.h"
#include "state/g15_lights.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// What the stand-in device saw and what it answers.
struct Recorder {
    std::vector<THIDG15INFO> devices;
    std::vector<std::string> opened;
    std::vector<Bytes> sent;
    std::vector<Bytes> readRequests;
    Bytes state = {0x02, 0x01, 0x10, 0x0E};   // answer of the state report
    bool failRead = false;
    int closes = 0;
};
Recorder rec;
int devToken;

int recEnumerate(uint16_t vendor, uint16_t product, THIDG15INFO* out, int max) {
    int n = 0;
    for (const THIDG15INFO& d : rec.devices)
        if (d.vendor == vendor && d.product == product && n < max) out[n++] = d;
    return n;
}
void* recOpen(const char* path) {
    rec.opened.push_back(path);
    return &devToken;
}
int recSend(void*, const uint8_t* data, size_t len) {
    rec.sent.push_back(Bytes(data, data + len));
    return (int)len;
}
int recGet(void*, uint8_t* data, size_t len) {
    rec.readRequests.push_back(Bytes(data, data + len));
    if (rec.failRead) {
        data[1] = 0x55;   // a failing transfer may leave anything; the code must not use it
        return -1;
    }
    memcpy(data, rec.state.data(), len < rec.state.size() ? len : rec.state.size());
    return (int)len;
}
void recClose(void*) { rec.closes++; }
const THIDG15IO recIO = {recEnumerate, recOpen, recSend, recGet, recClose};

THIDG15INFO info(const char* path, uint16_t usagePage, uint16_t product = G15_PRODUCT_ID) {
    THIDG15INFO i{};
    snprintf(i.path, sizeof i.path, "%s", path);
    i.vendor = G15_VENDOR_ID;
    i.product = product;
    i.usagePage = usagePage;
    i.interfaceNumber = 0;
    return i;
}

class HidG15 : public ::testing::Test {
protected:
    void SetUp() override {
        rec = Recorder();
        rec.devices = {info("/dev/hidraw3", 0x0C), info("/dev/hidraw3", 0xFF00)};
        hid_g15_useIO(&recIO);
    }
    void TearDown() override { hid_g15_useIO(nullptr); }
    THIDG15* openFirst() { return hid_g15_openWith(&recIO, 1); }
};

}  // namespace

TEST_F(HidG15, EveryReportForEveryLevel) {
    THIDG15* h = openFirst();
    ASSERT_NE(h, nullptr);
    struct Case {
        const char* what;
        void (*set)(THIDG15*, int);
        int level;
        Bytes bytes;   // empty: nothing is sent
    };
    const Case cases[] = {
        {"kb 0", hid_g15_setKBBackLightlevel, 0, {0x02, 0x01, 0x00, 0x00}},
        {"kb 1", hid_g15_setKBBackLightlevel, 1, {0x02, 0x01, 0x01, 0x00}},
        {"kb 2", hid_g15_setKBBackLightlevel, 2, {0x02, 0x01, 0x02, 0x00}},
        {"kb 3", hid_g15_setKBBackLightlevel, 3, {}},
        {"kb -1", hid_g15_setKBBackLightlevel, -1, {}},
        {"lcd 0", hid_g15_setLCDBackLightlevel, 0, {0x02, 0x02, 0x00, 0x00}},
        {"lcd 1", hid_g15_setLCDBackLightlevel, 1, {0x02, 0x02, 0x10, 0x00}},
        {"lcd 2", hid_g15_setLCDBackLightlevel, 2, {0x02, 0x02, 0x20, 0x00}},
        {"lcd 0x10", hid_g15_setLCDBackLightlevel, 0x10, {}},
        {"contrast 0", hid_g15_setContrastLevel, 0, {0x02, 0x20, 0x81, 0x12}},
        {"contrast 1", hid_g15_setContrastLevel, 1, {0x02, 0x20, 0x81, 0x16}},
        {"contrast 2", hid_g15_setContrastLevel, 2, {0x02, 0x20, 0x81, 0x1A}},
        {"contrast 3", hid_g15_setContrastLevel, 3, {}},
        {"led 0", hid_g15_setLEDLevel, 0, {0x02, 0x04, 0x0F, 0x00}},
        {"led 1", hid_g15_setLEDLevel, 1, {0x02, 0x04, 0x0E, 0x00}},
        {"led 2", hid_g15_setLEDLevel, 2, {0x02, 0x04, 0x0C, 0x00}},
        {"led 3", hid_g15_setLEDLevel, 3, {0x02, 0x04, 0x08, 0x00}},
        {"led 4", hid_g15_setLEDLevel, 4, {0x02, 0x04, 0x00, 0x00}},
        {"led 5", hid_g15_setLEDLevel, 5, {}},
        {"led -1", hid_g15_setLEDLevel, -1, {}},
        {"mask 0x1F5", hid_g15_setMLEDs, 0x1F5, {0x02, 0x04, 0xF5, 0x00}},
        {"mask 0x0A", hid_g15_setMLEDs, 0x0A, {0x02, 0x04, 0x0A, 0x00}},
    };
    for (const Case& c : cases) {
        rec.sent.clear();
        c.set(h, c.level);
        if (c.bytes.empty()) {
            EXPECT_TRUE(rec.sent.empty()) << c.what;
        } else {
            ASSERT_EQ(rec.sent.size(), 1u) << c.what;
            EXPECT_EQ(rec.sent[0], c.bytes) << c.what;
        }
    }
    hid_g15_close(h);
    EXPECT_EQ(rec.closes, 1);
}

TEST_F(HidG15, StateReadsAreSignedBytesAndZeroOnFailure) {
    THIDG15* h = openFirst();
    ASSERT_NE(h, nullptr);
    rec.state = {0x02, 0x02, 0xF0, 0x0C};
    EXPECT_EQ(hid_g15_getKBBackLightlevel(h), 2);
    EXPECT_EQ(hid_g15_getLCDBackLightlevel(h), -16);
    EXPECT_EQ(hid_g15_getLEDLevel(h), 12);
    ASSERT_EQ(rec.readRequests.size(), 3u);
    EXPECT_EQ(rec.readRequests[0], (Bytes{0x02, 0, 0, 0}));

    rec.failRead = true;
    EXPECT_EQ(hid_g15_getKBBackLightlevel(h), 0);
    EXPECT_EQ(hid_g15_getLEDLevel(h), 0);
    hid_g15_close(h);
}

TEST_F(HidG15, NullHandleDoesNothing) {
    hid_g15_setKBBackLightlevel(nullptr, 1);
    hid_g15_setLCDBackLightlevel(nullptr, 1);
    hid_g15_setContrastLevel(nullptr, 1);
    hid_g15_setMLEDs(nullptr, 3);
    hid_g15_setLEDLevel(nullptr, 2);
    EXPECT_EQ(hid_g15_getKBBackLightlevel(nullptr), 0);
    EXPECT_EQ(hid_g15_getLCDBackLightlevel(nullptr), 0);
    EXPECT_EQ(hid_g15_getLEDLevel(nullptr), 0);
    hid_g15_close(nullptr);
    EXPECT_TRUE(rec.sent.empty());
    EXPECT_TRUE(rec.readRequests.empty());
}

// Two keyboards, each interface listed once per collection, with another product between.
TEST_F(HidG15, DeviceNumberCountsLcdInterfacesInOrder) {
    rec.devices = {
        info("/dev/hidraw1", 0x0C), info("/dev/hidraw1", 0xFF00),
        info("/dev/hidraw2", 0xFF00, 0xC221),
        info("/dev/hidraw5", 0x01), info("/dev/hidraw5", 0xFF00), info("/dev/hidraw5", 0xFF01),
    };
    const struct { int number; const char* path; } cases[] = {
        {-3, "/dev/hidraw1"}, {0, "/dev/hidraw1"}, {1, "/dev/hidraw1"},
        {2, "/dev/hidraw5"}, {3, nullptr}, {9, nullptr},
    };
    for (const auto& c : cases) {
        rec.opened.clear();
        THIDG15* h = hid_g15_open(c.number);
        if (!c.path) {
            EXPECT_EQ(h, nullptr) << c.number;
            EXPECT_TRUE(rec.opened.empty()) << c.number;
        } else {
            ASSERT_NE(h, nullptr) << c.number;
            ASSERT_EQ(rec.opened.size(), 1u);
            EXPECT_EQ(rec.opened[0], c.path) << c.number;
            EXPECT_STREQ(h->path, c.path);
        }
        hid_g15_close(h);
    }
}

TEST_F(HidG15, NumbersAboveEightCountAsEight) {
    rec.devices.clear();
    for (int i = 0; i < 10; i++) {
        std::string p = "/dev/hidraw" + std::to_string(10 + i);
        rec.devices.push_back(info(p.c_str(), 0xFF00));
    }
    THIDG15* h = hid_g15_open(9);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->path, "/dev/hidraw17");
    hid_g15_close(h);
}

// A long list (many collections of other interfaces first) is read whole, not cut short.
TEST_F(HidG15, LongEnumerationIsReadWhole) {
    rec.devices.clear();
    for (int i = 0; i < 150; i++) rec.devices.push_back(info("/dev/hidraw1", (uint16_t)(1 + i)));
    rec.devices.push_back(info("/dev/hidraw9", 0xFF00));
    THIDG15* h = hid_g15_open(1);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->path, "/dev/hidraw9");
    hid_g15_close(h);
}

// A backend that tells no usage pages: each interface of the device counts once.
TEST_F(HidG15, WithoutUsagePagesEveryInterfaceCounts) {
    rec.devices = {info("/dev/hidraw1", 0), info("/dev/hidraw1", 0), info("/dev/hidraw4", 0)};
    THIDG15* h = hid_g15_open(2);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->path, "/dev/hidraw4");
    hid_g15_close(h);
}

TEST_F(HidG15, StartSavesStatesAndShutDownRestoresThemInOrder) {
    TTWA* t = new TTWA{};
    t->deviceNumber = 1;
    t->displayFlags.g15DancingLights = 1;
    rec.state = {0x02, 0x01, 0x02, 0x0A};
    ASSERT_EQ(g15LightsStart(t), 1);
    ASSERT_NE(t->hidDevice, nullptr);
    EXPECT_EQ(t->savedKbLight, 1);
    EXPECT_EQ(t->savedLcdLight, 2);
    EXPECT_EQ(t->savedMLeds, 0x0A);

    hid_g15_setLEDLevel(t->hidDevice, 4);   // the dancing lights change things meanwhile
    rec.sent.clear();
    g15RestoreSavedLights(t);                // key 103 / 179: device stays open
    const std::vector<Bytes> restore = {
        {0x02, 0x02, 0x20, 0x00}, {0x02, 0x01, 0x01, 0x00}, {0x02, 0x04, 0x0A, 0x00}};
    EXPECT_EQ(rec.sent, restore);
    EXPECT_NE(t->hidDevice, nullptr);

    rec.sent.clear();
    g15LightsRestore(t);
    EXPECT_EQ(rec.sent, restore);
    EXPECT_EQ(t->hidDevice, nullptr);
    EXPECT_EQ(rec.closes, 1);
    delete t;
}

TEST_F(HidG15, RawBacklightStatesAboveTwoAreNotSentBack) {
    TTWA* t = new TTWA{};
    t->displayFlags.g15DancingLights = 1;
    rec.state = {0x02, 0x10, 0x20, 0x00};   // raw values, as a keyboard may answer
    ASSERT_EQ(g15LightsStart(t), 1);
    rec.sent.clear();
    g15LightsRestore(t);
    EXPECT_EQ(rec.sent, (std::vector<Bytes>{{0x02, 0x04, 0x00, 0x00}}));
    delete t;
}

TEST_F(HidG15, NoDeviceClearsDancingLights) {
    rec.devices.clear();
    TTWA* t = new TTWA{};
    t->displayFlags.g15DancingLights = 1;
    EXPECT_EQ(g15LightsStart(t), 0);
    EXPECT_EQ(t->hidDevice, nullptr);
    EXPECT_EQ(t->displayFlags.g15DancingLights, 0u);
    g15LightsRestore(t);   // nothing to restore, nothing sent
    EXPECT_TRUE(rec.sent.empty());
    delete t;
}

// The real transfers: no G15 here (nor hidraw access in a container), so the failure path.
TEST(HidG15Hidapi, NoKeyboardGivesNullAndSwitchesLightsOff) {
    hid_g15_useIO(nullptr);
    EXPECT_EQ(hid_g15_open(1), nullptr);
    TTWA* t = new TTWA{};
    t->displayFlags.g15DancingLights = 1;
    EXPECT_EQ(g15LightsEnsureOpen(t), 0);
    EXPECT_EQ(t->displayFlags.g15DancingLights, 0u);
    delete t;
}
