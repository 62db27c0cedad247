// Feed download against a loopback server: what happens to the caller's document.
#include "os/http.h"
#include "rss/feed.h"
#include "tests/rss/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const std::string kGood =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
    "<title>Loopback News</title><item><title>Headline</title><description>Body</description>"
    "</item></channel></rss>\n";

class FeedDownload : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("no_proxy", "127.0.0.1", 1);  // never send loopback requests to a proxy
        url_ = server_.url();
        rssurl = url_.c_str();
        rssSetHttpLimits(os_http_default_limits);
    }
    void TearDown() override {
        rssFree(doc_);
        rssurl = nullptr;
        rssSetHttpLimits(os_http_default_limits);
    }
    // Starts from a good document, as a page that has shown the feed before.
    void loadGood() {
        server_.respond(200, kGood);
        ASSERT_EQ(updateFeed(&doc_), 1);
        ASSERT_NE(doc_, nullptr);
    }

    TestHttpServer server_;
    std::string url_;
    TRSS* doc_ = nullptr;
};

}  // namespace

TEST_F(FeedDownload, GoodFeedIsParsedAndTheRequestIsPlain) {
    loadGood();
    EXPECT_EQ(doc_->channelCount, 1);
    EXPECT_STREQ(doc_->channels[0].title, "Loopback News");
    EXPECT_STREQ(doc_->channels[0].items[0].title, "Headline");
    EXPECT_EQ(doc_->feedText, nullptr);  // the download's buffer is gone; the pool holds the strings
    EXPECT_EQ(doc_->poolSize, (int)kGood.size() + 1);
    std::string req = server_.lastRequest();
    EXPECT_EQ(req.rfind("GET /feed.xml HTTP/1.1\r\n", 0), 0u) << req;
    EXPECT_NE(req.find("User-Agent: httpGetFile\r\n"), std::string::npos) << req;
    EXPECT_NE(req.find("Cache-Control: no-cache\r\n"), std::string::npos) << req;
}

TEST_F(FeedDownload, BodiesThatAreNotRssReleaseTheDocument) {
    struct Case {
        const char* name;
        int status;
        std::string body;
    } cases[] = {
        {"404 page", 404, "<html><head><title>404 Not Found</title></head><body>gone</body></html>"},
        {"empty body", 200, ""},
        {"no XML declaration", 200, kGood.substr(kGood.find("<rss"))},
    };
    for (const Case& c : cases) {
        loadGood();
        server_.respond(c.status, c.body);
        EXPECT_EQ(updateFeed(&doc_), 0) << c.name;
        EXPECT_EQ(doc_, nullptr) << c.name;
    }
}

TEST_F(FeedDownload, StatusCodeIsNotExamined) {
    server_.respond(503, kGood);
    EXPECT_EQ(updateFeed(&doc_), 1);
    ASSERT_NE(doc_, nullptr);
    EXPECT_STREQ(doc_->channels[0].title, "Loopback News");
}

TEST_F(FeedDownload, FailedTransferKeepsThePreviousDocument) {
    loadGood();
    TRSS* before = doc_;

    // A server that accepts and never answers: the bounded wait ends the transfer.
    server_.silence();
    rssSetHttpLimits(TOSHTTPLIMITS{500, 1500});
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(updateFeed(&doc_), 0);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(waited, 10.0);  // bounded by the limit, not by the server
    EXPECT_EQ(doc_, before);
    EXPECT_STREQ(doc_->channels[0].items[0].title, "Headline");  // its strings live in its pool

    // The network down: nobody listens on the port any more.
    std::string deadUrl;
    {
        TestHttpServer gone;
        deadUrl = gone.url();
    }
    rssurl = deadUrl.c_str();
    EXPECT_EQ(updateFeed(&doc_), 0);
    EXPECT_EQ(doc_, before);
    EXPECT_STREQ(doc_->channels[0].title, "Loopback News");
}

TEST_F(FeedDownload, BodyIsCutAtTheLimit) {
    // A complete feed followed by padding: the cut falls in the padding.
    std::string padded = kGood + "<!-- " + std::string(600 * 1024, 'p') + " -->";
    server_.respond(200, padded);
    EXPECT_EQ(updateFeed(&doc_), 1);
    ASSERT_NE(doc_, nullptr);
    EXPECT_EQ(doc_->poolSize, RSS_BODY_LIMIT + 1);  // the text's length plus 1

    // A feed whose end lies beyond the cut is not a document.
    std::string items;
    while (items.size() < 600 * 1024) items += "<item><title>padding item</title></item>";
    std::string longFeed = kGood.substr(0, kGood.find("<item>")) + items + "</channel></rss>";
    server_.respond(200, longFeed);
    EXPECT_EQ(updateFeed(&doc_), 0);
    EXPECT_EQ(doc_, nullptr);
}

TEST(HttpGet, StoresAtMostTheLimitAndRefusesOtherSchemes) {
    setenv("no_proxy", "127.0.0.1", 1);
    TestHttpServer server;
    server.respond(200, "0123456789abcdef");
    char buf[32];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(os_http_get(server.url().c_str(), buf, 10), 10);
    EXPECT_EQ(std::string(buf, 11), "0123456789x");  // nothing written past the limit
    EXPECT_EQ(os_http_get(server.url().c_str(), buf, sizeof buf), 16);

    EXPECT_EQ(os_http_get("file:///etc/hostname", buf, sizeof buf), -1);
    EXPECT_EQ(os_http_get("", buf, sizeof buf), -1);
    EXPECT_EQ(os_http_get(nullptr, buf, sizeof buf), -1);
    EXPECT_EQ(os_http_get("http://127.0.0.1:1/", buf, sizeof buf), -1);
}
