// Following an MPRIS player over sd-bus. One thread owns the bus connection: it chooses the
// player, reads its properties (on its signals, and the position, which has none, by
// polling), and runs the commands the message handler queues.
#include "mpris/client.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "os/clock.h"

// Keeps the bridge's record in step with one MPRIS player on the session bus and carries out
// commands for it. busThread goes round signals, the choice of player, pending refreshes and
// queued commands, then sleeps in poll until something is due. Most signal handlers just set
// flags; the refreshes then read the properties and write the record under the bridge's lock.
// mpris_clientSend runs on the caller's thread: it queues a job, wakes the bus thread through an
// eventfd and waits a limited time for the outcome.
static const char* const PREFIX = "org.mpris.MediaPlayer2.";
static const char* const PATH = "/org/mpris/MediaPlayer2";
static const char* const ROOT_IFACE = "org.mpris.MediaPlayer2";
static const char* const PLAYER_IFACE = "org.mpris.MediaPlayer2.Player";
static const char* const TRACKLIST_IFACE = "org.mpris.MediaPlayer2.TrackList";
static const char* const PROPS_IFACE = "org.freedesktop.DBus.Properties";
static const char* const NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

static const int CALL_TIMEOUT_MS = 500;  // a player that hangs costs this much per call
static const int COMMAND_WAIT_MS = 700;  // below the message round trip's own bound
static const int POSITION_POLL_MS = 1000;  // between readings the position is moved on locally
static const int RECONNECT_MS = 2000;
static const int RETRY_MS = 1000;  // a refresh whose call failed is tried again after this

// One queued command with its outcome, shared by the waiting sender and the bus thread. Both flags
// are read and written under queueLock.
struct TJOB {
    TMPRISCOMMAND command;
    bool done = false;
    bool ok = false;
};

// Made by mpris_clientStart and deleted by mpris_clientStop after the thread has been joined. The
// bridge is borrowed and has to outlive the client.
struct TMPRISCLIENT {
    TBRIDGE* bridge = nullptr;
    std::string wanted;
    std::thread thread;
    std::atomic<bool> stop{false};
    int wake = -1;  // eventfd: a queued command or the stop request
    // Guards the queue and the outcome of its jobs. It is released while a command runs, so it is
    // not held during bus calls.
    std::mutex queueLock;
    std::condition_variable finished;
    std::deque<std::shared_ptr<TJOB>> queue;

    // Bus thread only.
    sd_bus* bus = nullptr;
    std::string followed;  // well-known name of the followed player
    std::string followedOwner;  // its unique name, the sender of its signals
    // The bus thread's own copy of the status, which it can read without taking the bridge's lock.
    int followedStatus = MPRIS_STOPPED;
    // Work still to do: set by signal handlers and by failed calls, taken up by the loop in
    // busThread.
    bool rescan = true, refresh = false, refreshRoot = false, refreshTracks = false;
    bool retrying = false;  // a refresh failed: the pending ones wait for retryAt
    uint32_t retryAt = 0;
    uint32_t nextPositionPoll = 0;
    bool saidNoPlayer = false, saidNoBus = false;
};

bool mpris_nameMatches(const std::string& name, const std::string& wanted) {
    std::string prefix = PREFIX;
    // The bare prefix with nothing after it names no player.
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return false;
    if (wanted.empty()) return true;
    std::string rest = name.substr(prefix.size());
    // A wanted "foo" matches "foo" and "foo.instance7", where the character after the match is a
    // dot, but not "foobar".
    return rest == wanted ||
           (rest.size() > wanted.size() && rest.compare(0, wanted.size(), wanted) == 0 && rest[wanted.size()] == '.');
}

// ---- reading replies ----

// Enters the variant at the read position when its contents are one of `accepted`;
// *type gets the contents' signature. 0 (variant skipped) when it is of another type.
static int enterVariant(sd_bus_message* m, const char* accepted, std::string* type) {
    char t;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &t, &contents);
    // A peek of 0 means nothing is left to read, which is an error here because a variant was
    // expected.
    if (r <= 0 || t != 'v' || !contents) return r < 0 ? r : -EINVAL;
    std::string c = contents;
    bool ok = false;
    // The accepted signatures are packed one after another, each ended by a NUL. "s\0o\0" yields
    // "s" and "o", and the literal's own closing NUL then reads as an empty entry that stops the
    // loop.
    for (const char* a = accepted; *a; a += strlen(a) + 1)
        if (c == a) ok = true;
    if (!ok) {
        // Stepping over the value keeps the read position in order, so one property of an
        // unexpected type does not spoil the rest of the reply.
        r = sd_bus_message_skip(m, "v");
        return r < 0 ? r : 0;
    }
    *type = c;
    // From here the caller is inside the variant and has to leave it with
    // sd_bus_message_exit_container.
    r = sd_bus_message_enter_container(m, 'v', contents);
    return r < 0 ? r : 1;
}

static int variantString(sd_bus_message* m, std::string* out) {
    std::string type;
    // Track ids may come as object paths or as plain strings, so both are taken.
    int r = enterVariant(m, "s\0o\0", &type);
    if (r <= 0) return r;
    // The text belongs to the message and is copied before the reply is released.
    const char* s = nullptr;
    r = sd_bus_message_read_basic(m, type[0], &s);
    if (r < 0) return r;
    *out = s ? s : "";
    return sd_bus_message_exit_container(m);
}

// Text lists (xesam:artist) joined with ", "; a plain text is taken as it is.
static int variantStrings(sd_bus_message* m, std::string* out) {
    std::string type;
    int r = enterVariant(m, "as\0s\0", &type);
    if (r <= 0) return r;
    if (type == "s") {
        const char* s = nullptr;
        r = sd_bus_message_read_basic(m, 's', &s);
        if (r < 0) return r;
        *out = s ? s : "";
        return sd_bus_message_exit_container(m);
    }
    // The array and each string in it belong to the caller: the loop frees the strings and the
    // last call the array. A null list simply gives an empty text.
    char** list = nullptr;
    r = sd_bus_message_read_strv(m, &list);
    if (r < 0) return r;
    out->clear();
    for (char** p = list; p && *p; ++p) {
        if (!out->empty()) *out += ", ";
        *out += *p;
        free(*p);
    }
    free(list);
    return sd_bus_message_exit_container(m);
}

// Numbers as players send them: mostly x, but t, i, u and d are met too.
static int variantNumber(sd_bus_message* m, double* out) {
    std::string type;
    int r = enterVariant(m, "x\0t\0i\0u\0d\0", &type);
    if (r <= 0) return r;
    // sd-bus writes a value of exactly the type named by the signature, so the union offers room
    // for each accepted type and the switch reads the matching member.
    union {
        int64_t x;
        uint64_t t;
        int32_t i;
        uint32_t u;
        double d;
    } v{};
    r = sd_bus_message_read_basic(m, type[0], &v);
    if (r < 0) return r;
    switch (type[0]) {
    case 'x': *out = (double)v.x; break;
    case 't': *out = (double)v.t; break;
    case 'i': *out = v.i; break;
    case 'u': *out = v.u; break;
    default: *out = v.d; break;
    }
    return sd_bus_message_exit_container(m);
}

static int variantBool(sd_bus_message* m, bool* out) {
    std::string type;
    int r = enterVariant(m, "b\0", &type);
    if (r <= 0) return r;
    // sd-bus stores a boolean as an int; handing it the one-byte bool directly would overwrite the
    // memory beside it.
    int b = 0;
    r = sd_bus_message_read_basic(m, 'b', &b);
    if (r < 0) return r;
    *out = b != 0;
    return sd_bus_message_exit_container(m);
}

// Walks an a{sv} at the read position: `fn(key)` must read or skip the variant.
template <class F>
static int readDict(sd_bus_message* m, F fn) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    // Entering an entry gives 0 at the end of the array, which ends the loop, and a negative
    // number on a broken message.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read_basic(m, 's', &key);
        if (r < 0) return r;
        // A negative result ends the walk, whereas 0 (a value skipped for its type) lets it go on
        // to the next key.
        r = fn(std::string(key ? key : ""));
        if (r < 0) return r;
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

static int readMetadataDict(sd_bus_message* m, TMPRISTRACK* t) {
    return readDict(m, [&](const std::string& key) {
        if (key == "mpris:trackid") return variantString(m, &t->id);
        if (key == "xesam:url") return variantString(m, &t->url);
        if (key == "xesam:title") return variantString(m, &t->title);
        if (key == "xesam:artist") return variantStrings(m, &t->artist);
        if (key == "mpris:length") {
            double v = 0;
            int r = variantNumber(m, &v);
            // A length that is zero or negative is stored as 0, the record's mark for unknown, so
            // it puts no limit on the position.
            if (r > 0) t->lengthUs = v > 0 ? (int64_t)v : 0;
            return r;
        }
        return sd_bus_message_skip(m, "v");
    });
}

// The Metadata property: a variant holding a{sv}.
static int variantMetadata(sd_bus_message* m, TMPRISTRACK* t) {
    std::string type;
    int r = enterVariant(m, "a{sv}\0", &type);
    // A value of the wrong type leaves *t alone. For a proper one the track is emptied first, so
    // that a key missing from it does not keep an old value.
    if (r <= 0) return r;
    *t = TMPRISTRACK();
    r = readMetadataDict(m, t);
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Any other text counts as stopped, including the empty one left when the player sent no status.
static int statusCode(const std::string& s) {
    if (s == "Playing") return MPRIS_PLAYING;
    if (s == "Paused") return MPRIS_PAUSED;
    return MPRIS_STOPPED;
}

// ---- calls ----

static sd_bus_message* getAll(TMPRISCLIENT* c, const char* iface) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The caller owns the reply and must release it. The wait is bounded by the timeout that
    // connectBus sets on the connection.
    int r = sd_bus_call_method(c->bus, c->followed.c_str(), PATH, PROPS_IFACE, "GetAll", &err, &reply, "s", iface);
    sd_bus_error_free(&err);
    return r < 0 ? nullptr : reply;
}

// Reads one property; the reply is positioned at its variant. Null on failure.
static sd_bus_message* getProperty(TMPRISCLIENT* c, const std::string& dest, const char* iface, const char* name) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(c->bus, dest.c_str(), PATH, PROPS_IFACE, "Get", &err, &reply, "ss", iface, name);
    sd_bus_error_free(&err);
    return r < 0 ? nullptr : reply;
}

// The refreshes return false when the player did not answer (a player that is busy can miss
// the call's bound), so the caller tries again instead of keeping an empty record until the
// player happens to signal a change.
static bool refreshPlayer(TMPRISCLIENT* c) {
    sd_bus_message* reply = getAll(c, PLAYER_IFACE);
    if (!reply) return false;
    std::string status;
    // The starting values stand for keys the player left out: -1 keeps the recorded volume or
    // position, while a missing rate counts as normal speed.
    double rate = 1, volume = -1, position = -1;
    TMPRISTRACK track;
    bool haveTrack = false;
    int r = readDict(reply, [&](const std::string& key) {
        if (key == "PlaybackStatus") return variantString(reply, &status);
        if (key == "Rate") return variantNumber(reply, &rate);
        if (key == "Volume") return variantNumber(reply, &volume);
        if (key == "Position") return variantNumber(reply, &position);
        if (key == "Metadata") {
            int q = variantMetadata(reply, &track);
            if (q > 0) haveTrack = true;
            return q;
        }
        return sd_bus_message_skip(reply, "v");
    });
    sd_bus_message_unref(reply);
    // The reply is read in full before the record is touched, so a broken one leaves the old
    // values in place.
    if (r < 0) return false;
    std::lock_guard<std::mutex> hold(c->bridge->lock);
    TMPRISSTATE& s = c->bridge->state;
    int was = c->followedStatus;
    s.status = c->followedStatus = statusCode(status);
    // Ours stopped playing: another one that plays may now be the one to follow.
    if (was == MPRIS_PLAYING && s.status != MPRIS_PLAYING) c->rescan = true;
    // A zero or negative rate would freeze or reverse the position estimate, so it is replaced by
    // 1.0.
    s.rate = rate > 0 ? rate : 1.0;
    if (volume >= 0) s.volume = volume;
    if (haveTrack) s.current = track;
    if (position >= 0) {
        s.positionUs = (int64_t)position;
        s.positionAt = GetTickCount();
        // A position just read makes the next poll unnecessary for another second.
        c->nextPositionPoll = s.positionAt + POSITION_POLL_MS;
    }
    mpris_stateChanged(c->bridge);
    return true;
}

static bool refreshRootProps(TMPRISCLIENT* c) {
    sd_bus_message* reply = getAll(c, ROOT_IFACE);
    if (!reply) return false;
    bool hasTrackList = false;
    int r = readDict(reply, [&](const std::string& key) {
        if (key == "HasTrackList") return variantBool(reply, &hasTrackList);
        return sd_bus_message_skip(reply, "v");
    });
    sd_bus_message_unref(reply);
    if (r < 0) return false;
    std::lock_guard<std::mutex> hold(c->bridge->lock);
    c->bridge->state.hasTrackList = hasTrackList;
    // The entries themselves are fetched by refreshTrackList, which runRefreshes calls after this
    // one. A player that no longer has a list loses its old entries at once.
    if (hasTrackList)
        c->refreshTracks = true;
    else
        c->bridge->state.tracks.clear();
    return true;
}

static bool refreshTrackList(TMPRISCLIENT* c) {
    {
        std::lock_guard<std::mutex> hold(c->bridge->lock);
        // Having no list is a success with nothing to do; answering false would make runRefreshes
        // ask again every second.
        if (!c->bridge->state.hasTrackList) return true;
    }
    sd_bus_message* reply = getAll(c, TRACKLIST_IFACE);
    if (!reply) return false;
    std::vector<std::string> ids;
    bool canEdit = false;
    int r = readDict(reply, [&](const std::string& key) {
        if (key == "CanEditTracks") return variantBool(reply, &canEdit);
        if (key == "Tracks") {
            std::string type;
            // Two containers are entered, the variant and the array of paths inside it, and both
            // are left again below in reverse order.
            int q = enterVariant(reply, "ao\0", &type);
            if (q <= 0) return q;
            q = sd_bus_message_enter_container(reply, 'a', "o");
            if (q < 0) return q;
            const char* p = nullptr;
            while ((q = sd_bus_message_read_basic(reply, 'o', &p)) > 0) ids.push_back(p);
            if (q < 0) return q;
            q = sd_bus_message_exit_container(reply);
            if (q < 0) return q;
            return sd_bus_message_exit_container(reply);
        }
        return sd_bus_message_skip(reply, "v");
    });
    sd_bus_message_unref(reply);
    if (r < 0) return false;

    std::vector<TMPRISTRACK> tracks;
    if (!ids.empty()) {
        sd_bus_message* call = nullptr;
        sd_bus_error err = SD_BUS_ERROR_NULL;
        reply = nullptr;
        r = sd_bus_message_new_method_call(c->bus, &call, c->followed.c_str(), PATH, TRACKLIST_IFACE,
                                           "GetTracksMetadata");
        // Each step runs only if the ones before it succeeded, so the first error survives until
        // the cleanup is done and is then tested once.
        if (r >= 0) r = sd_bus_message_open_container(call, 'a', "o");
        for (size_t i = 0; r >= 0 && i < ids.size(); ++i) r = sd_bus_message_append_basic(call, 'o', ids[i].c_str());
        if (r >= 0) r = sd_bus_message_close_container(call);
        // sd-bus counts in microseconds: 500 ms is passed as 500000.
        if (r >= 0) r = sd_bus_call(c->bus, call, (uint64_t)CALL_TIMEOUT_MS * 1000, &err, &reply);
        sd_bus_message_unref(call);
        sd_bus_error_free(&err);
        if (r < 0) return false;
        r = sd_bus_message_enter_container(reply, 'a', "a{sv}");
        while (r >= 0) {
            TMPRISTRACK t;
            char type;
            const char* contents;
            // The peek gives 0 once the array has no more dictionaries, which is the normal way
            // out of this loop.
            if (sd_bus_message_peek_type(reply, &type, &contents) <= 0) break;
            r = readMetadataDict(reply, &t);
            if (r >= 0) tracks.push_back(t);
        }
        sd_bus_message_unref(reply);
        if (r < 0) return false;
        // Entries the player sent no metadata for keep their place by id.
        for (size_t i = 0; i < ids.size() && i < tracks.size(); ++i)
            if (tracks[i].id.empty()) tracks[i].id = ids[i];
        // With five ids and three dictionaries, entries 3 and 4 are added with nothing but their
        // id, so the list keeps the length the player announced.
        for (size_t i = tracks.size(); i < ids.size(); ++i) {
            TMPRISTRACK t;
            t.id = ids[i];
            tracks.push_back(t);
        }
    }
    std::lock_guard<std::mutex> hold(c->bridge->lock);
    // The list and its edit flag are replaced together after every call has worked; a failure
    // above leaves the previous list standing.
    c->bridge->state.tracks = tracks;
    c->bridge->state.canEditTracks = canEdit;
    return true;
}

static void pollPosition(TMPRISCLIENT* c) {
    // The time is taken before the call, so the position read is dated from the moment of asking.
    // Setting the next poll here as well means that a failed read waits its second too.
    uint32_t at = GetTickCount();
    c->nextPositionPoll = at + POSITION_POLL_MS;
    sd_bus_message* reply = getProperty(c, c->followed, PLAYER_IFACE, "Position");
    if (!reply) return;
    double position = 0;
    int r = variantNumber(reply, &position);
    sd_bus_message_unref(reply);
    if (r <= 0) return;
    std::lock_guard<std::mutex> hold(c->bridge->lock);
    c->bridge->state.positionUs = (int64_t)position;
    c->bridge->state.positionAt = at;
}

static int statusOf(TMPRISCLIENT* c, const std::string& name) {
    sd_bus_message* reply = getProperty(c, name, PLAYER_IFACE, "PlaybackStatus");
    // A player that does not answer counts as stopped and so is not preferred as a playing one.
    if (!reply) return MPRIS_STOPPED;
    std::string s;
    variantString(reply, &s);
    sd_bus_message_unref(reply);
    return statusCode(s);
}

// Gives the unique name behind a well-known one, which is what signals carry as their sender. It
// is empty when the name has left the bus since it was listed.
static std::string ownerOf(TMPRISCLIENT* c, const std::string& name) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string owner;
    if (sd_bus_call_method(c->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", &err, &reply, "s", name.c_str()) >= 0) {
        const char* s = nullptr;
        if (sd_bus_message_read(reply, "s", &s) >= 0 && s) owner = s;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return owner;
}

static uint32_t pidOf(TMPRISCLIENT* c, const std::string& name) {
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    uint32_t pid = 0;
    if (sd_bus_call_method(c->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", &err, &reply, "s", name.c_str()) >= 0)
        sd_bus_message_read(reply, "u", &pid);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return pid;
}

// Runs the pending refreshes; those whose call failed stay pending for another try after
// RETRY_MS (a player that never answers costs a call a second, not a busy loop).
static void runRefreshes(TMPRISCLIENT* c) {
    // The signed difference survives a wrap of the ms clock: with retryAt at 0x10 and the clock at
    // 0xFFFFFFF0, 32 ms are left.
    if (c->retrying && (int32_t)(c->retryAt - GetTickCount()) > 0) return;
    // The root properties go first because they decide whether there is a track list to read.
    // Signals that arrive during these calls are queued by sd-bus and handled later, so storing
    // the result does not wipe out a flag set meanwhile.
    if (c->refreshRoot) c->refreshRoot = !refreshRootProps(c);  // may ask for the track list
    if (c->refresh) c->refresh = !refreshPlayer(c);
    if (c->refreshTracks) c->refreshTracks = !refreshTrackList(c);
    c->retrying = c->refreshRoot || c->refresh || c->refreshTracks;
    if (c->retrying) c->retryAt = GetTickCount() + RETRY_MS;
}

static void unfollow(TMPRISCLIENT* c) {
    c->followed.clear();
    c->followedOwner.clear();
    c->followedStatus = MPRIS_STOPPED;
    // Pending reads were meant for the old player and would otherwise go out to an empty name.
    c->refresh = c->refreshRoot = c->refreshTracks = c->retrying = false;
    std::lock_guard<std::mutex> hold(c->bridge->lock);
    // A fresh record has present false, so window messages are answered as with no player from
    // here on.
    c->bridge->state = TMPRISSTATE();
    mpris_stateChanged(c->bridge);
}

static void follow(TMPRISCLIENT* c, const std::string& name, const std::string& owner) {
    // Clears the old player's record first, so its title, volume or tracks are not shown under the
    // new name.
    unfollow(c);
    c->followed = name;
    c->followedOwner = owner;
    // Asked before the lock is taken, because the call can wait for the bus while the window's
    // messages need the record.
    uint32_t pid = pidOf(c, name);
    {
        std::lock_guard<std::mutex> hold(c->bridge->lock);
        TMPRISSTATE& s = c->bridge->state;
        s.present = true;
        s.busName = name;
        s.pid = pid;
        mpris_stateChanged(c->bridge);
    }
    fprintf(stderr, "ampdeck-mpris: following %s\n", name.c_str());
    c->saidNoPlayer = false;
    // The new record holds little more than defaults, so everything is read at once instead of on
    // the first signal.
    c->refresh = c->refreshRoot = c->refreshTracks = true;
    c->retrying = false;
    runRefreshes(c);
}

// Chooses the player: the named one (else any), preferring the one followed while it plays,
// then the first that plays, then the one followed, then the first by name.
static void choosePlayer(TMPRISCLIENT* c) {
    c->rescan = false;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    char** names = nullptr;
    int r = sd_bus_call_method(c->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ListNames", &err, &reply, "");
    if (r >= 0) r = sd_bus_message_read_strv(reply, &names);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    if (r < 0) return;
    std::vector<std::string> candidates;
    for (char** p = names; p && *p; ++p) {
        if (mpris_nameMatches(*p, c->wanted)) candidates.push_back(*p);
        free(*p);
    }
    free(names);
    // Sorting makes the choice depend on the names alone and not on the order in which the bus
    // lists them.
    std::sort(candidates.begin(), candidates.end());

    std::string chosen, chosenOwner, firstPlaying, firstPlayingOwner;
    bool currentPresent = false, currentPlaying = false;
    for (const std::string& n : candidates) {
        std::string owner = ownerOf(c, n);
        // The name can vanish between the listing and this question.
        if (owner.empty()) continue;
        int status = statusOf(c, n);
        if (n == c->followed) {
            // The same name under another owner is a restarted player: it does not count as
            // present, so it is followed afresh with its new owner.
            currentPresent = owner == c->followedOwner;
            currentPlaying = status == MPRIS_PLAYING;
            if (currentPresent) c->followedStatus = status;
        }
        // The first playing candidate is remembered apart from the first one of any status, which
        // serves as the fallback.
        if (status == MPRIS_PLAYING && firstPlaying.empty()) {
            firstPlaying = n;
            firstPlayingOwner = owner;
        }
        if (chosen.empty()) {
            chosen = n;
            chosenOwner = owner;
        }
    }
    // Ours is kept while it plays, and also when it is paused and nobody else plays. If ours is
    // paused and another plays, the code goes on and switches.
    if (currentPresent && (currentPlaying || firstPlaying.empty())) return;  // stay
    if (!firstPlaying.empty()) {
        chosen = firstPlaying;
        chosenOwner = firstPlayingOwner;
    }
    if (chosen.empty()) {
        // Said once while waiting, and again whenever a followed player is lost; follow clears the
        // mark.
        if (!c->followed.empty() || !c->saidNoPlayer) {
            fprintf(stderr, "ampdeck-mpris: no %s player on the bus; waiting for one\n",
                    c->wanted.empty() ? "MPRIS" : c->wanted.c_str());
            c->saidNoPlayer = true;
        }
        if (!c->followed.empty()) unfollow(c);
        return;
    }
    follow(c, chosen, chosenOwner);
}

// ---- signals ----

static int onNameOwnerChanged(sd_bus_message* m, void* user, sd_bus_error*) {
    TMPRISCLIENT* c = (TMPRISCLIENT*)user;
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name) return 0;
    // Covers players that come and go by name, and the followed one's connection, whose unique
    // name does not have the prefix.
    if (strncmp(name, PREFIX, strlen(PREFIX)) == 0 || (c->followedOwner == name)) c->rescan = true;
    return 0;
}

static int onPropertiesChanged(sd_bus_message* m, void* user, sd_bus_error*) {
    TMPRISCLIENT* c = (TMPRISCLIENT*)user;
    const char* sender = sd_bus_message_get_sender(m);
    const char* iface = nullptr;
    if (sd_bus_message_read(m, "s", &iface) < 0 || !iface || !sender) return 0;
    // Signals carry the sender's unique name, so they are compared with the owner and not with the
    // followed name.
    if (c->followedOwner != sender) {
        // Another player changed: it may have started playing while ours does not.
        if (c->followedStatus != MPRIS_PLAYING && strcmp(iface, PLAYER_IFACE) == 0) c->rescan = true;
        return 0;
    }
    // The values inside the signal are not used; the flag has the whole interface read again.
    // Several signals in a row therefore cost one read.
    if (strcmp(iface, PLAYER_IFACE) == 0)
        c->refresh = true;
    else if (strcmp(iface, ROOT_IFACE) == 0)
        c->refreshRoot = true;
    else if (strcmp(iface, TRACKLIST_IFACE) == 0)
        c->refreshTracks = true;
    return 0;
}

static int onSeeked(sd_bus_message* m, void* user, sd_bus_error*) {
    TMPRISCLIENT* c = (TMPRISCLIENT*)user;
    const char* sender = sd_bus_message_get_sender(m);
    int64_t us = 0;
    // The signal brings the new position in microseconds, so the record is corrected here without
    // a call to the player.
    if (!sender || c->followedOwner != sender || sd_bus_message_read(m, "x", &us) < 0) return 0;
    std::lock_guard<std::mutex> hold(c->bridge->lock);
    c->bridge->state.positionUs = us;
    c->bridge->state.positionAt = GetTickCount();
    return 0;
}

static int onTrackList(sd_bus_message* m, void* user, sd_bus_error*) {
    TMPRISCLIENT* c = (TMPRISCLIENT*)user;
    const char* sender = sd_bus_message_get_sender(m);
    if (sender && c->followedOwner == sender) c->refreshTracks = true;
    return 0;
}

static bool connectBus(TMPRISCLIENT* c) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r >= 0) r = sd_bus_set_method_call_timeout(bus, (uint64_t)CALL_TIMEOUT_MS * 1000);
    // No slot is asked for, so each match lives as long as the connection and goes away with it.
    if (r >= 0)
        r = sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                "NameOwnerChanged", onNameOwnerChanged, c);
    // No sender is given because players that are not followed matter too; the handlers sort the
    // signals by sender.
    if (r >= 0)
        r = sd_bus_match_signal(bus, nullptr, nullptr, PATH, PROPS_IFACE, "PropertiesChanged", onPropertiesChanged, c);
    if (r >= 0) r = sd_bus_match_signal(bus, nullptr, nullptr, PATH, PLAYER_IFACE, "Seeked", onSeeked, c);
    // The null member takes in every signal of the track list interface, each of which leads to
    // the same reread.
    if (r >= 0) r = sd_bus_match_signal(bus, nullptr, nullptr, PATH, TRACKLIST_IFACE, nullptr, onTrackList, c);
    if (r < 0) {
        // sd-bus reports errors as negative errno values, hence the sign change. The message
        // appears once until a connection succeeds.
        if (!c->saidNoBus) fprintf(stderr, "ampdeck-mpris: cannot reach the session bus: %s; retrying\n", strerror(-r));
        c->saidNoBus = true;
        sd_bus_flush_close_unref(bus);
        return false;
    }
    c->saidNoBus = false;
    c->bus = bus;
    // A new connection knows no players yet, and those already running will send no signal to
    // announce themselves.
    c->rescan = true;
    return true;
}

static void closeBus(TMPRISCLIENT* c) {
    sd_bus_flush_close_unref(c->bus);
    c->bus = nullptr;
    // Without the bus the record can no longer be kept up, so it goes back to no player until the
    // reconnection.
    unfollow(c);
}

// ---- commands ----

static bool callPlayer(TMPRISCLIENT* c, const char* iface, const char* method, const char* types, ...) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(c->bus, &call, c->followed.c_str(), PATH, iface, method);
    // The arguments must match the signature in number and size, as nothing converts them: "ox"
    // takes a text pointer and a 64-bit integer, which is why callers cast.
    if (r >= 0 && types && *types) {
        va_list ap;
        va_start(ap, types);
        r = sd_bus_message_appendv(call, types, ap);
        va_end(ap);
    }
    // A timeout of 0 means the connection's default, set in connectBus.
    if (r >= 0) r = sd_bus_call(c->bus, call, 0, &err, &reply);
    // Errors raised locally, before a reply, may carry no message, so the errno text stands in.
    if (r < 0) fprintf(stderr, "ampdeck-mpris: %s.%s: %s\n", iface, method, err.message ? err.message : strerror(-r));
    sd_bus_message_unref(call);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&err);
    return r >= 0;
}

static bool runCommand(TMPRISCLIENT* c, const TMPRISCOMMAND& cmd) {
    if (!c->bus || c->followed.empty()) return false;
    TMPRISSTATE snapshot;
    {
        std::lock_guard<std::mutex> hold(c->bridge->lock);
        // Works on a copy so that the lock is free during the calls below, each of which may wait
        // for the player.
        snapshot = c->bridge->state;
    }
    bool ok = false;
    switch (cmd.kind) {
    case TMPRISCOMMAND::NONE: return false;
    case TMPRISCOMMAND::PREVIOUS: ok = callPlayer(c, PLAYER_IFACE, "Previous", ""); break;
    case TMPRISCOMMAND::PLAY: ok = callPlayer(c, PLAYER_IFACE, "Play", ""); break;
    case TMPRISCOMMAND::PAUSE: ok = callPlayer(c, PLAYER_IFACE, "Pause", ""); break;
    case TMPRISCOMMAND::STOP: ok = callPlayer(c, PLAYER_IFACE, "Stop", ""); break;
    case TMPRISCOMMAND::NEXT: ok = callPlayer(c, PLAYER_IFACE, "Next", ""); break;
    case TMPRISCOMMAND::SEEK: {
        int64_t target = cmd.value;
        // A target beyond a known length is pulled back to the end of the track.
        if (snapshot.current.lengthUs > 0 && target > snapshot.current.lengthUs) target = snapshot.current.lengthUs;
        // SetPosition has to name the track it applies to, and the NoTrack path names none.
        if (!snapshot.current.id.empty() && snapshot.current.id != NO_TRACK) {
            ok = callPlayer(c, PLAYER_IFACE, "SetPosition", "ox", snapshot.current.id.c_str(), (int64_t)target);
        } else {
            // Without a track id only a relative seek is possible.
            int64_t nowUs;
            {
                std::lock_guard<std::mutex> hold(c->bridge->lock);
                nowUs = mpris_positionMs(c->bridge) * 1000;
            }
            // The offset is signed: from 60 s, a target of 90 s sends 30000000 and one of 45 s
            // sends -15000000.
            ok = callPlayer(c, PLAYER_IFACE, "Seek", "x", (int64_t)(target - nowUs));
        }
        if (ok) {
            // The player seeks on its own time: take the target now and read it back later,
            // so a second seek key starts from where the first one went.
            std::lock_guard<std::mutex> hold(c->bridge->lock);
            c->bridge->state.positionUs = target;
            c->bridge->state.positionAt = GetTickCount();
            // A poll right after the seek could read the old position back, so it is put off by a
            // second.
            c->nextPositionPoll = c->bridge->state.positionAt + POSITION_POLL_MS;
        }
        return ok;
    }
    case TMPRISCOMMAND::VOLUME: {
        // Maps 0..255 to 0..1. The value 128 is sent as about 0.502, and a later volume query
        // rounds it to 128 again.
        double v = (double)cmd.value / 255.0;
        sd_bus_error err = SD_BUS_ERROR_NULL;
        int r = sd_bus_set_property(c->bus, c->followed.c_str(), PATH, PLAYER_IFACE, "Volume", &err, "d", v);
        if (r < 0) fprintf(stderr, "ampdeck-mpris: setting the volume: %s\n", err.message ? err.message : strerror(-r));
        sd_bus_error_free(&err);
        if (r >= 0) {
            std::lock_guard<std::mutex> hold(c->bridge->lock);
            // Stored at once so that the next volume query does not have to wait for the player's
            // signal.
            c->bridge->state.volume = v;
        }
        return r >= 0;
    }
    case TMPRISCOMMAND::GOTO: ok = callPlayer(c, TRACKLIST_IFACE, "GoTo", "o", cmd.text.c_str()); break;
    case TMPRISCOMMAND::ADD: {
        // New entries go after the last known one; for an empty list the NoTrack path asks for the
        // beginning.
        std::string after = snapshot.tracks.empty() ? NO_TRACK : snapshot.tracks.back().id;
        // The final 0 is the "b" argument, passed as an int: the new entry is not made the current
        // one.
        ok = callPlayer(c, TRACKLIST_IFACE, "AddTrack", "sob", cmd.text.c_str(), after.c_str(), 0);
        if (ok && !refreshTrackList(c)) c->refreshTracks = true;  // the next enqueued entry goes after this one
        return ok;
    }
    case TMPRISCOMMAND::CLEAR:
        ok = true;
        // The call stands before "&& ok", so a failure with one entry does not keep the others
        // from being removed, yet the result stays false.
        for (const TMPRISTRACK& t : snapshot.tracks)
            ok = callPlayer(c, TRACKLIST_IFACE, "RemoveTrack", "o", t.id.c_str()) && ok;
        if (!refreshTrackList(c)) c->refreshTracks = true;
        return ok;
    }
    // Transport: read the player back at once, so the next status question sees the change.
    if (!refreshPlayer(c)) c->refresh = true;
    return ok;
}

bool mpris_clientSend(void* user, const TMPRISCOMMAND& command) {
    TMPRISCLIENT* c = (TMPRISCLIENT*)user;
    // Shared ownership is needed because the sender may give up waiting while the job is still
    // queued or running; the bus thread then still has a valid job to finish.
    auto job = std::make_shared<TJOB>();
    job->command = command;
    // Taken before the job is queued and released inside wait_for, so the outcome cannot be
    // announced unnoticed before the wait begins.
    std::unique_lock<std::mutex> hold(c->queueLock);
    c->queue.push_back(job);
    uint64_t one = 1;
    (void)!write(c->wake, &one, sizeof one);
    // After 700 ms the sender gets false, though the command stays queued and may still be carried
    // out.
    c->finished.wait_for(hold, std::chrono::milliseconds(COMMAND_WAIT_MS), [&] { return job->done; });
    return job->done && job->ok;
}

static void runQueue(TMPRISCLIENT* c) {
    for (;;) {
        std::shared_ptr<TJOB> job;
        {
            std::lock_guard<std::mutex> hold(c->queueLock);
            if (c->queue.empty()) return;
            job = c->queue.front();
            c->queue.pop_front();
        }
        // Runs without the queue's lock, so other threads can add commands during a slow call.
        bool ok = runCommand(c, job->command);
        std::lock_guard<std::mutex> hold(c->queueLock);
        job->ok = ok;
        job->done = true;
        // Several senders may be waiting on the same condition, and each checks its own job.
        c->finished.notify_all();
    }
}

static void busThread(TMPRISCLIENT* c) {
    // Due immediately, so the first pass connects without a delay.
    uint32_t retryAt = GetTickCount();
    while (!c->stop) {
        // Asleep until the bus, a command or a due poll or retry needs the thread.
        int timeoutMs = INT32_MAX;
        if (!c->bus) {
            if ((int32_t)(GetTickCount() - retryAt) >= 0) {
                if (!connectBus(c)) retryAt = GetTickCount() + RECONNECT_MS;
            }
            if (!c->bus) {
                runQueue(c);  // commands fail at once while there is no bus
                struct pollfd p = {c->wake, POLLIN, 0};
                // Waits out the reconnection delay but wakes for a command or the stop request.
                // The minimum of 1 ms keeps a time already past from turning into a negative,
                // endless wait.
                if (poll(&p, 1, std::max((int32_t)(retryAt - GetTickCount()), 1)) > 0) {
                    // Reading resets the eventfd's counter; left alone it would make every later
                    // poll return at once.
                    uint64_t v;
                    (void)!read(c->wake, &v, sizeof v);
                }
                continue;
            }
        }
        int r;
        // Handles everything received so far, so that the flags set by the handlers are complete
        // before they are acted on.
        while ((r = sd_bus_process(c->bus, nullptr)) > 0) {}
        if (r < 0) {
            fprintf(stderr, "ampdeck-mpris: lost the session bus: %s; reconnecting\n", strerror(-r));
            closeBus(c);
            retryAt = GetTickCount() + RECONNECT_MS;
            continue;
        }
        // The player is chosen before the refreshes, so that these go to the new one if it
        // changes.
        if (c->rescan) choosePlayer(c);
        if (!c->followed.empty()) {
            runRefreshes(c);
            if (c->followedStatus == MPRIS_PLAYING) {
                int32_t due = (int32_t)(c->nextPositionPoll - GetTickCount());
                if (due <= 0) pollPosition(c);
                // Worked out again because pollPosition has just moved the next reading a second
                // ahead.
                due = (int32_t)(c->nextPositionPoll - GetTickCount());
                timeoutMs = std::min(timeoutMs, std::max(due, 1));
            }
        }
        runQueue(c);
        // Calls made above may have read signals into the queue: handle them before sleeping.
        r = sd_bus_process(c->bus, nullptr);
        // After a handled message there may be more work, so the loop starts over; an error is met
        // again by the processing at the top, which closes the bus.
        if (r != 0) continue;
        // A refresh or command may have found that the player stopped playing.
        if (c->rescan) continue;
        if (!c->followed.empty()) {
            // A command's read-back that failed is tried again like any refresh.
            if (!c->retrying && (c->refresh || c->refreshRoot || c->refreshTracks)) {
                c->retrying = true;
                c->retryAt = GetTickCount() + RETRY_MS;
            }
            if (c->retrying) timeoutMs = std::min(timeoutMs, std::max((int32_t)(c->retryAt - GetTickCount()), 1));
        }

        uint64_t busTimeout = UINT64_MAX;
        // sd-bus gives an absolute time on the monotonic clock in microseconds, or UINT64_MAX when
        // it waits for nothing.
        sd_bus_get_timeout(c->bus, &busTimeout);
        if (busTimeout != UINT64_MAX) {
            struct timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            uint64_t nowUs = (uint64_t)ts.tv_sec * 1000000 + (uint64_t)ts.tv_nsec / 1000;
            // Rounded up, so poll does not wake just before the time and spin: 1500 µs left give
            // (1500 + 999) / 1000 = 2 ms.
            int64_t ms = busTimeout > nowUs ? (int64_t)((busTimeout - nowUs + 999) / 1000) : 0;
            // Compared at 64 bits before the cast, so a distant time cannot be cut down to a wrong
            // int.
            if (ms < timeoutMs) timeoutMs = (int)ms;
        }
        // Nothing is due, so poll gets -1 and sleeps until the bus or the eventfd stirs.
        if (timeoutMs == INT32_MAX) timeoutMs = -1;
        struct pollfd p[2] = {{sd_bus_get_fd(c->bus), (short)sd_bus_get_events(c->bus), 0}, {c->wake, POLLIN, 0}};
        if (poll(p, 2, timeoutMs) > 0 && (p[1].revents & POLLIN)) {
            uint64_t v;
            (void)!read(c->wake, &v, sizeof v);
        }
    }
    // The bus is closed before the last run of the queue, so the commands left in it fail at once
    // and their senders are released.
    if (c->bus) closeBus(c);
    runQueue(c);
}

TMPRISCLIENT* mpris_clientStart(TBRIDGE* bridge, const std::string& wanted) {
    TMPRISCLIENT* c = new TMPRISCLIENT();
    c->bridge = bridge;
    c->wanted = wanted;
    // Made before the thread, which polls it from its first pass. Non-blocking mode keeps a read
    // of an empty counter from hanging the loop.
    c->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c->wake < 0) {
        delete c;
        return nullptr;
    }
    c->thread = std::thread(busThread, c);
    {
        std::lock_guard<std::mutex> hold(bridge->lock);
        // From here on the message handler passes its commands to this client.
        bridge->send = mpris_clientSend;
        bridge->sendUser = c;
    }
    return c;
}

void mpris_clientStop(TMPRISCLIENT* c) {
    if (!c) return;
    {
        std::lock_guard<std::mutex> hold(c->bridge->lock);
        // Unhooked before the thread is told to stop, so messages handled from now on find no
        // sender.
        c->bridge->send = nullptr;
        c->bridge->sendUser = nullptr;
    }
    // Set before the wake-up, so the thread sees the request when it returns from poll.
    c->stop = true;
    uint64_t one = 1;
    (void)!write(c->wake, &one, sizeof one);
    // The thread uses both the eventfd and the client, so it must have ended before either is
    // released.
    if (c->thread.joinable()) c->thread.join();
    close(c->wake);
    delete c;
}
