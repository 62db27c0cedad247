// RSS page helpers beyond the page interface of pages/pages.h (used by the page and its tests).
#pragma once
#include <cstddef>

#include "orvix/orvix.h"
#include "rss/rss.h"

// Writes the page text of the document's first channel into out (at most size bytes,
// always terminated): the title, a blank line, then " &bull; " title, line feed,
// description for every item, the last line feed dropped. Returns its length.
size_t rssComposeText(const TRSS* doc, char* out, size_t size);

// Lays the document's page text out in font for drawing, decoded in the encoding the
// feed declares (the library's own encoding is left as it was); returns the text's height
// in rows. A null document or one without text gives the page height, with no lines.
int rssLayOutPageText(const TRSS* doc, int font);

// Draws the laid-out text into frame as the page shows it at scroll position pos.
void rssDrawPageText(TFRAME* frame, int pos);

// The character encoding id the declaration names (3049 when it names none of ours).
int rssEncodingFor(const char* xmlDecl);

// The refresh period in ms for an update-period setting in seconds (never below 10 minutes).
unsigned rssPeriodFor(int updatePeriodSeconds);

// Page state, for the main loop and the tests: the parsed document; the height of the
// laid-out text (0 before any); whether a fetch is asked for or running; and a wait of up
// to timeoutMs for the running fetch to end (true when none runs).
TRSS* rssDocument();
int rssTextHeight();
bool rssFetching();
bool rssWaitForFetch(int timeoutMs);
