// placeholder until the page lands
#include "pages/pages.h"

int graphInit(TTWA*) { return 1; }
void graphCleanup(TTWA*) {}
void graphDataStep(TTWA*) {}
void graphDraw(TTWA*, TFRAME*) {}
