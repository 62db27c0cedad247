// The download thread: what a collect hands over, and an end that never waits for a
// transfer.
#include "rss/fetch.h"
#include "tests/rss/http_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>
#include <string>

namespace {

const std::string kFeed =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Thread News</title>"
    "</channel></rss>";

// Waits for the thread and collects; -1 when nothing finished.
int fetchAndCollect(TRSSFETCH* f, const std::string& url, TRSS** doc) {
    rssFetchRequest(f, url.c_str(), os_http_default_limits, false);
    if (!rssFetchWaitIdle(f, 10000)) return -1;
    return rssFetchCollect(f, doc);
}

}  // namespace

TEST(RssFetch, CollectHandsOverNewDocumentsAndKeepsTheOldOneWhenTheNetworkIsDown) {
    setenv("no_proxy", "127.0.0.1", 1);
    TestHttpServer server;
    std::string dead;
    {
        TestHttpServer gone;
        dead = gone.url();
    }
    TRSSFETCH* f = rssFetchStart();
    ASSERT_NE(f, nullptr);
    TRSS* doc = nullptr;
    EXPECT_EQ(rssFetchCollect(f, &doc), -1);  // nothing asked, nothing finished

    server.respond(200, kFeed);
    ASSERT_EQ(fetchAndCollect(f, server.url(), &doc), RSS_FETCH_NEW);
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(doc->channels[0].title, "Thread News");
    EXPECT_EQ(rssFetchCollect(f, &doc), -1);  // taken once only

    TRSS* kept = doc;
    EXPECT_EQ(fetchAndCollect(f, dead, &doc), RSS_FETCH_DOWN);
    EXPECT_EQ(doc, kept);

    server.respond(404, "<html>gone</html>", "text/html");
    EXPECT_EQ(fetchAndCollect(f, server.url(), &doc), RSS_FETCH_NOT_RSS);
    EXPECT_EQ(doc, nullptr);

    // Several finished fetches before one collect: the page gets the latest state of the
    // feed, but a failed download does not throw away a document not yet collected.
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> fetches;  // status (0: nobody listens), body
        int outcome;
    } cases[] = {
        {"new, then down", {{200, kFeed}, {0, ""}}, RSS_FETCH_NEW},
        {"new, then not RSS", {{200, kFeed}, {404, "<html>gone</html>"}}, RSS_FETCH_NOT_RSS},
        {"not RSS, then new", {{404, "<html>gone</html>"}, {200, kFeed}}, RSS_FETCH_NEW},
        {"down, then down", {{0, ""}, {0, ""}}, RSS_FETCH_DOWN},
    };
    for (const Case& c : cases) {
        for (const auto& fetch : c.fetches) {
            if (fetch.first) server.respond(fetch.first, fetch.second);
            rssFetchRequest(f, (fetch.first ? server.url() : dead).c_str(), os_http_default_limits, false);
            ASSERT_TRUE(rssFetchWaitIdle(f, 10000)) << c.name;
        }
        rssFree(doc);
        doc = nullptr;
        EXPECT_EQ(rssFetchCollect(f, &doc), c.outcome) << c.name;
        EXPECT_EQ(doc != nullptr, c.outcome == RSS_FETCH_NEW) << c.name;
        EXPECT_EQ(rssFetchCollect(f, &doc), -1) << c.name;
    }
    rssFree(doc);
    rssFetchStop(f);
}

TEST(RssFetch, StopNeverWaitsForATransfer) {
    setenv("no_proxy", "127.0.0.1", 1);
    auto server = std::make_unique<TestHttpServer>();
    server->silence();
    TRSSFETCH* f = rssFetchStart();
    ASSERT_NE(f, nullptr);
    // A server that never answers, and a bound far beyond the test's patience.
    rssFetchRequest(f, server->url().c_str(), TOSHTTPLIMITS{600000, 600000}, true);
    for (int i = 0; i < 500 && server->requests() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server->requests(), 1);
    EXPECT_TRUE(rssFetchBusy(f));
    std::promise<void> done;
    std::future<void> stopped = done.get_future();
    std::thread([f, p = std::move(done)]() mutable {
        rssFetchStop(f);
        p.set_value();
    }).detach();
    // (On failure the stopping thread is left blocked; the test program ends regardless.)
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "rssFetchStop waited for the transfer";
    // The server ends and drops the connection: the let-go thread's transfer fails, and
    // it reports nothing, its page being gone.
    testing::internal::CaptureStdout();
    server.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
