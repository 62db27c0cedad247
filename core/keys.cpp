// Keys common to every page, and page navigation.
#include <cstdio>

#include "pages/pages.h"

int handleCommonKeys(TTWA*, int key)
{
    return key == 27 ? 1 : 0;
}

int getNextPage(TTWA* ttwa, int page)
{
    int n = page + 1;
    if (n > ttwa->pageCount) n = 1;
    return ttwa->pages[n].enabled ? n : getNextPage(ttwa, n);
}

int getPrevPage(TTWA* ttwa, int page)
{
    int p = page - 1;
    if (p <= 0) p = ttwa->pageCount;
    return ttwa->pages[p].enabled ? p : getPrevPage(ttwa, p);
}
