// A loopback HTTP/1.0 stand-in for the forecast service: town pages, GIF pictures and the failures tests need.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// One town as the fake service describes it. The texts are Windows-1252 bytes exactly as the
// parser hands them back (a leading space of Town or the trailing space before '(' included);
// picture paths are as the page names them, relative to the service's base address.
struct FakeTown {
    int32_t code = 0;
    std::string town;
    std::string station;
    std::string update;
    std::string date;
    std::string sun;
    std::string temperatures;
    std::string picture;
    std::array<std::string, 4> time;
    std::array<std::string, 4> slotPicture;
    std::array<std::string, 4> slotTemp;
    std::array<std::string, 4> windDir;
    std::array<std::string, 4> windSpeedCell; // the cell's text in the page ("25 km/h")
    std::array<std::string, 4> windSpeed;     // what the parser keeps of it ("25 ")
};

// The built-in towns, with values distinct enough to tell any two apart.
const std::vector<FakeTown>& fakeTowns();
// The built-in town of that code, or one made up from the code for any other.
FakeTown fakeTownFor(int32_t code);
// The page of a town in the service's layout, Windows-1252, lines ended by LF.
std::string forecastPageFor(const FakeTown& town);
// "/FR/mameteo/prevVille.jsp?LIEUID=FR" followed by the five-digit code.
std::string forecastPagePath(int32_t code);
// A 32-bit FNV-1a hash: made-up values that differ for every name, the same on every run.
uint32_t fnv1a(const std::string& text);
// A small valid 8 x 8 GIF whose bytes differ for every path (the path is in its comment).
std::string gifFor(const std::string& path);

class ForecastServer {
public:
    enum class Mode {
        Normal,   // page, picture or 404 depending on the path
        NotFound, // 404 whatever the path
        Close,    // read the request, close without a byte of answer
        Hang,     // read the request, never answer until stopped or the client leaves
        Redirect, // 301 to redirectTarget
        Endless,  // 200 and a body that never ends
        Slow,     // the normal answer, a few bytes at a time
        CutShort, // the normal answer's head and half its body (at least one byte short), then close
        Raw,      // the bytes given to setRawAnswer, head included, then close
    };

    // Binds 127.0.0.1 on port (0: any free one) and starts serving; throws std::system_error
    // when the socket cannot be set up.
    explicit ForecastServer(uint16_t port = 0);
    ~ForecastServer();
    ForecastServer(const ForecastServer&) = delete;
    ForecastServer& operator=(const ForecastServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>/", the value to use as the service base address.
    std::string baseUrl() const;
    // Closes every connection and joins the serving thread; idempotent.
    void stop();

    // Behaviour for every path without a mode of its own.
    void setMode(Mode mode);
    // Behaviour for one request target (path and query, e.g. forecastPagePath(1004)).
    void setPathMode(const std::string& path, Mode mode);
    void clearPathModes();
    // While refusing, the port is not listened on and connections are refused; returns once
    // the change is in effect.
    void setRefusing(bool refusing);

    // Serves these bytes for the town's page instead of the generated one.
    void setPage(int32_t code, std::string bytes);
    // Serves these bytes (with this content type) for a request target.
    void setBody(const std::string& path, std::string bytes, std::string contentType = "application/octet-stream");
    void clearBodies();
    // Answers a request target with exactly these bytes (status line and head included) and
    // sets its mode to Raw; cleared with the other bodies.
    void setRawAnswer(const std::string& path, std::string bytes);
    // Location of the 301 answers; by default "<baseUrl>moved" followed by the requested path.
    void setRedirectTarget(std::string location);
    // Pace of Slow answers.
    void setSlowPace(size_t bytesPerStep, std::chrono::milliseconds interval);

    // Requests received (counted once the request head has arrived), per target and in all.
    int requestCount(const std::string& path) const;
    int totalRequests() const;
    std::vector<std::string> requestedPaths() const;
    void resetCounters();
    // Waits until at least count requests for path have arrived; false on time-out.
    bool waitForRequests(const std::string& path, int count, std::chrono::milliseconds timeout) const;

private:
    struct Connection;
    struct Response;

    void run();
    void wake();
    int openListener();
    void applyControl();
    void acceptAll();
    bool onReadable(Connection& c);
    bool onWritable(Connection& c);
    void startAnswer(Connection& c);
    Response answerFor(const std::string& method, const std::string& path);
    Response normalAnswer(const std::string& path);

    uint16_t port_ = 0;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    bool stopping_ = false; // guarded by mutex_
    bool serving_ = true;   // guarded by mutex_; false once the serving thread has ended

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Mode mode_ = Mode::Normal;
    std::map<std::string, Mode> pathModes_;
    std::map<std::string, std::pair<std::string, std::string>> bodies_;
    std::map<std::string, std::string> rawAnswers_;
    std::string redirectTarget_;
    size_t slowStep_ = 64;
    std::chrono::milliseconds slowInterval_{10};
    bool wantRefusing_ = false;
    uint64_t controlAsked_ = 0;
    uint64_t controlDone_ = 0;
    std::map<std::string, int> counts_;
    std::vector<std::string> requested_;

    std::vector<std::unique_ptr<Connection>> connections_; // serving thread only
};

} // namespace testsupport
