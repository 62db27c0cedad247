// The parsed RSS 2.0 document and the flat tag-by-tag parser that fills it.
// The parser is deliberately not a general XML parser: it compares whole tag texts with
// element names and takes a value as the raw text up to the next '<' (the content of CDATA
// sections included, as literal text). Every kept string lives in the document's own
// string pool, so the downloaded text may be reused or freed.
#pragma once

enum {
    RSS_MAX_CHANNELS = 8,
    RSS_MAX_ITEMS = 128,
    RSS_VALUE_SIZE = 4096,  // value scratch: values longer than 4,095 characters are cut
};

struct TRSSIMAGE {
    char* url;
    char* title;
    char* link;
    int width;
    int height;
};

struct TRSSITEM {
    char* title;
    char* link;
    char* description;  // markup removed (RSSStrDubStripHTML)
    char* pubDate;
    char* guid;
};

// Every string is a pool string, or null when the element was absent or the pool ran out.
struct TRSSCHANNEL {
    char* title;
    char* link;
    char* description;  // markup removed
    char* language;
    char* copyright;
    char* managingEditor;
    char* webMaster;
    char* pubDate;
    char* lastBuildDate;
    char* generator;
    char* docs;
    char* rating;
    char* skipHours;
    char* skipDays;
    int ttl;
    TRSSIMAGE image;
    int itemCount;  // 0 to RSS_MAX_ITEMS
    TRSSITEM items[RSS_MAX_ITEMS];
    TRSSITEM* nextItem;  // next free slot; starts at items
};

struct TRSS {
    char* feedText;  // the text parsed from (not owned; null once the download buffer is gone)
    char* xmlDecl;  // pool copy of the XML declaration's tag text
    char* rssTag;  // pool copy of the rss start tag's text
    int channelCount;  // 0 to RSS_MAX_CHANNELS
    TRSSCHANNEL channels[RSS_MAX_CHANNELS];
    TRSSCHANNEL* nextChannel;
    char* pool;  // one zero-filled block of poolSize bytes
    int poolUsed;
    int poolSize;  // length of the text plus 1
    // Shared tag scratch for one parse (as long as the text), null outside a parse;
    // owned by the parse that set it.
    char* tagScratch;
    int tagScratchSize;
};

// Finds the next tag (text between '<' and the first '>' after it; a CDATA section up to
// its "]]>" is one tag) at or after `position`, copies its inner text into `scratch` (cut
// to scratchSize - 1 characters, always terminated) and returns the position just after
// '>', or null when there is no tag.
const char* RSSNextTag(const char* position, char* scratch, int scratchSize);

// Brackets the parse of one text on this thread: remembers where its last "]]>" is, so
// that CDATA openers without a close are passed over without a search to the text's end.
void rssScanBegin(const char* text);
void rssScanEnd();

// Pool copy of s (n + 2 bytes of pool), or null when doc, its pool or the room is missing.
char* RSSStrDub(TRSS* doc, const char* s);

// Pool copy of s with links and tags (literal or entity-encoded) removed and TABs made
// spaces, or null. Changes s in place while it works.
char* RSSStrDubStripHTML(TRSS* doc, char* s);

// Parses one channel whose start tag ends just before `position`. Returns the position
// after "/channel", or null when the text runs out first. With a null doc nothing is kept
// (used to pass over channels beyond the record's room).
const char* parseChannel(TRSS* doc, TRSSCHANNEL* channel, const char* position);

// Parses one item whose start tag ends just before `position`; returns the position after
// "/item", or null when the text runs out first.
const char* parseItem(TRSS* doc, TRSSITEM* item, const char* position);

// Builds a new document from `text` (zero-terminated): checks the outer shape and parses
// every channel. Returns the document (owned by the caller, release with rssFree) or null
// when the text is not an RSS 2.0 document or memory ran out.
TRSS* rssParseDocument(char* text);

// Releases a document: its pool, then the record. Null is fine.
void rssFree(TRSS* doc);
