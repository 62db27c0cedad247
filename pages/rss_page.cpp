// placeholder until the page lands
#include "pages/pages.h"

TLSCROLL* rssScroll = nullptr;
void renderRSS(TTWA*, TFRAME*) {}
int displayInput_RSS(TTWA* ttwa, int key) { return handleCommonKeys(ttwa, key); }
int rssInit(const char*, TFRAME*, int, int) { return 0; }
void rssCleanup() {}
