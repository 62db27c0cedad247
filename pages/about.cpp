// About page: the credits card, drawn once at start-up and never again.
#include "pages/pages.h"

int aboutDraw(TTWA* ttwa, TFRAME* canvas) {
    if (!ttwa || !canvas) return 0;
    const int W = canvas->width, H = canvas->height;
    TLPRINTREGION r = {0, 2, W - 1, H - 1, 0, 0, 0, 0};
    lPrintEx(canvas, &r, ttwa->fonts.font_about, PF_MIDDLEJUSTIFY | PF_WORDWRAP | PF_WRAP | PF_CLIPREGION, 1,
             "Orvix v%s\n%s\n%s", lVersion(), "ampdeck.example.org", "by the ampdeck team");
    lDrawRectangle(canvas, 0, 0, W, H, 1);
    return 1;
}
