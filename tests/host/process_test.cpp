// The real ampdeck-host program: the plug-in loaded beside it, messages from another
// process, and a clean end on a signal or after --seconds.
#include "tests/host/host_process.h"
#include "tests/host/tone_file.h"

// Runs ampdeck-host as a child process and judges it from outside, by its replies to messages, its
// shared block, its files, its standard error and its exit status. After launch, waitForBlock must
// succeed before any message is sent, because the window handle is read from that block. SIGTERM
// or --seconds then ends the run, and waitExit gives the status before the log and standard error
// are examined.
TEST_F(HostProcess, AnswersAnotherProcessAndEndsCleanlyOnSigterm) {
    std::string extra = dir + "/extra.wav";
    ASSERT_TRUE(writeTone(extra, 22050, 1, 2.0, 440, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    launch({"--playlist", AMPDECK_DATA_DIR "/demo.m3u", "--dir", dir, "--log", dir + "/log", "--fps", "60", "--device",
            "none"});
    TOSSHM* s = waitForBlock();
    ASSERT_NE(s, nullptr) << file(dir + "/stderr");
    // This is a live view and not a copy, so later reads through w see what the plug-in has
    // written since.
    const TWASHARE* w = (const TWASHARE*)os_shm_view(s);
    HWND hwnd = w->hwnd;
    ASSERT_NE(hwnd, 0u);
    EXPECT_EQ(wa_playlist_length(hwnd), 12);
    EXPECT_EQ(wa_is_playing(hwnd), 1);
    EXPECT_STREQ(w->title, "Aurora Lane - Morning Light");
    EXPECT_EQ(w->listLength, 12);
    EXPECT_EQ(w->titleCount, 12);
    wa_enqueue_file(hwnd, extra.c_str());
    EXPECT_EQ(wa_playlist_length(hwnd), 13);
    wa_command(hwnd, WAC_NEXT_TRACK);
    EXPECT_EQ(wa_playlist_pos(hwnd), 1);
    wa_write_playlist(hwnd);
    std::string saved = file(dir + "/winamp.m3u");
    EXPECT_NE(saved.find("#EXTINF:187,Zo\xC3\xAB B\xC3\xA9ranger"), std::string::npos);
    // The length 2 and the title come from the enqueued file itself: 2.0 s of sound and the name
    // extra.wav.
    EXPECT_NE(saved.find("#EXTINF:2,extra\r\n" + extra + "\r\n"), std::string::npos);
    // The plug-in follows within a track refresh (6 frames at 60 fps).
    for (int i = 0; i < 100 && w->listPosition != 1; ++i) os_sleep_ms(10);
    EXPECT_EQ(w->listPosition, 1);
    EXPECT_EQ(w->sampleRate, 48);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(waitExit(3000), 0);
    // The view stays mapped after the child has exited, which is why os_shm_close comes last.
    EXPECT_EQ(w->active, 0);  // the plug-in's Quit ran
    std::string log = file(dir + "/log");
    // Rising offsets show that the enqueue, the track change and the playlist save were logged in
    // the order they were sent.
    size_t a = log.find("WM_COPYDATA 100 " + extra + "\n");
    size_t b = log.find("WM_COMMAND 40048\n");
    size_t c = log.find("WM_USER 0 120\n");
    EXPECT_NE(a, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    os_shm_close(s);
}

TEST_F(HostProcess, SecondsEndsItAndBadInputIsReported) {
    std::string bad = dir + "/bad.m3u";
    std::ofstream(bad) << "/nowhere/a.mp3\n" << dir << "\n";
    launch({"--playlist", bad, "--seconds", "1"});
    // Rejected entries are reported but do not make the run fail; neither does an unreadable
    // playlist below.
    EXPECT_EQ(waitExit(5000), 0);
    EXPECT_NE(file(dir + "/stderr").find("not a file"), std::string::npos);

    launch({"--playlist", dir + "/missing.m3u", "--seconds", "0"});
    EXPECT_EQ(waitExit(5000), 0);
    EXPECT_NE(file(dir + "/stderr").find("cannot read playlist"), std::string::npos);

    launch({"--demo", "--plugin", dir + "/none.so", "--seconds", "1"});
    EXPECT_EQ(waitExit(5000), 1);
    EXPECT_NE(file(dir + "/stderr").find("cannot load plug-in"), std::string::npos);

    launch({"--fps", "0", "--demo"});
    // A bad option value gives status 2, while a plug-in that cannot be loaded gives 1.
    EXPECT_EQ(waitExit(5000), 2);
}

TEST_F(HostProcess, WithoutASoundDeviceItSaysSoOnceAndPlaysOnInRealTime) {
    struct {
        const char* device;
        const char* line;  // expected on standard error, or null for none
    } cases[] = {
        {"no-such-device", "ampdeck-host: no sound device (ALSA no-such-device: "},
        {"none", nullptr},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.device);
        launch({"--demo", "--device", c.device, "--fps", "30"});
        TOSSHM* s = waitForBlock();
        ASSERT_NE(s, nullptr) << file(dir + "/stderr");
        HWND hwnd = ((const TWASHARE*)os_shm_view(s))->hwnd;
        int64_t t0 = os_perf_counter();
        int p0 = wa_position_ms(hwnd);
        os_sleep_ms(400);
        int p1 = wa_position_ms(hwnd);
        // Uses the measured time, since a sleep of 400 ms may last longer.
        double ms = (double)(os_perf_counter() - t0) * 1000.0 / (double)os_perf_frequency();
        EXPECT_NEAR(p1 - p0, ms, 40.0);
        wa_command(hwnd, WAC_NEXT_TRACK);  // the next entry opens no device again
        os_sleep_ms(100);
        kill(pid, SIGTERM);
        EXPECT_EQ(waitExit(3000), 0);
        os_shm_close(s);
        os_shm_unlink(shmName.c_str());  // the next run makes its own block
        std::string err = file(dir + "/stderr");
        if (c.line) {
            size_t at = err.find(c.line);
            EXPECT_NE(at, std::string::npos) << err;
            EXPECT_NE(err.find(", playing silently\n", at), std::string::npos) << err;
            // Searches from just past the first report, so a second one, for instance after the
            // track change, would be found.
            EXPECT_EQ(err.find("no sound device", at + strlen(c.line)), std::string::npos)
                << "said more than once: " << err;
        } else {
            // Holds even though the run before wrote to the same path, so standard error starts
            // empty at each launch.
            EXPECT_EQ(err, "");
        }
    }
}
