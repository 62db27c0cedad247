// placeholder until the page lands
#include "pages/pages.h"

void renderEQ(TTWA*, TFRAME*) {}
int displayInput_EQ(TTWA* ttwa, int key) { return handleCommonKeys(ttwa, key); }
