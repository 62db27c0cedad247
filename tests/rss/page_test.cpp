// The RSS page: composed text, encoding choice, refresh rules, keys and golden frames.
#include "pages/pages.h"
#include "tests/support/frame_text.h"
#include "pages/rss_page.h"
#include "rss/feed.h"
#include "tests/rss/http_server.h"
#include "core/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kFont = 2037;

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<char> writable(const std::string& s) {
    std::vector<char> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

const std::string kTwoItems =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
    "<title>Chan</title>"
    "<item><title>One</title><description>&lt;b&gt;First&lt;/b&gt; story</description></item>"
    "<item><description>No title here</description></item>"
    "<item><title>Three</title></item>"
    "</channel></rss>";

// The page as the program holds it: a canvas, a state record and a loopback feed.
class RssPage : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("no_proxy", "127.0.0.1", 1);
        canvas_ = lNewFrame(nullptr, 160, 43);
        ttwa_ = static_cast<TTWA*>(calloc(1, sizeof(TTWA)));
        setCommonKeyHandler(commonKeys);
        ttwa_->fonts.font_rss = kFont;
        ttwa_->pages[PAGE_RSS].canvas = canvas_;
        ttwa_->masterVol.unavailable = 1;
        ttwa_->waveVol.unavailable = 1;
    }
    void TearDown() override {
        rssCleanup();
        rssSetHttpLimits(os_http_default_limits);
        free(ttwa_);
        lDeleteFrame(canvas_);
    }
    int init(int period = 60) { return rssInit(server_.url().c_str(), canvas_, kFont, period); }
    // Waits for the background fetch to end and lets the page take its result in.
    void settle() {
        ASSERT_TRUE(rssWaitForFetch(10000)) << "the fetch did not end";
        renderRSS(ttwa_, canvas_);
    }
    static bool waitFor(const std::function<bool()>& cond) {
        for (int i = 0; i < 500 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return cond();
    }
    std::vector<uint8_t> pixels() const { return std::vector<uint8_t>(canvas_->buffer, canvas_->buffer + 160 * 43); }

    TestHttpServer server_;
    TFRAME* canvas_ = nullptr;
    TTWA* ttwa_ = nullptr;
};

}  // namespace

TEST(RssComposeText, LaysOutTitleBulletsTitlesAndDescriptions) {
    auto text = writable(kTwoItems);
    TRSS* doc = rssParseDocument(text.data());
    ASSERT_NE(doc, nullptr);
    std::vector<char> out(4096);
    size_t n = rssComposeText(doc, out.data(), out.size());
    const char* want = "Chan\n\n &bull; One\nFirst story\n &bull; \nNo title here\n &bull; Three\n";
    EXPECT_STREQ(out.data(), want);
    EXPECT_EQ(n, strlen(want));

    // A small buffer is filled and terminated, never overrun.
    std::vector<char> small(12, 'x');
    small.push_back('G');  // guard
    EXPECT_EQ(rssComposeText(doc, small.data(), 12), 11u);
    EXPECT_STREQ(small.data(), "Chan\n\n &bul");
    EXPECT_EQ(small[12], 'G');
    rssFree(doc);

    EXPECT_EQ(rssComposeText(nullptr, out.data(), out.size()), 0u);
    EXPECT_STREQ(out.data(), "");
}

TEST(RssComposeText, FeedWithoutItemsIsTheTitleAndOneLineFeed) {
    auto text = writable(
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Quiet day</title>"
        "</channel></rss>");
    TRSS* doc = rssParseDocument(text.data());
    ASSERT_NE(doc, nullptr);
    char out[64];
    rssComposeText(doc, out, sizeof out);
    EXPECT_STREQ(out, "Quiet day\n");
    rssFree(doc);
}

TEST(RssEncodingFor, ChoosesFromTheDeclaration) {
    struct Case {
        const char* decl;
        int id;
    } cases[] = {
        {"?xml version=\"1.0\" encoding=\"GB2312\"?", CMT_GB2312},
        {"?xml version=\"1.0\" encoding=\"gbk\"?", CMT_GBK},
        {"?xml version=\"1.0\" encoding=\"BIG5\"?", CMT_BIG5},
        {"?xml version=\"1.0\" encoding=\"UTF-8\"?", CMT_UTF8},
        {"?xml version=\"1.0\" encoding=\"utf-8\"?", CMT_UTF8},
        {"?xml version=\"1.0\" encoding=\"ISO-8859-1\"?", CMT_ISO8859_1},
        // Names are case-insensitive.
        {"?xml version=\"1.0\" encoding=\"Big5\"?", CMT_BIG5},
        {"?xml version=\"1.0\" encoding=\"Utf-8\"?", CMT_UTF8},
        // The names feeds declare, each to the encoding that decodes it.
        {"?xml version=\"1.0\" encoding='koi8-r'?", CMT_KOI8_R},
        {"?xml version=\"1.0\" encoding=\"iso-8859-2\"?", 3050},
        {"?xml version=\"1.0\" encoding=\"windows-1252\"?", CMT_CP1252},
        {"?xml version=\"1.0\" encoding=\"Windows-1250\"?", CMT_CP1250},
        {"?xml version=\"1.0\" encoding=\"windows-1251\"?", CMT_CP1251},
        {"?xml version=\"1.0\" encoding=\"cp1252\"?", CMT_CP1252},
        {"?xml version=\"1.0\" encoding=\"latin1\"?", CMT_ISO8859_1},
        {"?xml version=\"1.0\" encoding=\"us-ascii\"?", CMT_ISO8859_1},
        {"?xml version=\"1.0\" encoding=\"utf8\"?", CMT_UTF8},
        {"?xml version=\"1.0\" encoding=\"shift_jis\"?", CMT_SJIS},
        {"?xml version=\"1.0\" encoding=\"euc-jp\"?", CMT_EUC_JP},
        {"?xml version=\"1.0\" encoding=\"big5-hkscs\"?", CMT_BIG5_HKSCS},
        {"?xml version=\"1.0\" encoding=\"GB18030\"?", CMT_GB18030},
        // Unknown names fall back to Latin-1.
        {"?xml version=\"1.0\" encoding=\"x-klingon\"?", CMT_ISO8859_1},
        // An attribute without quotes: the names the declaration mentions.
        {"?xml version=\"1.0\" encoding=gbk ?", CMT_GBK},
        {"?xml version=\"1.0\" encoding=unknown ?", CMT_ISO8859_1},
        // No encoding attribute: XML's default.
        {"?xml version=\"1.0\"?", CMT_UTF8},
    };
    for (const Case& c : cases) EXPECT_EQ(rssEncodingFor(c.decl), c.id) << c.decl;
    EXPECT_EQ(rssEncodingFor(nullptr), CMT_ISO8859_1);
}

TEST(RssPeriodFor, NeverBelowTenMinutes) {
    struct Case {
        int seconds;
        unsigned ms;
    } cases[] = {{-5, 600000},  {0, 600000},   {60, 600000},       {600, 600000},
                 {601, 601000}, {900, 900000}, {60000, 60000000u}, {2147483647, 4000000000u}};
    for (const Case& c : cases) EXPECT_EQ(rssPeriodFor(c.seconds), c.ms) << c.seconds;
}

TEST_F(RssPage, InitFetchesOnceInTheBackgroundAndBuildsTheScroll) {
    server_.respond(200, kTwoItems);
    ASSERT_EQ(init(), 1);
    settle();
    EXPECT_EQ(server_.requests(), 1);  // one fetch at start, not two
    ASSERT_NE(rssDocument(), nullptr);
    ASSERT_NE(rssScroll, nullptr);
    EXPECT_EQ(rssScroll->dir, 3);
    EXPECT_EQ(rssScroll->flags, 1);
    EXPECT_EQ(rssScroll->loopGap, 16);
    EXPECT_EQ(rssScroll->destArea.right, 159);
    EXPECT_EQ(rssScroll->destArea.bottom, 42);
    EXPECT_EQ(rssScroll->pos, 0);
    EXPECT_GT(rssTextHeight(), 43);  // six lines of text do not fit the page

    // With the start of the text at the top: its dotted line on row 0, then text.
    for (int i = 0; i < 43; ++i) rssScrollStep();
    EXPECT_TRUE(lGetPixel(canvas_, 0, 0));
    EXPECT_FALSE(lGetPixel(canvas_, 1, 0));
    EXPECT_TRUE(lGetPixel(canvas_, 2, 0));
    int inked = 0;
    for (int y = 1; y < 43; ++y)
        for (int x = 0; x < 160; ++x) inked += lGetPixel(canvas_, x, y) ? 1 : 0;
    EXPECT_GT(inked, 100);
    // The end of the text: its dotted line on the last row of the text.
    while (rssScroll->pos != rssTextHeight()) rssScrollStep();
    EXPECT_TRUE(lGetPixel(canvas_, 0, 42));
    EXPECT_FALSE(lGetPixel(canvas_, 1, 42));

    // Within the period a draw only redraws the scroll; key 116 forces a fetch.
    renderRSS(ttwa_, canvas_);
    settle();
    EXPECT_EQ(server_.requests(), 1);
    EXPECT_EQ(displayInput_RSS(ttwa_, 116), 0);
    renderRSS(ttwa_, canvas_);
    settle();
    EXPECT_EQ(server_.requests(), 2);
}

TEST_F(RssPage, SilentServerNeverHoldsThePage) {
    // A server that accepts and never answers, and the full 15 s bound of the download.
    server_.silence();
    ASSERT_EQ(init(), 1);
    // rssInit came back while the transfer still runs: a download on the drawing thread
    // would have ended (failed) before it returned.
    ASSERT_TRUE(rssFetching());
    EXPECT_TRUE(waitFor([&] { return server_.requests() == 1; }));
    // Draws, scroll steps and keys all go on; the page says the feed is loading.
    renderRSS(ttwa_, canvas_);
    for (int i = 0; i < 5; ++i) rssScrollStep();
    EXPECT_EQ(displayInput_RSS(ttwa_, 175), 0);
    EXPECT_TRUE(rssFetching());
    EXPECT_EQ(rssDocument(), nullptr);
    std::vector<uint8_t> loading = pixels();
    TFRAME* note = lNewFrame(nullptr, 160, 43);
    lPrint(note, "loading", 0, 0, kFont, LPRINT_SET);
    EXPECT_EQ(loading, std::vector<uint8_t>(note->buffer, note->buffer + 160 * 43));
    lDeleteFrame(note);
    // The end of the page lets the transfer go without waiting for it (TearDown).
}

TEST_F(RssPage, FeedEncodingStaysOnTheFeedsOwnText) {
    // The Playlist and the title are drawn in the configured UTF-8; a Latin-1 feed and its
    // refresh must not change that.
    int configured = lSetCharacterEncoding(CMT_UTF8);
    server_.respond(200, readFile(std::string(AMPDECK_DATA_DIR) + "/feeds/latin1.xml"));
    ASSERT_EQ(init(), 1);
    settle();
    displayInput_RSS(ttwa_, 116);
    renderRSS(ttwa_, canvas_);
    settle();
    ASSERT_NE(rssDocument(), nullptr);
    EXPECT_EQ(lGetCharacterEncoding(), CMT_UTF8);
    EXPECT_EQ(lCountCharacters("Caf\xc3\xa9"), 4);  // UTF-8 still decodes as UTF-8
    lSetCharacterEncoding(configured);
}

TEST_F(RssPage, FeedThatFailsAtStartIsReportedAndFetchedAgainByTheRefreshKey) {
    std::string dead;
    {
        TestHttpServer gone;
        dead = gone.url();
    }
    struct Case {
        const char* name;
        std::string url;
    } cases[] = {{"nobody listens", dead}, {"not a feed", server_.url()}};
    server_.respond(404, "<html><body>Not Found</body></html>", "text/html");
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(rssInit(c.url.c_str(), canvas_, kFont, 60), 1) << c.name;
        EXPECT_TRUE(rssWaitForFetch(10000)) << c.name;
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "RSS feed unavailable\n") << c.name;
        // Nothing to show and nothing loading: the page is blank.
        lSetPixel(canvas_, 5, 5, 1);
        renderRSS(ttwa_, canvas_);
        EXPECT_EQ(pixels(), std::vector<uint8_t>(160 * 43, 0)) << c.name;
        EXPECT_EQ(rssDocument(), nullptr) << c.name;
        EXPECT_EQ(rssTextHeight(), 0) << c.name;
        EXPECT_EQ(displayInput_RSS(ttwa_, 175), 0) << c.name;
    }
    // The refresh key fetches again; once the feed is there, the page shows it. A failed
    // refresh after the start says nothing.
    server_.respond(200, kTwoItems);
    testing::internal::CaptureStdout();
    displayInput_RSS(ttwa_, 116);
    renderRSS(ttwa_, canvas_);
    settle();
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(rssDocument(), nullptr);
    EXPECT_GT(rssTextHeight(), 43);
}

TEST_F(RssPage, RefreshKeepsThePreviousTextWhenTheFeedIsDownAndRecoversAfterABadOne) {
    server_.respond(200, kTwoItems);
    ASSERT_EQ(init(), 1);
    settle();
    for (int i = 0; i < 43; ++i) rssScrollStep();
    std::vector<uint8_t> first = pixels();
    int height = rssTextHeight();
    TRSS* doc = rssDocument();

    // The server stops answering: while the refresh runs, the page shows its text.
    server_.silence();
    rssSetHttpLimits(TOSHTTPLIMITS{300, 800});
    displayInput_RSS(ttwa_, 116);
    renderRSS(ttwa_, canvas_);
    EXPECT_EQ(pixels(), first);
    EXPECT_EQ(rssDocument(), doc);
    // The download fails: the same document, laid out again from its start.
    settle();
    EXPECT_EQ(rssDocument(), doc);
    EXPECT_STREQ(rssDocument()->channels[0].title, "Chan");
    EXPECT_EQ(rssTextHeight(), height);
    for (int i = 0; i < 43; ++i) rssScrollStep();
    EXPECT_EQ(pixels(), first);

    // A page that is not RSS drops the document; the old text keeps scrolling, and the
    // next refresh that finds a feed again brings the page back.
    server_.respond(404, "<html><body>Not Found</body></html>", "text/html");
    displayInput_RSS(ttwa_, 116);
    renderRSS(ttwa_, canvas_);
    settle();
    EXPECT_EQ(rssDocument(), nullptr);
    EXPECT_EQ(rssTextHeight(), height);
    ASSERT_NE(rssScroll, nullptr);
    for (int i = 0; i < 43; ++i) rssScrollStep();
    EXPECT_EQ(pixels(), first);
    server_.respond(200, kTwoItems);
    displayInput_RSS(ttwa_, 116);
    renderRSS(ttwa_, canvas_);
    settle();
    ASSERT_NE(rssDocument(), nullptr);
}

TEST_F(RssPage, VolumeKeysScrollWithinTheText) {
    server_.respond(200, kTwoItems);
    ASSERT_EQ(init(), 1);
    settle();
    ASSERT_NE(rssScroll, nullptr);
    EXPECT_EQ(displayInput_RSS(ttwa_, 175), 0);
    EXPECT_EQ(rssScroll->pos, 4);
    EXPECT_NE(ttwa_->volumeKeyTime, 0u);

    // Back stops where the start of the text is at the top of the page.
    for (int i = 0; i < 51; ++i) rssScrollStep();  // 55 = 43 + 12
    EXPECT_EQ(displayInput_RSS(ttwa_, 174), 0);
    EXPECT_EQ(rssScroll->pos, 55);
    rssScrollStep();
    auto atLater = pixels();
    EXPECT_EQ(displayInput_RSS(ttwa_, 174), 0);
    EXPECT_EQ(rssScroll->pos, 44);
    EXPECT_NE(pixels(), atLater);  // the page was redrawn at the new position

    // A full pass brings the position back to 0: text height + page height + the gap.
    int period = rssTextHeight() + 43 + 16;
    while (rssScroll->pos != 0) rssScrollStep();
    for (int i = 0; i < period - 1; ++i) rssScrollStep();
    EXPECT_EQ(rssScroll->pos, period - 1);
    rssScrollStep();
    EXPECT_EQ(rssScroll->pos, 0);

    // Other keys go to the common handler: Esc ends the program.
    EXPECT_EQ(displayInput_RSS(ttwa_, 27), 1);
}

// Golden frames: the page at two scroll positions for a Latin-1, a UTF-8 CJK and a
// windows-1252 feed.
// AMPDECK_UPDATE_GOLDEN=1 rewrites the expected files (look at the PNGs before committing).
TEST_F(RssPage, GoldenFrames) {
    struct Case {
        const char* feed;
        const char* name;
    } cases[] = {{"latin1.xml", "latin1"}, {"cjk_utf8.xml", "cjk_utf8"}, {"cp1252.xml", "cp1252"}};
    for (const Case& c : cases) {
        server_.respond(200, readFile(std::string(AMPDECK_DATA_DIR) + "/feeds/" + c.feed));
        ASSERT_EQ(init(), 1) << c.name;
        settle();
        ASSERT_NE(rssScroll, nullptr);
        int steps[] = {43, 40};  // text start at the top, then 40 rows further
        for (int shot = 0; shot < 2; ++shot) {
            for (int i = 0; i < steps[shot]; ++i) rssScrollStep();
            std::string got = frameText(canvas_);
            std::string base = std::string(AMPDECK_TEST_DIR) + "/golden/" + c.name + "_" + std::to_string(shot + 1);
            if (goldenUpdate()) writePng(canvas_, base + ".png");
            expectGoldenFile(base + ".txt", got);
        }
    }
}
