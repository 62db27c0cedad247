// placeholder until the page lands
#include "pages/pages.h"

void renderPlaylist(TTWA*, TFRAME*) {}
int displayInput_Playlist(TTWA* ttwa, int key) { return handleCommonKeys(ttwa, key); }
