// placeholder until the page lands
#include "pages/pages.h"

void renderParticles(TTWA*, TFRAME*) {}
int displayInput_Particles(TTWA* ttwa, int key) { return handleCommonKeys(ttwa, key); }
int particlesInit(TTWA*, TFRAME*) { return 0; }
void particlesCleanup() {}
void particlesRestartClock() {}
