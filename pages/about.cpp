// placeholder until the page lands
#include "pages/pages.h"

int aboutDraw(TTWA*, TFRAME*) { return 1; }
