// G15 light reports through a recording stand-in for the HID transfers, and the real hidapi
// path on a machine without the keyboard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state/ttwa.h"
#include "devices/hid_g15.h"
#include "devices/hid_g15_leds.h"
#include "os/clock.h"
#include "state/g15_lights.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// What the stand-in device saw and what it answers.
struct Recorder {
    std::vector<THIDG15INFO> devices;
    std::vector<std::string> opened;
    std::vector<Bytes> sent;
    std::vector<Bytes> readRequests;
    Bytes state = {0x02, 0x01, 0x10, 0x0E};  // answer of the state report
    bool failRead = false;
    int failSends = 0;  // this many sends fail (an unplugged keyboard)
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
    if (rec.failSends > 0) {
        rec.failSends--;
        return -1;
    }
    rec.sent.push_back(Bytes(data, data + len));
    return (int)len;
}
int recGet(void*, uint8_t* data, size_t len) {
    rec.readRequests.push_back(Bytes(data, data + len));
    if (rec.failRead) {
        data[1] = 0x55;  // a failing transfer may leave anything; the code must not use it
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

namespace fs = std::filesystem;

// A sysfs tree of its own, so a keyboard on the machine running the tests changes nothing.
class HidG15 : public ::testing::Test {
protected:
    fs::path sys;
    void SetUp() override {
        rec = Recorder();
        rec.devices = {info("/dev/hidraw3", 0x0C), info("/dev/hidraw3", 0xFF00)};
        hid_g15_useIO(&recIO);
        char tmpl[] = "/tmp/hid_g15_sysXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        sys = tmpl;
        hid_g15_ledsUseSysfs(sys.c_str());
    }
    void TearDown() override {
        hid_g15_useIO(nullptr);
        hid_g15_ledsUseSysfs(nullptr);
        os_clock_set_tick_offset(0);
        fs::remove_all(sys);
    }
    // hidrawN's HID device, with the kernel G15 driver's LED devices when `suffix` is not null
    // ("" for the first keyboard's names, "_1" for a second keyboard's).
    fs::path hidDevice(const char* node, const char* hid, const char* suffix) {
        fs::path dev = sys / "devices/virtual/misc/uhid" / hid;
        fs::create_directories(dev);
        fs::create_directories(sys / "class/hidraw" / node);
        fs::create_symlink(dev, sys / "class/hidraw" / node / "device");
        if (suffix)
            for (const char* l : {"kbd_backlight", "lcd_backlight", "macro_preset1", "macro_preset2", "macro_preset3",
                                  "macro_record"}) {
                fs::path d = dev / "leds" / (std::string("g15::") + l + suffix);
                fs::create_directories(d);
                std::ofstream(d / "brightness") << "0\n";
            }
        return dev / "leds";
    }
    static std::string led(const fs::path& leds, const std::string& name) {
        std::ifstream in(leds / name / "brightness");
        std::string v;
        in >> v;
        return v;
    }
    static void setLed(const fs::path& leds, const std::string& name, int v) {
        std::ofstream(leds / name / "brightness") << v << "\n";
    }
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
        Bytes bytes;  // empty: nothing is sent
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
        info("/dev/hidraw1", 0x0C), info("/dev/hidraw1", 0xFF00), info("/dev/hidraw2", 0xFF00, 0xC221),
        info("/dev/hidraw5", 0x01), info("/dev/hidraw5", 0xFF00), info("/dev/hidraw5", 0xFF01),
    };
    const struct {
        int number;
        const char* path;
    } cases[] = {
        {-3, "/dev/hidraw1"}, {0, "/dev/hidraw1"}, {1, "/dev/hidraw1"}, {2, "/dev/hidraw5"}, {3, nullptr}, {9, nullptr},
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

    hid_g15_setLEDLevel(t->hidDevice, 4);  // the dancing lights change things meanwhile
    rec.sent.clear();
    g15RestoreSavedLights(t);  // key 103 / 179: device stays open
    const std::vector<Bytes> restore = {{0x02, 0x02, 0x20, 0x00}, {0x02, 0x01, 0x01, 0x00}, {0x02, 0x04, 0x0A, 0x00}};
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
    rec.state = {0x02, 0x10, 0x20, 0x00};  // raw values, as a keyboard may answer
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
    g15LightsRestore(t);  // nothing to restore, nothing sent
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

// With the kernel's G15 driver bound, the lights are its LED devices: levels and single LEDs
// go into their files and nothing is sent behind the driver's back, but the contrast, which it
// has no device for, still goes as a feature report.
TEST_F(HidG15, KernelDriverLightsGoThroughItsLedFiles) {
    for (const char* suffix : {"", "_1"}) {
        TearDown();
        SetUp();
        fs::path leds = hidDevice("hidraw3", "0003:046D:C222.0004", suffix);
        std::string s = suffix;
        setLed(leds, "g15::kbd_backlight" + s, 1);
        setLed(leds, "g15::lcd_backlight" + s, 2);
        setLed(leds, "g15::macro_preset1" + s, 1);  // M1 and M3 lit: mask 0x0A
        setLed(leds, "g15::macro_preset3" + s, 1);

        TTWA* t = new TTWA{};
        t->displayFlags.g15DancingLights = 1;
        ASSERT_EQ(g15LightsStart(t), 1) << suffix;
        ASSERT_NE(t->hidDevice->leds, nullptr) << suffix;
        EXPECT_EQ(t->savedKbLight, 1);
        EXPECT_EQ(t->savedLcdLight, 2);
        EXPECT_EQ(t->savedMLeds, 0x0A);
        EXPECT_TRUE(rec.readRequests.empty()) << "states read by feature report";

        hid_g15_setLEDLevel(t->hidDevice, 2);  // M1, M2 lit
        hid_g15_setKBBackLightlevel(t->hidDevice, 2);
        hid_g15_setLCDBackLightlevel(t->hidDevice, 0);
        EXPECT_EQ(led(leds, "g15::macro_preset1" + s), "1");
        EXPECT_EQ(led(leds, "g15::macro_preset2" + s), "1");
        EXPECT_EQ(led(leds, "g15::macro_preset3" + s), "0");
        EXPECT_EQ(led(leds, "g15::macro_record" + s), "0");
        EXPECT_EQ(led(leds, "g15::kbd_backlight" + s), "2");
        EXPECT_EQ(led(leds, "g15::lcd_backlight" + s), "0");
        EXPECT_EQ(hid_g15_getLEDLevel(t->hidDevice), 0x0C);
        EXPECT_TRUE(rec.sent.empty());

        hid_g15_setContrastLevel(t->hidDevice, 1);
        EXPECT_EQ(rec.sent, (std::vector<Bytes>{{0x02, 0x20, 0x81, 0x16}}));

        g15LightsRestore(t);
        EXPECT_EQ(led(leds, "g15::kbd_backlight" + s), "1");
        EXPECT_EQ(led(leds, "g15::lcd_backlight" + s), "2");
        EXPECT_EQ(led(leds, "g15::macro_preset1" + s), "1");
        EXPECT_EQ(led(leds, "g15::macro_preset2" + s), "0");
        EXPECT_EQ(led(leds, "g15::macro_preset3" + s), "1");
        EXPECT_EQ(led(leds, "g15::macro_record" + s), "0");
        EXPECT_EQ(rec.sent.size(), 1u);
        delete t;
    }
}

// Another driver (the generic one) makes no LED devices: the feature reports are the way.
TEST_F(HidG15, WithoutTheKernelDriverFeatureReportsAreSent) {
    hidDevice("hidraw3", "0003:046D:C222.0001", nullptr);
    THIDG15* h = hid_g15_open(1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->leds, nullptr);
    hid_g15_setLEDLevel(h, 3);
    EXPECT_EQ(rec.sent, (std::vector<Bytes>{{0x02, 0x04, 0x08, 0x00}}));
    hid_g15_close(h);
}

// Unplugged and plugged in again: the failed report goes to the keyboard found again; while
// it stays away it is looked for at most once a second.
TEST_F(HidG15, AKeyboardThatCameBackIsFoundAgain) {
    THIDG15* h = hid_g15_open(1);
    ASSERT_NE(h, nullptr);
    rec.failSends = 1;
    hid_g15_setLEDLevel(h, 1);
    EXPECT_EQ(rec.opened.size(), 2u);
    EXPECT_EQ(rec.sent, (std::vector<Bytes>{{0x02, 0x04, 0x0E, 0x00}}));

    std::vector<THIDG15INFO> present = rec.devices;
    rec.devices.clear();  // gone
    rec.failSends = 1;
    rec.sent.clear();
    hid_g15_setLEDLevel(h, 2);
    hid_g15_setLEDLevel(h, 3);
    EXPECT_TRUE(rec.sent.empty());
    EXPECT_EQ(hid_g15_getKBBackLightlevel(h), 0);
    rec.devices = present;  // back, but within the second
    hid_g15_setLEDLevel(h, 3);
    EXPECT_TRUE(rec.sent.empty());
    os_clock_set_tick_offset(1500);
    hid_g15_setLEDLevel(h, 4);
    EXPECT_EQ(rec.sent, (std::vector<Bytes>{{0x02, 0x04, 0x00, 0x00}}));
    EXPECT_EQ(rec.opened.size(), 3u);
    hid_g15_close(h);
}
