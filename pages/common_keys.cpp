// The hook through which the pages pass the keys they do not use to the program.
#include "pages/pages.h"

static TPAGEINPUT commonKeyHandler = nullptr;

void setCommonKeyHandler(TPAGEINPUT handler) { commonKeyHandler = handler; }

int handleCommonKeys(TTWA* ttwa, int key) { return commonKeyHandler ? commonKeyHandler(ttwa, key) : 0; }
