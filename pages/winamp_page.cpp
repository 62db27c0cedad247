// placeholder until the page lands
#include "pages/pages.h"

void renderWinampMain(TTWA*, TFRAME*) {}
int displayInput_WinampMain(TTWA* ttwa, int key) { return handleCommonKeys(ttwa, key); }
int winampTitleInit(TTWA*) { return 1; }
void winampTitleUpkeep(TTWA*) {}
void winampTitleStep(TTWA*) {}
int renderFavOverlay(TTWA* ttwa) { return ttwa->favRating; }
void restoreMasterVolume(TTWA*) {}
