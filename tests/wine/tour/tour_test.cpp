// The tour on Windows: the 32-bit stand-in player plays the demo playlist with the real
// vis_relay.dll, ampdeck.exe draws into the file display of a scratch folder, and console
// keys on a pipe step through all thirteen pages and back to the first. Where the same
// inputs give the same picture as on Linux, the frame is compared with the Linux golden
// frame:
//   About    tests/pages_visual/golden/about.txt (a static card)
//   Config   tests/config_menu/golden/select_top.txt (default settings, first item lit)
//   RSS      tests/rss/golden/cp1252_1.txt and _2.txt (the same feed from a loopback server;
//            the scroll passes both positions, so some frame on the way must equal each)
//   Equalizer tests/pages_player/golden/equalizer.txt (the same curve, set with the page's
//            keys through the player's messages)
// The other pages differ for a reason of their own and are checked for a drawn picture only:
//   Winamp             the live analysis and the play position move with time
//   Playlist           the goldens are of a made-up list with a chosen cursor
//   Bandwidth, Process list, System info, ATT  this machine's figures
//   Calendar           today's date
//   Mystify, Particles moving pictures from a random start
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "player/twashare.h"
#include "tour.h"

static_assert(sizeof(void*) == 8, "ampdeck.exe is the 64-bit side");

using namespace tour;

namespace {

const char* const kPageNames[14] = {
    "",    "Winamp", "Playlist", "Equalizer", "Bandwidth", "Process list", "System info",
    "ATT", "RSS",    "Calendar", "Mystify",   "Particles", "About",        "Config"};

std::string sourceDir() {
    // AMPDECK_DATA_DIR is <source>/data.
    std::string d = AMPDECK_DATA_DIR;
    return d.substr(0, d.size() - 5);
}

// The display's refreshes, counted through the numbered frames; all but the last few are
// removed as they are counted so the run leaves no pile of files.
struct TRefreshes {
    std::string dir;
    long seen = 0;
    std::string name(long n, const char* ext = "pbm") const {
        char b[32];
        snprintf(b, sizeof b, "\\lcd_%06ld.%s", n, ext);
        return dir + b;
    }
    // The newest refresh's picture, from its numbered copy (a later refresh's when the newest
    // does not read as a whole picture within the wait).
    std::string latest() {
        std::string pic;
        waitFor(
            [&] {
                count();
                return seen && !(pic = pbmText(readFile(name(seen)))).empty();
            },
            3000);
        return pic;
    }
    // The folder's files and sizes, for a failure's message.
    std::string listing() const {
        std::string out;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return out;
        do {
            out += std::string(fd.cFileName) + " " + std::to_string(fd.nFileSizeLow) + "\n";
        } while (FindNextFileA(h, &fd));
        FindClose(h);
        return out;
    }
    // Counts new frames (the PNG device's copy is written just after the PBM one), giving
    // each one's number and text to `look` before it may be removed.
    using TLook = std::function<void(long, const std::string&)>;
    long count(const TLook& look = nullptr) {
        while (GetFileAttributesA(name(seen + 1, "png").c_str()) != INVALID_FILE_ATTRIBUTES) {
            seen++;
            if (look) look(seen, pbmText(readFile(name(seen))));
            if (seen > 3) {
                DeleteFileA(name(seen - 3).c_str());
                DeleteFileA(name(seen - 3, "png").c_str());
            }
        }
        return seen;
    }
    // Waits until `n` more refreshes happened, or at least one did and the display then
    // rested for 400 ms (a page at rest refreshes about once a second).
    bool wait(long n, int ms = 60000, const TLook& look = nullptr) {
        long start = count(look), last = start;
        DWORD lastAt = GetTickCount();
        return waitFor(
            [&] {
                long now = count(look);
                if (now >= start + n) return true;
                if (now != last) {
                    last = now;
                    lastAt = GetTickCount();
                    return false;
                }
                return now > start && GetTickCount() - lastAt > 400;
            },
            ms);
    }
};

}  // namespace

TEST(Tour, EveryPageOnTheFileDisplayBesideThe32BitPlayer) {
    std::string src = sourceDir();
    TFeedServer feed(readFile(std::string(AMPDECK_DATA_DIR) + "/feeds/cp1252.xml"));
    ASSERT_NE(feed.port(), 0);

    // Wine gives process ids again soon: the tick count makes the names this run's own.
    std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string dir = std::string(tmp) + "ampdeck-tour-" + tag;
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << GetLastError();
    TScratch scratch(dir);  // removed after the processes below have ended
    // Every frame twice: as PBM (read back here) and as PNG at the golden PNGs' scale.
    const std::string device = "width=160\nheight=43\ndata=0\ndisplaywindow=0,0,159,42\nactive=1\n";
    writeFile(dir + "\\orvix.cfg", "[display 1]\ndisplaydriver=file\nportdriver=pbm\n" + device +
                                       "[display 2]\ndisplaydriver=file\nportdriver=png\n" + device);
    // Pages change at once (Direct), so each page's first frame is the page itself.
    writeFile(dir + "\\winamp.dat", "rss_url=http://127.0.0.1:" + std::to_string(feed.port()) +
                                        "/feed.xml\n"
                                        "rss_updatePeriod=600\ng15DancingLights=off\nencoding=UTF-8\n"
                                        "startPage=1\npageSwapEffect=2\n");
    SetEnvironmentVariableA(TWASHARE_SHM_ENV, ("/ampdeck-tour-" + tag).c_str());
    SetEnvironmentVariableA(TWASHARE_SEM_ENV, ("/ampdeck-tour-sem-" + tag).c_str());
    SetEnvironmentVariableA("ORVIX_FRAME_DIR", dir.c_str());
    SetEnvironmentVariableA("ORVIX_FRAME_SEQ", "1");
    SetEnvironmentVariableA("ORVIX_PNG_SCALE", "4");

    TProc host;
    ASSERT_TRUE(host.start(std::string(AMPDECK_WIN32_BIN_DIR) + "/ampdeck-host.exe",
                           {"--playlist", std::string(AMPDECK_DATA_DIR) + "/demo.m3u", "--device", "none", "--dir", dir,
                            "--log", dir + "\\host.log"},
                           dir, dir + "\\host.out", false))
        << GetLastError();

    TProc amp;
    ASSERT_TRUE(amp.start(std::string(AMPDECK_TEST_BIN_DIR) + "/ampdeck.exe", {}, dir, dir + "\\ampdeck.out", true))
        << GetLastError();
    TRefreshes refreshes{dir};
    // ampdeck found the player: it asked it to save its playlist.
    ASSERT_TRUE(waitFor([&] { return readFile(dir + "\\host.log").find("WM_USER 0 120") != std::string::npos; }, 60000))
        << amp.output() << host.output();
    ASSERT_TRUE(refreshes.wait(10)) << amp.output();

    std::string about = goldenText(src + "/tests/pages_visual/golden/about.txt");
    std::string config = goldenText(src + "/tests/config_menu/golden/select_top.txt");
    std::string equalizer = goldenText(src + "/tests/pages_player/golden/equalizer.txt");
    std::string rss1 = goldenText(src + "/tests/rss/golden/cp1252_1.txt");
    std::string rss2 = goldenText(src + "/tests/rss/golden/cp1252_2.txt");
    ASSERT_EQ(about.size(), 161u * 43);
    ASSERT_EQ(rss1.size(), about.size());

    std::vector<std::string> first(14);  // each page's picture right after its change
    std::vector<std::string> later(14);  // and a moment later
    refreshes.count();
    first[1] = later[1] = refreshes.latest();
    for (int page = 2; page <= 14; page++) {
        int id = page == 14 ? 1 : page;
        SCOPED_TRACE(kPageNames[id]);
        ASSERT_TRUE(amp.send("w"));
        ASSERT_TRUE(refreshes.wait(3)) << amp.output();
        std::string pic = refreshes.latest();
        ASSERT_EQ(pic.size(), about.size()) << "refresh " << refreshes.seen << "\n" << refreshes.listing();
        if (page < 14) first[id] = pic;
        // A moving page starts from little (Particles from one point): its picture a few
        // refreshes on is the one checked for ink.
        ASSERT_TRUE(refreshes.wait(10)) << amp.output();
        if (page < 14) later[id] = refreshes.latest();
        if (id == 3) {
            // The bands go to the 32-bit player and come back as the page draws them: the
            // same curve as the Linux golden, made with the page's own keys (band 0 up 20
            // steps, to band 9 and down 20, then the preamp selected).
            ASSERT_TRUE(amp.send(std::string(20, '3') + std::string(9, 't') + std::string(20, '2') + "t"));
            bool same = waitFor(
                [&] {
                    refreshes.count();
                    return refreshes.latest() == equalizer;
                },
                30000);
            EXPECT_TRUE(same) << "the curve the keys made is not the golden one";
        }
        if (id == 8) {
            // The feed scrolls through: both golden positions come by.
            // The PNG of the same refresh is byte for byte the Linux golden PNG.
            std::set<std::string> seen;
            auto look = [&](long n, const std::string& f) {
                if (f != rss1 && f != rss2) return;
                seen.insert(f);
                std::string png = readFile(refreshes.name(n, "png"));
                EXPECT_EQ(png, readFile(src + "/tests/rss/golden/" + (f == rss1 ? "cp1252_1" : "cp1252_2") + ".png"))
                    << "refresh " << n;
            };
            waitFor(
                [&] {
                    refreshes.count(look);
                    return seen.size() == 2;
                },
                90000);
            EXPECT_TRUE(seen.count(rss1)) << "no frame showed the feed's start at the top";
            EXPECT_TRUE(seen.count(rss2)) << "no frame showed the feed 40 rows further";
            EXPECT_GE(feed.requests(), 1);
        }
    }
    EXPECT_EQ(first[12], about);
    EXPECT_EQ(first[13], config);
    // Every page drew something, and no two pages look alike.
    for (int id = 1; id <= 13; id++) {
        SCOPED_TRACE(kPageNames[id]);
        EXPECT_GT(std::count(later[id].begin(), later[id].end(), '#'), 20);
        for (int other = 1; other < id; other++) EXPECT_NE(first[id], first[other]) << kPageNames[other];
    }

    amp.send("\x1b");
    EXPECT_EQ(amp.waitExit(30000), 0) << amp.output();
}
