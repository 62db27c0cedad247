// The flat RSS 2.0 parser: tag scanner, channel, image and item loops, string pool.
#include "rss/rss.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Scratch of one parse: the tag text buffer (shared by the nested loops, since each loop
// is done with a tag before it asks for the next) and the value buffer.
struct TSCRATCH {
    char* tag;
    int tagSize;
    char value[RSS_VALUE_SIZE];
};

// Where the text's last "]]>" ends, when known (set for the length of a document parse), so
// that an unterminated CDATA opener costs no search to the end of the text every time.
thread_local const char* tCdataLimit = nullptr;
thread_local bool tCdataLimitKnown = false;

const char kCdataOpen[] = "<![CDATA[";
const size_t kCdataOpenLen = sizeof kCdataOpen - 1;

// The "]]>" that closes a CDATA section whose content starts at `content`, or null when the
// text has none.
const char* cdataClose(const char* content) {
    if (tCdataLimitKnown && (!tCdataLimit || content + 3 > tCdataLimit)) return nullptr;
    return strstr(content, "]]>");
}

// Feed text keeps no TABs: a TAB between words is a space (the markup cleaning also uses
// TAB as its own marker).
void tabsToSpaces(char* s) {
    for (; *s; ++s)
        if (*s == '\t') *s = ' ';
}

// Reads an element's value: the text from `position` up to the next '<' that is not a
// CDATA section, cut to fit the value scratch. A CDATA section's content is kept as
// literal text, so text before, inside and after sections joins up. The tag after the
// value is consumed whatever its name. Returns the position after that tag, or null when
// there is no further '<' or no '>' after it.
const char* readValue(const char* position, char* value) {
    size_t n = 0;
    auto append = [&](const char* from, size_t len) {
        if (len > RSS_VALUE_SIZE - 1 - n) len = RSS_VALUE_SIZE - 1 - n;
        memcpy(value + n, from, len);
        n += len;
    };
    const char* p = position;
    for (;;) {
        const char* lt = strchr(p, '<');
        if (!lt) return nullptr;
        append(p, (size_t)(lt - p));
        if (!strncmp(lt, kCdataOpen, kCdataOpenLen)) {
            const char* content = lt + kCdataOpenLen;
            if (const char* close = cdataClose(content)) {
                append(content, (size_t)(close - content));
                p = close + 3;
                continue;
            }
        }
        const char* gt = strchr(lt + 1, '>');
        if (!gt) return nullptr;
        value[n] = 0;
        tabsToSpaces(value);
        return gt + 1;
    }
}

// A decimal value as atoi reads it, clamped to int; 0 when the pool copy fails.
int readNumber(TRSS* doc, const char* value) {
    const char* copy = RSSStrDub(doc, value);
    if (!copy) return 0;
    long v = strtol(copy, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

bool atEnd(const char* p) { return !p || !*p; }

const char* itemLoop(TRSS* doc, TSCRATCH* s, TRSSITEM* item, const char* pos) {
    for (;;) {
        const char* next = RSSNextTag(pos, s->tag, s->tagSize);
        if (!next) return nullptr;
        const char* t = s->tag;
        char** field = nullptr;
        if (!strcmp(t, "/item")) return next;
        if (!strcmp(t, "title"))
            field = &item->title;
        else if (!strcmp(t, "link"))
            field = &item->link;
        else if (!strcmp(t, "pubDate"))
            field = &item->pubDate;
        else if (!strcmp(t, "guid"))
            field = &item->guid;
        if (field) {
            pos = readValue(next, s->value);
            if (pos) *field = RSSStrDub(doc, s->value);
        } else if (!strcmp(t, "description")) {
            pos = readValue(next, s->value);
            if (pos) item->description = RSSStrDubStripHTML(doc, s->value);
        } else {
            pos = next;
        }
        if (atEnd(pos)) return nullptr;
    }
}

// Image loop, entered after an "image" start tag; returns the position after "/image".
const char* imageLoop(TRSS* doc, TSCRATCH* s, TRSSIMAGE* image, const char* pos) {
    for (;;) {
        const char* next = RSSNextTag(pos, s->tag, s->tagSize);
        if (!next) return nullptr;
        const char* t = s->tag;
        if (!strcmp(t, "/image")) return next;
        char** field = nullptr;
        int* number = nullptr;
        if (!strcmp(t, "url"))
            field = &image->url;
        else if (!strcmp(t, "title"))
            field = &image->title;
        else if (!strcmp(t, "link"))
            field = &image->link;
        else if (!strcmp(t, "width"))
            number = &image->width;
        else if (!strcmp(t, "height"))
            number = &image->height;
        if (field || number) {
            pos = readValue(next, s->value);
            if (pos && field) *field = RSSStrDub(doc, s->value);
            if (pos && number) *number = readNumber(doc, s->value);
        } else {
            pos = next;
        }
        if (atEnd(pos)) return nullptr;
    }
}

// The channel's simple string elements.
char** channelField(TRSSCHANNEL* c, const char* t) {
    struct TFIELD {
        const char* name;
        char* TRSSCHANNEL::*member;
    };
    static const TFIELD table[] = {
        {"title", &TRSSCHANNEL::title},
        {"link", &TRSSCHANNEL::link},
        {"language", &TRSSCHANNEL::language},
        {"copyright", &TRSSCHANNEL::copyright},
        {"managingEditor", &TRSSCHANNEL::managingEditor},
        {"webMaster", &TRSSCHANNEL::webMaster},
        {"pubDate", &TRSSCHANNEL::pubDate},
        {"lastBuildDate", &TRSSCHANNEL::lastBuildDate},
        {"generator", &TRSSCHANNEL::generator},
        {"docs", &TRSSCHANNEL::docs},
        {"rating", &TRSSCHANNEL::rating},
        {"skipHours", &TRSSCHANNEL::skipHours},
        {"skipDays", &TRSSCHANNEL::skipDays},
    };
    for (const TFIELD& f : table)
        if (!strcmp(t, f.name)) return &(c->*f.member);
    return nullptr;
}

const char* channelLoop(TRSS* doc, TSCRATCH* s, TRSSCHANNEL* c, const char* pos) {
    for (;;) {
        const char* next = RSSNextTag(pos, s->tag, s->tagSize);
        if (!next) return nullptr;
        const char* t = s->tag;
        if (!strcmp(t, "/channel")) return next;
        if (char** field = channelField(c, t)) {
            pos = readValue(next, s->value);
            if (pos) *field = RSSStrDub(doc, s->value);
        } else if (!strcmp(t, "description")) {
            pos = readValue(next, s->value);
            if (pos) c->description = RSSStrDubStripHTML(doc, s->value);
        } else if (!strcmp(t, "ttl")) {
            pos = readValue(next, s->value);
            if (pos) c->ttl = readNumber(doc, s->value);
        } else if (!strcmp(t, "image")) {
            pos = imageLoop(doc, s, &c->image, next);
        } else if (!strcmp(t, "item")) {
            if (c->itemCount < RSS_MAX_ITEMS) {
                if (!c->nextItem) c->nextItem = c->items;
                pos = itemLoop(doc, s, c->nextItem, next);
                c->nextItem++;
                c->itemCount++;
            } else {
                // No room: pass over the item exactly as it would be parsed, keeping nothing.
                TRSSITEM unused = {};
                pos = itemLoop(nullptr, s, &unused, next);
            }
        } else {
            pos = next;
        }
        if (atEnd(pos)) return nullptr;
    }
}

// Runs `loop` with the document's shared tag scratch, or with a temporary one as long as
// the rest of the text when called outside a document parse.
template <typename T, typename F>
const char* withScratch(TRSS* doc, T* record, const char* position, F loop) {
    if (!record || !position) return nullptr;
    TSCRATCH* s = static_cast<TSCRATCH*>(malloc(sizeof(TSCRATCH)));
    if (!s) return nullptr;
    char* own = nullptr;
    if (doc && doc->tagScratch) {
        s->tag = doc->tagScratch;
        s->tagSize = doc->tagScratchSize;
    } else {
        size_t n = strlen(position) + 1;
        if (n > INT_MAX) n = INT_MAX;
        own = static_cast<char*>(malloc(n));
        if (!own) {
            free(s);
            return nullptr;
        }
        s->tag = own;
        s->tagSize = (int)n;
    }
    const char* r = loop(doc, s, record, position);
    free(own);
    free(s);
    return r;
}

}  // namespace

const char* RSSNextTag(const char* position, char* scratch, int scratchSize) {
    if (!position) return nullptr;
    const char* lt = strchr(position, '<');
    if (!lt) return nullptr;
    const char* gt = nullptr;
    // A CDATA section is one tag, so markup inside it is never taken for elements.
    if (!strncmp(lt, kCdataOpen, kCdataOpenLen))
        if (const char* close = cdataClose(lt + kCdataOpenLen)) gt = close + 2;
    if (!gt) gt = strchr(lt + 1, '>');
    if (!gt) return nullptr;
    if (scratch && scratchSize > 0) {
        size_t n = (size_t)(gt - lt - 1);
        if (n > (size_t)scratchSize - 1) n = (size_t)scratchSize - 1;
        memcpy(scratch, lt + 1, n);
        scratch[n] = 0;
    }
    return gt + 1;
}

// Reserves n + 2 bytes of pool (copy, terminator, one spare zero), or null.
static char* poolReserve(TRSS* doc, size_t n) {
    if (!doc || !doc->pool || doc->poolUsed < 0 || doc->poolUsed > doc->poolSize) return nullptr;
    size_t room = (size_t)(doc->poolSize - doc->poolUsed);
    if (n + 2 > room) return nullptr;
    char* p = doc->pool + doc->poolUsed;
    doc->poolUsed += (int)(n + 2);
    return p;
}

char* RSSStrDub(TRSS* doc, const char* s) {
    if (!s) return nullptr;
    size_t n = strlen(s);
    char* p = poolReserve(doc, n);
    if (!p) return nullptr;
    memcpy(p, s, n);
    p[n] = 0;
    p[n + 1] = 0;
    return p;
}

// Marks every span from an opening to the next closing marker with TABs. For a link the
// opening marker must end the element name (so "abbr" is not taken for "a").
static void blankSpans(char* s, const char* open, const char* close, bool link) {
    size_t openLen = strlen(open), closeLen = strlen(close);
    char* from = s;
    for (;;) {
        char* o = strstr(from, open);
        if (!o) return;
        if (link && isalnum((unsigned char)o[openLen])) {
            from = o + 1;
            continue;
        }
        char* c = strstr(o + openLen, close);
        if (!c) return;
        memset(o, '\t', (size_t)(c + closeLen - o));
        from = c + closeLen;
    }
}

char* RSSStrDubStripHTML(TRSS* doc, char* s) {
    if (!s) return nullptr;
    size_t n = strlen(s);
    char* p = poolReserve(doc, n);
    if (!p) return nullptr;
    tabsToSpaces(s);
    // Links first, so their visible text goes with them; then single tags.
    blankSpans(s, "&#60;a", "/a&#62;", true);
    blankSpans(s, "&lt;a", "/a&gt;", true);
    blankSpans(s, "<a", "/a>", true);
    blankSpans(s, "&#60;", "&#62;", false);
    blankSpans(s, "&lt;", "&gt;", false);
    blankSpans(s, "<", ">", false);
    char* out = p;
    for (const char* q = s; *q; ++q)
        if (*q != '\t') *out++ = *q;
    *out = 0;
    return p;
}

void rssScanBegin(const char* text) {
    const char* last = nullptr;
    for (const char* p = text; (p = strstr(p, "]]>")); p += 3) last = p + 3;
    tCdataLimit = last;
    tCdataLimitKnown = true;
}

void rssScanEnd() {
    tCdataLimit = nullptr;
    tCdataLimitKnown = false;
}

const char* parseChannel(TRSS* doc, TRSSCHANNEL* channel, const char* position) {
    return withScratch(doc, channel, position, channelLoop);
}

const char* parseItem(TRSS* doc, TRSSITEM* item, const char* position) {
    return withScratch(doc, item, position, itemLoop);
}
