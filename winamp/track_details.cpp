/*
 * Keeps five small text images in step with the player by remembering the last value drawn for
 * each and making an image anew only when its value differs. Rates, length and list place come
 * from ttwa->wa, the copy that updateWinampInfo fills, so that should run first; the position is
 * asked of the player by message. trackDetailsInit must come before the first update, and
 * trackDetailsCleanup releases what both have made.
 */
#include "winamp/track_details.h"
#include "winamp/wa_reader.h"

#include <cstdio>

#include "state/display_setup.h"
#include "winamp/commands.h"

// Replaces *image by a new text image (the old one is deleted first).
static void remake(TTWA* ttwa, TFRAME** image, int font, const char* text) {
    // The old image is gone before the new one is made, so a failure leaves a null pointer, not
    // the previous text.
    lDeleteFrame(*image);
    *image = lNewString(ttwa->mainFrame ? ttwa->mainFrame->hw : hw, 0, font, "%s", text);
}

int trackDetailsInit(TTWA* ttwa) {
    remake(ttwa, &ttwa->lengthImage, ttwa->fonts.font_trackLength, "0:0");
    remake(ttwa, &ttwa->positionImage, ttwa->fonts.font_trackPosition, "0:0");
    remake(ttwa, &ttwa->trackNumImage, ttwa->fonts.font_trackNumber, "<> 0/0");
    remake(ttwa, &ttwa->bitRateImage, ttwa->fonts.font_bitRate, "0k");
    remake(ttwa, &ttwa->sampleRateImage, ttwa->fonts.font_samRate, "0khz");
    // No normal value equals -1, so the first update replaces the start texts. A player that
    // reports position -1 keeps "0:0" until that changes.
    ttwa->lastLength = ttwa->positionMs = ttwa->lastListPosition = -1;
    ttwa->lastBitRate = ttwa->lastSampleRate = ttwa->lastListLength = -1;
    return ttwa->lengthImage && ttwa->positionImage && ttwa->trackNumImage && ttwa->bitRateImage &&
           ttwa->sampleRateImage;
}

void trackDetailsCleanup(TTWA* ttwa) {
    TFRAME** images[] = {&ttwa->lengthImage, &ttwa->positionImage, &ttwa->trackNumImage, &ttwa->bitRateImage,
                         &ttwa->sampleRateImage};
    for (TFRAME** f : images) {
        // Clearing the pointer keeps a later trackDetailsInit from deleting the same image twice.
        lDeleteFrame(*f);
        *f = nullptr;
    }
}

int updateTrackDetails(TTWA* ttwa) {
    int32_t active = 1;
    // Read straight from the shared block, not from the copy. When the read fails nothing is
    // concluded, and the update goes on with the last copied values.
    if (wa_readActive(ttwa, &active) && active == 0) {
        ttwa->quit = ttwa->exitOnClose;
        return 0;
    }
    const TWASHARE& wa = ttwa->wa;
    char text[64];
    if (wa.sampleRate != ttwa->lastSampleRate) {
        ttwa->lastSampleRate = wa.sampleRate;
        snprintf(text, sizeof(text), "%ikhz", (int)wa.sampleRate);
        remake(ttwa, &ttwa->sampleRateImage, ttwa->fonts.font_samRate, text);
    }
    if (wa.bitRate != ttwa->lastBitRate) {
        ttwa->lastBitRate = wa.bitRate;
        snprintf(text, sizeof(text), "%ikb", (int)wa.bitRate);
        remake(ttwa, &ttwa->bitRateImage, ttwa->fonts.font_bitRate, text);
    }
    if (wa.listPosition != ttwa->lastListPosition || wa.listLength != ttwa->lastListLength) {
        ttwa->lastListPosition = wa.listPosition;
        ttwa->lastListLength = wa.listLength;
        // The list position counts from 0: position 4 of 12 shows "Trk 5/12". The wider type keeps
        // the + 1 from overflowing, and the cap turns an empty list into "Trk 0/0".
        long long shown = (long long)wa.listPosition + 1;
        if (shown > wa.listLength) shown = wa.listLength;
        snprintf(text, sizeof(text), "Trk %lld/%d", shown, (int)wa.listLength);
        remake(ttwa, &ttwa->trackNumImage, ttwa->fonts.font_trackNumber, text);
    }
    if (wa.length != ttwa->lastLength) {
        ttwa->lastLength = wa.length;
        // Length is in seconds, so 245 gives "4:05".
        snprintf(text, sizeof(text), "%i:%.2i", (int)wa.length / 60, (int)wa.length % 60);
        remake(ttwa, &ttwa->lengthImage, ttwa->fonts.font_trackLength, text);
    }
    // Sent on every call, so a slow player can hold this up for as long as the send waits. No
    // answer counts as position 0.
    int position = (int)winampUser(ttwa, WAU_OUTPUT_TIME, WAU_TIME_POSITION_MS);
    if (position != ttwa->positionMs) {
        ttwa->positionMs = position;
        // Milliseconds are cut, not rounded: 125900 gives "2:05".
        snprintf(text, sizeof(text), "%i:%.2i", position / 60000, (position / 1000) % 60);
        remake(ttwa, &ttwa->positionImage, ttwa->fonts.font_trackPosition, text);
    }
    // Mono hides the second channel; otherwise it returns only if the display file's own flags
    // have it on.
    if (wa.channels == 1)
        ttwa->displayFlags.dis_channel2 = 0;
    else if (ttwa->fileDisplayFlags.dis_channel2)
        ttwa->displayFlags.dis_channel2 = 1;
    return 1;
}
