// The file display on Windows: the same files as on Linux (lcd.pbm / lcd.png replaced whole,
// numbered copies with ORVIX_FRAME_SEQ, nothing left beside them) holding exactly the
// encoders' bytes, and a folder it cannot write into refused with its message.
#include "orvix/display.h"
#include "orvix/orvix.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> listDir(const std::string& dir) {
    std::set<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (fd.cFileName[0] != '.') names.insert(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

struct FileDisplay : ::testing::Test {
    std::string dir;
    std::vector<uint8_t> px = std::vector<uint8_t>(160 * 43, 0);
    TFRAME frame{};
    THWD* hw = nullptr;

    void SetUp() override {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        dir = std::string(tmp) + "ampdeck-wfile-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(GetTickCount());
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
        _putenv_s("ORVIX_FRAME_DIR", dir.c_str());
        _putenv_s("ORVIX_FRAME_SEQ", "");
        _putenv_s("ORVIX_PNG_SCALE", "");
        hw = lOpen();
        frame = TFRAME{hw, 160, 43, px.data()};
        // A border and a diagonal: every row and both ends of it.
        for (int x = 0; x < 160; x++) px[x] = px[42 * 160 + x] = 1;
        for (int i = 0; i < 43; i++) px[i * 160 + i * 3] = 1;
    }
    void TearDown() override {
        lClose(hw);
        for (const std::string& n : listDir(dir)) DeleteFileA((dir + "\\" + n).c_str());
        RemoveDirectoryA(dir.c_str());
        _putenv_s("ORVIX_FRAME_DIR", "");
        _putenv_s("ORVIX_FRAME_SEQ", "");
        _putenv_s("ORVIX_PNG_SCALE", "");
    }
};

}  // namespace

TEST_F(FileDisplay, NewestFrameAsPbmAndPngWithTheEncodersBytes) {
    _putenv_s("ORVIX_PNG_SCALE", "2");
    ASSERT_EQ(lSelectDevice(hw, "file", "pbm", 160, 43, 1, 0, nullptr), 1);
    ASSERT_EQ(lSelectDevice(hw, "file", "png", 160, 43, 1, 0, nullptr), 1);
    ASSERT_EQ(lRefresh(&frame), 1);
    px[5 * 160 + 100] = 1;  // a second frame replaces the first
    ASSERT_EQ(lRefresh(&frame), 1);
    EXPECT_EQ(readAll(dir + "\\lcd.pbm"), orvix_encode_pbm(px.data(), 160, 43));
    EXPECT_EQ(readAll(dir + "\\lcd.png"), orvix_encode_png(px.data(), 160, 43, 2));
    // No numbered copies and no temporary files beside them.
    EXPECT_EQ(listDir(dir), (std::set<std::string>{"lcd.pbm", "lcd.png"}));

    // An unchanged frame is not written again.
    ASSERT_TRUE(DeleteFileA((dir + "\\lcd.pbm").c_str()));
    ASSERT_EQ(lRefresh(&frame), 1);
    EXPECT_EQ(GetFileAttributesA((dir + "\\lcd.pbm").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileDisplay, NumberedCopiesKeepEveryRefresh) {
    _putenv_s("ORVIX_FRAME_SEQ", "1");
    ASSERT_EQ(lSelectDevice(hw, "file", "pbm", 160, 43, 1, 0, nullptr), 1);
    std::vector<std::vector<uint8_t>> sent;
    for (int i = 0; i < 3; i++) {
        px[10 * 160 + 50 + i] = 1;
        ASSERT_EQ(lRefresh(&frame), 1);
        sent.push_back(orvix_encode_pbm(px.data(), 160, 43));
    }
    ASSERT_EQ(lRefresh(&frame), 1);  // unchanged, and still recorded
    sent.push_back(sent.back());
    EXPECT_EQ(listDir(dir), (std::set<std::string>{"lcd.pbm", "lcd_000001.pbm", "lcd_000002.pbm", "lcd_000003.pbm",
                                                   "lcd_000004.pbm"}));
    for (int i = 0; i < 4; i++) {
        char name[32];
        snprintf(name, sizeof name, "\\lcd_%06d.pbm", i + 1);
        EXPECT_EQ(readAll(dir + name), sent[i]) << name;
    }
}

TEST_F(FileDisplay, AFolderItCannotWriteIntoIsRefused) {
    std::string file = dir + "\\plain.txt";
    std::ofstream(file) << "x";
    // A missing folder, a file, and a drive that does not exist.
    const std::string cases[] = {dir + "\\missing", file, "Q:\\no-such-drive"};
    for (const std::string& target : cases) {
        SCOPED_TRACE(target);
        _putenv_s("ORVIX_FRAME_DIR", target.c_str());
        testing::internal::CaptureStdout();
        EXPECT_EQ(lSelectDevice(hw, "file", "png", 160, 43, 1, 0, nullptr), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Orvix: file/png: cannot write frames into folder '" + target + "'\n");
    }
    EXPECT_EQ(lRefresh(&frame), 0);  // no device was added
    // The check left no probe file behind in the folder it could write into.
    EXPECT_EQ(listDir(dir), (std::set<std::string>{"plain.txt"}));
}
