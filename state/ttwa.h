// TTWA: all run-time state of ampdeck in one record, owned by main and passed by pointer.
// Every access from the main loop or the key thread holds the state lock (core/lock.h).
// Field groups follow the record order the rest of the program relies on; each group
// says who fills it.
#pragma once
#include <cstdint>

#include "orvix/orvix.h"
#include "os/sem.h"
#include "os/shm.h"
#include "devices/hid_g15.h"
#include "devices/mixer.h"
#include "player/twashare.h"

struct TTWA;
struct TCONFIGITEM;  // one row of the Config menu table (config/config_table.h)

// Page ids; 0 is no page.
enum {
    PAGE_NONE = 0,
    PAGE_WINAMP = 1,
    PAGE_PLAYLIST = 2,
    PAGE_EQ = 3,
    PAGE_EQUALIZER = PAGE_EQ,
    PAGE_BANDWIDTH = 4,
    PAGE_PROCLIST = 5,
    PAGE_SYSINFO = 6,
    PAGE_ATT = 7,
    PAGE_RSS = 8,
    PAGE_CALENDAR = 9,
    PAGE_MYSTIFY = 10,
    PAGE_PARTICLES = 11,
    PAGE_ABOUT = 12,
    PAGE_CONFIG = 13,
    PAGE_LAST = PAGE_CONFIG,  // the highest page id
    PAGE_TOTAL = PAGE_LAST + 1,  // records in TTWA::pages (0 to PAGE_LAST)
};

// 1 when `id` names a page (1 to PAGE_LAST).
inline bool isPageId(int id) { return id >= 1 && id <= PAGE_LAST; }

// A page's key handler: 0 to go on, non-zero to end the program.
typedef int (*TPAGEINPUT)(TTWA* ttwa, int key);

// One page record. Record 0 is not a page: its canvas is the frame now on the display.
struct TPAGE {
    int enabled;  // takes part in navigation and in renderFrames
    TFRAME* canvas;  // the page's off-screen frame (display size)
    TPAGEINPUT input;  // the page's key handler
};

// The 13 font ids, by slot; each slot is named after its settings key.
enum {
    FONT_SAMRATE,
    FONT_BITRATE,
    FONT_TRACKNUMBER,
    FONT_TRACKPOSITION,
    FONT_TRACKLENGTH,
    FONT_SCROLL,
    FONT_PLAYLIST,
    FONT_PLAYLISTHL,
    FONT_BWCLOCK,
    FONT_BWVALUE,
    FONT_PROCLIST,
    FONT_RSS,
    FONT_ABOUT,
    FONT_SLOTS
};
union TFONTS {
    int slot[FONT_SLOTS];
    struct {
        int font_samRate, font_bitRate, font_trackNumber, font_trackPosition, font_trackLength;
        int font_scroll, font_playList, font_playListHL, font_bwclock, font_bwvalue;
        int font_proclist, font_rss, font_about;
    };
};
static_assert(sizeof(TFONTS) == FONT_SLOTS * sizeof(int), "font slots are packed");

// Display switches: bit 0 is the least significant bit of word.
enum {
    DF_TRACK_POS = 0,
    DF_TRACK_INFO = 1,
    DF_TRACK_KHZ = 2,
    DF_TRACK_BPS = 3,
    DF_SEEKMODE = 4,
    DF_RATINGOVERLAY = 5,
    DF_VOLUMEOVERLAY = 6,
    DF_SCROLL = 7,
    DF_CHANNEL1 = 8,
    DF_CHANNEL2 = 9,
    DF_INVERT = 10,
    DF_TRACK_NUM = 11,
    DF_DANCINGLIGHTS = 12,
    DF_BWCLOCK = 13,
};
union TDISPLAYFLAGS {
    uint32_t word;
    struct {
        // first byte
        unsigned dis_track_pos : 1;
        unsigned dis_track_info : 1;
        unsigned dis_track_khz : 1;
        unsigned dis_track_bps : 1;
        unsigned seekMode : 1;
        unsigned ratingOverlay : 1;
        unsigned volumeOverlay : 1;
        unsigned dis_scroll : 1;
        // second byte
        unsigned dis_channel1 : 1;
        unsigned dis_channel2 : 1;
        unsigned dis_invert : 1;
        unsigned dis_track_num : 1;
        unsigned g15DancingLights : 1;
        unsigned bwclock : 1;
        unsigned spare : 18;
    };
};
static_assert(sizeof(TDISPLAYFLAGS) == 4, "display flags are one 32-bit word");

struct TTWA {
    // 1: run state and the shared block's mapping
    int quit;
    TFRAME* mainFrame;  // the Winamp page's canvas (pages[1].canvas)
    TOSSHM* hMapping;  // the opened block, null until found
    TWASHARE* view;  // its mapped view; read only (active flag) apart from the copy

    // 2: the last copy of the shared block
    TWASHARE wa;

    // 3: the key code being dispatched
    int key;

    // 4: title
    char titleCache[256];  // the title that titleImage shows
    TFRAME* titleImage;
    TLSCROLL* titleScroll;
    int titleStepAt;  // passClock of the last scroller step

    // 5: clock of this pass
    int second, lastSecond;  // program clock / 1000 of this and the previous pass
    int passClock;  // program clock in ms, read once per pass

    // 6: track detail images and the values they show
    TFRAME* lengthImage;
    int lastLength;
    TFRAME* positionImage;
    int positionMs;
    TFRAME* trackNumImage;
    int lastListPosition;
    TFRAME* bitRateImage;
    int lastBitRate;
    TFRAME* sampleRateImage;
    int lastSampleRate;
    TFRAME* seekMarker;
    TFRAME* favOverlay;  // the 102 x 10 rating box
    int lastListLength;

    // 7: fonts in use
    TFONTS fonts;

    // 8: audio graph data
    TLPOINT* wavePoints1;  // graphWidth oscilloscope points, channel 1
    TLPOINT* wavePoints2;  // channel 2
    uint8_t* levels;  // graphWidth falling spectrum levels
    uint8_t* barTops;  // graphWidth tops of the spectrum lines
    int lastSeq;  // frame counter last analysed, -1 at start
    int graph_type;  // 1 Spectrum .. 7 None
    int graphColour;
    int graph_h;
    int graphTop;
    int graphWidth;

    // 9: live display switches
    TDISPLAYFLAGS displayFlags;

    // 10: settings from winamp.dat (config/settings.cpp declares each one)
    TFONTS fileFonts;
    TDISPLAYFLAGS fileDisplayFlags;
    int encoding;
    int scroll_x, scroll_y;
    int g15_async;
    char* rss_url;  // heap copy, owned here, freed by waCleanup
    int mystify_nodes;
    int trackTitleScrollPeriod;
    int rss_scrollPeriod;
    int rss_updatePeriod;
    int trackSkipTime;
    int graph_falloff;
    float dis_flipStep;
    int tparticles;
    int dis_volumeTimeout;
    int pageSwapEffect;
    int exitOnClose;
    int ATITemp;
    int sysInfoUnit;
    int sysInfoShowUnit;
    int interfaceIndex;
    int waveAudioDevice;
    int masterAudioDevice;
    int startPage;
    int volumeCtrl;  // 0 master, 1 wave, 2 Winamp, 3 none
    float graphAudioScale;  // also the running maximum of the VU sum
    int g15LEDUpperRange;
    int g15LEDLowerRange;
    float g15LEDScale;
    float ledlevel0, ledlevel1, ledlevel2, ledlevel3, ledlevel4;
    float ledkblevel0, ledkblevel1, ledkblevel2;
    int rssScrollTime;  // passClock of the last RSS scroll step
    int playlistCursor;
    int playlistFontChoice;  // 0 Small, 1 Medium, 2 CJKV
    int procSelected;
    int procScrollMode;
    int procDetailStart;
    int procDetailCount;
    int procView;

    // 11: page navigation
    float swapAngle;
    float swapStep;
    int swapState;  // 0 idle, 1 forward, 2 backward
    int lastSwapState;
    int pageCount;  // highest page id, PAGE_LAST
    int currentPage;
    int previousPage;
    TPAGE pages[PAGE_TOTAL];

    // 12: the two mixer controls
    TMIXERVOL masterVol;
    TMIXERVOL waveVol;

    // 13: G15 state
    int g15Ready;
    int g15Driver;
    THIDG15* hidDevice;
    int vuLength[2];
    float vuLevel[2];
    int lastLedLevel;
    int lastKbLevel;
    int deviceNumber;  // G15 HID device 1 to 8 (a setting)
    int8_t savedMLeds;
    int8_t savedKbLight;
    int8_t savedLcdLight;

    // 14: Config page
    int configTop;
    int configEnd;
    int configHighlight;
    int configEditMode;
    TCONFIGITEM* configTable;

    // 15: volume overlay times
    uint32_t winampVolAt;
    uint32_t volumeKeyTime;  // tick count of the last volume-key action, 0 when none pending

    // 16: slide effect
    int slideToggle;
    int slideOffset;

    // 17: Calendar
    int calOffset;

    // 18: copy state of the shared block
    int lastCopiedFrame;
    TOSSEM* hSemaphore;

    // 19: rating box and hitlist rating
    int favRatingDrawn;
    int favRating;
};

// The frame now on the display lives in page record 0.
inline TFRAME*& displayFrame(TTWA* ttwa) { return ttwa->pages[0].canvas; }
