// placeholder until the page lands
#include "pages/pages.h"

void renderATT(TTWA*, TFRAME*) {}
int attInit() { return 0; }
void attClose() {}
