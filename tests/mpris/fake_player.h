// A fake MPRIS player for the tests: an sd-bus object on the session bus with the root and
// Player interfaces (and a TrackList when asked), serving from a record the test sets, and
// logging every call it gets. It can play a tone into the sound server, so the bridge finds
// its stream and hears it.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;

struct TFAKETRACK {
    std::string id, url, title, artist;
    int64_t lengthUs = 0;
};

struct TFAKEPLAYER {
    // Set before start; changed later through the setters below.
    std::string name = "fake";  // bus name org.mpris.MediaPlayer2.<name>
    bool trackList = false;  // offers org.mpris.MediaPlayer2.TrackList
    bool sendTrackId = true;  // the metadata carries mpris:trackid

    std::mutex lock;  // guards everything below
    std::vector<TFAKETRACK> tracks;  // the playlist; `current` indexes it
    int current = 0;
    std::string status = "Playing";
    double volume = 0.5;
    int64_t positionUs = 0;
    std::vector<std::string> calls;  // "Next", "SetPosition <id> <us>", "Volume 0.50", ...

    // Internal.
    sd_bus* bus = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};  // the Player properties changed: signal them
    std::atomic<bool> listChanged{false};
    std::thread tone;
    std::atomic<bool> toneStop{false};

    ~TFAKEPLAYER();  // stops it, if the test did not
};

// Connects to the session bus of the environment, takes the name and serves; false when the
// bus cannot be reached or the name is taken.
bool fake_start(TFAKEPLAYER* p);
// Releases the name and disconnects (the player vanishes from the bus).
void fake_stop(TFAKEPLAYER* p);
// Changes state the test sets and signals the change, as a player does.
void fake_setStatus(TFAKEPLAYER* p, const std::string& status);
void fake_setCurrent(TFAKEPLAYER* p, int index);
// The calls received so far.
std::vector<std::string> fake_calls(TFAKEPLAYER* p);
// The newest call starting with `prefix`, or "" (waits up to `seconds` for one to arrive).
std::string fake_waitCall(TFAKEPLAYER* p, const std::string& prefix, double seconds = 5);

// Plays a sine of `hz` at `rate` Hz with `channels` channels into the default sink until
// fake_stopTone; false when the sound server refuses the stream.
bool fake_playTone(TFAKEPLAYER* p, int hz, int rate, int channels);
void fake_stopTone(TFAKEPLAYER* p);
