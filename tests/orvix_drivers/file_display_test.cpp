// The file driver's files and the display's device handling and options, through the public API.
#include <gtest/gtest.h>
#include <png.h>
#include <dirent.h>

#include <cstdio>
#include <set>

#include "helpers.h"
#include "orvix/display.h"
#include "tests/support/pbm.h"

// Decodes a PNG file into 0/1 pixels (1 where dark); empty on failure.
static std::vector<uint8_t> decodePng(const std::string& path, int* w, int* h) {
    png_image img{};
    // libpng's simplified reader needs the version filled in and the other fields zero before the
    // first call.
    img.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> out;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return out;
    // Set after the header is read, since that call stores the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. Grey means one byte per pixel.
    img.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr)) return out;
    *w = (int)img.width;
    *h = (int)img.height;
    // Black is 0 and becomes a set pixel, white is 255 and becomes 0.
    for (uint8_t g : grey) out.push_back(g < 128 ? 1 : 0);
    return out;
}

// Decodes a binary PBM into 0/1 pixels; empty on a bad header or a file longer than its image.
static std::vector<uint8_t> decodePbm(const std::string& data, int* w, int* h) {
    TPBM pbm = parsePbm(data);
    *w = pbm.width;
    *h = pbm.height;
    // Rows are padded to whole bytes: 160 pixels take 167 / 8 = 20 bytes, so 43 rows need 860
    // bytes after the header, and one byte more or less gives an empty result.
    if (pbm.px.empty() || data.size() != pbm.rasterAt + (size_t)(pbm.width + 7) / 8 * pbm.height) return {};
    return pbm.px;
}

static std::set<std::string> listDir(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

class FileDriver : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so each starts with its own folder and can compare
    // the complete listing.
    ScratchDir dir;
    void SetUp() override {
        // The environment belongs to the whole process. It is set here, before a test opens the
        // display, and the other two variables are removed so that values from outside cannot
        // change file names or picture size.
        setenv("ORVIX_FRAME_DIR", dir.path.c_str(), 1);
        unsetenv("ORVIX_FRAME_SEQ");
        unsetenv("ORVIX_PNG_SCALE");
    }
    void TearDown() override {
        unsetenv("ORVIX_FRAME_DIR");
        unsetenv("ORVIX_FRAME_SEQ");
    }
};

TEST_F(FileDriver, PbmAndPngHoldTheFrameAndOnlyTheNewestByDefault) {
    THWD* hw = lOpen();
    ASSERT_NE(hw, nullptr);
    ASSERT_EQ(lSelectDevice(hw, "file", "pbm", 160, 43, 1, 0, nullptr), 1);
    // Both devices stay selected on one handle, so a single lRefresh has to write both files.
    ASSERT_EQ(lSelectDevice(hw, "file", "png", 160, 43, 1, 0, nullptr), 1);
    TestFrame t(hw, 160, 43);
    drawKnownPicture(t);
    ASSERT_EQ(lRefresh(&t.f), 1);
    t.set(1, 1);  // a second, different frame replaces the first
    ASSERT_EQ(lRefresh(&t.f), 1);

    int w = 0, h = 0;
    std::vector<uint8_t> pbm = decodePbm(readFile(dir.path + "/lcd.pbm"), &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 43);
    EXPECT_EQ(pbm, t.px);
    std::vector<uint8_t> png = decodePng(dir.path + "/lcd.png", &w, &h);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 43);
    EXPECT_EQ(png, t.px);
    // No numbered copies and no temporary files left behind.
    EXPECT_EQ(listDir(dir.path), (std::set<std::string>{"lcd.pbm", "lcd.png"}));
    lClose(hw);
}

// Rows whose first byte looks like whitespace to a text reader (0x20 is ..#....., 0x0A is
// ....#.#.): the raster starts right after the one byte that ends the header.
TEST_F(FileDriver, RasterBytesThatLookLikeWhitespaceReadBackWhole) {
    THWD* hw = lOpen();
    ASSERT_EQ(lSelectDevice(hw, "file", "pbm", 160, 43, 1, 0, nullptr), 1);
    TestFrame t(hw, 160, 43);
    // The leftmost pixel is the top bit of a byte. Column 2 gives 0x80 >> 2 = 0x20; columns 12 and
    // 14 are bits 4 and 6 of the second byte, 0x08 + 0x02 = 0x0A.
    for (int x : {2, 4 + 8, 6 + 8}) t.set(x, 0);  // first bytes 0x20, then 0x0A
    // The last pixel of the picture: a reader that swallowed a raster byte as whitespace would
    // shift the data and miss it here.
    t.set(159, 42);
    ASSERT_EQ(lRefresh(&t.f), 1);
    int w = 0, h = 0;
    EXPECT_EQ(decodePbm(readFile(dir.path + "/lcd.pbm"), &w, &h), t.px);
    EXPECT_EQ(w, 160);
    lClose(hw);
}

TEST_F(FileDriver, AnUnchangedFrameIsNotWrittenAgain) {
    THWD* hw = lOpen();
    ASSERT_EQ(lSelectDevice(hw, "file", "pbm", 160, 43, 1, 0, nullptr), 1);
    TestFrame t(hw, 160, 43);
    drawKnownPicture(t);
    ASSERT_EQ(lRefresh(&t.f), 1);
    std::string file = dir.path + "/lcd.pbm";
    ASSERT_EQ(unlink(file.c_str()), 0);  // gone: a write would bring it back
    // The refresh still reports success although nothing is written.
    ASSERT_EQ(lRefresh(&t.f), 1);
    EXPECT_NE(access(file.c_str(), F_OK), 0) << "the same frame was written again";
    t.set(2, 2);
    ASSERT_EQ(lRefresh(&t.f), 1);
    EXPECT_EQ(access(file.c_str(), F_OK), 0) << "a changed frame was not written";
    lClose(hw);
}

TEST_F(FileDriver, NumberedCopiesKeepEveryFrame) {
    setenv("ORVIX_FRAME_SEQ", "1", 1);
    THWD* hw = lOpen();
    ASSERT_EQ(lSelectDevice(hw, "file", "pbm", 160, 43, 1, 0, nullptr), 1);
    TestFrame t(hw, 160, 43);
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 3; i++) {
        // Pixels add up from pass to pass, so each of the three frames differs from the one before
        // and a mixed-up copy is noticed.
        t.set(10 + i, 10);
        sent.push_back(t.px);
        ASSERT_EQ(lRefresh(&t.f), 1);
    }
    // An unchanged frame is still written: the file driver records every refresh.
    ASSERT_EQ(lRefresh(&t.f), 1);
    sent.push_back(t.px);
    // Four refreshes leave four copies numbered from 1, and lcd.pbm is kept beside them.
    EXPECT_EQ(listDir(dir.path), (std::set<std::string>{"lcd.pbm", "lcd_000001.pbm", "lcd_000002.pbm", "lcd_000003.pbm",
                                                        "lcd_000004.pbm"}));
    for (int i = 0; i < 4; i++) {
        char name[32];
        snprintf(name, sizeof name, "/lcd_%06d.pbm", i + 1);
        int w, h;
        EXPECT_EQ(decodePbm(readFile(dir.path + name), &w, &h), sent[i]) << name;
    }
    lClose(hw);
}

TEST_F(FileDriver, FrameOfAnotherSizeIsClippedOrPadded) {
    THWD* hw = lOpen();
    ASSERT_EQ(lSelectDevice(hw, "file", "pbm", 20, 10, 1, 0, nullptr), 1);
    TestFrame small(hw, 8, 4), big(hw, 40, 30);
    small.set(7, 3);
    big.set(19, 9);
    // The device has 20 columns and 10 rows. Column 25 and row 20 exist in the big frame only and
    // must not turn up elsewhere in the picture.
    big.set(25, 9);  // outside the device
    big.set(5, 20);  // outside the device
    int w, h;
    ASSERT_EQ(lRefresh(&small.f), 1);
    std::vector<uint8_t> got = decodePbm(readFile(dir.path + "/lcd.pbm"), &w, &h);
    ASSERT_EQ(got.size(), 200u);
    // Pixel (7,3) must land at 3 * 20 + 7 = 67. Using the frame's own width of 8 would put it at
    // 31.
    for (int i = 0; i < 200; i++) EXPECT_EQ(got[i], i == 3 * 20 + 7 ? 1 : 0) << i;
    ASSERT_EQ(lRefresh(&big.f), 1);
    got = decodePbm(readFile(dir.path + "/lcd.pbm"), &w, &h);
    ASSERT_EQ(got.size(), 200u);
    // Pixel (19,9) is index 199, the last one on the device. Index 67 must be clear again, so
    // nothing of the small frame remains.
    for (int i = 0; i < 200; i++) EXPECT_EQ(got[i], i == 9 * 20 + 19 ? 1 : 0) << i;
    lClose(hw);
}

TEST_F(FileDriver, UnwritableFolderFailsTheSelection) {
    // The subfolder is never created, so the driver has nowhere to write. The variable is changed
    // before the device is selected.
    setenv("ORVIX_FRAME_DIR", (dir.path + "/missing").c_str(), 1);
    THWD* hw = lOpen();
    testing::internal::CaptureStdout();
    EXPECT_EQ(lSelectDevice(hw, "file", "png", 160, 43, 1, 0, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("missing"), std::string::npos) << out;
    // One newline means one line of message, and the check above wants the folder's name in it.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    TestFrame t(hw, 160, 43);
    EXPECT_EQ(lRefresh(&t.f), 0);  // nothing selected: nothing shown
    lClose(hw);
}

TEST(Display, BadArgumentsAreRefusedWithOneLine) {
    THWD* hw = lOpen();
    // The cases are an unknown and a null display, a port that g15 does not have, a port of
    // another display, a zero width and a negative height.
    struct Case {
        const char* display;
        const char* port;
        int w, h;
    } cases[] = {
        {"lcdx", "tty", 160, 43}, {nullptr, "tty", 160, 43}, {"g15", "serial", 160, 43},
        {"file", "tty", 160, 43}, {"file", "pbm", 0, 43},    {"file", "pbm", 160, -1},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(lSelectDevice(hw, c.display, c.port, c.w, c.h, 1, 0, nullptr), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    EXPECT_EQ(lSelectDevice(nullptr, "file", "pbm", 160, 43, 1, 0, nullptr), 0);
    EXPECT_EQ(lRefresh(nullptr), 0);
    // Both pointers of this frame are null, so there is no display to send it to; the refresh
    // returns 0.
    TFRAME orphan{nullptr, 4, 4, nullptr};
    EXPECT_EQ(lRefresh(&orphan), 0);
    lClose(hw);
    lClose(nullptr);
}

TEST(Display, DriverLookupAndOptions) {
    ScratchDir dir;
    // This test does not use the FileDriver fixture, so it sets the folder itself and removes the
    // variable at the end.
    setenv("ORVIX_FRAME_DIR", dir.path.c_str(), 1);
    THWD* hw = lOpen();
    ASSERT_EQ(lSelectDevice(hw, "file", "pbm", 160, 43, 1, 0, nullptr), 1);
    // Only a file device: no g15 driver, so the program takes its no-G15 path.
    EXPECT_EQ(lDriverNameToID(hw, "g15", 1), 0);
    // An id of 0 stands for not found, which is why a driver that exists must have another value.
    int fileId = lDriverNameToID(hw, "file", 1);
    EXPECT_NE(fileId, 0);
    EXPECT_EQ(lDriverNameToID(hw, "nothing", 1), 0);

    intptr_t v = 0;
    // Options travel as intptr_t, wide enough for a pointer; here the value is the address of the
    // driver record.
    ASSERT_EQ(lGetDisplayOption(hw, fileId, LOPT_DRIVER, &v), 1);
    auto* rec = reinterpret_cast<TDRIVER*>(v);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->id, fileId);
    int word = 0;
    rec->userData = &word;  // the program keeps its state pointer here
    // Asking again must give a record that still holds the pointer, otherwise the program would
    // lose its state between calls.
    ASSERT_EQ(lGetDisplayOption(hw, fileId, LOPT_DRIVER, &v), 1);
    EXPECT_EQ(reinterpret_cast<TDRIVER*>(v)->userData, &word);

    EXPECT_EQ(lSetDisplayOption(hw, fileId, LOPT_UPDATEMODE, 255), 1);
    ASSERT_EQ(lGetDisplayOption(hw, fileId, LOPT_UPDATEMODE, &v), 1);
    EXPECT_EQ(v, 255);
    // With its top bit set the value is negative as an int, and the wider v may hold it
    // sign-extended. Both sides are cast to int before they are compared.
    EXPECT_EQ(lSetDisplayOption(hw, fileId, LOPT_UPDATEMODE, (int)0x800000FF), 1);
    ASSERT_EQ(lGetDisplayOption(hw, fileId, LOPT_UPDATEMODE, &v), 1);
    EXPECT_EQ((int)v, (int)0x800000FF);
    // An update mode outside the accepted values is refused, not stored.
    EXPECT_EQ(lSetDisplayOption(hw, fileId, LOPT_UPDATEMODE, 7), 0);

    // A lambda without captures converts to a plain function pointer, which can then be passed as
    // an integer and turned back.
    lKeyCallback cb = [](int, int, TDRIVER*) { return 1; };
    EXPECT_EQ(lSetDisplayOption(hw, fileId, LOPT_KEYCALLBACK, reinterpret_cast<intptr_t>(cb)), 1);
    ASSERT_EQ(lGetDisplayOption(hw, fileId, LOPT_KEYCALLBACK, &v), 1);
    EXPECT_EQ(reinterpret_cast<lKeyCallback>(v), cb);

    // An unknown option, the not-found id 0, an id no driver has and a null result pointer each
    // return 0.
    EXPECT_EQ(lGetDisplayOption(hw, fileId, 9, &v), 0);
    EXPECT_EQ(lGetDisplayOption(hw, 0, LOPT_DRIVER, &v), 0);
    EXPECT_EQ(lGetDisplayOption(hw, 99, LOPT_DRIVER, &v), 0);
    EXPECT_EQ(lGetDisplayOption(hw, fileId, LOPT_DRIVER, nullptr), 0);
    lClose(hw);
    unsetenv("ORVIX_FRAME_DIR");
}
