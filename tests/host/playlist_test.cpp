// Playlist files and generated sound of the stand-in player.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <sndfile.h>

#include "host/analysis.h"
#include "host/playlist.h"
#include "host/source.h"
#include "tests/host/tone_file.h"

// Turns playlist text and command-line paths into entries, and entries into samples, by calling
// the host functions directly, with no window and no clock. Tests that need files build them in a
// TempDir, whose destructor deletes the folder when the test's scope ends. Parsing yields
// THOSTENTRY records plus one error text for each rejected line. An entry becomes sound through a
// TSOURCE (open, seek, read, close) or through host_generate, which takes an absolute start frame,
// and host_analyse turns a window of samples into spectrum bytes.
struct TempDir {
    std::string path;
    TempDir() {
        char t[] = "/tmp/ampdeck-htest-XXXXXX";
        // mkdtemp writes the new name over the X's in place, so t has to be a writable array and
        // holds the folder's path only after the call succeeds.
        path = mkdtemp(t) ? t : "/tmp";
    }
    ~TempDir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
    std::string write(const std::string& name, const std::string& text) const {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // it, so the file is complete before its path is returned.
        std::ofstream(path + "/" + name, std::ios::binary) << text;
        return path + "/" + name;
    }
};

// A short 16-bit WAV of a sine, so decoding needs no shipped audio.
static std::string writeWav(const TempDir& d, const std::string& name, int rate, int channels, double seconds,
                            double hz) {
    std::string path = d.path + "/" + name;
    // An empty path means the WAV could not be written.
    return writeTone(path, rate, channels, seconds, hz, SF_FORMAT_WAV | SF_FORMAT_PCM_16) ? path : "";
}

TEST(HostPlaylist, ParsesExtendedM3uWithFilesUrlsAndGeneratedEntries) {
    TempDir d;
    writeWav(d, "song.wav", 22050, 1, 2.0, 440);
    d.write("broken.wav", "not audio at all");
    // Mixes a byte order mark, CRLF line ends, an empty line and a last line without any line end.
    // Six lines name something to play; three become entries and three become errors.
    std::string text =
        "\xEF\xBB\xBF#EXTM3U\r\n"
        "#EXTINF:123,First Title\r\n"
        "#EXTGEN:48000,320,1,tone,1000\r\n"
        "/nowhere/first.mp3\r\n"
        "# a comment\r\n"
        "song.wav\r\n"
        "#EXTINF:77,Stream\r\n"
        "http://radio.example/stream\r\n"
        "\r\n"
        "broken.wav\r\n"
        "#EXTINF:9,Dir\r\n" +
        d.path +
        "\r\n"
        "/nowhere/plain name.ogg";
    std::vector<std::string> errors;
    // Under M3U_DEMO a path that does not exist, or a URL, stays in the list when its #EXTINF
    // gives a length: first.mp3 with 123 s is kept as a generated tone, while plain name.ogg,
    // which has no #EXTINF, is refused.
    std::vector<THOSTENTRY> list = host_parseM3U(text, d.path, &errors, M3U_DEMO);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].title, "First Title");
    EXPECT_EQ(list[0].lengthS, 123);
    EXPECT_EQ(list[0].sampleRate, 48000);
    EXPECT_EQ(list[0].bitRate, 320);
    EXPECT_EQ(list[0].channels, 1);
    EXPECT_EQ(list[0].sound, SOUND_TONE);
    EXPECT_EQ(list[0].toneHz, 1000);
    EXPECT_EQ(list[0].decodable, 0);

    EXPECT_EQ(list[1].path, d.path + "/song.wav");  // relative to the playlist's folder
    EXPECT_EQ(list[1].decodable, 1);
    // With no #EXTINF of its own, the title is the file name without its extension and the length
    // comes from the 2.0 s of audio. The 123 s given earlier belonged to first.mp3 alone.
    EXPECT_EQ(list[1].title, "song");
    EXPECT_EQ(list[1].lengthS, 2);
    EXPECT_EQ(list[1].sampleRate, 22050);
    EXPECT_EQ(list[1].channels, 1);

    EXPECT_EQ(list[2].path, "http://radio.example/stream");
    EXPECT_EQ(list[2].title, "Stream");
    EXPECT_EQ(list[2].lengthS, 77);
    EXPECT_EQ(list[2].sampleRate, 44100);  // the #EXTGEN of the first entry did not carry over

    // No length to play for, a file that does not decode, a folder: reported and left out.
    ASSERT_EQ(errors.size(), 3u);
    // Errors follow the order of the text. The folder is refused even though its #EXTINF gives 9
    // seconds, so a length does not rescue a path that exists but is no file.
    EXPECT_NE(errors[0].find("broken.wav: cannot decode"), std::string::npos);
    EXPECT_NE(errors[1].find(": not a file"), std::string::npos);
    EXPECT_NE(errors[2].find("plain name.ogg: No such file"), std::string::npos);
}

TEST(HostPlaylist, UnreadablePlaylistIsAnErrorNotACrash) {
    std::vector<THOSTENTRY> list;
    std::vector<std::string> errors;
    EXPECT_FALSE(host_loadM3U("/nonexistent/list.m3u", &list, &errors, M3U_DEMO));
    EXPECT_TRUE(host_loadM3U(AMPDECK_DATA_DIR "/demo.m3u", &list, &errors, M3U_DEMO));
    EXPECT_EQ(list.size(), 12u);
    TempDir d;
    EXPECT_FALSE(host_loadM3U(d.path, &list, &errors, M3U_DEMO));  // a folder is not a playlist
    // The vector gathers errors over the three calls: one for the missing playlist, none for the
    // demo list, one for the folder.
    EXPECT_EQ(errors.size(), 2u);
}

TEST(HostPlaylist, SavedPlaylistReadsBackAndUsesCrlf) {
    TempDir d;
    std::vector<THOSTENTRY> list = host_demoPlaylist();
    std::string path = d.path + "/winamp.m3u";
    ASSERT_TRUE(host_saveM3U(path, list));
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    // The header is 7 characters plus CR and LF, hence 9.
    EXPECT_EQ(text.compare(0, 9, "#EXTM3U\r\n"), 0);
    EXPECT_NE(text.find("#EXTINF:600,The Extraordinarily Long Title"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    // M3U_DEMO lets entries without a file on disk survive the way back, since the saved #EXTINF
    // lines give them lengths.
    std::vector<THOSTENTRY> back = host_parseM3U(text, d.path, nullptr, M3U_DEMO);
    ASSERT_EQ(back.size(), list.size());
    // Title, path and length are what the #EXTINF and path lines carry; rates and the kind of
    // sound are not compared.
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(back[i].title, list[i].title);
        EXPECT_EQ(back[i].path, list[i].path);
        EXPECT_EQ(back[i].lengthS, list[i].lengthS);
    }
    EXPECT_FALSE(host_saveM3U("/nonexistent/dir/winamp.m3u", list));
}

TEST(HostPlaylist, DemoListIsVaried) {
    std::vector<THOSTENTRY> list = host_demoPlaylist();
    ASSERT_EQ(list.size(), 12u);
    // minLen starts above any real length so that the first entry replaces it.
    int minLen = 1 << 30, maxLen = 0, mono = 0, stereo = 0;
    bool cjk = false, accented = false, percent = false, longTitle = false;
    for (const THOSTENTRY& e : list) {
        minLen = std::min(minLen, e.lengthS);
        maxLen = std::max(maxLen, e.lengthS);
        (e.channels == 1 ? mono : stereo)++;
        cjk |= e.title.find("\xE6\xA1\x9C") != std::string::npos;  // a kanji
        accented |= e.title.find("\xC3\xA9") != std::string::npos;  // e acute
        percent |= e.title.find('%') != std::string::npos;
        // size() counts UTF-8 bytes, so an accented letter counts as two and a kanji as three.
        longTitle |= e.title.size() > 160;
    }
    EXPECT_EQ(minLen, 5);
    EXPECT_EQ(maxLen, 600);
    EXPECT_GT(mono, 0);
    EXPECT_GT(stereo, 0);
    EXPECT_TRUE(cjk && accented && percent && longTitle);
}

TEST(HostSource, DecodedFileReadsInOrderFromASoughtFrameToItsEnd) {
    TempDir d;
    std::string path = writeWav(d, "stereo.wav", 8000, 2, 1.0, 1000);
    THOSTENTRY e;
    ASSERT_TRUE(host_entryFromPath(path, &e, nullptr));
    EXPECT_EQ(e.lengthMs, 1000);
    TSOURCE* src = host_sourceOpen(e, nullptr);
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(host_sourceRate(src), 8000);
    EXPECT_EQ(host_sourceFrames(src), 8000);
    std::vector<float> l(4000), r(4000);
    ASSERT_TRUE(host_sourceSeek(src, 2848));
    // Two reads in a row continue where the first stopped.
    ASSERT_EQ(host_sourceRead(src, l.data(), r.data(), 1000), 1000);
    ASSERT_EQ(host_sourceRead(src, l.data() + 1000, r.data() + 1000, 1000), 1000);
    for (int i : {0, 999, 1000, 1999}) {
        // At 8000 Hz a 1000 Hz sine repeats every 8 frames, and 2848 is 356 whole periods, so i =
        // 0 expects 0. For i = 999, 7 frames into a period, it expects about -0.354; a position
        // one frame late would give 0 there. Indices 999 and 1000 lie on either side of the join
        // between the two reads.
        double want = 0.5 * std::sin(6.283185307179586 * 1000 * (2848 + i) / 8000);
        EXPECT_NEAR(l[(size_t)i], want, 1e-3) << i;
        // The right channel of a stereo test tone is the left one inverted, so swapped or mixed
        // channels would show.
        EXPECT_NEAR(r[(size_t)i], -want, 1e-3) << i;
    }
    // The end gives what is left, then nothing.
    EXPECT_EQ(host_sourceRead(src, l.data(), r.data(), 4000), 8000 - 4848);
    // The read before asked for 4000 frames and got 3152, because 2848 + 2000 were already behind
    // it. At the end a read returns 0.
    EXPECT_EQ(host_sourceRead(src, l.data(), r.data(), 4000), 0);
    host_sourceClose(src);
}

TEST(HostSource, GeneratedSoundsAreAudibleMonoCopiesAndSilenceIsSilent) {
    struct {
        TSOUNDKIND kind;
        int channels;
        bool silent;
    } cases[] = {
        {SOUND_TONE, 1, false},     {SOUND_CHORD, 2, false}, {SOUND_NOISE, 2, false},
        {SOUND_ARPEGGIO, 1, false}, {SOUND_SWEEP, 2, false}, {SOUND_SILENCE, 2, true},
    };
    for (auto c : cases) {
        THOSTENTRY e;
        e.path = "/gen/x";
        e.lengthS = 10;
        e.sound = c.kind;
        e.channels = c.channels;
        TSOURCE* src = host_sourceOpen(e, nullptr);
        ASSERT_NE(src, nullptr);
        // No rate was set on the entry, so the default of 44100 gives 441000 frames for 10
        // seconds.
        EXPECT_EQ(host_sourceFrames(src), 10 * 44100);
        std::vector<float> l(HOST_WINDOW), r(HOST_WINDOW);
        ASSERT_TRUE(host_sourceSeek(src, 3 * 44100));
        ASSERT_EQ(host_sourceRead(src, l.data(), r.data(), HOST_WINDOW), HOST_WINDOW);
        double energy = 0, diff = 0, peak = 0;
        for (int i = 0; i < HOST_WINDOW; ++i) {
            energy += l[(size_t)i] * l[(size_t)i];
            diff += std::fabs(l[(size_t)i] - r[(size_t)i]);
            peak = std::max(peak, (double)std::fabs(l[(size_t)i]));
        }
        // An exact comparison with 0 works because silence must be made of true zero samples; one
        // nonzero sample large enough to square above zero fails it.
        EXPECT_EQ(energy == 0, c.silent) << c.kind;
        EXPECT_LE(peak, 1.0) << c.kind;
        if (c.channels == 1) {
            EXPECT_EQ(diff, 0) << c.kind;
        }
        ASSERT_TRUE(host_sourceSeek(src, 10 * 44100 - 100));  // its length ends the sound
        EXPECT_EQ(host_sourceRead(src, l.data(), r.data(), HOST_WINDOW), 100);
        host_sourceClose(src);
    }
}

TEST(HostSource, GeneratedToneIsContinuousAcrossWindows) {
    // Windows made independently must join as one signal, or the graphs would flicker.
    THOSTENTRY e;
    // Path and length stay unset: host_generate needs only the sound's settings and the frame to
    // start from.
    e.sound = SOUND_TONE;
    e.toneHz = 1000;
    e.sampleRate = 44100;
    e.channels = 1;
    std::vector<float> a(2000), b(2000);
    host_generate(e, 1000000, 2000, a.data(), b.data());
    std::vector<float> a2(2000), b2(2000);
    // Frame 1002000 is index 2000 of the single run made from frame 1000000, so a2[i] must equal
    // whole[i + 2000]. A generator that restarted its phase on each call could break this.
    host_generate(e, 1002000, 2000, a2.data(), b2.data());
    std::vector<float> whole(4000), whole1(4000);
    host_generate(e, 1000000, 4000, whole.data(), whole1.data());
    for (int i = 0; i < 2000; i += 97) EXPECT_NEAR(a2[(size_t)i], whole[(size_t)i + 2000], 1e-4) << i;
    static float w[2][HOST_WINDOW];
    unsigned char spectrum[2][VIS_SAMPLES], wave[2][VIS_SAMPLES];
    // Reads HOST_WINDOW samples from whole, so the window must not grow beyond its 4000.
    for (int i = 0; i < HOST_WINDOW; ++i) w[0][i] = w[1][i] = whole[(size_t)i];
    host_analyse(w, spectrum, wave);
    int best = 0;
    for (int k = 1; k < VIS_SAMPLES; ++k)
        if (spectrum[0][k] > spectrum[0][best]) best = k;
    // Changing the frequency scale of host_analyse would move this peak to another bin.
    EXPECT_EQ(best, 26);
}

TEST(HostPlaylist, GeneratedSoundRateBelowWholeSamplesPerBeatIsRefused) {
    // Rates this low would give the generators zero samples per beat or segment.
    for (const char* sound : {"tone", "chord", "noise", "silence", "arpeggio"}) {
        for (int rate : {1, 4, 7, 7999}) {
            SCOPED_TRACE(std::string(sound) + " at " + std::to_string(rate));
            std::string text =
                "#EXTGEN:" + std::to_string(rate) + ",128,2," + sound + "\n#EXTINF:10,x\n/nowhere/x.mp3\n";
            std::vector<THOSTENTRY> list = host_parseM3U(text, "/tmp", nullptr, M3U_DEMO);
            ASSERT_EQ(list.size(), 1u);
            // The entry itself is kept and only its rate falls back to 44100, so 7999 is refused
            // just as 1 is.
            EXPECT_EQ(list[0].sampleRate, 44100);
            float a[64], b[64];
            host_generate(list[0], 0, 64, a, b);
            // A floating-point division by zero would show here as an infinity or NaN.
            for (float v : a) EXPECT_TRUE(std::isfinite(v));
        }
    }
}

// How many of the 160 columns of a 160-pixel spectrum graph (three bins each) a sound
// lights over its first `seconds`: a column counts when any of its bins reaches `floor`
// in some frame, in either channel.
static int columnsLit(const THOSTENTRY& e, double seconds, int floor) {
    TSOURCE* src = host_sourceOpen(e, nullptr);
    if (!src) return -1;
    int rate = host_sourceRate(src);
    std::vector<int> peak(160, 0);
    static float w[2][HOST_WINDOW];
    unsigned char spectrum[2][VIS_SAMPLES], wave[2][VIS_SAMPLES];
    // Looks at the sound 20 times a second: at 44100 Hz the start moves by 2205 frames, and for 4
    // seconds a window must end before frame 176400.
    for (int64_t at = 0; at + HOST_WINDOW < (int64_t)(seconds * rate); at += rate / 20) {
        host_sourceSeek(src, at);
        if (host_sourceRead(src, w[0], w[1], HOST_WINDOW) != HOST_WINDOW) break;
        host_analyse(w, spectrum, wave);
        // 160 columns of three bins make 480: bins 0 to 2 feed column 0 and bins 477 to 479 feed
        // column 159. Each column keeps its highest value over all windows and both channels.
        for (int k = 0; k < 480; ++k)
            peak[(size_t)k / 3] = std::max({peak[(size_t)k / 3], (int)spectrum[0][k], (int)spectrum[1][k]});
    }
    host_sourceClose(src);
    int lit = 0;
    for (int p : peak) lit += p >= floor;
    return lit;
}

TEST(HostDemo, EveryGeneratedEntryLightsTheWholeWidthOfTheSpectrum) {
    for (const THOSTENTRY& e : host_demoPlaylist()) {
        if (e.sound == SOUND_SILENCE) continue;
        // The shortest demo entry lasts 5 seconds, so a scan of 4 seconds fits inside each one.
        EXPECT_EQ(columnsLit(e, 4.0, 16), 160) << e.title;
    }
    // A plain tone is the one sound meant to light a narrow band: the measure tells them apart.
    THOSTENTRY tone;
    tone.sound = SOUND_TONE;
    tone.toneHz = 1000;
    // Must exceed the 4 seconds scanned, because a source gives no samples past its length.
    tone.lengthS = 5;
    EXPECT_LT(columnsLit(tone, 4.0, 16), 20);
}

TEST(HostPlaylist, ArgumentsNameFilesFoldersAndPlaylists) {
    TempDir d;
    // The folders have to exist first, since the ofstream in TempDir::write creates files but no
    // directories.
    ASSERT_EQ(system(("mkdir -p '" + d.path + "/music/sub'").c_str()), 0);
    writeWav(d, "music/b.wav", 8000, 1, 0.5, 440);
    ASSERT_TRUE(writeTone(d.path + "/music/sub/a.flac", 8000, 2, 0.5, 440, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    d.write("music/cover.jpg", "not audio, and not named like audio");
    d.write("music/broken.flac", "named like audio, but not audio");
    d.write("music/list.m3u", "b.wav\n");  // a playlist inside a folder is not followed
    writeWav(d, "top.wav", 8000, 1, 0.5, 440);
    d.write("mine.m3u",
            "#EXTM3U\ntop.wav\nmissing.ogg\n#EXTINF:5,Generated\n/nowhere/gen.mp3\nhttp://radio.example/live\n");

    // In the folder case only broken.flac is reported: cover.jpg and list.m3u are passed over
    // without an error because their names do not mark them as audio.
    struct {
        std::string arg;
        std::vector<std::string> paths;  // the entries made, in order
        std::vector<std::string> errors;  // texts found in the reported lines, in order
    } cases[] = {
        {d.path + "/music", {d.path + "/music/b.wav", d.path + "/music/sub/a.flac"}, {"broken.flac: cannot decode"}},
        {d.path + "/mine.m3u",
         {d.path + "/top.wav"},
         {"missing.ogg: No such file", "gen.mp3: No such file", "radio.example/live: not a local file"}},
        {d.path + "/top.wav", {d.path + "/top.wav"}, {}},
        {d.path + "/gone.flac", {}, {"gone.flac: No such file or directory"}},
        {d.path + "/gone.m3u", {}, {"cannot read playlist"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        std::vector<THOSTENTRY> list;
        std::vector<std::string> errors;
        // Takes no M3U_DEMO, so a playlist named as an argument yields only files that decode.
        // Generated is refused here despite its 5 second #EXTINF, and so is the URL.
        host_addArgument(c.arg, &list, &errors);
        std::vector<std::string> paths;
        for (const THOSTENTRY& e : list) {
            paths.push_back(e.path);
            EXPECT_EQ(e.decodable, 1);
        }
        EXPECT_EQ(paths, c.paths);
        // Stops this test on a mismatch, because the loop below indexes c.errors with positions
        // taken from errors.
        ASSERT_EQ(errors.size(), c.errors.size());
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_NE(errors[i].find(c.errors[i]), std::string::npos) << errors[i];
    }
}
