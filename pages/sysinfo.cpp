// placeholder until the page lands
#include "pages/pages.h"

void renderSysInfo(TTWA*, TFRAME*) {}
int sysInfoInit() { return 0; }
