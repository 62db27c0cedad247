// placeholder until the page lands
#include "pages/pages.h"

void renderMystify(TTWA*, TFRAME*) {}
int mystifyInit(TFRAME*, int) { return 1; }
void mystifyCleanup() {}
