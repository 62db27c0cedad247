// When the terminal port's writer may put out its next picture: at most 60 a second on
// average, each frame as soon as that allows, always the latest one.
//
// A picture may come up to EARLY before its slot (the next slot still counts from the one
// it took), so that frames written at 60 a second with some jitter are each shown when they
// come; no second holds more than 61 pictures.
//
// Frames that come exactly as fast as the slots (a player drawing at 60 a second) never let
// the slots fall back: once a burst (start-up, a page change) has put the slots ahead of
// the frames, each frame would wait for its slot from then on, by the same part of a frame.
// So when HELD_RUN pictures in a row waited for their slot, alone (nothing newer came in
// the meantime), each by more than HOLD_TOLERATED and by about as long as the first of them
// (less than HOLD_GROWTH more for each picture since; a run is long enough to tell that
// from the jitter of the frames),
// the next frame that is early waits one slot longer, for its successor to take its place:
// one frame is left out and the slots are back just after the frames. Faster frames wait
// a little longer each time (until a newer one takes a waiting one's place, which keeps them
// at 60 a second) and are left as they are.
#pragma once
#include <chrono>

struct TTTYPACE {
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration INTERVAL = std::chrono::microseconds(1000000 / 60);
    static constexpr Clock::duration EARLY = std::chrono::microseconds(8000);
    static constexpr int HELD_RUN = 4;
    static constexpr Clock::duration HOLD_TOLERATED = std::chrono::microseconds(500);
    static constexpr Clock::duration HOLD_GROWTH = std::chrono::microseconds(200);

    Clock::time_point nextSlot{};  // when the next picture is due at the steady rate
    int framesWaiting = 0;  // frames handed over since the last picture
    bool cameEarly = false;  // the first of them came before it was due
    Clock::time_point cameAt{};  // when the first of them came
    Clock::duration firstHold{};  // how long the first picture of the run waited
    int heldRun = 0;  // pictures in a row that waited for their slot, alone
    bool skipNext = false;  // the next picture, when its frame is early, waits one slot longer

    // A new frame was handed over at `now`.
    void frameIn(Clock::time_point now) {
        if (framesWaiting++ > 0) return;
        cameEarly = now < nextSlot - EARLY;
        cameAt = now;
    }
    // When the waiting picture may go out.
    Clock::time_point dueAt() const {
        Clock::time_point due = nextSlot - EARLY;
        if (skipNext && cameEarly && framesWaiting == 1) due += INTERVAL;
        return due;
    }
    // The picture went out at `now`.
    void drawn(Clock::time_point now) {
        nextSlot = (nextSlot > now ? nextSlot : now) + INTERVAL;
        skipNext = false;
        Clock::duration hold = now - cameAt;
        bool alone = framesWaiting == 1 && cameEarly && hold > HOLD_TOLERATED;
        if (!alone) {
            heldRun = 0;
        } else if (heldRun == 0 || hold - firstHold >= HOLD_GROWTH * heldRun) {
            heldRun = 1;  // a first one, or frames that come faster than the slots
            firstHold = hold;
        } else {
            heldRun++;
        }
        if (heldRun >= HELD_RUN) {
            skipNext = true;
            heldRun = 0;
        }
        framesWaiting = 0;
        cameEarly = false;
    }
};
