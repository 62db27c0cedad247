// RSS page helpers beyond the page interface of pages/pages.h (used by the page and its tests).
#pragma once
#include <cstddef>

#include "orvix/orvix.h"
#include "rss/rss.h"

// Writes the page text of the document's first channel into out (at most size bytes,
// always terminated): the title, a blank line, then " &bull; " title, line feed,
// description for every item, the last line feed dropped. Returns its length.
size_t rssComposeText(const TRSS* doc, char* out, size_t size);

// Composes the page text into buffer and lays it out into frame: the frame is resized to
// the text's height (its width kept) and gets dotted lines on its first and last rows.
void rssLayOutText(const TRSS* doc, char* buffer, size_t size, TFRAME* frame, int font);

// The character encoding id the declaration names (3049 when it names none of ours).
int rssEncodingFor(const char* xmlDecl);

// The refresh period in ms for an update-period setting in seconds (never below 10 minutes).
unsigned rssPeriodFor(int updatePeriodSeconds);

// Page state, for the main loop and the tests: the parsed document, the text frame.
TRSS* rssDocument();
TFRAME* rssTextFrame();
