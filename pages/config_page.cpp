// placeholder until the page lands
#include "pages/pages.h"

void renderConfig(TTWA*, TFRAME*) {}
int displayInput_Config(TTWA* ttwa, int key) { return handleCommonKeys(ttwa, key); }
