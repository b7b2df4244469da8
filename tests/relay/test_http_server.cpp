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

    explicit HttpServerTest(int maxWaiting, int64_t coldWaitMilliseconds = 12000,
                            relay::ServerLimits limits = relay::ServerLimits())
        : serverLimits(limits), cache(folder.str()),
          service(config(maxWaiting, coldWaitMilliseconds), **places, client(), cache, time,
                  [this](const std::string& line) {
                      std::lock_guard<std::mutex> lock(logMutex);
                      logs.push_back(line);
                  })
    {
    }

    void SetUp() override
    {
        server = std::make_unique<relay::HttpServer>(
            service,
            [this] {
                std::lock_guard<std::mutex> lock(logMutex);
                return stats;
            },
            [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(logMutex);
                logs.push_back(line);
            },
            serverLimits);
        std::string error;
        const int bound = server->listen("127.0.0.1", 0, error);
        ASSERT_GT(bound, 0) << error;
        port = static_cast<uint16_t>(bound);
    }

    void TearDown() override { server.reset(); }

    relay::ServiceConfig config(int maxWaiting, int64_t coldWaitMilliseconds) const
    {
        relay::ServiceConfig c;
        c.forecastBase = upstream.baseUrl();
        c.geoBase = upstream.baseUrl();
        c.maxWaiting = maxWaiting;
        c.coldWaitMilliseconds = coldWaitMilliseconds;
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

    // The figure of one sample on /metrics ("name" or "name{labels}"), -1 when absent.
    long metric(const std::string& sample) const
    {
        const std::string body = exchange(get("/metrics")).body;
        const std::size_t at = body.find("\n" + sample + " ");
        return at == std::string::npos ? -1 : std::stol(body.substr(at + sample.size() + 2));
    }

    static std::optional<relay::PlaceTable>* places;
    relay::ServerLimits serverLimits;
    FakeUpstream upstream;
    relay_test::TempFolder folder;
    relay::DiskCache cache;
    relay::SystemTime time;
    std::mutex logMutex;
    std::vector<std::string> logs;
    relay::ServiceStats stats; // what /metrics is told of the service
    relay::RelayService service;
    std::unique_ptr<relay::HttpServer> server;
    uint16_t port = 0;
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
    // Kept open for the next request, dated, and plain bytes whatever the client could decode.
    EXPECT_EQ(header(reply, "connection"), "(absent)");
    EXPECT_TRUE(std::regex_match(header(reply, "date"),
                                 std::regex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} GMT")))
        << header(reply, "date");
    EXPECT_EQ(header(reply, "content-length"), std::to_string(reply.body.size()));
    EXPECT_EQ(header(reply, "server"), kServerName);
    const RawReply asBrowser = exchange("GET " + kPagePath +
                                        "?LIEUID=FR74093 HTTP/1.1\r\nHost: relay\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n");
    EXPECT_EQ(asBrowser.body, reply.body);
    EXPECT_EQ(header(asBrowser, "content-encoding"), "(absent)");
    EXPECT_EQ(header(asBrowser, "vary"), "(absent)");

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
        bool byLibrary = false; // refused by the HTTP library itself, with its own body, and closed
    } cases[] = {
        {"request line over the connection's memory", get("/pictos/" + std::string(20000, 'a') + ".gif"), 414, true},
        {"header over the connection's memory",
         "GET /pictos/p-clair.gif HTTP/1.1\r\nHost: relay\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n", 431, true},
        {"many small headers over the connection's memory",
         "GET /pictos/p-clair.gif HTTP/1.1\r\nHost: relay\r\n" + [] {
             std::string lines;
             for (int i = 0; i < 2000; ++i)
                 lines += "X-" + std::to_string(i) + ": a\r\n";
             return lines;
         }() + "\r\n", 431, true},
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
        {"unknown method", "BREW /pictos/p-clair.gif HTTP/1.1\r\nHost: relay\r\n\r\n", 405},
        {"not HTTP", "\x16\x03\x01\x02\x01\x01\xfc\x03\x03\r\n\r\n", 0, true}, // closed unanswered
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RawConnection connection(port);
        connection.send(c.request);
        const RawReply reply = testsupport::parseReply(connection.readAnswer(std::chrono::seconds(15)));
        if (c.byLibrary) {
            EXPECT_EQ(reply.status, c.status);
            connection.readUntil("", std::chrono::seconds(15));
            EXPECT_TRUE(connection.peerClosed());
        } else {
            expectRefusal(reply, c.status);
        }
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

TEST_F(HttpServerTest, NothingInABodyIsTakenForARequest)
{
    // A body the relay never reads must not be parsed as a second request on the same
    // connection: a cache in front would pair that answer with someone else's request.
    const std::string smuggled = get(kPagePath + "?LIEUID=FR74093");
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "body with the head" : "body after the answer");
        testsupport::RawConnection connection(port);
        const std::string head = "GET /pictos/p-clair.gif HTTP/1.1\r\nHost: relay\r\nContent-Length: " +
                                 std::to_string(smuggled.size()) + "\r\n\r\n";
        ASSERT_TRUE(connection.send(together ? head + smuggled : head));
        const std::string first = connection.readAnswer(std::chrono::seconds(10));
        ASSERT_EQ(testsupport::parseReply(first).status, 200);
        if (!together)
            connection.send(smuggled);
        const std::string all = connection.readUntil("", std::chrono::seconds(10));
        EXPECT_TRUE(connection.peerClosed());
        EXPECT_EQ(all.find("HTTP/1.1", 1), std::string::npos) << all.substr(first.size());
    }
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
    // Twenty of them ask one cold town at once.
    constexpr int kClients = 40;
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

TEST_F(HttpServerTest, AConnectionServesRequestsOneAfterAnotherAndPipelined)
{
    testsupport::RawConnection connection(port);
    ASSERT_TRUE(connection.send(get("/pictos/p-clair.gif")));
    const RawReply first = testsupport::parseReply(connection.readAnswer(std::chrono::seconds(10)));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body.compare(0, 4, "GIF8"), 0);

    // Two more at once: answered in order, the connection still open behind them.
    ASSERT_TRUE(connection.send(get(kPagePath + "?LIEUID=FR74093") + "HEAD /pictos/p-pluie.gif HTTP/1.1\r\nHost: relay\r\n\r\n"));
    const RawReply page = testsupport::parseReply(connection.readAnswer(std::chrono::seconds(20)));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Cran-Gevrier"), std::string::npos);
    const RawReply head = testsupport::parseReply(connection.readAnswer(std::chrono::seconds(10), true));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(header(head, "content-type"), "image/gif");
    EXPECT_TRUE(head.body.empty());
    EXPECT_FALSE(connection.peerClosed());
}

// The test's own short idle time, one thread, two connections an address.
class TightServerTest : public HttpServerTest {
protected:
    static relay::ServerLimits tight()
    {
        relay::ServerLimits limits;
        limits.idleSeconds = 1;
        limits.threads = 1;
        limits.connectionsPerAddress = 2;
        return limits;
    }
    TightServerTest() : HttpServerTest(32, 12000, tight()) {}
};

TEST_F(TightServerTest, SilentAndTricklingClientsAreDroppedWhileAnotherIsServed)
{
    {
        testsupport::RawConnection silent(port);
        testsupport::RawConnection trickling(port);
        ASSERT_TRUE(trickling.send("GET /pictos/p-clair.gif HTTP/1.1\r\nHost: re"));
        // Both are open, the one thread is free: a third client (the address's third
        // connection once the other two are gone) is refused now, served later.
        testsupport::RawConnection third(port);
        third.send(get("/pictos/p-clair.gif"));
        EXPECT_TRUE(third.readAnswer(std::chrono::seconds(10)).empty());
        EXPECT_TRUE(third.peerClosed());

        // Past the idle time both are closed, without a word.
        EXPECT_EQ(silent.readUntil("", std::chrono::seconds(10)), "");
        EXPECT_TRUE(silent.peerClosed());
        EXPECT_EQ(trickling.readUntil("", std::chrono::seconds(10)), "");
        EXPECT_TRUE(trickling.peerClosed());
    }
    // The server's count of the address's connections follows the close a moment later;
    // a try that comes before it is refused, and counted, like the third client.
    RawReply served;
    long refusedMeanwhile = 0;
    for (int i = 0; i < 200 && served.status != 200; ++i) {
        try {
            served = exchange(get("/pictos/p-clair.gif"));
        } catch (const std::runtime_error&) {
        }
        if (served.status != 200) {
            ++refusedMeanwhile;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(metric("cirrane_relais_connections_refused_per_address_total"), 1 + refusedMeanwhile);
    EXPECT_EQ(metric("cirrane_relais_requests_timed_out_total"), 1); // the trickling one had begun a request
    EXPECT_GE(metric("cirrane_relais_open_connections"), 1);
}

// Page requests wait 300 ms at most on one thread, and the test holds the upstream longer.
class ShortWaitServerTest : public HttpServerTest {
protected:
    static relay::ServerLimits oneThread()
    {
        relay::ServerLimits limits;
        limits.threads = 1;
        return limits;
    }
    ShortWaitServerTest() : HttpServerTest(32, 300, oneThread()) {}
};

TEST_F(ShortWaitServerTest, AWaitingPageHoldsNoThreadAndEndsOnceWhenItsBudgetIsSpent)
{
    upstream.setDelay(std::chrono::seconds(5));
    testsupport::RawConnection waiting(port);
    ASSERT_TRUE(waiting.send(get(kPagePath + "?LIEUID=FR74093")));
    long inWait = 0;
    for (int i = 0; i < 200 && inWait != 1; ++i) {
        inWait = metric("cirrane_relais_requests_waiting");
        if (inWait != 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The one thread is free meanwhile: pictures come.
    ASSERT_EQ(inWait, 1);
    expectStillServing();

    const RawReply late = testsupport::parseReply(waiting.readAnswer(std::chrono::seconds(10)));
    expectRefusal(late, 502);
    EXPECT_NE(late.body.find("in time"), std::string::npos) << late.body;
    // Answered once: the next answer on the connection is the next request's.
    ASSERT_TRUE(waiting.send(get("/pictos/p-clair.gif")));
    const RawReply next = testsupport::parseReply(waiting.readAnswer(std::chrono::seconds(10)));
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body.compare(0, 4, "GIF8"), 0);
    // The wake's thread counts the wait as ended just after it resumes the connection, so the
    // answer can reach the client a moment before the gauge drops.
    long stillWaiting = 1;
    for (int i = 0; i < 1000 && stillWaiting != 0; ++i) {
        stillWaiting = metric("cirrane_relais_requests_waiting");
        if (stillWaiting != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(stillWaiting, 0);
    upstream.stop();
}

TEST_F(HttpServerTest, StoppingAnswersTheWaitingRequestsFirst)
{
    upstream.setDelay(std::chrono::seconds(5));
    std::vector<std::unique_ptr<testsupport::RawConnection>> waiting;
    for (const char* code : {"74093", "01004", "20004"}) {
        waiting.push_back(std::make_unique<testsupport::RawConnection>(port));
        ASSERT_TRUE(waiting.back()->send(get(kPagePath + "?LIEUID=FR" + code)));
    }
    long inWait = 0;
    for (int i = 0; i < 200 && inWait != 3; ++i) {
        inWait = metric("cirrane_relais_requests_waiting");
        if (inWait != 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(inWait, 3);
    server->stop();
    for (auto& connection : waiting) {
        const RawReply reply = testsupport::parseReply(connection->readAnswer(std::chrono::seconds(10)));
        expectRefusal(reply, 503);
        EXPECT_EQ(header(reply, "retry-after"), "5");
    }
    EXPECT_THROW(testsupport::RawConnection{port}, std::runtime_error);
    upstream.stop();
}

} // namespace
