// The page interface: each page module provides its renderFrame branch, its key handler,
// and its set-up and clean-up. All of them run with the state lock held (core/lock.h).
// A render branch draws the page into `canvas` (the page's own frame, ttwa->pages[id].canvas).
// A key handler returns 0 to go on, non-zero to end the program, and passes every key it
// does not use to handleCommonKeys, returning its result.
#pragma once
#include "state/ttwa.h"

// ---- 1 Winamp (pages/winamp_page.cpp) ----
void renderWinampMain(TTWA* ttwa, TFRAME* canvas);
int displayInput_WinampMain(TTWA* ttwa, int key);
// Creates the title image and its scroller; 0 on failure.
int winampTitleInit(TTWA* ttwa);
// Once a second: rebuilds the title image when wa.title changed.
void winampTitleUpkeep(TTWA* ttwa);
// Every pass: steps the title scroller when its period has passed.
void winampTitleStep(TTWA* ttwa);
// Redraws the rating box when the rating changed; returns the rating.
int renderFavOverlay(TTWA* ttwa);
// Writes the stored master volume back to the mixer (undoing the system's own change
// when a volume key is used for something else).
void restoreMasterVolume(TTWA* ttwa);

// ---- audio graphs of the Winamp page and the dancing lights (pages/graphs.cpp) ----
// Allocates the four graph arrays (graphWidth = mainFrame's width) and sets the graph
// fields' start values; 0 when an allocation fails.
int graphInit(TTWA* ttwa);
// Frees the four arrays.
void graphCleanup(TTWA* ttwa);
// Every pass after the block copy: analyses a newly copied frame and sets the lights.
void graphDataStep(TTWA* ttwa);
// Draws the selected graph into the Winamp page's canvas (graphTop already set).
void graphDraw(TTWA* ttwa, TFRAME* canvas);

// ---- 2 Playlist (pages/playlist.cpp) ----
void renderPlaylist(TTWA* ttwa, TFRAME* canvas);
int displayInput_Playlist(TTWA* ttwa, int key);

// ---- 3 Equalizer (pages/equalizer.cpp) ----
void renderEQ(TTWA* ttwa, TFRAME* canvas);
int displayInput_EQ(TTWA* ttwa, int key);

// ---- 4 Bandwidth (pages/bandwidth.cpp) ----
void renderBandwidth(TTWA* ttwa, TFRAME* canvas);
int displayInput_Bandwidth(TTWA* ttwa, int key);
// (Re)starts sampling interface `interfaceIndex`; returns the number of interfaces.
int bandwidthInit(TFRAME* canvas, int interfaceIndex);
void bandwidthCleanup();

// ---- 5 Process list (pages/proclist.cpp) ----
void renderProcList(TTWA* ttwa, TFRAME* canvas);
int displayInput_Proclist(TTWA* ttwa, int key);

// ---- 6 System info (pages/sysinfo.cpp); keys go to handleCommonKeys ----
void renderSysInfo(TTWA* ttwa, TFRAME* canvas);
// Prepares the readers and takes the first reading; 1 on success.
int sysInfoInit();

// ---- 7 ATI Tray Tools (pages/att.cpp); keys go to handleCommonKeys ----
void renderATT(TTWA* ttwa, TFRAME* canvas);
// Maps the readings block when not yet mapped; 1 when mapped.
int attInit();
void attClose();

// ---- 8 RSS (pages/rss_page.cpp) ----
void renderRSS(TTWA* ttwa, TFRAME* canvas);
int displayInput_RSS(TTWA* ttwa, int key);
// Sets the page up and starts fetching the feed in the background (it never waits for the
// network); 1 when set up. A first fetch that fails prints "RSS feed unavailable". url may
// be null (the built-in address).
int rssInit(const char* url, TFRAME* canvas, int font, int updatePeriod);
// Ends the page; a fetch still under way is let go, not waited for.
void rssCleanup();
// The page's text scroll (position, direction, areas); null when none. Its source is not a
// frame: step it with rssScrollStep, never with lUpdateScroll.
extern TLSCROLL* rssScroll;
// One step of the text scroll, for the main loop every rss_scrollPeriod (whether or not the
// page is shown); also takes in a feed the download has finished.
void rssScrollStep();

// ---- 9 Calendar (pages/calendar.cpp) ----
void renderCalendar(TTWA* ttwa, TFRAME* canvas);
int displayInput_Calendar(TTWA* ttwa, int key);

// ---- 10 Mystify (pages/mystify.cpp); keys go to handleCommonKeys ----
void renderMystify(TTWA* ttwa, TFRAME* canvas);
// 1, or 0 when the corner arrays cannot be allocated.
int mystifyInit(TFRAME* canvas, int count);
void mystifyCleanup();

// ---- 11 Particles (pages/particles.cpp) ----
void renderParticles(TTWA* ttwa, TFRAME* canvas);
int displayInput_Particles(TTWA* ttwa, int key);
// Allocates tparticles particles (3000 when 0) for `canvas`; 1 on success.
int particlesInit(TTWA* ttwa, TFRAME* canvas);
void particlesCleanup();
// Restarts the particle clock (entering the page).
void particlesRestartClock();

// ---- 12 About (pages/about.cpp); keys go to handleCommonKeys ----
// Draws the About card once at start-up; 1 on success.
int aboutDraw(TTWA* ttwa, TFRAME* canvas);

// ---- keys common to every page (pages/common_keys.cpp) ----
// Keys that work on every page; returns 1 for Esc, else 0. The program installs the
// handler (it acts on the player, the hitlists and the settings, which sit above the pages);
// before that every key is ignored.
int handleCommonKeys(TTWA* ttwa, int key);
void setCommonKeyHandler(TPAGEINPUT handler);
