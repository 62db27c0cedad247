// The flat parser, the string pool and the markup cleaning.
#include "rss/rss.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Feeds are built as strings, run through parse(), and the resulting records compared with
// expected strings, counts and pointers. The tests climb from the tag scanner through the string
// pool and the markup cleaning to whole documents, and end with size limits and random input. The
// parser's documents are owned by a smart pointer that calls rssFree, so they are released even
// when a fatal assertion leaves a test early. Kept strings lie in the document's pool and must be
// read while its Parsed is alive.
struct DocFree {
    void operator()(TRSS* d) const { rssFree(d); }
};
using Doc = std::unique_ptr<TRSS, DocFree>;

// Parses a copy of text (the parser takes a writable buffer, as the download gives it).
struct Parsed {
    // Declared before doc, so it is destroyed after it. Moving a Parsed moves the vector without
    // changing the address of its characters.
    std::vector<char> text;
    Doc doc;
};
// The added zero ends the text for the parser, which gets no length. A rejected text leaves doc
// null, so callers check doc before they read from it.
Parsed parse(const std::string& s) {
    Parsed p;
    p.text.assign(s.begin(), s.end());
    p.text.push_back(0);
    p.doc.reset(rssParseDocument(p.text.data()));
    return p;
}

const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Supplies the declaration, the rss tag and the closing tags without which rssParseDocument
// rejects a text, so a test varies only what stands inside the channel.
std::string feed(const std::string& channelBody) {
    return std::string(kDecl) + "<rss version=\"2.0\">\n<channel>\n" + channelBody + "\n</channel>\n</rss>\n";
}

// A document with a pool of `size` bytes, for driving RSSStrDub directly.
struct PoolDoc {
    TRSS doc = {};
    std::vector<char> pool;
    // doc.pool points into this object's own vector, which frees it. Such a record must not go to
    // rssFree, and a copied PoolDoc would still point at the first one's bytes.
    explicit PoolDoc(int size) : pool((size_t)size, 0) {
        doc.pool = pool.data();
        doc.poolSize = size;
    }
};

// Null passes, as it stands for a field that was not found. The strict comparison leaves room for
// the terminator: in a pool of 12 bytes, a string of 11 characters at the start fits, one of 12
// does not.
bool inPool(const TRSS* d, const char* s) { return !s || (s >= d->pool && s + strlen(s) < d->pool + d->poolSize); }

}  // namespace

TEST(RSSNextTag, FindsTagsAndRejectsUnterminatedOnes) {
    char scratch[16];
    const char* text = "lead <title>x</title> <?xml version=\"1.0\"?>";
    // The result points just behind the closing bracket, so passing it back in walks through the
    // tags in order. Text before a tag is skipped, as "lead " is here.
    const char* p = RSSNextTag(text, scratch, sizeof scratch);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(scratch, "title");
    EXPECT_EQ(*p, 'x');
    p = RSSNextTag(p, scratch, sizeof scratch);
    EXPECT_STREQ(scratch, "/title");
    p = RSSNextTag(p, scratch, sizeof scratch);
    ASSERT_NE(p, nullptr);
    // The scratch of 16 bytes holds 15 characters and the terminator. Only the copy is cut: the
    // returned pointer still moves past the whole tag, here to the end of the text.
    EXPECT_STREQ(scratch, "?xml version=\"1");  // cut to the scratch, still terminated
    EXPECT_EQ(*p, 0);

    // A CDATA section is one tag, whatever brackets it holds.
    char wide[64];
    p = RSSNextTag("<![CDATA[<b>x</b>]]>after", wide, sizeof wide);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(wide, "![CDATA[<b>x</b>]]");
    EXPECT_STREQ(p, "after");

    EXPECT_EQ(RSSNextTag("no tag here", scratch, sizeof scratch), nullptr);
    EXPECT_EQ(RSSNextTag("text <unterminated", scratch, sizeof scratch), nullptr);
    // A closing bracket with no opening one before it makes no tag.
    EXPECT_EQ(RSSNextTag("a > b", scratch, sizeof scratch), nullptr);
    EXPECT_EQ(RSSNextTag(nullptr, scratch, sizeof scratch), nullptr);
}

// The arithmetic for 12 bytes: "abcdefgh" takes 8 + 2 = 10 and leaves 2. "x" needs 3 and fails
// without using anything up, which is why the empty string, needing exactly 2, still fits and
// brings poolUsed to 12.
TEST(RSSStrDub, TakesLengthPlusTwoAndFailsWhenThePoolIsFull) {
    PoolDoc p(12);
    char* a = RSSStrDub(&p.doc, "abcdefgh");  // 10 bytes
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "abcdefgh");
    EXPECT_EQ(a, p.pool.data());
    EXPECT_EQ(p.doc.poolUsed, 10);
    EXPECT_EQ(RSSStrDub(&p.doc, "x"), nullptr);  // 3 bytes, 2 left
    char* e = RSSStrDub(&p.doc, "");  // exactly fits
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e, "");
    EXPECT_EQ(p.doc.poolUsed, 12);
    EXPECT_EQ(RSSStrDub(&p.doc, ""), nullptr);
    EXPECT_EQ(RSSStrDub(nullptr, "x"), nullptr);
    // A zeroed record has a null pool of size 0, so a request fails here just as it does on a full
    // pool.
    TRSS noPool = {};
    EXPECT_EQ(RSSStrDub(&noPool, "x"), nullptr);
}

TEST(RSSStrDubStripHTML, RemovesLinksAndTags) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // A word, a space, then an entity-encoded link: only the word and the space stay.
        {"&lt;p&gt;Word &lt;a href=\"http://x/\"&gt;link text&lt;/a&gt;&lt;/p&gt;", "Word "},
        {"&#60;p&#62;Hi &#60;a href=x&#62;t&#60;/a&#62;&#60;/p&#62;", "Hi "},
        {"<b>bold</b> <a href=x>t</a>end", "bold end"},
        {"one &lt;br/&gt;two &lt;br/&gt;three", "one two three"},
        // Markers without their partner stay as they are.
        {"5 &gt; 3", "5 &gt; 3"},
        {"3 &lt; 5", "3 &lt; 5"},
        {"3 &#60; 5", "3 &#60; 5"},
        // A link opener without a closing marker: the link pass stops, the tag pass removes
        // the opening tag alone.
        {"&lt;a href=x&gt;text", "text"},
        // An element whose name only begins with "a" is a tag, not a link.
        {"&lt;abbr&gt;NATO&lt;/abbr&gt; said &lt;a href=y&gt;more&lt;/a&gt;", "NATO said "},
        {"&lt;a&gt;bare&lt;/a&gt;kept", "kept"},
        // Other references pass through for the display library to decode.
        {"Fish &amp; Chips &quot;fresh&quot;", "Fish &amp; Chips &quot;fresh&quot;"},
        // A TAB in the text is a space, not a join.
        {"Tab\tseparated\twords", "Tab separated words"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // A fresh pool for each case, so that poolUsed below measures this one call.
        PoolDoc p(512);
        std::string s = c.in;
        char* r = RSSStrDubStripHTML(&p.doc, s.data());
        ASSERT_NE(r, nullptr) << c.in;
        EXPECT_STREQ(r, c.out) << c.in;
        // The pool is charged for the text as it came in, not for the cleaned result. The bare
        // link case has 27 characters and takes 29 bytes, although only the four letters of "kept"
        // remain.
        EXPECT_EQ(p.doc.poolUsed, (int)strlen(c.in) + 2) << c.in;
    }
}

// The text has 10 characters and so needs 12 bytes, more than the 8 there are, even though the
// cleaned "x" would fit. Failure must leave both the caller's buffer and poolUsed as they were.
TEST(RSSStrDubStripHTML, FullPoolGivesNullAndLeavesTheTextAlone) {
    PoolDoc p(8);
    std::string s = "&lt;b&gt;x";
    EXPECT_EQ(RSSStrDubStripHTML(&p.doc, s.data()), nullptr);
    EXPECT_EQ(s, "&lt;b&gt;x");
    EXPECT_EQ(p.doc.poolUsed, 0);
}

TEST(RssDocument, ParsesChannelItemsAndImage) {
    Parsed p =
        parse(feed("<title>News &amp; More</title><link>http://example.org/?a=1&amp;b=2</link>\n"
                   "<description>&lt;p&gt;Top &lt;a href=\"x\"&gt;here&lt;/a&gt;&lt;/p&gt;</description>\n"
                   "<language>en-gb</language><ttl>60</ttl><generator>gen</generator>\n"
                   "<image><url>http://example.org/i.png</url><title>Logo</title><link>http://example.org/</link>"
                   "<width>144</width><height>abc</height></image>\n"
                   "<item><title>First</title><link>http://example.org/1</link>"
                   "<description>One &lt;b&gt;bold&lt;/b&gt;</description><pubDate>Mon</pubDate>"
                   "<guid>g1</guid></item>\n"
                   "<item><title>Second</title><guid isPermaLink=\"false\">g2</guid>"
                   "<description><![CDATA[<p>hidden</p>]]></description></item>"));
    ASSERT_NE(p.doc, nullptr);
    TRSS* d = p.doc.get();
    EXPECT_STREQ(d->xmlDecl, "?xml version=\"1.0\" encoding=\"UTF-8\"?");
    EXPECT_STREQ(d->rssTag, "rss version=\"2.0\"");
    ASSERT_EQ(d->channelCount, 1);
    const TRSSCHANNEL& c = d->channels[0];
    // Titles and links keep their references encoded, while descriptions also lose tags and links.
    // That is why "&amp;" survives here and the channel description shrinks to "Top " with its
    // trailing space.
    EXPECT_STREQ(c.title, "News &amp; More");
    EXPECT_STREQ(c.link, "http://example.org/?a=1&amp;b=2");
    EXPECT_STREQ(c.description, "Top ");
    EXPECT_STREQ(c.language, "en-gb");
    EXPECT_STREQ(c.generator, "gen");
    // An element that the feed does not have leaves null, not an empty string.
    EXPECT_EQ(c.copyright, nullptr);
    EXPECT_EQ(c.ttl, 60);
    EXPECT_STREQ(c.image.url, "http://example.org/i.png");
    EXPECT_STREQ(c.image.title, "Logo");  // the image's title, not the channel's
    EXPECT_STREQ(c.image.link, "http://example.org/");
    EXPECT_EQ(c.image.width, 144);
    // "abc" has no digits to read, so the height becomes 0 and the parse goes on.
    EXPECT_EQ(c.image.height, 0);
    ASSERT_EQ(c.itemCount, 2);
    // nextItem points one past the last filled item, so it moves together with itemCount.
    EXPECT_EQ(c.nextItem, &c.items[2]);
    EXPECT_STREQ(c.items[0].title, "First");
    EXPECT_STREQ(c.items[0].link, "http://example.org/1");
    EXPECT_STREQ(c.items[0].description, "One bold");
    EXPECT_STREQ(c.items[0].pubDate, "Mon");
    EXPECT_STREQ(c.items[0].guid, "g1");
    EXPECT_STREQ(c.items[1].title, "Second");
    EXPECT_EQ(c.items[1].guid, nullptr);  // a guid with an attribute is not seen
    EXPECT_STREQ(c.items[1].description, "hidden");  // CDATA content, then cleaned
    EXPECT_EQ(c.items[1].link, nullptr);
}

TEST(RssDocument, ElementEdgeCases) {
    struct Case {
        const char* name;
        const char* body;
        const char* title;  // expected channel title, null for none
        const char* description;
        const char* link;
        int ttl;
    } cases[] = {
        {"empty title is empty", "<title></title>", "", nullptr, nullptr, 0},
        {"missing title is null", "<link>l</link>", nullptr, nullptr, "l", 0},
        {"ttl not a number", "<ttl>abc</ttl>", nullptr, nullptr, nullptr, 0},
        {"ttl with spaces and sign", "<ttl>  -15x</ttl>", nullptr, nullptr, nullptr, -15},
        {"ttl beyond int is clamped", "<ttl>99999999999</ttl>", nullptr, nullptr, nullptr, 2147483647},
        {"title with attributes is passed over", "<title lang=\"en\">x</title>", nullptr, nullptr, nullptr, 0},
        {"empty-element title is passed over", "<title/>", nullptr, nullptr, nullptr, 0},
        {"later element overwrites", "<title>a</title><title>b</title>", "b", nullptr, nullptr, 0},
        {"textInput overwrites the channel's fields",
         "<title>Chan</title><link>http://c/</link><description>cd</description>"
         "<textInput><title>Search</title><description>Search us</description>"
         "<name>q</name><link>http://c/search</link></textInput>",
         "Search", "Search us", "http://c/search", 0},
        {"value ends at the next tag whatever its name", "<title>a<b>c</b></title>", "a", nullptr, nullptr, 0},
        {"comments are ignored", "<!-- <title>no</title> --><title>yes</title>", "yes", nullptr, nullptr, 0},
        // CDATA content is literal text; descriptions then go through the usual cleaning.
        {"CDATA title", "<title><![CDATA[Rock & <roll>]]></title>", "Rock & <roll>", nullptr, nullptr, 0},
        {"text around CDATA is kept", "<description>Literal <![CDATA[x]]> tail.</description>", nullptr,
         "Literal x tail.", nullptr, 0},
        {"CDATA description with markup",
         "<description><![CDATA[<p>Big <b>news</b> <a href=\"u\">more</a></p>]]></description>", nullptr, "Big news ",
         nullptr, 0},
        {"two sections and an empty one", "<title><![CDATA[a]]><![CDATA[]]>b<![CDATA[c]]></title>", "abc", nullptr,
         nullptr, 0},
        // Element tags inside a section are text, also in elements the page does not use.
        {"CDATA in an unknown element hides its tags",
         "<content><![CDATA[<title>no</title><link>no</link>]]></content><link>yes</link>", nullptr, nullptr, "yes", 0},
        // Without its "]]>" the opener is an ordinary tag, as before.
        {"unterminated CDATA", "<title>t</title><description>d<![CDATA[x</description>", "t", "d", nullptr, 0},
        {"TAB in a title is a space", "<title>Tab\tseparated</title>", "Tab separated", nullptr, nullptr, 0},
    };
    // Some results worth tracing: "  -15x" gives -15, as leading spaces are skipped and reading
    // stops at the x. In "a<b>c</b>" the value ends at <b>, so "c" is lost. The elements inside
    // textInput are read as the channel's own, so the later "Search" replaces "Chan".
    for (const Case& c : cases) {
        Parsed p = parse(feed(c.body));
        ASSERT_NE(p.doc, nullptr) << c.name;
        const TRSSCHANNEL& ch = p.doc->channels[0];
        // Keeps null and "" apart: <title></title> must give an empty string, while a missing
        // title, or one written with attributes, must give null.
        auto same = [&](const char* got, const char* want, const char* field) {
            if (!want) {
                EXPECT_EQ(got, nullptr) << c.name << ": " << field;
            } else {
                EXPECT_STREQ(got, want) << c.name << ": " << field;
            }
        };
        same(ch.title, c.title, "title");
        same(ch.description, c.description, "description");
        same(ch.link, c.link, "link");
        EXPECT_EQ(ch.ttl, c.ttl) << c.name;
    }
}

TEST(RssDocument, OuterShapeAndUnterminatedText) {
    const std::string rssOpen = "<rss version=\"2.0\">";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        int channels;
    } cases[] = {
        {"good", feed("<title>t</title>"), true, 1},
        {"empty text", "", false, 0},
        {"no xml declaration", rssOpen + "<channel><title>t</title></channel></rss>", false, 0},
        {"no rss tag", std::string(kDecl) + "<channel></channel></rss>", false, 0},
        {"no /channel", std::string(kDecl) + rssOpen + "<channel><title>t</title></rss>", false, 0},
        {"no /rss", std::string(kDecl) + rssOpen + "<channel></channel>", false, 0},
        // The end tags that the outer checks find are swallowed as values' closing tags, so
        // the text runs out inside the channel.
        {"cut inside an item",
         std::string(kDecl) + rssOpen + "<channel><item><description></channel></rss><title>t</title>", false, 0},
        {"value without a following tag",
         std::string(kDecl) + rssOpen + "<channel><description></channel></rss><title>abc", false, 0},
        {"value followed by an unterminated tag",
         std::string(kDecl) + rssOpen + "<channel><description></channel></rss><title>abc</ti", false, 0},
        {"cut inside an image", std::string(kDecl) + rssOpen + "<channel><image><url></channel></rss><title>t</title>",
         false, 0},
        {"an HTML page", "<!DOCTYPE html><html><body><h1>404 Not Found</h1></body></html>", false, 0},
        {"channel with attributes is passed over",
         std::string(kDecl) + rssOpen + "<channel xmlns:x=\"y\"><title>t</title></channel></rss>", true, 0},
        {"/rss ends the document", std::string(kDecl) + rssOpen + "<channel></channel></rss><channel></channel>", true,
         1},
        {"text ends right after a channel", std::string(kDecl) + rssOpen + "<channel><description></rss></channel>",
         true, 1},
    };
    // Text that runs out inside a channel rejects the document, but running out between channels
    // is accepted. In the last case <description> swallows </rss> as its closing tag, </channel>
    // then closes the channel, and the text ends with one whole channel. A channel tag with
    // attributes is not recognised, which leaves a valid document with no channels.
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.doc != nullptr, c.ok) << c.name;
        // A rejected text has no record, so the channel count of those cases is not compared.
        if (p.doc) {
            EXPECT_EQ(p.doc->channelCount, c.channels) << c.name;
        }
    }
}

TEST(RssDocument, ParsersCalledDirectlyReturnNoneWhenTextRunsOut) {
    TRSSITEM item = {};
    // With no document there is no pool to copy strings into, so these calls check only the
    // returned position: null when the closing tag never comes, otherwise the first character
    // behind it.
    EXPECT_EQ(parseItem(nullptr, &item, "<title>x</title>"), nullptr);
    const char* rest = parseItem(nullptr, &item, "<title>x</title></item>after");
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, "after");
    // A zeroed record of its own, not part of a document, so it is released with free() and not
    // with rssFree.
    auto* ch = static_cast<TRSSCHANNEL*>(calloc(1, sizeof(TRSSCHANNEL)));
    EXPECT_EQ(parseChannel(nullptr, ch, "<image><url>u</url>"), nullptr);
    // The inner item never ends, and its null must come out of parseChannel too, or the caller
    // would read on from a position that does not exist.
    EXPECT_EQ(parseChannel(nullptr, ch, "<item><title>x</title>"), nullptr);
    free(ch);
}

TEST(RssDocument, LimitsKeepEveryCountAndStringInsideItsRecord) {
    // 9 channels, the first with 200 items and a value longer than the value scratch.
    std::string longTitle(5000, 'L');
    std::string body = std::string(kDecl) + "<rss version=\"2.0\">";
    body += "<channel><title>" + longTitle + "</title>";
    for (int i = 0; i < 200; ++i)
        body += "<item><title>item " + std::to_string(i) + "</title><description>d" + std::to_string(i) +
                "</description></item>";
    body += "<copyright>after the items</copyright></channel>";
    // Channels 1 to 8 follow the large one, nine in all. The record holds eight, so "channel 7"
    // lands in the last slot and "channel 8" is dropped.
    for (int c = 1; c < 9; ++c) body += "<channel><title>channel " + std::to_string(c) + "</title></channel>";
    body += "</rss>";
    Parsed p = parse(body);
    ASSERT_NE(p.doc, nullptr);
    TRSS* d = p.doc.get();
    EXPECT_EQ(d->channelCount, 8);
    // One past the end of the array: a valid address to compare with, but not one to read or write
    // through.
    EXPECT_EQ(d->nextChannel, &d->channels[8]);
    EXPECT_STREQ(d->channels[7].title, "channel 7");
    const TRSSCHANNEL& c = d->channels[0];
    // The 5000 letters are cut to 4095, which with the terminator makes 4096 bytes.
    EXPECT_EQ(strlen(c.title), 4095u);
    EXPECT_EQ(c.itemCount, 128);
    EXPECT_EQ(c.nextItem, &c.items[128]);
    EXPECT_STREQ(c.items[127].title, "item 127");
    EXPECT_STREQ(c.items[127].description, "d127");
    EXPECT_STREQ(c.copyright, "after the items");  // the skipped items were passed over whole
    EXPECT_LE(d->poolUsed, d->poolSize);
    // Both loops visit the whole fixed arrays, not just the filled slots, so they also require
    // unused slots to hold null or a pointer into the pool.
    for (const TRSSCHANNEL& ch : d->channels) {
        EXPECT_TRUE(inPool(d, ch.title));
        for (const TRSSITEM& it : ch.items) {
            EXPECT_TRUE(inPool(d, it.title));
            EXPECT_TRUE(inPool(d, it.description));
        }
    }
}

TEST(RssDocument, LargeBodyParsesWithinItsPool) {
    // About 600 KB: many items with long descriptions full of markup.
    std::string desc;
    // One paragraph has 53 characters and cleans down to "para ", so a description goes from 2120
    // characters to 200.
    for (int i = 0; i < 40; ++i) desc += "&lt;p&gt;para &lt;a href=\"u\"&gt;x&lt;/a&gt;&lt;/p&gt;";
    std::string body;
    // With descriptions of that size it takes about 280 items to reach 600 KB, so the limit of 128
    // items applies here as well.
    for (int i = 0; body.size() < 600 * 1024; ++i)
        body += "<item><title>t" + std::to_string(i) + "</title><description>" + desc + "</description><guid>" +
                std::to_string(i) + "</guid></item>\n";
    Parsed p = parse(feed("<title>big</title>" + body));
    ASSERT_NE(p.doc, nullptr);
    const TRSSCHANNEL& c = p.doc->channels[0];
    EXPECT_EQ(c.itemCount, 128);
    std::string clean;
    for (int i = 0; i < 40; ++i) clean += "para ";
    // One side is a std::string, so this compares the characters and not the addresses.
    EXPECT_EQ(c.items[5].description, clean);
    EXPECT_STREQ(c.items[127].guid, "127");
    EXPECT_LE(p.doc->poolUsed, p.doc->poolSize);
}

TEST(RssDocument, RandomTagSoupNeverLeavesThePool) {
    // Fragments of feeds in random order: whatever the parse makes of them, every kept
    // string must lie inside the pool and every count inside its array (ASan checks reads).
    const char* parts[] = {"<channel>",   "</channel>", "<item>", "</item>",       "<title>", "</title>", "<image>",
                           "</image>",    "<ttl>",      "12",     "<description>", "&lt;a",   "/a&gt;",   "&lt;",
                           "&gt;",        "<",          ">",      "text",          "<guid>",  "</rss>",   "<width>",
                           "<textInput>", " "};
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::string s = std::string(kDecl) + "<rss version=\"2.0\"></channel></rss>";
        // Between 0 and 399 fragments, so a round may add nothing at all.
        int n = (int)(rng() % 400);
        for (int i = 0; i < n; ++i) s += parts[rng() % (sizeof parts / sizeof *parts)];
        Parsed p = parse(s);
        // Rejecting a text is a valid outcome here; the limits are checked on the documents that
        // were accepted.
        if (!p.doc) continue;
        TRSS* d = p.doc.get();
        // The counts are asserted fatally, since a wrong count or pool size makes the checks that
        // follow meaningless.
        ASSERT_LE(d->channelCount, RSS_MAX_CHANNELS);
        ASSERT_LE(d->poolUsed, d->poolSize);
        for (const TRSSCHANNEL& ch : d->channels) {
            ASSERT_LE(ch.itemCount, RSS_MAX_ITEMS);
            EXPECT_TRUE(inPool(d, ch.title) && inPool(d, ch.description) && inPool(d, ch.image.url));
            for (const TRSSITEM& it : ch.items)
                EXPECT_TRUE(inPool(d, it.title) && inPool(d, it.description) && inPool(d, it.guid));
        }
    }
}
