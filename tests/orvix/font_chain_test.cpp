// Font chains open their files as far as a print needs them: the main face first, a
// fallback file only for a code point the faces before it lack, and warming the cache opens
// none; a print's faces are closed when it is done and opened again for glyphs not cached.
// The folder's open events tell which files a print read; the process's mappings tell which
// it still holds (FreeType maps the file).
#include "tests/support/frame_text.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* kSystemFonts = "/usr/share/fonts/X11/misc/";

// A font folder of its own holding copies of some of the system's font files.
class FontChain : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ampdeck-fontchain-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        old = lSetCharacterEncoding(CMT_UTF8);
        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_OPEN), 0);
    }
    void TearDown() override {
        if (watch >= 0) close(watch);
        lSetFontPath(nullptr);
        lSetCharacterEncoding(old);
        fs::remove_all(dir);
    }
    void copy(std::initializer_list<const char*> files) {
        for (const char* f : files) fs::copy_file(std::string(kSystemFonts) + f, dir + "/" + f);
        lSetFontPath(dir.c_str());
    }
    // The files of the folder opened since the last look.
    std::set<std::string> opened() const {
        std::set<std::string> names;
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = read(watch, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len) names.insert(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        return names;
    }
    // Whether a file of the folder is mapped into the process now.
    bool mapped(const char* file) const {
        std::ifstream maps("/proc/self/maps");
        std::stringstream all;
        all << maps.rdbuf();
        return all.str().find(dir + "/" + file + "\n") != std::string::npos;
    }
    std::string text(int font, const char* s) {
        TFRAME* f = lNewString(nullptr, 0, font, "%s", s);
        std::string r = f ? std::to_string(f->width) + "x" + std::to_string(f->height) + "\n" + frameText(f) : "";
        lDeleteFrame(f);
        return r;
    }
    std::string dir;
    int old = 0;
    int watch = -1;
};

using Names = std::set<std::string>;

// Font 2036: 5x8, then 6x10, wenquanyi_9pt and unifont.
TEST_F(FontChain, FallbackFilesOpenOnlyForCodesTheFacesBeforeThemLack) {
    copy({"5x8.pcf.gz", "6x10.pcf.gz", "wenquanyi_9pt.pcf", "unifont.pcf.gz"});
    opened();
    lCacheCharacterRange(1, 255, 2036);
    EXPECT_EQ(lGetFontLineSpacing(2036), 8);
    std::string ascii = text(2036, "Ab 12 ~{|}");
    EXPECT_NE(ascii.find('#'), std::string::npos);
    EXPECT_EQ(opened(), Names{"5x8.pcf.gz"});
    EXPECT_FALSE(mapped("5x8.pcf.gz"));  // closed once the print was done

    // CJK: past 5x8 and 6x10 to wenquanyi, which has it; unifont stays shut.
    std::string cjk = text(2036, "\xe4\xb8\xad");
    EXPECT_EQ(opened(), (Names{"5x8.pcf.gz", "6x10.pcf.gz", "wenquanyi_9pt.pcf"}));
    // Ethiopic only the last resort has.
    std::string ethiopic = text(2036, "\xe1\x88\x80");
    EXPECT_EQ(opened().count("unifont.pcf.gz"), 1u);
    EXPECT_NE(ethiopic.find('#'), std::string::npos);
    EXPECT_NE(ethiopic, text(2036, "?"));
    // Cached glyphs need no file; nothing stays open between prints.
    EXPECT_EQ(text(2036, "Ab 12 ~{|}\xe4\xb8\xad\xe1\x88\x80"), text(2036, "Ab 12 ~{|}\xe4\xb8\xad\xe1\x88\x80"));
    EXPECT_EQ(opened(), Names{});
    for (const char* f : {"5x8.pcf.gz", "6x10.pcf.gz", "wenquanyi_9pt.pcf", "unifont.pcf.gz"})
        EXPECT_FALSE(mapped(f)) << f;

    // The same glyphs as from a chain whose files were all opened before the first print.
    lSetFontPath(nullptr);
    lSetFontPath(dir.c_str());
    text(2036, "\xe1\x88\x80");  // walks the whole chain
    EXPECT_EQ(text(2036, "Ab 12 ~{|}"), ascii);
    EXPECT_EQ(text(2036, "\xe4\xb8\xad"), cjk);
    EXPECT_EQ(text(2036, "\xe1\x88\x80"), ethiopic);
}

// Without its first file the chain's next one there is the main face and gives the metrics.
TEST_F(FontChain, AMissingFirstFileMakesTheNextTheMainFace) {
    copy({"6x10.pcf.gz", "unifont.pcf.gz"});
    opened();
    EXPECT_EQ(lGetFontLineSpacing(2036), lGetFontLineSpacing(1028));  // 1028's main face is 6x10
    EXPECT_EQ(opened(), Names{"6x10.pcf.gz"});
    EXPECT_NE(text(2036, "Ab").find('#'), std::string::npos);
}

}  // namespace
