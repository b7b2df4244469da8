// The loopback forecast service used by the transfer tests, fetched with a plain socket.
#include "tests/support/forecast_server.h"

#include "viewer/core/forecast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::fakeTownFor;
using testsupport::fakeTowns;
using testsupport::forecastPageFor;
using testsupport::forecastPagePath;
using testsupport::ForecastServer;
using testsupport::gifFor;
using Mode = ForecastServer::Mode;

namespace {

using namespace std::chrono_literals;

class Socket {
public:
    explicit Socket(uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        error_ = connected_ ? 0 : errno;
    }
    ~Socket() { ::close(fd_); }
    bool connected() const { return connected_; }
    int error() const { return error_; }

    void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }

    // Reads until the peer closes, at most limit bytes, giving up after quiet without data.
    std::string read(size_t limit = 1 << 22, std::chrono::milliseconds quiet = 5s)
    {
        std::string out;
        char buffer[8192];
        timedOut_ = false;
        while (out.size() < limit) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) {
                timedOut_ = true;
                break;
            }
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, limit - out.size()), 0);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }
    bool timedOut() const { return timedOut_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    int error_ = 0;
    bool timedOut_ = false;
};

std::string get(uint16_t port, const std::string& target, const std::string& method = "GET")
{
    Socket s(port);
    EXPECT_TRUE(s.connected());
    s.send(method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n");
    return s.read();
}

std::string bodyOf(const std::string& response)
{
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

std::string statusOf(const std::string& response)
{
    return response.substr(0, response.find("\r\n"));
}

TEST(ForecastServer, ServesTownPagesAndPictures)
{
    ForecastServer server;
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()) + "/");

    const std::string page = get(server.port(), forecastPagePath(74093));
    EXPECT_EQ(statusOf(page), "HTTP/1.0 200 OK");
    EXPECT_NE(page.find("Content-Type: text/html; charset=windows-1252\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(page), forecastPageFor(fakeTownFor(74093)));

    const std::string other = bodyOf(get(server.port(), forecastPagePath(1004)));
    EXPECT_EQ(other, forecastPageFor(fakeTownFor(1004)));
    EXPECT_NE(other, bodyOf(page));

    const std::string picture = get(server.port(), "/" + fakeTownFor(74093).picture);
    EXPECT_NE(picture.find("Content-Type: image/gif\r\n"), std::string::npos);
    EXPECT_EQ(bodyOf(picture), gifFor("/" + fakeTownFor(74093).picture));

    EXPECT_EQ(statusOf(get(server.port(), "/FR/autre.jsp")), "HTTP/1.0 404 Not Found");
    EXPECT_EQ(statusOf(get(server.port(), "/FR/mameteo/prevVille.jsp?LIEUID=FRabc")), "HTTP/1.0 404 Not Found");

    // A proxy-style absolute target counts under its path.
    EXPECT_EQ(bodyOf(get(server.port(), server.baseUrl() + forecastPagePath(74093).substr(1))), bodyOf(page));

    EXPECT_EQ(server.requestCount(forecastPagePath(74093)), 2);
    EXPECT_EQ(server.requestCount(forecastPagePath(1004)), 1);
    EXPECT_EQ(server.totalRequests(), 6);
    EXPECT_EQ(server.requestedPaths().front(), forecastPagePath(74093));
    server.resetCounters();
    EXPECT_EQ(server.totalRequests(), 0);
}

TEST(ForecastServer, PagesParseIntoTheirTownsValues)
{
    const std::string base = "http://127.0.0.1:1/";
    std::vector<testsupport::FakeTown> towns = fakeTowns();
    towns.push_back(fakeTownFor(12345));
    std::set<std::string> seenTowns, seenPictures;
    for (const auto& t : towns) {
        Forecast f;
        f.Page = forecastPageFor(t);
        std::replace(f.Page.begin(), f.Page.end(), '\n', ' ');
        f.Parse(base);
        EXPECT_EQ(f.Town, t.town) << t.code;
        EXPECT_EQ(f.Station, t.station) << t.code;
        EXPECT_EQ(f.Update, t.update) << t.code;
        EXPECT_EQ(f.Date, t.date) << t.code;
        EXPECT_EQ(f.Sun, t.sun) << t.code;
        EXPECT_EQ(f.Temperatures, t.temperatures) << t.code;
        EXPECT_EQ(f.PictureUrl, base + t.picture) << t.code;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(f.Time[i], t.time[i]) << t.code;
            EXPECT_EQ(f.SlotPictureUrl[i], base + t.slotPicture[i]) << t.code;
            EXPECT_EQ(f.SlotTemp[i], t.slotTemp[i]) << t.code;
            EXPECT_EQ(f.WindDir[i], t.windDir[i]) << t.code;
            EXPECT_EQ(f.WindSpeed[i], t.windSpeed[i]) << t.code;
            seenPictures.insert(t.slotPicture[i]);
        }
        seenTowns.insert(t.town);
        seenPictures.insert(t.picture);
    }
    EXPECT_EQ(seenTowns.size(), towns.size());
    EXPECT_EQ(seenPictures.size(), towns.size() * 5);
}

TEST(ForecastServer, PicturesAreSmallDistinctGifs)
{
    const std::string a = gifFor("/images/a.gif");
    const std::string b = gifFor("/images/b.gif");
    EXPECT_EQ(a.compare(0, 6, "GIF89a"), 0);
    EXPECT_EQ(a.back(), '\x3B');
    EXPECT_EQ(a.substr(6, 4), std::string("\x08\x00\x08\x00", 4));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, gifFor("/images/a.gif"));
}

TEST(ForecastServer, ExplicitBodiesAndModes)
{
    ForecastServer server;
    const std::string path = forecastPagePath(1004);
    server.setPage(1004, std::string("<p>\x00\xE9</p>", 8));
    EXPECT_EQ(bodyOf(get(server.port(), path)), std::string("<p>\x00\xE9</p>", 8));

    server.setPathMode(path, Mode::NotFound);
    EXPECT_EQ(statusOf(get(server.port(), path)), "HTTP/1.0 404 Not Found");
    EXPECT_EQ(statusOf(get(server.port(), forecastPagePath(74093))), "HTTP/1.0 200 OK");

    server.setMode(Mode::Redirect);
    const std::string moved = get(server.port(), forecastPagePath(74093));
    EXPECT_EQ(statusOf(moved), "HTTP/1.0 301 Moved Permanently");
    EXPECT_NE(moved.find("Location: " + server.baseUrl() + "moved" + forecastPagePath(74093) + "\r\n"), std::string::npos);
    server.setRedirectTarget("http://127.0.0.1:1/ailleurs");
    EXPECT_NE(get(server.port(), "/x.gif").find("Location: http://127.0.0.1:1/ailleurs\r\n"), std::string::npos);

    server.setMode(Mode::Close);
    EXPECT_EQ(get(server.port(), "/x.gif"), "");

    server.clearPathModes();
    server.clearBodies();
    server.setMode(Mode::Slow);
    server.setSlowPace(512, 1ms);
    EXPECT_EQ(bodyOf(get(server.port(), path)), forecastPageFor(fakeTownFor(1004)));

    server.setMode(Mode::Normal);
    const std::string head = get(server.port(), path, "HEAD");
    EXPECT_EQ(statusOf(head), "HTTP/1.0 200 OK");
    EXPECT_EQ(bodyOf(head), "");
}

TEST(ForecastServer, HangAndEndlessHoldUntilStopped)
{
    auto server = std::make_unique<ForecastServer>();
    const std::string hangPath = forecastPagePath(74093);
    server->setPathMode(hangPath, Mode::Hang);
    server->setPathMode("/sans/fin.gif", Mode::Endless);

    Socket hang(server->port());
    hang.send("GET " + hangPath + " HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(server->waitForRequests(hangPath, 1, 5s));
    EXPECT_EQ(hang.read(1, 200ms), "");
    EXPECT_TRUE(hang.timedOut());

    Socket endless(server->port());
    endless.send("GET /sans/fin.gif HTTP/1.0\r\n\r\n");
    const std::string flood = endless.read(3 << 20);
    EXPECT_EQ(flood.size(), size_t(3) << 20);
    EXPECT_EQ(statusOf(flood), "HTTP/1.0 200 OK");
    EXPECT_FALSE(endless.timedOut());

    // Other clients are served meanwhile.
    EXPECT_EQ(statusOf(get(server->port(), forecastPagePath(31555))), "HTTP/1.0 200 OK");

    server.reset();
    EXPECT_EQ(hang.read(), "");
    EXPECT_FALSE(hang.timedOut());
}

TEST(ForecastServer, RefusesWhileToldAndComesBackOnTheSamePort)
{
    ForecastServer server;
    const uint16_t port = server.port();
    server.setRefusing(true);
    {
        Socket s(port);
        EXPECT_FALSE(s.connected());
        EXPECT_EQ(s.error(), ECONNREFUSED);
    }
    server.setRefusing(false);
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(statusOf(get(port, forecastPagePath(75056))), "HTTP/1.0 200 OK");
    EXPECT_EQ(server.totalRequests(), 1);
}

TEST(ForecastServer, StopIsIdempotent)
{
    ForecastServer server;
    const uint16_t port = server.port();
    server.stop();
    server.stop();
    Socket s(port);
    EXPECT_FALSE(s.connected());
}

} // namespace
