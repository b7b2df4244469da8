// A loopback stand-in for the relay's two upstreams (commune centres, forecasts), with the failures tests need.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace testsupport {

struct UpstreamAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
};

class FakeUpstream {
public:
    enum class Mode {
        Normal,   // the set answer, or the default one
        Endless,  // 200 and a chunked body that never ends
        Huge,     // 200 and a 3 MiB body with its length announced
        Redirect, // 301 to /moved, which would answer 200
    };

    // Paths as requests name them.
    static constexpr const char* kForecastPath = "/v1/meteofrance";
    static constexpr const char* kMovedPath = "/moved";
    static std::string communePath(const std::string& code); // "/communes/74010"

    // Binds 127.0.0.1 on port (0: any free one) and serves from its own threads; throws
    // std::runtime_error when it cannot bind.
    explicit FakeUpstream(int port = 0);
    ~FakeUpstream();
    FakeUpstream(const FakeUpstream&) = delete;
    FakeUpstream& operator=(const FakeUpstream&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>/", usable as both base addresses.
    std::string baseUrl() const;
    // Ends the answers being made (delays, endless bodies), then the server; idempotent.
    void stop();

    // Answer for one commune code; the others get defaultCommuneAnswer().
    void setCommuneAnswer(const std::string& code, UpstreamAnswer answer);
    // Answer for every forecast call, instead of forecastAnswer() built at the time of the call.
    void setForecastAnswer(UpstreamAnswer answer);
    // The instant (seconds since the epoch) the default forecast answers are made for; by default
    // the time of each call.
    void setForecastNow(int64_t now);
    void clearAnswers();

    // Behaviour for every path without one of its own, or for one path.
    void setMode(Mode mode);
    void setPathMode(const std::string& path, Mode mode);
    // Wait before every answer (ended early by stop()).
    void setDelay(std::chrono::milliseconds delay);

    // Requests received per path (percent-decoded, without the query), and in all.
    int requestCount(const std::string& path) const;
    int totalRequests() const;
    // The last request's raw query string for that path ("" if none), one decoded parameter of
    // it, and a header of the last request of any path ("" if absent).
    std::string lastQuery(const std::string& path) const;
    std::string lastParameter(const std::string& path, const std::string& name) const;
    std::string lastHeader(const std::string& name) const;
    std::string lastUserAgent() const { return lastHeader("User-Agent"); }

private:
    struct Seen {
        int count = 0;
        std::string query;
        std::multimap<std::string, std::string> parameters;
    };

    void answer(const httplib::Request& req, httplib::Response& res);
    bool pause();

    std::unique_ptr<httplib::Server> server_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> loopEnded_{false};

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::map<std::string, UpstreamAnswer> communes_;
    bool forecastSet_ = false;
    UpstreamAnswer forecast_;
    int64_t forecastNow_ = -1;
    Mode mode_ = Mode::Normal;
    std::map<std::string, Mode> pathModes_;
    std::chrono::milliseconds delay_{0};
    std::map<std::string, Seen> seen_;
    int total_ = 0;
    std::multimap<std::string, std::string> headers_; // of the last request, names in lower case
};

// {"nom":"Annecy","code":"74010","centre":{"type":"Point","coordinates":[6.1167,45.8992]}} for 74010;
// for any other code the same shape with "Commune <code>" and a centre in mainland France made
// from the code.
std::string defaultCommuneAnswer(const std::string& code);

// A whole forecast answer in the upstream's shape when asked with timeformat=unixtime, for the
// instant now (seconds since the epoch) and a tz database zone: utc_offset_seconds the zone's offset
// at now, 72 hourly instants from now's local midnight by that offset, 3 daily entries with sunrise
// 08:20 and sunset 16:50 past their midnight (a minute later each day). Values vary by hour and day
// and depend on nothing else. Throws for an unknown zone.
nlohmann::json forecastAnswer(int64_t now, const std::string& zone = "Europe/Paris");

// A plain TCP client toward 127.0.0.1 for what no HTTP library would send: overlong lines,
// bodies on a GET, a second request behind the first.
class RawConnection {
public:
    // Throws std::runtime_error when the connection cannot be made.
    explicit RawConnection(uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the peer has gone (its answer may still be there to read).
    bool send(const std::string& bytes);
    // Reads until what was received contains marker (never, when empty), the peer closes or
    // resets, or the time-out; returns everything received so far on this connection.
    std::string readUntil(const std::string& marker, std::chrono::milliseconds timeout);
    // Reads the next whole answer on this connection (its head, and as many body bytes as its
    // Content-Length says, none for a HEAD) and returns it; what came short when the peer closed
    // or the time ran out.
    std::string readAnswer(std::chrono::milliseconds timeout, bool head = false);
    bool peerClosed() const { return peerClosed_; }

private:
    // One read of what is there, waiting at most `timeout` for it; false when nothing came.
    bool readOnce(std::chrono::milliseconds timeout);

    int fd_ = -1;
    bool peerClosed_ = false;
    std::string received_;
    std::size_t taken_ = 0; // bytes of received_ handed out by readAnswer
};

// An answer as it came off the wire.
struct RawReply {
    bool complete = false; // a status line and the whole head arrived
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body; // everything behind the head
};
RawReply parseReply(const std::string& bytes);
// Sends bytes on a new connection and reads one whole answer (the connection may stay open); an
// incomplete reply when it did not come within the time-out.
RawReply rawExchange(uint16_t port, const std::string& bytes,
                     std::chrono::milliseconds timeout = std::chrono::seconds(15));

} // namespace testsupport
