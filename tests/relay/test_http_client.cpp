// The libcurl client against the loopback fake upstream: answers as sent, and every way a call must fail.
#include "relay/http_client.h"
#include "tests/support/fake_upstream.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::FakeUpstream;
using testsupport::UpstreamAnswer;

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    static void TearDownTestSuite() { curl_global_cleanup(); }

    relay::HttpGet client(long totalSeconds = 10, std::size_t maxBytes = 2 * 1024 * 1024)
    {
        relay::ClientLimits limits;
        limits.connectSeconds = 5;
        limits.totalSeconds = totalSeconds;
        limits.maxBytes = maxBytes;
        limits.userAgent = kUserAgent;
        return relay::makeCurlClient(limits);
    }

    std::string communeUrl(const std::string& code) const
    {
        return upstream.baseUrl() + "communes/" + code + "?fields=nom,centre";
    }

    static void expectFailure(const relay::HttpResult& result, const std::string& inError)
    {
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.body.empty());
        EXPECT_NE(result.error.find(inError), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find_first_of("\r\n"), std::string::npos) << result.error;
    }

    static constexpr const char* kUserAgent = "cirrane-relais/test";
    FakeUpstream upstream;
};

TEST_F(HttpClientTest, StatusAndBodyComeBackAsSentWithTheUserAgent)
{
    const struct {
        const char* code;
        UpstreamAnswer answer;
    } cases[] = {
        {"74010", {200, "{\"nom\":\"Annecy\"}", "application/json"}},
        {"00404", {404, "{\"code\":\"404\",\"message\":\"Commune non trouv\xC3\xA9" "e\"}", "application/json"}},
        {"00500", {500, "upstream broke", "text/plain"}},
        {"00204", {204, "", "text/plain"}},
    };
    for (const auto& c : cases)
        upstream.setCommuneAnswer(c.code, c.answer);

    const relay::HttpGet get = client();
    for (const auto& c : cases) {
        const relay::HttpResult result = get(communeUrl(c.code));
        EXPECT_EQ(result.status, c.answer.status) << c.code;
        EXPECT_EQ(result.body, c.answer.body) << c.code;
        EXPECT_TRUE(result.error.empty()) << result.error;
    }
    EXPECT_EQ(upstream.requestCount(FakeUpstream::communePath("74010")), 1);
    EXPECT_EQ(upstream.lastParameter(FakeUpstream::communePath("74010"), "fields"), "nom,centre");
    EXPECT_EQ(upstream.lastUserAgent(), kUserAgent);
    EXPECT_EQ(upstream.lastHeader("X-Api-Key"), "");
    // Header lines go as given.
    EXPECT_EQ(get(relay::HttpRequest(communeUrl("74010"), {"X-Api-Key: s3cr3t"})).status, 200);
    EXPECT_EQ(upstream.lastHeader("X-Api-Key"), "s3cr3t");
    // Compressed answers are welcome (and the cap counts what they unfold to).
    EXPECT_NE(upstream.lastHeader("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(HttpClientTest, ARedirectIsReturnedNotFollowed)
{
    upstream.setMode(FakeUpstream::Mode::Redirect);
    const relay::HttpResult result = client()(communeUrl("74010"));
    EXPECT_EQ(result.status, 301);
    EXPECT_EQ(result.body, "moved");
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(upstream.requestCount(FakeUpstream::kMovedPath), 0);
}

TEST_F(HttpClientTest, AnAnswerSlowerThanTheTotalLimitFails)
{
    // Far longer than the limit: without the limit the call would come back with a 200.
    upstream.setDelay(std::chrono::seconds(30));
    const relay::HttpResult result = client(1)(communeUrl("74010"));
    expectFailure(result, "Timeout");
    EXPECT_EQ(result.noAnswer, relay::HttpResult::NoAnswer::TimedOut);
}

TEST_F(HttpClientTest, AClosedPortFails)
{
    // A port that was free a moment ago and that nobody listens on.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);

    // The error names the host and curl's reason, never the path, the query or a header.
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/communes/74010?apikey=k3y-in-query";
    const relay::HttpResult result = client()(relay::HttpRequest(url, {"X-Api-Key: k3y-in-header"}));
    expectFailure(result, "Couldn't connect");
    EXPECT_EQ(result.noAnswer, relay::HttpResult::NoAnswer::Refused);
    EXPECT_EQ(result.error.rfind("127.0.0.1: ", 0), 0u) << result.error;
    for (const char* hidden : {"k3y", "/communes", "apikey"})
        EXPECT_EQ(result.error.find(hidden), std::string::npos) << result.error;
}

TEST_F(HttpClientTest, AnswersOverTheCapFail)
{
    // Announced length (3 MiB) and a chunked body that never ends: both stop at 2 MiB.
    for (FakeUpstream::Mode mode : {FakeUpstream::Mode::Huge, FakeUpstream::Mode::Endless}) {
        upstream.setMode(mode);
        const relay::HttpResult result = client()(communeUrl("74010"));
        expectFailure(result, "answer over 2 MiB");
        EXPECT_EQ(result.noAnswer, relay::HttpResult::NoAnswer::TooLarge);
    }
}

TEST_F(HttpClientTest, RetryAfterComesBackAsSent)
{
    httplib::Server server;
    server.Get("/busy", [](const httplib::Request&, httplib::Response& res) {
        res.status = 429;
        res.set_header("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT");
        res.set_content("{}", "application/json");
    });
    server.Get("/calm", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();

    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const relay::HttpResult busy = client()(base + "/busy");
    const relay::HttpResult calm = client()(base + "/calm");
    server.stop();
    serving.join();
    EXPECT_EQ(busy.status, 429);
    EXPECT_EQ(busy.retryAfter, "Wed, 21 Oct 2026 07:28:00 GMT");
    EXPECT_EQ(calm.status, 200);
    EXPECT_EQ(calm.retryAfter, "");
}

TEST_F(HttpClientTest, TheCapIsInclusive)
{
    upstream.setCommuneAnswer("00001", {200, std::string(1000, 'a'), "text/plain"});
    upstream.setCommuneAnswer("00002", {200, std::string(1001, 'a'), "text/plain"});
    const relay::HttpGet get = client(10, 1000);
    const relay::HttpResult exact = get(communeUrl("00001"));
    EXPECT_EQ(exact.status, 200) << exact.error;
    EXPECT_EQ(exact.body.size(), 1000u);
    expectFailure(get(communeUrl("00002")), "answer over 1000 bytes");
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreSpoken)
{
    const relay::HttpGet get = client();
    expectFailure(get(std::string("file:///etc/hostname")), "Unsupported protocol");
    expectFailure(get("ftp://127.0.0.1:" + std::to_string(upstream.port()) + "/x"), "Unsupported protocol");
    EXPECT_EQ(upstream.totalRequests(), 0);
}

TEST_F(HttpClientTest, CallsFromManyThreadsAtOnce)
{
    const relay::HttpGet get = client();
    constexpr int kThreads = 8;
    constexpr int kCalls = 5;
    std::vector<int> successes(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const relay::HttpResult result = get(communeUrl("74010"));
                if (result.status == 200 && result.body == testsupport::defaultCommuneAnswer("74010"))
                    ++successes[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int count : successes)
        EXPECT_EQ(count, kCalls);
    EXPECT_EQ(upstream.requestCount(FakeUpstream::communePath("74010")), kThreads * kCalls);
}

} // namespace
