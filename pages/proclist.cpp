// placeholder until the page lands
#include "pages/pages.h"

void renderProcList(TTWA*, TFRAME*) {}
int displayInput_Proclist(TTWA* ttwa, int key) { return handleCommonKeys(ttwa, key); }
