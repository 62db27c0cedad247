// RSS page (page 8): the first channel's headlines as an upward scrolling text, refreshed
// at most once per update period whenever the page is drawn.
#include "pages/rss_page.h"

#include "os/clock.h"
#include "pages/pages.h"
#include "rss/feed.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

TLSCROLL* rssScroll = nullptr;

static TRSS* rss = nullptr;
static TFRAME* srcFrame = nullptr;
static uint32_t lastTickCt = 0;            // 0: the next draw refreshes
static uint32_t rssUpdatePeriod = 600000;
// Our own copy of the address: the setting it came from may be replaced while we run.
static char* urlCopy = nullptr;

enum { RSS_MIN_PERIOD_MS = 600000, RSS_BACK_MARGIN = 12, RSS_FORWARD_STEPS = 4 };

TRSS* rssDocument() { return rss; }
TFRAME* rssTextFrame() { return srcFrame; }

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

void releasePage() {
    rssFree(rss);
    rss = nullptr;
    rssReleaseBuffer();
    lDeleteFrame(srcFrame);
    srcFrame = nullptr;
    lDeleteScroll(rssScroll);
    rssScroll = nullptr;
}

void render(TFRAME* frame, int font) {
    // Not set up (rssInit failed or never ran): nothing to show.
    if (!srcFrame || !frame) return;
    uint32_t now = GetTickCount();
    if (lastTickCt != 0 && now - lastTickCt <= rssUpdatePeriod) {
        lDrawScroll(rssScroll);
        return;
    }
    // 0 is reserved for "refresh now".
    lastTickCt = now ? now : 1;
    // On a failed download the previous document stays and is laid out again.
    updateFeed(&rss);
    if (rss && rssbuffer) {
        // The feed's text is decoded in the feed's encoding; every other page keeps the one
        // it was drawing in.
        int previous = lSetCharacterEncoding(rssEncodingFor(rss->xmlDecl));
        rssLayOutText(rss, rssbuffer, RSS_BUFFER_SIZE, srcFrame, font);
        lSetCharacterEncoding(previous);
    }
    lDeleteScroll(rssScroll);
    rssScroll = lNewScroll(srcFrame, frame);
    if (rssScroll) {
        rssScroll->destArea.right = frame->width - 1;
        rssScroll->destArea.bottom = frame->height - 1;
        rssScroll->flags = 1;
        rssScroll->dir = 3;  // upwards
        rssScroll->loopGap = 16;
    }
    lDrawScroll(rssScroll);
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

void rssLayOutText(const TRSS* doc, char* buffer, size_t size, TFRAME* frame, int font) {
    if (!frame || !buffer) return;
    rssComposeText(doc, buffer, size);
    lClearFrame(frame);
    int n = lCountCharacters(buffer);
    unsigned* codes = n > 0 ? static_cast<unsigned*>(malloc(sizeof(unsigned) * (size_t)n)) : nullptr;
    if (codes) {
        lDecodeCharacterBuffer(buffer, codes, n);
        lCacheCharacterBuffer(codes, n, font);
        const int flags = PF_BREAKWORD | PF_WORDWRAP | PF_WRAP | PF_CLIPREGION;  // 0x200C10
        TLPRINTREGION region = {0, 0, frame->width - 1, 0, 0, 0, 0, 0};
        if (lGetTextMetricsList(codes, 0, n - 1, flags, font, &region) && region.bottom >= 0) {
            // Cleared above, so the resized frame is clear too.
            lResizeFrame(frame, frame->width, region.bottom + 1, 0);
            region.right = frame->width - 1;
            lPrintList(frame, codes, 0, n, &region, font, flags, LPRINT_SET);
        }
        free(codes);
    }
    lDrawLineDotted(frame, 0, 0, frame->width - 1, 0, LCOLOUR_SET);
    lDrawLineDotted(frame, 0, frame->height - 1, frame->width - 1, frame->height - 1, LCOLOUR_SET);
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
    urlCopy = url ? strdup(url) : nullptr;
    rssurl = urlCopy ? urlCopy : URL;
    rssUpdatePeriod = rssPeriodFor(updatePeriod);
    if (!updateFeed(&rss)) {
        printf("RSS feed unavailable\n");
        return 0;
    }
    srcFrame = lCloneFrame(canvas);
    if (!srcFrame) {
        releasePage();
        return 0;
    }
    lastTickCt = 0;
    render(canvas, font);
    return 1;
}

void renderRSS(TTWA* ttwa, TFRAME* canvas) {
    if (!ttwa) return;
    render(canvas, ttwa->fonts.font_rss);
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
            for (int i = 0; i < RSS_FORWARD_STEPS; ++i) lUpdateScroll(rssScroll);
        }
        lDrawScroll(rssScroll);
        return 0;
    case 116:  // fourth soft key: fetch again at the next draw
        lastTickCt = 0;
        return 0;
    default:
        return handleCommonKeys(ttwa, key);
    }
}

void rssCleanup() {
    releasePage();
    releaseUrl();
}
