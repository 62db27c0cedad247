// placeholder until the page lands
#include "pages/pages.h"

void renderBandwidth(TTWA*, TFRAME*) {}
int displayInput_Bandwidth(TTWA* ttwa, int key) { return handleCommonKeys(ttwa, key); }
int bandwidthInit(TFRAME*, int) { return 0; }
void bandwidthCleanup() {}
