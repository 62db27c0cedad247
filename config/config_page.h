// The Config page: the config table as a scrolling list with a highlight and an edit mode.
#pragma once
#include "state/ttwa.h"

void renderConfig(TTWA* ttwa, TFRAME* canvas);
int displayInput_Config(TTWA* ttwa, int key);

// Continue a highlight move upward / downward across section headers; `end` is configEnd.
// Moving down past a header that was the last row drawn scrolls two rows.
void getPrevConfigHL(TTWA* ttwa, int* top, int end, int* highlight);
void getNextConfigHL(TTWA* ttwa, int* top, int end, int* highlight);
