// RSS page (page 8): the first channel's headlines as an upward scrolling text, refreshed
// at most once per update period whenever the page is drawn. The feed is fetched on a
// thread of its own; the page shows the text it has until a new document is parsed. Only
// the text's code points and line layout are kept: each step draws the few lines in view,
// so the page's memory follows the text, not a picture of all of it.
#include "pages/rss_page.h"

#include "os/clock.h"
#include "pages/pages.h"
#include "rss/fetch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

TLSCROLL* rssScroll = nullptr;

static TRSS* rss = nullptr;
static TRSSFETCH* fetcher = nullptr;
static bool setUp = false;  // rssInit ran and rssCleanup did not since
static int pageFont = 2037;
static uint32_t lastTickCt = 0;  // 0: the next draw refreshes
static uint32_t rssUpdatePeriod = 600000;
// Our own copy of the address: the setting it came from may be replaced while we run.
static char* urlCopy = nullptr;

// The laid-out page text: its code points, its lines and its height in rows.
struct TPAGETEXT {
    unsigned* codes;
    int count;
    TLTEXTLINE* lines;
    int lineCount;
    int height;
    bool laidOut;  // false until a document was laid out
};
static TPAGETEXT text = {};

enum { RSS_MIN_PERIOD_MS = 600000, RSS_BACK_MARGIN = 12, RSS_FORWARD_STEPS = 4 };
// Print flags of the page text: wrapped at spaces, long words broken, clipped.
static const int kTextFlags = PF_BREAKWORD | PF_WORDWRAP | PF_WRAP | PF_CLIPREGION;  // 0x200C10

TRSS* rssDocument() { return rss; }
int rssTextHeight() { return text.laidOut ? text.height : 0; }
bool rssFetching() { return rssFetchBusy(fetcher); }
bool rssWaitForFetch(int timeoutMs) { return rssFetchWaitIdle(fetcher, timeoutMs); }

namespace {

// Appends to a bounded, always terminated buffer.
struct TTEXT {
    char* out;
    size_t size;
    size_t len;
    void add(const char* s) {
        if (!s || size == 0) return;
        size_t n = strlen(s);
        if (n > size - 1 - len) n = size - 1 - len;
        memcpy(out + len, s, n);
        len += n;
        out[len] = 0;
    }
};

// Case-insensitive substring test.
bool containsNoCase(const char* hay, const char* needle) {
    size_t n = strlen(needle);
    for (const char* p = hay; *p; ++p)
        if (!strncasecmp(p, needle, n)) return true;
    return false;
}

// The value of the declaration's encoding attribute, or "" when it has none.
std::string declaredEncoding(const char* decl) {
    const char* p = strstr(decl, "encoding");
    if (!p) return "";
    p += 8;
    while (*p == ' ' || *p == '=') ++p;
    if (*p != '"' && *p != '\'') return "";
    char quote = *p++;
    const char* end = strchr(p, quote);
    return end ? std::string(p, (size_t)(end - p)) : std::string();
}

void releaseUrl() {
    rssurl = nullptr;
    free(urlCopy);
    urlCopy = nullptr;
}

void releaseText() {
    free(text.codes);
    free(text.lines);
    text = {};
}

void releasePage() {
    rssFree(rss);
    rss = nullptr;
    releaseText();
    lDeleteScroll(rssScroll);
    rssScroll = nullptr;
    setUp = false;
}

// Bytes the page text of doc takes, its terminator included.
size_t composedSize(const TRSS* doc) {
    const TRSSCHANNEL& c = doc->channels[0];
    size_t n = (c.title ? strlen(c.title) : 0) + 3;
    int count = c.itemCount < RSS_MAX_ITEMS ? c.itemCount : RSS_MAX_ITEMS;
    for (int i = 0; i < count; ++i)
        n += 10 + (c.items[i].title ? strlen(c.items[i].title) : 0) +
             (c.items[i].description ? strlen(c.items[i].description) : 0);
    return n;
}

// A new scroll over the page frame, at its start; the text moves up through the frame.
void newScroll(TFRAME* frame) {
    lDeleteScroll(rssScroll);
    rssScroll = lNewScroll(nullptr, frame);
    if (!rssScroll) return;
    rssScroll->destArea.right = frame->width - 1;
    rssScroll->destArea.bottom = frame->height - 1;
    rssScroll->flags = 1;
    rssScroll->dir = 3;  // upwards
    rssScroll->loopGap = 16;
}

// Positions in one pass: the text enters at the bottom, leaves at the top, then the gap.
int scrollPeriod(const TLSCROLL* s) {
    int destH = s->destArea.bottom - s->destArea.top + 1;
    return rssTextHeight() + destH + (s->loopGap > 0 ? s->loopGap : 0);
}

// Draws the page at the scroll's position: the text's lines in view, and the dotted lines
// that mark its first and last rows. Before any text, a one-line note while the feed loads.
void drawPage(TLSCROLL* s) {
    if (!s || !s->dest) return;
    TFRAME* f = s->dest;
    const TLRECT& d = s->destArea;
    lDrawRectangleFilled(f, d.left, d.top, d.right - d.left + 1, d.bottom - d.top + 1, LCOLOUR_CLEAR);
    if (!text.laidOut) {
        if (rssFetchBusy(fetcher)) lPrint(f, "loading", d.left, d.top, pageFont, LPRINT_SET);
        return;
    }
    // Text row r is at frame row origin + r. The scroll's area is the whole page frame, so
    // the frame's own clipping cuts the lines at the top and the bottom.
    int origin = d.top + (d.bottom - d.top + 1) - s->pos;
    int lo = 0, hi = text.lineCount;  // the first line that reaches into the area
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (origin + text.lines[mid].y + text.lines[mid].height <= d.top)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo; i < text.lineCount && origin + text.lines[i].y <= d.bottom; ++i) {
        const TLTEXTLINE& ln = text.lines[i];
        if (ln.count <= 0) continue;
        int y = origin + ln.y;
        TLPRINTREGION r = {d.left, y, d.right, d.bottom, d.left + ln.x, y, 0, 0};
        lPrintList(f, text.codes, ln.first, ln.count, &r, pageFont, PF_CLIPREGION, LPRINT_SET);
    }
    for (int row : {0, text.height - 1}) {
        int y = origin + row;
        if (y >= d.top && y <= d.bottom) lDrawLineDotted(f, d.left, y, d.right, y, LCOLOUR_SET);
    }
}

// Takes a finished fetch: a new document is laid out; after any refresh the scroll starts
// again from the top (a failed one shows the text there was).
void collect() {
    int outcome = rssFetchCollect(fetcher, &rss);
    if (outcome < 0 || !rssScroll) return;
    TFRAME* frame = rssScroll->dest;
    if (outcome == RSS_FETCH_NEW) rssLayOutPageText(rss, pageFont);
    newScroll(frame);
    drawPage(rssScroll);
}

void requestFetch(bool report) { rssFetchRequest(fetcher, rssurl ? rssurl : URL, *rssHttpLimits(), report); }

void render(TFRAME* frame, int font) {
    // Not set up (rssInit never ran, or the page was cleaned up): nothing to show.
    if (!setUp || !frame) return;
    if (!rssScroll || rssScroll->dest != frame) newScroll(frame);
    collect();
    // A new font (from the Config page) lays the text out again where it is; text with no
    // document behind it keeps the font it was laid out in until the next feed.
    if (font != pageFont && (rss || !text.laidOut)) {
        if (rss) rssLayOutPageText(rss, font);
        pageFont = font;
    }
    uint32_t now = GetTickCount();
    if (lastTickCt == 0 || now - lastTickCt > rssUpdatePeriod) {
        // 0 is reserved for "refresh now".
        lastTickCt = now ? now : 1;
        requestFetch(false);
    }
    drawPage(rssScroll);
}

}  // namespace

size_t rssComposeText(const TRSS* doc, char* out, size_t size) {
    if (!out || size == 0) return 0;
    TTEXT t = {out, size, 0};
    out[0] = 0;
    if (!doc) return 0;
    const TRSSCHANNEL& c = doc->channels[0];
    t.add(c.title);
    t.add("\n\n");
    int count = c.itemCount < RSS_MAX_ITEMS ? c.itemCount : RSS_MAX_ITEMS;
    for (int i = 0; i < count; ++i) {
        t.add(" &bull; ");
        t.add(c.items[i].title);
        t.add("\n");
        t.add(c.items[i].description);
        t.add("\n");
    }
    // The final line feed gives way to the terminator.
    if (t.len && out[t.len - 1] == '\n') out[--t.len] = 0;
    return t.len;
}

int rssLayOutPageText(const TRSS* doc, int font) {
    releaseText();
    pageFont = font;
    text.laidOut = true;
    text.height = 43;
    if (rssScroll && rssScroll->dest) text.height = rssScroll->dest->height;
    if (!doc) return text.height;
    size_t size = composedSize(doc);
    char* composed = static_cast<char*>(malloc(size));
    if (!composed) return text.height;
    rssComposeText(doc, composed, size);
    // The feed's text is decoded in the feed's encoding; every other page keeps the one
    // it was drawing in.
    int previous = lSetCharacterEncoding(rssEncodingFor(doc->xmlDecl));
    int n = lCountCharacters(composed);
    text.codes = n > 0 ? static_cast<unsigned*>(malloc(sizeof(unsigned) * (size_t)n)) : nullptr;
    if (text.codes) text.count = lDecodeCharacterBuffer(composed, text.codes, n);
    lSetCharacterEncoding(previous);
    free(composed);
    if (text.count <= 0) return text.height;

    int width = rssScroll && rssScroll->dest ? rssScroll->dest->width : 160;
    lCacheCharacterBuffer(text.codes, text.count, font);
    TLPRINTREGION region = {0, 0, width - 1, 0, 0, 0, 0, 0};
    int lines = lGetTextLinesList(text.codes, 0, text.count - 1, kTextFlags, font, &region, nullptr, 0);
    text.lines = lines > 0 ? static_cast<TLTEXTLINE*>(malloc(sizeof(TLTEXTLINE) * (size_t)lines)) : nullptr;
    if (!text.lines) return text.height;
    text.lineCount = lGetTextLinesList(text.codes, 0, text.count - 1, kTextFlags, font, &region, text.lines, lines);
    if (text.lineCount > lines) text.lineCount = lines;
    const TLTEXTLINE& last = text.lines[text.lineCount - 1];
    text.height = last.y + last.height;
    return text.height;
}

void rssDrawPageText(TFRAME* frame, int pos) {
    TLSCROLL view = {};
    view.dest = frame;
    view.destArea = {0, 0, frame->width - 1, frame->height - 1};
    view.pos = pos;
    drawPage(&view);
}

int rssEncodingFor(const char* xmlDecl) {
    if (!xmlDecl) return CMT_ISO8859_1;
    // The name the declaration gives, in any of its usual spellings.
    std::string named = declaredEncoding(xmlDecl);
    if (!named.empty()) {
        int id = lEncodingAliasToID(named.c_str());
        return id ? id : CMT_ISO8859_1;
    }
    // No readable encoding attribute: the names the declaration mentions (case-insensitive).
    if (containsNoCase(xmlDecl, "gb2312")) return CMT_GB2312;
    if (containsNoCase(xmlDecl, "gbk")) return CMT_GBK;
    if (containsNoCase(xmlDecl, "big5")) return CMT_BIG5;
    if (containsNoCase(xmlDecl, "utf-8")) return CMT_UTF8;
    // A declaration without an encoding means UTF-8.
    return strstr(xmlDecl, "encoding") ? CMT_ISO8859_1 : CMT_UTF8;
}

unsigned rssPeriodFor(int updatePeriodSeconds) {
    if (updatePeriodSeconds <= 600) return RSS_MIN_PERIOD_MS;
    // Clamp so the product fits in 32 bits.
    if (updatePeriodSeconds > 4000000) return 4000000u * 1000u;
    return (unsigned)updatePeriodSeconds * 1000u;
}

int rssInit(const char* url, TFRAME* canvas, int font, int updatePeriod) {
    releasePage();
    releaseUrl();
    // A fetch of the old address still under way is let go; its result is dropped.
    rssFetchStop(fetcher);
    fetcher = nullptr;
    if (!canvas) return 0;
    urlCopy = url ? strdup(url) : nullptr;
    rssurl = urlCopy ? urlCopy : URL;
    rssUpdatePeriod = rssPeriodFor(updatePeriod);
    pageFont = font;
    fetcher = rssFetchStart();
    if (!fetcher) {
        printf("RSS feed unavailable\n");
        return 0;
    }
    setUp = true;
    newScroll(canvas);
    // The one fetch of the start; the period runs from here.
    requestFetch(true);
    uint32_t now = GetTickCount();
    lastTickCt = now ? now : 1;
    drawPage(rssScroll);
    return 1;
}

void renderRSS(TTWA* ttwa, TFRAME* canvas) {
    if (!ttwa) return;
    render(canvas, ttwa->fonts.font_rss);
}

void rssScrollStep() {
    if (!setUp) return;
    collect();
    if (!rssScroll) return;
    int p = scrollPeriod(rssScroll);
    rssScroll->pos = rssScroll->pos < 0 ? 0 : rssScroll->pos + 1;
    if (rssScroll->pos >= p) rssScroll->pos = 0;
    if (rssScroll->flags & 1) drawPage(rssScroll);
}

int displayInput_RSS(TTWA* ttwa, int key) {
    switch (key) {
    case 174:  // volume down: scroll back, at most to the start of the text
    case 175:  // volume up: scroll on
        // The wheel scrolls here, so undo the volume change it made.
        restoreMasterVolume(ttwa);
        ttwa->volumeKeyTime = GetTickCount();
        if (!rssScroll) return 0;
        if (key == 174) {
            int pageHeight = rssScroll->dest ? rssScroll->dest->height : 0;
            if (rssScroll->pos <= pageHeight + RSS_BACK_MARGIN) return 0;
            rssScroll->pos -= RSS_BACK_MARGIN;
        } else {
            int flags = rssScroll->flags;
            rssScroll->flags = 0;
            for (int i = 0; i < RSS_FORWARD_STEPS; ++i) rssScrollStep();
            rssScroll->flags = flags;
        }
        drawPage(rssScroll);
        return 0;
    case 116:  // fourth soft key: fetch again at the next draw
        lastTickCt = 0;
        return 0;
    default: return handleCommonKeys(ttwa, key);
    }
}

void rssCleanup() {
    releasePage();
    releaseUrl();
    rssFetchStop(fetcher);
    fetcher = nullptr;
}
