// The fake MPRIS player: an sd-bus vtable over the test's record, served on a thread.
#include "fake_player.h"

#include <pulse/simple.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

// Puts a scriptable media player on the user bus. fake_start registers the interfaces, claims the
// name and starts a thread running serve, which then handles the bus until fake_stop has joined
// it. Requests reach the handlers on that thread, which log calls as text and change the record;
// tests read the log and alter the state from their own thread, so playback state, tracks and log
// are guarded by `lock`. Changes raise `changed` or `listChanged`, and serve turns these flags
// into signals. The tone runs apart from this, on its own thread with its own stop flag.
static const char* const PATH = "/org/mpris/MediaPlayer2";
static const char* const PLAYER = "org.mpris.MediaPlayer2.Player";
static const char* const TRACKLIST = "org.mpris.MediaPlayer2.TrackList";

// Takes the lock itself, and std::mutex is not recursive, so handlers must call this before they
// lock for their own change; calling it while holding the lock would hang the bus thread.
static void record(TFAKEPLAYER* p, const std::string& call) {
    std::lock_guard<std::mutex> hold(p->lock);
    p->calls.push_back(call);
}

// Appends one a{sv} dictionary to `m`. Empty texts and a zero length are left out instead of being
// sent as empty values, so a client meets missing keys. After the first failure the remaining
// steps are skipped and that error is returned. The caller must hold the lock, as `t` is an
// element of the shared list.
static int appendMetadata(sd_bus_message* m, const TFAKETRACK& t, bool withId) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0 && withId) r = sd_bus_message_append(m, "{sv}", "mpris:trackid", "o", t.id.c_str());
    if (r >= 0 && t.lengthUs) r = sd_bus_message_append(m, "{sv}", "mpris:length", "x", t.lengthUs);
    if (r >= 0 && !t.title.empty()) r = sd_bus_message_append(m, "{sv}", "xesam:title", "s", t.title.c_str());
    if (r >= 0 && !t.url.empty()) r = sd_bus_message_append(m, "{sv}", "xesam:url", "s", t.url.c_str());
    // An array argument takes its element count first: one artist here, even if the text names
    // several.
    if (r >= 0 && !t.artist.empty()) r = sd_bus_message_append(m, "{sv}", "xesam:artist", "as", 1, t.artist.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// ---- root interface ----

static int getRoot(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* user,
                   sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    if (!strcmp(property, "Identity")) return sd_bus_message_append(reply, "s", ("Fake " + p->name).c_str());
    // The "b" type reads an int from the variable arguments; a bool is promoted to one on the way.
    if (!strcmp(property, "HasTrackList")) return sd_bus_message_append(reply, "b", p->trackList);
    if (!strcmp(property, "SupportedUriSchemes")) return sd_bus_message_append(reply, "as", 1, "file");
    if (!strcmp(property, "SupportedMimeTypes")) return sd_bus_message_append(reply, "as", 1, "audio/x-wav");
    return sd_bus_message_append(reply, "b", 0);  // CanQuit, CanRaise
}

static const sd_bus_vtable rootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Identity", "s", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanQuit", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// ---- Player interface ----

static int getPlayer(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* user,
                     sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    // sd-bus also calls this getter while serve announces changed properties, so the announcement
    // must be made without holding the lock.
    std::lock_guard<std::mutex> hold(p->lock);
    if (!strcmp(property, "PlaybackStatus")) return sd_bus_message_append(reply, "s", p->status.c_str());
    if (!strcmp(property, "Rate") || !strcmp(property, "MinimumRate") || !strcmp(property, "MaximumRate"))
        return sd_bus_message_append(reply, "d", 1.0);
    if (!strcmp(property, "Volume")) return sd_bus_message_append(reply, "d", p->volume);
    // The stored number as it is: no handler moves it on with time while the status is Playing,
    // which keeps the value predictable for tests.
    if (!strcmp(property, "Position")) return sd_bus_message_append(reply, "x", p->positionUs);
    if (!strcmp(property, "Metadata")) {
        // An index of -1 or one past the list means no current track. The reply then still needs a
        // valid, empty dictionary, because the property's type is promised in the table.
        if (p->current < 0 || p->current >= (int)p->tracks.size()) {
            sd_bus_message_open_container(reply, 'a', "{sv}");
            return sd_bus_message_close_container(reply);
        }
        return appendMetadata(reply, p->tracks[(size_t)p->current], p->sendTrackId);
    }
    return sd_bus_message_append(reply, "b", 1);  // every Can* property
}

static int setVolume(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* user, sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    double v = 0;
    int r = sd_bus_message_read(value, "d", &v);
    if (r < 0) return r;
    char b[64];
    // Two decimals give the log a fixed form: 0.5 is recorded as "Volume 0.50".
    snprintf(b, sizeof b, "Volume %.2f", v);
    record(p, b);
    std::lock_guard<std::mutex> hold(p->lock);
    p->volume = v;
    p->changed = true;
    return 1;
}

// One handler serves the six methods without arguments and tells them apart by the member name of
// the message. The call is logged even if it changes nothing, so tests can see that it arrived.
// Next on the last track, for example index 2 of 3, fails the test 2 + 1 < 3 and leaves index and
// position alone.
static int transport(sd_bus_message* m, void* user, sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    std::string method = sd_bus_message_get_member(m);
    record(p, method);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        int n = (int)p->tracks.size();
        if (method == "Next" && p->current + 1 < n)
            p->current++, p->positionUs = 0;
        else if (method == "Previous" && p->current > 0)
            p->current--, p->positionUs = 0;
        else if (method == "Play")
            p->status = "Playing";
        else if (method == "Pause")
            p->status = "Paused";
        else if (method == "PlayPause")
            p->status = p->status == "Playing" ? "Paused" : "Playing";
        else if (method == "Stop")
            p->status = "Stopped", p->positionUs = 0;
    }
    // Raised even when nothing moved; the client then gets a signal with the same values.
    p->changed = true;
    return sd_bus_reply_method_return(m, "");
}

static int seek(sd_bus_message* m, void* user, sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    int64_t offset = 0;
    int r = sd_bus_message_read(m, "x", &offset);
    if (r < 0) return r;
    record(p, "Seek " + std::to_string(offset));
    {
        std::lock_guard<std::mutex> hold(p->lock);
        // A relative move in microseconds, unlike SetPosition. `changed` stays down, as Position
        // is not among the properties that serve announces.
        p->positionUs += offset;
    }
    return sd_bus_reply_method_return(m, "");
}

static int setPosition(sd_bus_message* m, void* user, sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    const char* id = nullptr;
    int64_t us = 0;
    int r = sd_bus_message_read(m, "ox", &id, &us);
    if (r < 0) return r;
    record(p, std::string("SetPosition ") + id + " " + std::to_string(us));
    {
        std::lock_guard<std::mutex> hold(p->lock);
        // Applies only if the id still names the current track, so a request meant for a track
        // that has since been left does not move the new one. The log keeps the call either way,
        // so a test that cares about the effect must look at positionUs.
        if (p->current < (int)p->tracks.size() && p->tracks[(size_t)p->current].id == id) p->positionUs = us;
    }
    return sd_bus_reply_method_return(m, "");
}

// Logged and acknowledged; neither the track list nor the playback state changes.
static int openUri(sd_bus_message* m, void* user, sd_bus_error*) {
    const char* uri = nullptr;
    int r = sd_bus_message_read(m, "s", &uri);
    if (r < 0) return r;
    record((TFAKEPLAYER*)user, std::string("OpenUri ") + uri);
    return sd_bus_reply_method_return(m, "");
}

// Connects names and signatures to the handlers, which get the TFAKEPLAYER given at registration
// as `user`. The signatures must match what the handlers read and append. PlaybackStatus, Metadata
// and Volume need their change flag, since sd-bus refuses to announce a property that is declared
// constant.
static const sd_bus_vtable playerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", transport, 0),
    SD_BUS_METHOD("Previous", "", "", transport, 0),
    SD_BUS_METHOD("Pause", "", "", transport, 0),
    SD_BUS_METHOD("PlayPause", "", "", transport, 0),
    SD_BUS_METHOD("Stop", "", "", transport, 0),
    SD_BUS_METHOD("Play", "", "", transport, 0),
    SD_BUS_METHOD("Seek", "x", "", seek, 0),
    SD_BUS_METHOD("SetPosition", "ox", "", setPosition, 0),
    SD_BUS_METHOD("OpenUri", "s", "", openUri, 0),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Rate", "d", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", getPlayer, setVolume, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Position", "x", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("MinimumRate", "d", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPause", "b", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSeek", "b", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanControl", "b", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// ---- TrackList interface ----

static int getTrackList(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* user,
                        sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    std::lock_guard<std::mutex> hold(p->lock);
    if (!strcmp(property, "CanEditTracks")) return sd_bus_message_append(reply, "b", 1);
    // Reached for Tracks, the other property that uses this getter. An empty list still gives a
    // valid empty array.
    int r = sd_bus_message_open_container(reply, 'a', "o");
    for (const TFAKETRACK& t : p->tracks)
        if (r >= 0) r = sd_bus_message_append_basic(reply, 'o', t.id.c_str());
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// Answers in the order of the ids asked for, not in list order. Unknown ids are skipped, so the
// reply can hold fewer dictionaries than ids. The reply is built by hand because its array is
// filled in a loop, which the usual one-line return cannot do.
static int getTracksMetadata(sd_bus_message* m, void* user, sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    char** ids = nullptr;
    int r = sd_bus_message_read_strv(m, &ids);
    if (r < 0) return r;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "a{sv}");
    {
        std::lock_guard<std::mutex> hold(p->lock);
        for (char** id = ids; r >= 0 && id && *id; ++id)
            for (const TFAKETRACK& t : p->tracks)
                if (t.id == *id) r = appendMetadata(reply, t, true);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    // No bus is named, so the message goes out on the one it was created for.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    // sd_bus_message_read_strv allocates the array and its strings for the caller, unlike the
    // plain reads elsewhere, whose strings belong to the message. This runs on failed replies too.
    for (char** id = ids; id && *id; ++id) free(*id);
    free(ids);
    return r;
}

static int addTrack(sd_bus_message* m, void* user, sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    const char *uri = nullptr, *after = nullptr;
    // An int and not a bool, because sd-bus writes a full int for "b".
    int current = 0;
    int r = sd_bus_message_read(m, "sob", &uri, &after, &current);
    if (r < 0) return r;
    record(p, std::string("AddTrack ") + uri + " " + after);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        TFAKETRACK t;
        // The id comes from the list size before the append: with three tracks the new one is
        // "added3". It must form a valid object path, since it is sent as type "o".
        t.id = "/org/ampdeck/track/added" + std::to_string(p->tracks.size());
        t.url = uri;
        // Goes to the end whatever `after` says; the requested place is visible in the log only.
        p->tracks.push_back(t);
    }
    p->listChanged = true;
    return sd_bus_reply_method_return(m, "");
}

static int removeTrack(sd_bus_message* m, void* user, sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    const char* id = nullptr;
    int r = sd_bus_message_read(m, "o", &id);
    if (r < 0) return r;
    record(p, std::string("RemoveTrack ") + id);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        for (size_t i = 0; i < p->tracks.size(); ++i)
            if (p->tracks[i].id == id) {
                p->tracks.erase(p->tracks.begin() + (long)i);
                // Leaves the loop at once, as the erase has shifted the elements behind `i`.
                break;
            }
    }
    p->listChanged = true;
    return sd_bus_reply_method_return(m, "");
}

// An unknown id leaves index and position as they were, but is still logged and announced. The
// playback status is not touched, so a paused player stays paused on the new track.
static int goTo(sd_bus_message* m, void* user, sd_bus_error*) {
    TFAKEPLAYER* p = (TFAKEPLAYER*)user;
    const char* id = nullptr;
    int r = sd_bus_message_read(m, "o", &id);
    if (r < 0) return r;
    record(p, std::string("GoTo ") + id);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        for (size_t i = 0; i < p->tracks.size(); ++i)
            if (p->tracks[i].id == id) p->current = (int)i, p->positionUs = 0;
    }
    p->changed = true;
    return sd_bus_reply_method_return(m, "");
}

static const sd_bus_vtable trackListTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetTracksMetadata", "ao", "aa{sv}", getTracksMetadata, 0),
    SD_BUS_METHOD("AddTrack", "sob", "", addTrack, 0),
    SD_BUS_METHOD("RemoveTrack", "o", "", removeTrack, 0),
    SD_BUS_METHOD("GoTo", "o", "", goTo, 0),
    SD_BUS_SIGNAL("TrackListReplaced", "aoo", 0),
    SD_BUS_PROPERTY("Tracks", "ao", getTrackList, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("CanEditTracks", "b", getTrackList, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Runs on the player's thread until `stop` is set or the bus fails. Each round first works off the
// waiting messages, then sends the signals that handlers or tests have asked for, and then sleeps
// until traffic arrives or the wait runs out.
static void serve(TFAKEPLAYER* p) {
    while (!p->stop) {
        int r;
        while ((r = sd_bus_process(p->bus, nullptr)) > 0) {}
        if (r < 0) break;
        // The flag is cleared before the properties are read, so a change made meanwhile raises it
        // again and gets its own signal. Several changes within one round are merged into one.
        if (p->changed.exchange(false))
            sd_bus_emit_properties_changed(p->bus, PATH, PLAYER, "PlaybackStatus", "Metadata", "Volume", nullptr);
        if (p->listChanged.exchange(false)) {
            sd_bus_message* sig = nullptr;
            // TrackListReplaced carries the new list and the current track.
            if (sd_bus_message_new_signal(p->bus, &sig, PATH, TRACKLIST, "TrackListReplaced") >= 0) {
                // Held while the list is copied into the message, and released before sending.
                std::lock_guard<std::mutex> hold(p->lock);
                sd_bus_message_open_container(sig, 'a', "o");
                for (const TFAKETRACK& t : p->tracks) sd_bus_message_append_basic(sig, 'o', t.id.c_str());
                sd_bus_message_close_container(sig);
                std::string cur = p->current < (int)p->tracks.size() ? p->tracks[(size_t)p->current].id
                                                                     : "/org/mpris/MediaPlayer2/TrackList/NoTrack";
                sd_bus_message_append_basic(sig, 'o', cur.c_str());
            }
            if (sig) sd_bus_send(p->bus, sig, nullptr);
            sd_bus_message_unref(sig);
        }
        // The wait is in microseconds, so 20 ms at most. Tests raise flags without waking the bus,
        // and this limit is what bounds the delay until they are noticed.
        sd_bus_wait(p->bus, 20 * 1000);
    }
}

// The name is claimed after the objects are registered, so a client that sees it appear finds them
// in place. The thread starts last, once this function has finished with the bus. On failure the
// bus is closed and reset to null, and no thread is left to join. The track list interface exists
// only if `trackList` was set beforehand.
bool fake_start(TFAKEPLAYER* p) {
    p->stop = false;
    if (sd_bus_open_user(&p->bus) < 0) return false;
    int r = sd_bus_add_object_vtable(p->bus, nullptr, PATH, "org.mpris.MediaPlayer2", rootTable, p);
    if (r >= 0) r = sd_bus_add_object_vtable(p->bus, nullptr, PATH, PLAYER, playerTable, p);
    if (r >= 0 && p->trackList) r = sd_bus_add_object_vtable(p->bus, nullptr, PATH, TRACKLIST, trackListTable, p);
    if (r >= 0) r = sd_bus_request_name(p->bus, ("org.mpris.MediaPlayer2." + p->name).c_str(), 0);
    if (r < 0) {
        p->bus = sd_bus_flush_close_unref(p->bus);
        return false;
    }
    p->thread = std::thread(serve, p);
    return true;
}

// The thread must be joined before the bus is closed, because serve uses it until it returns.
// Calling this twice is fine, which the destructor relies on: a joined thread is not joinable and
// the bus pointer is null by then.
void fake_stop(TFAKEPLAYER* p) {
    p->stop = true;
    if (p->thread.joinable()) p->thread.join();
    if (p->bus) p->bus = sd_bus_flush_close_unref(p->bus);
    fake_stopTone(p);
}

TFAKEPLAYER::~TFAKEPLAYER() { fake_stop(this); }

// Acts like a change made in the player's own window: no call is logged, and the signal follows
// from serve's thread on its next round.
void fake_setStatus(TFAKEPLAYER* p, const std::string& status) {
    std::lock_guard<std::mutex> hold(p->lock);
    p->status = status;
    p->changed = true;
}

void fake_setCurrent(TFAKEPLAYER* p, int index) {
    std::lock_guard<std::mutex> hold(p->lock);
    p->current = index;
    p->changed = true;
}

// Returns a copy made under the lock, so the caller can walk it while new calls arrive.
std::vector<std::string> fake_calls(TFAKEPLAYER* p) {
    std::lock_guard<std::mutex> hold(p->lock);
    return p->calls;
}

// Polls every 10 ms and returns the newest logged call that begins with `prefix`, or an empty text
// after the time is up. Calls made before the wait count as well, and "Play" also matches
// "PlayPause". The log is checked at least once, even with zero seconds.
std::string fake_waitCall(TFAKEPLAYER* p, const std::string& prefix, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    do {
        {
            std::lock_guard<std::mutex> hold(p->lock);
            for (auto it = p->calls.rbegin(); it != p->calls.rend(); ++it)
                if (it->compare(0, prefix.size(), prefix) == 0) return *it;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    return "";
}

// Returns false if no playback stream can be opened. An earlier tone must have been stopped first,
// since assigning to a std::thread that is still joinable ends the program.
bool fake_playTone(TFAKEPLAYER* p, int hz, int rate, int channels) {
    pa_sample_spec format;
    format.format = PA_SAMPLE_FLOAT32LE;
    format.rate = (uint32_t)rate;
    format.channels = (uint8_t)channels;
    int err = 0;
    pa_simple* s = pa_simple_new(nullptr, ("fake " + p->name).c_str(), PA_STREAM_PLAYBACK, nullptr, "tone", &format,
                                 nullptr, nullptr, &err);
    if (!s) return false;
    p->toneStop = false;
    p->tone = std::thread([p, s, hz, rate, channels] {
        // Room for 20 ms of sound: 48000 Hz stereo gives 960 frames, 1920 floats. Short blocks let
        // the loop look at toneStop often.
        std::vector<float> buf((size_t)(rate / 50 * channels));
        int64_t n = 0;
        while (!p->toneStop) {
            // `n` counts frames across blocks and is not reset, so the sine continues without a
            // click at block borders.
            for (size_t i = 0; i < buf.size(); i += (size_t)channels, ++n) {
                float v = 0.5f * (float)std::sin(2 * M_PI * hz * (double)n / rate);
                for (int c = 0; c < channels; ++c) buf[i + (size_t)c] = v;
            }
            int e;
            // Blocks while the server's buffer is full, which paces the loop without a sleep.
            if (pa_simple_write(s, buf.data(), buf.size() * sizeof(float), &e) < 0) break;
        }
        // The stream belongs to this thread, which frees it after its last write.
        pa_simple_free(s);
    });
    return true;
}

// Harmless when no tone was started, as fake_stop calls it regardless. The join also waits for a
// write in progress.
void fake_stopTone(TFAKEPLAYER* p) {
    p->toneStop = true;
    if (p->tone.joinable()) p->tone.join();
}
