// The relay's HTTP front wired to a real service and the fake upstream: pages the viewer reads, pictures, hostile requests.
#include "common/program_info.h"
#include "relay/core/place_table.h"
#include "relay/disk_cache.h"
#include "relay/embedded_data.h"
#include "relay/http_client.h"
#include "relay/http_server.h"
#include "relay/relay_service.h"
#include "tests/relay/service_fixtures.h"
#include "tests/support/fake_upstream.h"
#include "viewer/core/forecast.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <httplib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FakeUpstream;
using testsupport::RawReply;
using testsupport::rawExchange;

const std::string kPagePath = "/FR/mameteo/prevVille.jsp";

std::string get(const std::string& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: relay\r\n\r\n";
}

std::string header(const RawReply& reply, const std::string& name)
{
    const auto found = reply.headers.find(name);
    return found == reply.headers.end() ? std::string("(absent)") : found->second;
}

const std::string kServerName = std::string("cirrane-relais/") + RelayVersion;

// Refusals are one line of plain text that no cache keeps.
void expectRefusal(const RawReply& reply, int status)
{
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(header(reply, "server"), kServerName);
    EXPECT_EQ(header(reply, "cache-control"), "no-store");
    EXPECT_EQ(header(reply, "content-type").rfind("text/plain", 0), 0u) << header(reply, "content-type");
    ASSERT_FALSE(reply.body.empty());
    EXPECT_EQ(reply.body.find('\n'), reply.body.size() - 1) << reply.body;
}

class HttpServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        std::string why;
        places = new std::optional<relay::PlaceTable>(relay::PlaceTable::parse(relay::placeTableBytes(), why));
        ASSERT_TRUE(places->has_value()) << why;
    }
    static void TearDownTestSuite()
    {
        delete places;
        places = nullptr;
        curl_global_cleanup();
    }

    // Above the clients of ManyClientsAtOnce, whose page requests all wait on one call.
    HttpServerTest() : HttpServerTest(32) {}

    explicit HttpServerTest(int maxWaiting)
        : cache(folder.str()),
          service(config(maxWaiting), **places, client(), cache,
                  [] { return static_cast<int64_t>(std::time(nullptr)); },
                  [this](const std::string& line) {
                      std::lock_guard<std::mutex> lock(logMutex);
                      logs.push_back(line);
                  })
    {
    }

    void SetUp() override
    {
        relay::configureServer(
            server, service,
            [this] {
                std::lock_guard<std::mutex> lock(logMutex);
                return stats;
            },
            [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(logMutex);
                logs.push_back(line);
            });
        std::string error;
        const int bound = relay::bindListener(server, "127.0.0.1", 0, error);
        ASSERT_GT(bound, 0) << error;
        port = static_cast<uint16_t>(bound);
        serving = std::thread([this] { server.listen_after_bind(); });
    }

    void TearDown() override
    {
        if (!serving.joinable())
            return;
        // stop() only acts once the loop runs, which it does at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        server.stop();
        serving.join();
    }

    relay::ServiceConfig config(int maxWaiting) const
    {
        relay::ServiceConfig c;
        c.forecastBase = upstream.baseUrl();
        c.geoBase = upstream.baseUrl();
        c.maxWaiting = maxWaiting;
        return c;
    }

    static relay::HttpGet client()
    {
        relay::ClientLimits limits;
        limits.connectSeconds = 5;
        limits.totalSeconds = 10;
        limits.userAgent = "cirrane-relais/test";
        return relay::makeCurlClient(limits);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

    RawReply exchange(const std::string& request) const { return rawExchange(port, request); }

    // A picture answer proves the relay still serves, without touching the upstream.
    void expectStillServing() const
    {
        const RawReply reply = exchange(get("/pictos/p-clair.gif"));
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.status, 200);
    }

    static std::optional<relay::PlaceTable>* places;
    FakeUpstream upstream;
    relay_test::TempFolder folder;
    relay::DiskCache cache;
    std::mutex logMutex;
    std::vector<std::string> logs;
    relay::ServiceStats stats; // what /metrics is told of the service
    relay::RelayService service;
    httplib::Server server;
    uint16_t port = 0;
    std::thread serving;
};

std::optional<relay::PlaceTable>* HttpServerTest::places = nullptr;

TEST_F(HttpServerTest, ThePageForATownReadsBackInTheViewer)
{
    const RawReply reply = exchange(get(kPagePath + "?LIEUID=FR74093"));
    ASSERT_TRUE(reply.complete);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(header(reply, "content-type"), "text/html; charset=windows-1252");
    std::smatch maxAge;
    const std::string cacheControl = header(reply, "cache-control");
    ASSERT_TRUE(std::regex_match(cacheControl, maxAge, std::regex("public, max-age=([0-9]+)"))) << cacheControl;
    EXPECT_GT(std::stol(maxAge[1]), 0);
    EXPECT_EQ(header(reply, "connection"), "close");
    EXPECT_EQ(header(reply, "content-length"), std::to_string(reply.body.size()));
    EXPECT_EQ(header(reply, "server"), kServerName);

    Forecast f;
    f.Page = reply.body;
    f.Parse(baseUrl());
    EXPECT_EQ(f.Town, "Cran-Gevrier");
    // A commune déléguée takes the forecast of its chef-lieu, named as the station.
    EXPECT_EQ(f.Station, "Annecy ");
    EXPECT_TRUE(std::regex_match(f.Update, std::regex("[0-9]{2}/[0-9]{2}/[0-9]{4} \xE0 [0-9]{2}h[0-9]{2}")))
        << f.Update;
    for (size_t slot = 0; slot < 4; ++slot) {
        EXPECT_TRUE(std::regex_match(f.Time[slot], std::regex("[0-9]{2}h00"))) << f.Time[slot];
        EXPECT_FALSE(f.SlotTemp[slot].empty());
        EXPECT_FALSE(f.WindDir[slot].empty());
    }

    // Every picture the page names is served by the same relay.
    std::vector<std::string> pictures(f.SlotPictureUrl.begin(), f.SlotPictureUrl.end());
    pictures.push_back(f.PictureUrl);
    for (const std::string& url : pictures) {
        ASSERT_EQ(url.rfind(baseUrl() + "pictos/", 0), 0u) << url;
        const RawReply picture = exchange(get(url.substr(baseUrl().size() - 1)));
        EXPECT_EQ(picture.status, 200) << url;
        EXPECT_EQ(picture.body.compare(0, 4, "GIF8"), 0) << url;
    }

    // The forecast was asked at Annecy's centre, in the documented shape.
    const std::string forecast = FakeUpstream::kForecastPath;
    EXPECT_EQ(upstream.requestCount(FakeUpstream::communePath("74010")), 1);
    EXPECT_EQ(upstream.requestCount(forecast), 1);
    EXPECT_EQ(upstream.lastParameter(forecast, "latitude"), "45.8992");
    EXPECT_EQ(upstream.lastParameter(forecast, "longitude"), "6.1167");
    EXPECT_EQ(upstream.lastParameter(forecast, "timezone"), "Europe/Paris");
    EXPECT_EQ(upstream.lastParameter(forecast, "forecast_days"), "3");
    EXPECT_EQ(upstream.lastParameter(forecast, "timeformat"), "unixtime");
    EXPECT_EQ(upstream.lastQuery(forecast).find("current"), std::string::npos);
    for (const char* field : {"temperature_2m", "weather_code", "wind_speed_10m", "wind_direction_10m"})
        EXPECT_NE(upstream.lastParameter(forecast, "hourly").find(field), std::string::npos) << field;
    for (const char* field : {"weather_code", "temperature_2m_max", "temperature_2m_min", "sunrise", "sunset"})
        EXPECT_NE(upstream.lastParameter(forecast, "daily").find(field), std::string::npos) << field;
}

TEST_F(HttpServerTest, HeadGivesTheHeadOfGet)
{
    const std::string target = kPagePath + "?LIEUID=FR74093";
    const RawReply full = exchange(get(target));
    const RawReply head = exchange("HEAD " + target + " HTTP/1.1\r\nHost: relay\r\n\r\n");
    ASSERT_TRUE(head.complete);
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    EXPECT_EQ(header(head, "content-type"), header(full, "content-type"));
    EXPECT_EQ(header(head, "content-length"), std::to_string(full.body.size()));
    EXPECT_EQ(header(head, "cache-control").rfind("public, max-age=", 0), 0u);
}

TEST_F(HttpServerTest, APictureComesFromTheProgram)
{
    ASSERT_GT(relay::kEmbeddedPictureCount, 0u);
    const relay::EmbeddedFile& file = relay::kEmbeddedPictures[0];
    const RawReply reply = exchange(get(std::string("/pictos/") + file.name));
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(header(reply, "content-type"), "image/gif");
    EXPECT_EQ(header(reply, "cache-control"), "public, max-age=86400");
    EXPECT_EQ(reply.body, std::string(reinterpret_cast<const char*>(file.data), file.size));
    EXPECT_EQ(upstream.totalRequests(), 0);
}

TEST_F(HttpServerTest, ARangeGivesARightPartOrTheWholeAnswer)
{
    const relay::EmbeddedFile& file = relay::kEmbeddedPictures[0];
    const std::string picture(reinterpret_cast<const char*>(file.data), file.size);
    const std::string picturePath = std::string("/pictos/") + file.name;
    const std::string size = std::to_string(picture.size());
    const std::string last = std::to_string(picture.size() - 1);
    const std::string page = exchange(get(kPagePath + "?LIEUID=FR74093")).body;
    ASSERT_GT(page.size(), 100u);

    const struct {
        std::string path;
        std::string whole;
        std::string range;
        std::string part;         // empty: the whole answer with its own status
        std::string contentRange; // with a part
    } cases[] = {
        {picturePath, picture, "bytes=0-3", picture.substr(0, 4), "bytes 0-3/" + size},
        {picturePath, picture, "bytes=-5", picture.substr(picture.size() - 5),
         "bytes " + std::to_string(picture.size() - 5) + "-" + last + "/" + size},
        {picturePath, picture, "bytes=10-", picture.substr(10), "bytes 10-" + last + "/" + size},
        {picturePath, picture, "bytes=" + last + "-" + last, picture.substr(picture.size() - 1),
         "bytes " + last + "-" + last + "/" + size},
        {picturePath, picture, "bytes=-999999", picture, "bytes 0-" + last + "/" + size},
        {kPagePath + "?LIEUID=FR74093", page, "bytes=0-99", page.substr(0, 100),
         "bytes 0-99/" + std::to_string(page.size())},
        // Ranges the library would describe wrongly, answer as a 416 or send as several parts:
        // the whole answer.
        {picturePath, picture, "bytes=2-999999", "", ""},
        {picturePath, picture, "bytes=" + size + "-", "", ""},
        {picturePath, picture, "bytes=-0", "", ""},
        {picturePath, picture, "bytes=0-1,4-5", "", ""},
        {picturePath, picture, "bytes=5-2", "", ""},
        {picturePath, picture, "bytes=abc", "", ""},
        {picturePath, picture, "bytes=0-1,x", "", ""},
        {picturePath, picture, "items=0-3", "", ""},
        {kPagePath + "?LIEUID=FR74093", page, "bytes=999999-", "", ""},
        // A refusal is never cut.
        {"/elsewhere", "no such page\n", "bytes=0-3", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.range);
        const RawReply reply = exchange("GET " + c.path + " HTTP/1.1\r\nHost: relay\r\nRange: " + c.range + "\r\n\r\n");
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(header(reply, "server"), kServerName);
        if (c.part.empty()) {
            EXPECT_EQ(reply.status, c.path == "/elsewhere" ? 404 : 200);
            EXPECT_EQ(reply.body, c.whole);
            EXPECT_EQ(header(reply, "content-range"), "(absent)");
        } else {
            EXPECT_EQ(reply.status, 206);
            EXPECT_EQ(reply.body, c.part);
            EXPECT_EQ(header(reply, "content-range"), c.contentRange);
            EXPECT_EQ(header(reply, "content-length"), std::to_string(c.part.size()));
        }
    }
    // The page was made once; the ranges were cut from it.
    EXPECT_EQ(upstream.requestCount(FakeUpstream::kForecastPath), 1);
}

TEST_F(HttpServerTest, MetricsTellTheServiceFiguresAndTheAnswersByStatus)
{
    {
        std::lock_guard<std::mutex> lock(logMutex);
        stats.upstreams = {{"forecast", {{"ok", 41}, {"timeout", 2}}, 1797000000}, {"geo", {{"ok", 7}}, 0}};
        stats.budgetLeftToday = 7959;
        stats.placesCached = 12;
        stats.pagesServedStale = 3;
    }
    EXPECT_EQ(exchange(get("/pictos/p-clair.gif")).status, 200);
    EXPECT_EQ(exchange(get("/nowhere")).status, 404);
    EXPECT_EQ(exchange(get(kPagePath + "?LIEUID=FR00000")).status, 404);
    EXPECT_EQ(exchange("DELETE /metrics HTTP/1.1\r\nHost: relay\r\n\r\n").status, 405);

    const RawReply first = exchange(get("/metrics"));
    ASSERT_TRUE(first.complete);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(header(first, "content-type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(header(first, "cache-control"), "no-store");
    EXPECT_EQ(header(first, "server"), kServerName);
    for (const char* line : {
             "# TYPE cirrane_relais_requests_total counter\n",
             "\ncirrane_relais_requests_total{status=\"200\"} 1\n",
             "\ncirrane_relais_requests_total{status=\"404\"} 2\n",
             "\ncirrane_relais_requests_total{status=\"405\"} 1\n",
             "# TYPE cirrane_relais_upstream_calls_total counter\n",
             "\ncirrane_relais_upstream_calls_total{host=\"forecast\",outcome=\"ok\"} 41\n",
             "\ncirrane_relais_upstream_calls_total{host=\"forecast\",outcome=\"timeout\"} 2\n",
             "\ncirrane_relais_upstream_calls_total{host=\"geo\",outcome=\"ok\"} 7\n",
             "# TYPE cirrane_relais_upstream_resting_until_seconds gauge\n",
             "\ncirrane_relais_upstream_resting_until_seconds{host=\"forecast\"} 1797000000\n",
             "\ncirrane_relais_upstream_resting_until_seconds{host=\"geo\"} 0\n",
             "# TYPE cirrane_relais_daily_budget_left gauge\n",
             "\ncirrane_relais_daily_budget_left 7959\n",
             "# TYPE cirrane_relais_places_cached gauge\n",
             "\ncirrane_relais_places_cached 12\n",
             "# TYPE cirrane_relais_pages_served_stale_total counter\n",
             "\ncirrane_relais_pages_served_stale_total 3\n",
         })
        EXPECT_NE(first.body.find(line), std::string::npos) << line << first.body;
    // Every line is a comment or a sample; the last one ends too.
    ASSERT_FALSE(first.body.empty());
    EXPECT_EQ(first.body.back(), '\n');
    EXPECT_TRUE(std::regex_match(first.body, std::regex("((# (HELP|TYPE) [a-z_]+ [^\n]+|[a-z_]+(\\{[^\n]*\\})? -?[0-9]+)\n)+")))
        << first.body;

    // A scrape is an answer too, counted with the others.
    const RawReply second = exchange(get("/metrics"));
    EXPECT_NE(second.body.find("\ncirrane_relais_requests_total{status=\"200\"} 2\n"), std::string::npos)
        << second.body;
    EXPECT_EQ(upstream.totalRequests(), 0);
}

// One request may wait on the upstream; a second one is told when to come back.
class BusyServerTest : public HttpServerTest {
protected:
    BusyServerTest() : HttpServerTest(1) {}
};

TEST_F(BusyServerTest, PastTheWaitingCapA503SaysWhenToComeBack)
{
    // A slow upstream: the first request still waits on its forecast when the second comes.
    upstream.setDelay(std::chrono::milliseconds(1500));
    RawReply first;
    std::thread waiting([&] { first = exchange(get(kPagePath + "?LIEUID=FR74093")); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (upstream.requestCount(FakeUpstream::kForecastPath) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(upstream.requestCount(FakeUpstream::kForecastPath), 1);

    // The same place: its centre is known by now, so this request goes straight to the wait.
    const RawReply busy = exchange(get(kPagePath + "?LIEUID=FR74093"));
    expectRefusal(busy, 503);
    EXPECT_EQ(header(busy, "retry-after"), "5");
    // Pictures do not wait on the upstream.
    expectStillServing();

    waiting.join();
    // The one waiting got its page.
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(header(first, "retry-after"), "(absent)");
}

TEST_F(HttpServerTest, HostileRequestsAreRefusedAndTheRelayGoesOn)
{
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"request line over 8 KiB", get("/pictos/" + std::string(9000, 'a') + ".gif"), 414},
        {"header over 8 KiB", "GET /pictos/p-clair.gif HTTP/1.1\r\nHost: relay\r\nX-Long: " + std::string(9000, 'a') +
                                  "\r\n\r\n", 400},
        {"short code", get(kPagePath + "?LIEUID=FR7409"), 404},
        {"long code", get(kPagePath + "?LIEUID=FR740931"), 404},
        {"path in the code", get(kPagePath + "?LIEUID=FR../.."), 404},
        {"NUL behind the code", get(kPagePath + "?LIEUID=FR7409%00"), 404},
        {"encoded sixth character", get(kPagePath + "?LIEUID=FR74093%0A"), 404},
        {"two codes", get(kPagePath + "?LIEUID=FR74093&LIEUID=FR01004"), 404},
        {"no code", get(kPagePath), 404},
        {"unknown place", get(kPagePath + "?LIEUID=FR00000"), 404},
        {"picture out of its folder", get("/pictos/../CMakeLists.txt"), 404},
        {"encoded way out", get("/pictos/%2e%2e%2fx.gif"), 404},
        {"picture name with NUL", get("/pictos/p-clair.gif%00"), 404},
        {"no picture name", get("/pictos/"), 404},
        {"other path", get("/etc/passwd"), 404},
        {"root", get("/"), 404},
        {"unknown method", "BREW /pictos/p-clair.gif HTTP/1.1\r\nHost: relay\r\n\r\n", 400},
        {"not HTTP", "\x16\x03\x01\x02\x01\x01\xfc\x03\x03\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefusal(exchange(c.request), c.status);
        expectStillServing();
    }
    // Nothing of it reached the upstream or the disk.
    EXPECT_EQ(upstream.totalRequests(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path()));
}

TEST_F(HttpServerTest, OnlyGetAndHeadAreAllowed)
{
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        for (const std::string& target : {kPagePath + "?LIEUID=FR74093", std::string("/pictos/p-clair.gif"),
                                          std::string("/elsewhere")}) {
            SCOPED_TRACE(std::string(method) + " " + target);
            const RawReply reply = exchange(std::string(method) + " " + target +
                                            " HTTP/1.1\r\nHost: relay\r\nContent-Length: 5\r\n\r\nhello");
            expectRefusal(reply, 405);
            EXPECT_EQ(header(reply, "allow"), "GET, HEAD");
        }
    }
    EXPECT_EQ(upstream.totalRequests(), 0);
}

TEST_F(HttpServerTest, NothingBehindABodyIsTakenForARequest)
{
    // A body the relay never reads must not be parsed as a second request on the same
    // connection: a cache in front would pair that answer with someone else's request.
    const std::string smuggled = get(kPagePath + "?LIEUID=FR74093");
    testsupport::RawConnection connection(port);
    ASSERT_TRUE(connection.send("GET /pictos/p-clair.gif HTTP/1.1\r\nHost: relay\r\nContent-Length: " +
                                std::to_string(smuggled.size()) + "\r\n\r\n"));
    const std::string first = connection.readUntil("GIF8", std::chrono::seconds(10));
    ASSERT_EQ(testsupport::parseReply(first).status, 200);
    connection.send(smuggled);
    const std::string all = connection.readUntil("", std::chrono::seconds(10));
    EXPECT_TRUE(connection.peerClosed());
    EXPECT_EQ(all.find("HTTP/1.1", 1), std::string::npos) << all.substr(first.size());
    EXPECT_EQ(upstream.totalRequests(), 0);
}

TEST_F(HttpServerTest, AnUpstreamFailureIsA502ThatNoCacheKeeps)
{
    upstream.setForecastAnswer({500, "{\"error\":true,\"reason\":\"down\"}", "application/json"});
    const RawReply reply = exchange(get(kPagePath + "?LIEUID=FR74093"));
    expectRefusal(reply, 502);
    EXPECT_EQ(upstream.requestCount(FakeUpstream::kForecastPath), 1);

    const RawReply head = exchange("HEAD " + kPagePath + "?LIEUID=FR74093 HTTP/1.1\r\nHost: relay\r\n\r\n");
    EXPECT_EQ(head.status, 502);
    EXPECT_EQ(header(head, "cache-control"), "no-store");
    EXPECT_TRUE(head.body.empty());
}

TEST_F(HttpServerTest, ManyClientsAtOnce)
{
    constexpr int kClients = 24;
    std::vector<int> statuses(kClients, 0);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            const std::string target = i % 2 == 0 ? kPagePath + "?LIEUID=FR74093" : "/pictos/p-pluie.gif";
            statuses[static_cast<size_t>(i)] = exchange(get(target)).status;
        });
    }
    for (std::thread& client : clients)
        client.join();
    for (int status : statuses)
        EXPECT_EQ(status, 200);
}

} // namespace
