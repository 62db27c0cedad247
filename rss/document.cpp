// A whole RSS document: the outer-shape checks and the channel loop.
#include "rss/rss.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Scans tags from `pos` until one whose text contains `needle`; returns the position after
// it (its text left in doc->tagScratch) or null.
const char* findTag(TRSS* doc, const char* pos, const char* needle) {
    while ((pos = RSSNextTag(pos, doc->tagScratch, doc->tagScratchSize)))
        if (strstr(doc->tagScratch, needle)) return pos;
    return nullptr;
}

// Steps 6 to 9 of the parse; 1 for a document, 0 when it is not RSS.
int parseBody(TRSS* doc, const char* text) {
    const char* pos = findTag(doc, text, "xml version");
    if (!pos) return 0;
    doc->xmlDecl = RSSStrDub(doc, doc->tagScratch);
    pos = findTag(doc, pos, "rss version");
    if (!pos) return 0;
    doc->rssTag = RSSStrDub(doc, doc->tagScratch);
    if (!findTag(doc, pos, "/channel") || !findTag(doc, pos, "/rss")) return 0;

    for (;;) {
        const char* next = RSSNextTag(pos, doc->tagScratch, doc->tagScratchSize);
        if (!next) return 0;
        if (!strcmp(doc->tagScratch, "/rss")) return 1;
        if (!strcmp(doc->tagScratch, "channel")) {
            if (doc->channelCount < RSS_MAX_CHANNELS) {
                pos = parseChannel(doc, doc->nextChannel, next);
                doc->nextChannel++;
                doc->channelCount++;
            } else {
                // No room for more channels: pass over this one, keeping nothing. The
                // scratch record is large, so it lives on the heap.
                TRSSCHANNEL* unused = static_cast<TRSSCHANNEL*>(calloc(1, sizeof(TRSSCHANNEL)));
                if (!unused) return 0;
                TRSS keepNothing = {};
                keepNothing.tagScratch = doc->tagScratch;
                keepNothing.tagScratchSize = doc->tagScratchSize;
                pos = parseChannel(&keepNothing, unused, next);
                free(unused);
            }
            if (!pos) return 0;
        } else {
            pos = next;
        }
        if (!*pos) return 1;
    }
}

}  // namespace

TRSS* rssParseDocument(char* text) {
    if (!text) return nullptr;
    size_t len = strlen(text);
    if (len > (size_t)INT_MAX - 2) return nullptr;
    TRSS* doc = static_cast<TRSS*>(calloc(1, sizeof(TRSS)));
    if (!doc) return nullptr;
    doc->feedText = text;
    doc->poolSize = (int)len + 1;
    doc->pool = static_cast<char*>(calloc(1, (size_t)doc->poolSize));
    doc->tagScratchSize = (int)len + 1;
    doc->tagScratch = static_cast<char*>(malloc((size_t)doc->tagScratchSize));
    if (!doc->pool || !doc->tagScratch) {
        free(doc->tagScratch);
        rssFree(doc);
        return nullptr;
    }
    doc->nextChannel = doc->channels;
    for (TRSSCHANNEL& c : doc->channels) c.nextItem = c.items;

    rssScanBegin(text);
    int ok = parseBody(doc, text);
    rssScanEnd();
    free(doc->tagScratch);
    doc->tagScratch = nullptr;
    doc->tagScratchSize = 0;
    if (!ok) {
        rssFree(doc);
        return nullptr;
    }
    return doc;
}

void rssFree(TRSS* doc) {
    if (!doc) return;
    free(doc->pool);
    free(doc);
}
