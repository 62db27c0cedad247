// placeholder until the page lands
#include "core/compose.h"

#include "core/frames.h"

void renderFrames(TTWA* ttwa)
{
    if (ttwa->currentPage >= 1 && ttwa->currentPage <= 13) renderFrame(ttwa, ttwa->currentPage);
}

void updateDisplay(TTWA* ttwa)
{
    if (displayFrame(ttwa)) lRefresh(displayFrame(ttwa));
}
