// profile.cfg: exact bytes written, the loose reader, and saving that never loses a file.
#include "tests/config_menu/config_fixture.h"

#include <vector>

#include <csignal>
#include <sys/resource.h>

// Writes profiles into the fixture's scratch directory and checks the bytes, return codes,
// messages and resulting state. The save tests first call setConfigItemValues, which brings the
// table's options in line with the state; after a load the same call is needed again before the
// table shows what was read. crlfLines cuts the text at each CRLF and marks a last line without
// one, so a bare ending shows up as a mismatch.
static std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find("\r\n", pos);
        if (e == std::string::npos) {
            out.push_back(text.substr(pos) + "<no CRLF>");
            break;
        }
        out.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

TEST_F(ConfigFixture, SavedProfileHasItsExactLines) {
    setConfigItemValues(t);
    ASSERT_EQ(saveProfile(t, "profile.cfg"), 1);
    std::string text = readText("profile.cfg");
    EXPECT_EQ(text.compare(0, 44, "; All fields and values are case sensitive\r\n"), 0);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_NE(text.substr(text.size() - 4), "\r\n\r\n");  // no trailing empty line
    std::vector<std::string> lines = crlfLines(text);
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "[Page status]");
    EXPECT_EQ(lines[3], "Playlist=Enabled");
    EXPECT_EQ(lines[4], "Equalizer=Enabled");
    EXPECT_EQ(lines[16], "[Winamp]");
    EXPECT_EQ(lines[18], "Graph=Spectrum");
    EXPECT_EQ(lines[19], "Track seek time=3000ms");
    EXPECT_EQ(lines.back(), "Exit with Winamp=No");
    int items = 0, headers = 0;
    for (const std::string& l : lines) {
        if (!l.empty() && l[0] == '[')
            headers++;
        else if (l.find('=') != std::string::npos)
            items++;
    }
    EXPECT_EQ(headers, 8);
    // The table has 45 items but 44 are written: the text ends with Exit with Winamp, before the
    // table's last row, Profile.
    EXPECT_EQ(items, 44);
}

TEST_F(ConfigFixture, SavedProfileLoadsBackEveryItem) {
    setInterfaces(3);
    set("volumeCtrl=", 1);
    set("graph_type=", 6);
    set("trackSkipTime=", 7000);
    set("graph_falloff=", 31);
    set("encoding=", 3016);
    set("ATITemp=", 1);
    set("sysInfoUnit=", 1);
    set("sysInfoShowUnit=", 1);
    set("interfaceIndex=", 1);
    set("g15_async=", 1);
    set("g15LEDScale=", 170);
    set("ledlevel1=", 35);
    set("ledlevel2=", 60);
    set("ledlevel3=", 115);
    set("ledlevel4=", 98);
    set("ledkblevel1=", 30);
    set("ledkblevel2=", 80);
    set("exitOnClose=", 1);
    set("startPage=", 9);
    set("pageSwapEffect=", 5);
    set("dis_flipStep=", 1.8);
    t->pages[PAGE_MYSTIFY].enabled = 0;
    t->pages[PAGE_EQ].enabled = 0;
    t->displayFlags.dis_track_info = 0;
    t->displayFlags.dis_invert = 1;
    t->displayFlags.bwclock = 0;
    t->playlistFontChoice = 0;
    setConfigItemValues(t);
    std::vector<int> saved;
    for (int id = 1; id <= 44; id++) saved.push_back(item(id)->current);
    ASSERT_EQ(saveProfile(t, "profile.cfg"), 1);

    // Another state: the defaults, with everything the profile names changed away.
    settingsDefaults(t);
    // The live switches are a separate record from the file's, so the defaults have to be copied
    // over as in SetUp. Otherwise dis_invert could still be 1 from above, and loading it would
    // prove nothing.
    t->displayFlags = t->fileDisplayFlags;
    t->displayFlags.g15DancingLights = 0;
    t->playlistFontChoice = 2;
    for (int i = 1; i < PAGE_TOTAL; i++) t->pages[i].enabled = 1;
    setConfigItemValues(t);
    ASSERT_EQ(loadProfile(t, "profile.cfg"), 1);
    // Rebuilds the option indexes from the state the load left, so that the loop below compares
    // loaded values and not older choices.
    setConfigItemValues(t);
    for (int id = 1; id <= 44; id++) EXPECT_EQ(item(id)->current, saved[(size_t)id - 1]) << item(id)->name;
    EXPECT_EQ(shown(CFG_TEMPERATURE), "Fahrenheit");
    EXPECT_EQ(shown(CFG_LEDSCALE), "170");
    EXPECT_EQ(shown(CFG_INTERFACE), "2");
}

// One-line profiles and what each must change.
TEST_F(ConfigFixture, ReaderRulesForNamesAndValues) {
    struct TCASE {
        const char* text;
        const char* what;
        double before, after;
    };
    auto page = [&](int id) { return (double)t->pages[id].enabled; };
    struct {
        const char* text;
        int page;
        int before, after;
    } pageCases[] = {
        {"playlist=enabled", PAGE_PLAYLIST, 0, 1},  // any case, though the header says otherwise
        {"P=E", PAGE_PLAYLIST, 0, 1},  // abbreviations: first in the try order
        {"Playlist = Enabled", PAGE_PLAYLIST, 0, 0},  // spaces around "=" fit no item
        {"Playlist=D", PAGE_PLAYLIST, 1, 0},
        {"Playlist=X", PAGE_PLAYLIST, 1, 1},  // fits no option: nothing changes
        {"[Bandwidth]\r\nBandwidth=Enabled", PAGE_BANDWIDTH, 0, 1},
        {"==Playlist=Enabled", PAGE_PLAYLIST, 0, 1},  // leading "=" are skipped
        {"Playlist=", PAGE_PLAYLIST, 1, 1},  // no value
        {";Playlist=Disabled", PAGE_PLAYLIST, 1, 1},
    };
    // The rows share one record, so each sets its own starting value. Equal before and after mean
    // the line must change nothing, as with "Playlist=X". With "P=E" the one-letter prefixes pick
    // Playlist and Enabled, and 0 becomes 1.
    for (auto c : pageCases) {
        t->pages[c.page].enabled = c.before;
        std::ofstream("p.cfg", std::ios::binary) << c.text << "\r\n";
        EXPECT_EQ(loadProfile(t, "p.cfg"), 1);
        EXPECT_EQ(page(c.page), c.after) << c.text;
    }
    // Names match by prefix, while values follow the item: "Graph=osc 3" picks an option text,
    // "Track seek time=2500" keeps a number that is no option, and "Interface=3" becomes index 2.
    // For "Track=On" the value is no number, so 3000 becomes 0.
    struct {
        const char* text;
        const char* key;
        double before, after;
    } valueCases[] = {
        {"Track=On", "trackSkipTime=", 3000, 0},  // "Track" is Track seek time first
        {"Track seek time=2500", "trackSkipTime=", 3000, 2500},
        {"Rotatation degree=0.25", "dis_flipStep=", 0.4, 0.25},
        {"Rot=abc", "dis_flipStep=", 0.4, 0},
        {"Interface=1", "interfaceIndex=", 2, 0},
        {"Interface=3", "interfaceIndex=", 0, 2},
        {"Interface=11", "interfaceIndex=", 2, 2},  // beyond the three interfaces
        {"Interface=4", "interfaceIndex=", 2, 2},
        {"Volume control=wave", "volumeCtrl=", 0, 1},
        {"Graph=osc 3", "graph_type=", 1, 5},
        {"Peak falloff rate=3", "graph_falloff=", 22, 30},  // "3" is the first text from "30"
        {"Default page=C", "startPage=", 1, 9},  // Calendar comes before Config
        {"Exit with Winamp=yes please", "exitOnClose=", 0, 1},
        {"MR LED level=97.5", "ledlevel4=", 98, 97.5},
        {"MR LED level=0x20", "ledlevel4=", 98, 0},  // decimal only: the x ends the number
        {"LED scale=1e2", "g15LEDScale=", 110, 100},
        {"LED scale=inf", "g15LEDScale=", 110, 1},  // no number: 0, then its range
        {"Encoding=koi8-u", "encoding=", 3006, 3024},
        {"Temperature=F", "ATITemp=", 0, 1},
    };
    for (auto c : valueCases) {
        set(c.key, c.before);
        std::ofstream("p.cfg", std::ios::binary) << "; header\r\n" << c.text << "\r\n";
        EXPECT_EQ(loadProfile(t, "p.cfg"), 1);
        // The expected number goes through float because settings such as dis_flipStep are floats.
        // 0.25 and 97.5 survive that unchanged, but 0.4 as a float differs from the double 0.4.
        EXPECT_DOUBLE_EQ(get(c.key), (double)(float)c.after) << c.text;
    }
    // This call takes no TTWA, so what it sets is not replaced along with the fixture's record;
    // 3001, the table's UTF8, is put back after the Encoding row.
    lSetCharacterEncoding(3001);
    t->displayFlags.dis_invert = 0;
    std::ofstream("p.cfg", std::ios::binary) << "Invert=ON\r\nTrack number=off\r\n";
    loadProfile(t, "p.cfg");
    EXPECT_EQ(t->displayFlags.dis_invert, 1u);
    EXPECT_EQ(t->displayFlags.dis_track_num, 0u);
}

TEST_F(ConfigFixture, EmptyOrMissingProfile) {
    setConfigItemValues(t);
    TTWA before = *t;
    std::ofstream("empty.cfg", std::ios::binary) << "";
    std::ofstream("header.cfg", std::ios::binary) << "; All fields and values are case sensitive\r\n";
    EXPECT_EQ(loadProfile(t, "empty.cfg"), 1);
    EXPECT_EQ(loadProfile(t, "header.cfg"), 1);
    EXPECT_EQ(memcmp(&before, t, sizeof(TTWA)), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadProfile(t, "absent.cfg"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Orvix: wa: profile absent.cfg not found\n");
}

TEST_F(ConfigFixture, FailedSaveKeepsTheOldProfile) {
    setConfigItemValues(t);
    std::ofstream("profile.cfg", std::ios::binary) << "old contents\r\n";
    // A full disk, as a file size limit: the profile's 61 lines cannot be written whole.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit drops to 100 bytes. The hard limit is kept, so the old value can be set
    // again without privileges.
    struct rlimit small = before;
    small.rlim_cur = 100;  // room for the message below, not for the profile
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // GoogleTest captures stdout in a temporary file, so the 41-byte message counts against the
    // limit as well.
    testing::internal::CaptureStdout();
    int saved = saveProfile(t, "profile.cfg");
    std::string said = testing::internal::GetCapturedStdout();
    // Restored before the checks, so that their output is not cut short, and before the signal
    // handler, so that no write meets the low limit with the default action back.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(said, "Orvix: wa: profile profile.cfg not saved\n");
    EXPECT_EQ(readText("profile.cfg"), "old contents\r\n");
    EXPECT_EQ(saveProfile(t, "profile.cfg"), 1);
    EXPECT_NE(readText("profile.cfg"), "old contents\r\n");
    // Nothing but the profile is left in the folder.
    int others = 0;
    // rfind with position 0 tests for a prefix. The trailing dot leaves profile.cfg itself out and
    // counts names such as profile.cfg.x.
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("profile.cfg.", 0) == 0) others++;
    EXPECT_EQ(others, 0);
}

// The table marks headers by an option count of 0, so an item without options is saved like one: a
// blank line, then [Interface], with the next item, Clock, directly below.
TEST_F(ConfigFixture, NoInterfacesSavesTheItemAsAHeader) {
    setInterfaces(0);
    setConfigItemValues(t);
    ASSERT_EQ(saveProfile(t, "profile.cfg"), 1);
    std::string text = readText("profile.cfg");
    EXPECT_NE(text.find("\r\n\r\n[Interface]\r\nClock="), std::string::npos);
    EXPECT_EQ(text.find("Interface="), std::string::npos);
}

// One warning line per ignored profile line: file, line number and what was ignored.
TEST_F(ConfigFixture, IgnoredProfileLinesAreEachNamedOnce) {
    // Numbering starts at 1 and counts the comment, blank and section lines, which give no warning
    // themselves: the first bad line, "Nothing here=1", is number 5.
    std::ofstream("w.cfg", std::ios::binary) << "; header\r\n\r\n[Pages]\r\nPlaylist=Enabled\r\n"
                                                "Nothing here=1\r\nPlaylist=X\r\nno equals\r\n"
                                                "LED scale=much\r\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadProfile(t, "w.cfg"), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "w.cfg:5: unknown item \"Nothing here\": ignored\n"
              "w.cfg:6: value \"X\" of Playlist fits no option: ignored\n"
              "w.cfg:7: line \"no equals\" has no name or no value: ignored\n"
              "w.cfg:8: value \"much\" of LED scale fits no option: ignored\n");
    EXPECT_EQ(t->pages[PAGE_PLAYLIST].enabled, 1);
}
