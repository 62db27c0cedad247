// placeholder until the page lands
#include "pages/pages.h"

void renderCalendar(TTWA*, TFRAME*) {}
int displayInput_Calendar(TTWA* ttwa, int key) { return handleCommonKeys(ttwa, key); }
