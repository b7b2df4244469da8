// A loopback HTTP/1.0 stand-in for the forecast service: town pages, GIF pictures and the failures tests need.
#include "tests/support/forecast_server.h"

#include "relay/core/page_writer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// The most head bytes kept while no blank line has arrived; past this the connection is dropped.
constexpr size_t kMaxRequestHead = 16 * 1024;
// Connections beyond this many are accepted and closed at once, so the listen queue still empties.
constexpr size_t kMaxConnections = 64;
// How long a connection whose answer was fully sent may wait for the client to close before the
// server drops it.
constexpr auto kDrainLimit = std::chrono::seconds(2);

// Copies the positional values into a FakeTown; the order of the arguments follows the order of
// the fields.
FakeTown town(int32_t code, std::string name, std::string station, std::string update, std::string date,
              std::string sun, std::string temperatures, std::string picture,
              std::array<std::string, 4> time, std::array<std::string, 4> slotPicture,
              std::array<std::string, 4> slotTemp, std::array<std::string, 4> windDir,
              std::array<std::string, 4> windSpeedCell, std::array<std::string, 4> windSpeed)
{
    FakeTown t;
    t.code = code;
    t.town = std::move(name);
    t.station = std::move(station);
    t.update = std::move(update);
    t.date = std::move(date);
    t.sun = std::move(sun);
    t.temperatures = std::move(temperatures);
    t.picture = std::move(picture);
    t.time = std::move(time);
    t.slotPicture = std::move(slotPicture);
    t.slotTemp = std::move(slotTemp);
    t.windDir = std::move(windDir);
    t.windSpeedCell = std::move(windSpeedCell);
    t.windSpeed = std::move(windSpeed);
    return t;
}

// Four fixed towns, each with a quirk the page parser has to cope with; fakeTownFor() makes up the
// towns for every other code.
std::vector<FakeTown> makeTowns()
{
    std::vector<FakeTown> towns;
    // A space after "ville:" in the title ends up at the start of the town name.
    towns.push_back(town(74093, " Cran-Gevrier", "Annecy-Meythet ", "12/03/2005 \xE0 06h00", "samedi 12 mars",
                         "lever 07h05 - coucher 18h52 ", "mini -2\xB0" "C / maxi 9\xB0" "C",
                         "images/meteo/prev/j_soleil.gif", {"06h00", "12h00", "18h00", "00h00"},
                         {"images/meteo/prev/p_soleil.gif", "images/meteo/prev/p_voile.gif",
                          "images/meteo/prev/p_nuageux.gif", "images/meteo/prev/p_nuit_claire.gif"},
                         {"-1", "8", "5", "-3"}, {"N", "NE", "E", "SE"},
                         {"25 km/h", "10 &agrave; 30 km/h", "5", "40km/h"},
                         {"25 ", "10 \xE0 30 ", "5", "40"}));
    // A picture address with a leading '/' gives a doubled slash behind the base address.
    towns.push_back(town(1004, "Amb\xE9rieu-en-Bugey", "Amb\xE9rieu ", "12/03/2005 \xE0 07h00", "samedi 12 mars",
                         "lever 07h12 - coucher 18h58 ", "mini 1\xB0" "C / maxi 11\xB0" "C",
                         "/images/meteo/prev/j_pluie.gif", {"07h00", "13h00", "19h00", "01h00"},
                         {"/images/meteo/prev/p_averses.gif", "/images/meteo/prev/p_pluie.gif",
                          "/images/meteo/prev/p_orage.gif", "/images/meteo/prev/p_pluie_nuit.gif"},
                         {"4", "10", "7", "2"}, {"S", "SO", "O", "O"},
                         {"15 km/h", "35 km/h", "50 km/h", "20 km/h"}, {"15 ", "35 ", "50 ", "20 "}));
    towns.push_back(town(31555, " Toulouse", "Toulouse-Blagnac ", "13/03/2005 \xE0 05h30", "dimanche 13 mars",
                         "lever 07h20 - coucher 19h10 ", "mini 6\xB0" "C / maxi 17\xB0" "C",
                         "images/meteo/prev/j_eclaircies.gif", {"05h00", "11h00", "17h00", "23h00"},
                         {"images/meteo/prev/p_brume.gif", "images/meteo/prev/p_eclaircies.gif",
                          "images/meteo/prev/p_beau.gif", "images/meteo/prev/p_nuit_voilee.gif"},
                         {"7", "15", "16", "9"}, {"NO", "O", "SO", "S"},
                         {"10 km/h", "20 km/h", "30 km/h", "10 km/h"}, {"10 ", "20 ", "30 ", "10 "}));
    towns.push_back(town(75056, "Paris", "Paris-Montsouris ", "14/03/2005 \xE0 06h00, heure d'hiver",
                         "lundi 14 mars", "lever 07h02 - coucher 18h51 ", "mini 4\xB0" "C / maxi 11\xB0" "C",
                         "images/meteo/prev/j_couvert.gif", {"06h00", "12h00", "18h00", "00h00"},
                         {"images/meteo/prev/p_couvert.gif", "images/meteo/prev/p_bruine.gif",
                          "images/meteo/prev/p_neige.gif", "images/meteo/prev/p_brouillard.gif"},
                         {"3", "6", "2", "0"}, {"E", "E", "NE", "N"},
                         {"5 km/h", "10 km/h", "15 km/h", "5 km/h"}, {"5 ", "10 ", "15 ", "5 "}));
    return towns;
}

// Writes a 16-bit value low byte first: 8 gives 0x08 then 0x00.
void put16(std::string& out, unsigned value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// Splits data into blocks of up to 255 bytes, each preceded by its length, and ends with a
// zero-length block. For example, 300 bytes give 255 + 255 bytes, then 45 + 45 bytes, then 0.
std::string subBlocks(const std::string& data)
{
    std::string out;
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out += static_cast<char>(n);
        out.append(data, at, n);
    }
    out += '\0';
    return out;
}

// Every status other than 200, 301 and 404 is written as 501.
std::string statusLine(int code)
{
    switch (code) {
    case 200: return "HTTP/1.0 200 OK\r\n";
    case 301: return "HTTP/1.0 301 Moved Permanently\r\n";
    case 404: return "HTTP/1.0 404 Not Found\r\n";
    default: return "HTTP/1.0 501 Not Implemented\r\n";
    }
}

// Setting fd to -1 makes a second call do nothing, so stop() and the destructors can close the
// same descriptor twice.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

const std::vector<FakeTown>& fakeTowns()
{
    // Built once, on the first call, and shared by all callers.
    static const std::vector<FakeTown> towns = makeTowns();
    return towns;
}

FakeTown fakeTownFor(int32_t code)
{
    for (const FakeTown& t : fakeTowns())
        if (t.code == code)
            return t;
    const std::string n = relay::fiveDigits(code);
    // Uses the last decimal digit, forced non-negative, so 38185 gives 5 (mini 5, maxi 13) and -7
    // gives 3. The slot temperatures are mild, +6, +4 and -2.
    const int mild = static_cast<int>((code % 10 + 10) % 10);
    // These picture paths end in ".gif", so normalAnswer() serves them as generated pictures.
    const std::string dir = "images/meteo/prev/v" + n + "_";
    return town(code, " Ville " + n, "Station " + n + " ", "01/03/2005 \xE0 06h00", "jour " + n,
                "lever 07h00 - coucher 19h00 ",
                "mini " + std::to_string(mild) + "\xB0" "C / maxi " + std::to_string(mild + 8) + "\xB0" "C",
                dir + "0.gif", {"06h00", "12h00", "18h00", "00h00"},
                {dir + "1.gif", dir + "2.gif", dir + "3.gif", dir + "4.gif"},
                {std::to_string(mild), std::to_string(mild + 6), std::to_string(mild + 4), std::to_string(mild - 2)},
                {"N", "E", "S", "O"}, {"10 km/h", "20 km/h", "30 km/h", "40 km/h"}, {"10 ", "20 ", "30 ", "40 "});
}

std::string forecastPagePath(int32_t code)
{
    return relay::pagePath(code);
}

std::string forecastPageFor(const FakeTown& t)
{
    relay::PageValues v;
    v.code = t.code;
    // The department is the first two characters of relay::fiveDigits(code).
    v.department = relay::fiveDigits(t.code).substr(0, 2);
    v.town = t.town;
    v.station = t.station;
    v.update = t.update;
    v.date = t.date;
    v.sun = t.sun;
    v.temperatures = t.temperatures;
    v.picture = t.picture;
    v.time = t.time;
    v.slotPicture = t.slotPicture;
    v.slotTemp = t.slotTemp;
    v.windDir = t.windDir;
    // The page gets the wind cells as written in the table (windSpeedCell); the FakeTown's
    // windSpeed field is not used here.
    v.windSpeed = t.windSpeedCell;
    return relay::writePage(v);
}

uint32_t fnv1a(const std::string& text)
{
    // Each byte is XORed in and then multiplied, so the same text always gives the same value;
    // commune centres and GIF colours rely on this.
    uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// An 8x8 GIF whose palette and pixels come from the hash of the path, with the path itself in a
// comment extension, so two paths never give the same bytes.
std::string gifFor(const std::string& path)
{
    const uint32_t h = fnv1a(path);
    std::string g = "GIF89a";
    put16(g, 8);
    put16(g, 8);
    g += static_cast<char>(0x91); // global colour table of 4 entries
    g += '\0';
    g += '\0';
    for (int i = 0; i < 4; ++i) {
        // Each of the four palette entries takes three bytes of a different mix of the hash.
        const uint32_t c = h * static_cast<uint32_t>(2 * i + 1) + static_cast<uint32_t>(i) * 0x9E3779B9u;
        g += static_cast<char>(c & 0xFF);
        g += static_cast<char>((c >> 8) & 0xFF);
        g += static_cast<char>((c >> 16) & 0xFF);
    }
    // This is a comment extension, whose sub-blocks hold the path.
    g += "\x21\xFE";
    g += subBlocks(path.empty() ? std::string(" ") : path);
    // An image descriptor for the whole 8x8 area at 0,0, with no local colour table.
    g += '\x2C';
    put16(g, 0);
    put16(g, 0);
    put16(g, 8);
    put16(g, 8);
    g += '\0';
    g += '\x02'; // minimum code size

    // Three-bit codes with a clear code before every two pixels: the code table never grows
    // past seven entries, so the code width stays three bits for any decoder.
    std::string data;
    uint32_t bits = 0;
    int count = 0;
    // Packs 3-bit codes from the lowest bit up. For example, codes 4, 1 and 2 give 4 | 8 | 128 =
    // 140, which is written as one byte with one bit carried over.
    auto emit = [&](uint32_t code) {
        bits |= code << count;
        count += 3;
        while (count >= 8) {
            data += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    };
    for (uint32_t pixel = 0; pixel < 64; ++pixel) {
        if (pixel % 2 == 0)
            emit(4);
        // A palette index 0 to 3 made from the row, the column and the hash.
        emit(((pixel / 8 + pixel % 8 + h) >> (pixel % 3)) & 3);
    }
    // Code 5 is the end-of-information code for a minimum code size of 2.
    emit(5);
    // Flushes the last, partly filled byte.
    if (count > 0)
        data += static_cast<char>(bits & 0xFF);
    g += subBlocks(data);
    g += '\x3B';
    return g;
}

// ---------------------------------------------------------------------------

struct ForecastServer::Response {
    // Bytes are sent and then the connection drains; Close closes without an answer; Hang keeps
    // the connection open and sends nothing; Endless sends a head and then filler forever.
    enum class Kind { Bytes, Close, Hang, Endless };
    Kind kind = Kind::Bytes;
    std::string bytes;
    bool slow = false;
};

struct ForecastServer::Connection {
    enum class State { Reading, Writing, Endless, Hanging, Draining };
    int fd = -1;
    State state = State::Reading;
    std::string in;
    std::string out;
    size_t sent = 0;
    bool slow = false;
    // step and interval set the pace of a slow answer; due is the time of its next write, and
    // after the answer also the draining deadline.
    size_t step = 0;
    std::chrono::milliseconds interval{0};
    Clock::time_point due{};
    // Closing in the destructor means that dropping a Connection from connections_ also closes its
    // socket.
    ~Connection() { closeFd(fd); }
};

ForecastServer::ForecastServer(uint16_t port) : port_(port)
{
    // The wake pipe comes first, so every later wait in poll can be interrupted by stop() or
    // setRefusing().
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    listenFd_ = openListener();
    if (listenFd_ < 0) {
        // errno is saved before closeFd, whose close calls could change it.
        const int err = errno;
        closeFd(wakeFds_[0]);
        closeFd(wakeFds_[1]);
        throw std::system_error(err, std::generic_category(), "listen on 127.0.0.1");
    }
    thread_ = std::thread([this] { run(); });
}

ForecastServer::~ForecastServer()
{
    stop();
}

std::string ForecastServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// The flag is set and waiters are notified before the join; the wake byte ends the current poll,
// and the descriptors are closed only once the loop can no longer use them.
void ForecastServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
    closeFd(listenFd_);
    closeFd(wakeFds_[0]);
    closeFd(wakeFds_[1]);
}

void ForecastServer::setMode(Mode mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
}

void ForecastServer::setPathMode(const std::string& path, Mode mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pathModes_[path] = mode;
}

void ForecastServer::clearPathModes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    pathModes_.clear();
}

// The call returns only once the serving loop has applied this request, or has stopped. A ticket
// lets each caller wait for its own request even when several overlap.
void ForecastServer::setRefusing(bool refusing)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_)
        return;
    wantRefusing_ = refusing;
    const uint64_t ticket = ++controlAsked_;
    lock.unlock();
    wake();
    lock.lock();
    changed_.wait(lock, [&] { return controlDone_ >= ticket || stopping_ || !serving_; });
}

void ForecastServer::setPage(int32_t code, std::string bytes)
{
    setBody(forecastPagePath(code), std::move(bytes), "text/html; charset=windows-1252");
}

void ForecastServer::setBody(const std::string& path, std::string bytes, std::string contentType)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bodies_[path] = {std::move(bytes), std::move(contentType)};
}

void ForecastServer::clearBodies()
{
    std::lock_guard<std::mutex> lock(mutex_);
    bodies_.clear();
    rawAnswers_.clear();
}

// Also switches the path to Raw. clearBodies() drops the bytes but leaves that mode;
// clearPathModes() removes it.
void ForecastServer::setRawAnswer(const std::string& path, std::string bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    rawAnswers_[path] = std::move(bytes);
    pathModes_[path] = Mode::Raw;
}

void ForecastServer::setRedirectTarget(std::string location)
{
    std::lock_guard<std::mutex> lock(mutex_);
    redirectTarget_ = std::move(location);
}

void ForecastServer::setSlowPace(size_t bytesPerStep, std::chrono::milliseconds interval)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // At least one byte per step. The pace is copied into each connection when its answer starts,
    // so a change affects only later answers.
    slowStep_ = std::max<size_t>(1, bytesPerStep);
    slowInterval_ = interval;
}

int ForecastServer::requestCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

int ForecastServer::totalRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(requested_.size());
}

std::vector<std::string> ForecastServer::requestedPaths() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
}

void ForecastServer::resetCounters()
{
    std::lock_guard<std::mutex> lock(mutex_);
    counts_.clear();
    requested_.clear();
}

// startAnswer() notifies after each count, waking this wait; it returns false when the time-out
// ends before the path reaches count requests.
bool ForecastServer::waitForRequests(const std::string& path, int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        const auto it = counts_.find(path);
        return it != counts_.end() && it->second >= count;
    });
}

void ForecastServer::wake()
{
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &byte, 1);
}

int ForecastServer::openListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port_);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    // Only the first opening picks the port; reopening after a refusal keeps it, and port_
    // is then read by other threads.
    if (port_ == 0) {
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    return fd;
}

void ForecastServer::applyControl()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Tickets left from earlier rounds and already applied mean there is nothing to do.
    if (controlDone_ == controlAsked_)
        return;
    const bool refusing = wantRefusing_;
    // The ticket is read together with the wish; a request made while the socket calls run leaves
    // controlAsked_ ahead, so the next round applies it. For example, asked 3 while applying 2
    // gives controlDone_ = 2.
    const uint64_t ticket = controlAsked_;
    lock.unlock();
    if (refusing) {
        // With the listener closed, new connects are refused, but connections already accepted
        // keep being served.
        closeFd(listenFd_);
    } else if (listenFd_ < 0) {
        // Same port again; SO_REUSEADDR lets it be bound while old connections linger.
        listenFd_ = openListener();
    }
    lock.lock();
    controlDone_ = ticket;
    lock.unlock();
    changed_.notify_all();
}

void ForecastServer::run()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                break;
        }
        applyControl();

        std::vector<pollfd> fds;
        // The poll set is laid out as the wake pipe at index 0, then the listener if it is open,
        // then one entry per connection in the order of connections_, starting at first.
        fds.push_back({wakeFds_[0], POLLIN, 0});
        const bool listening = listenFd_ >= 0;
        if (listening)
            fds.push_back({listenFd_, POLLIN, 0});
        const size_t first = fds.size();

        const Clock::time_point now = Clock::now();
        Clock::time_point nextDue = Clock::time_point::max();
        for (const auto& c : connections_) {
            short events = POLLIN;
            if (c->state == Connection::State::Writing) {
                // A slow connection that is not due yet asks for no events; the poll time-out
                // brings the loop back when it is.
                if (c->slow && c->due > now) {
                    events = 0;
                    nextDue = std::min(nextDue, c->due);
                } else {
                    events = POLLOUT;
                }
            } else if (c->state == Connection::State::Endless) {
                events = POLLOUT;
            } else if (c->state == Connection::State::Draining) {
                nextDue = std::min(nextDue, c->due);
            }
            fds.push_back({c->fd, events, 0});
        }

        int timeout = -1;
        if (nextDue != Clock::time_point::max()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextDue - now).count();
            // One millisecond is added because the cast truncates, so 2.7 ms becomes 3 instead of
            // waking just before the due time. The cap of one second bounds each sleep.
            timeout = static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break; // nothing sensible is left to do; waiters are released below

        if (fds[0].revents & POLLIN) {
            char sink[64];
            // Empties the pipe so that one wake-up does not keep poll returning.
            while (::read(wakeFds_[0], sink, sizeof sink) > 0) {
            }
        }
        if (listening && (fds[1].revents & POLLIN))
            acceptAll();

        const Clock::time_point after = Clock::now();
        std::vector<bool> keep(connections_.size(), true);
        for (size_t i = 0; i + first < fds.size() && i < connections_.size(); ++i) {
            Connection& c = *connections_[i];
            const short rev = fds[i + first].revents;
            // An error on the socket, or an invalid descriptor, drops the connection whatever its
            // state.
            if (rev & (POLLERR | POLLNVAL)) {
                keep[i] = false;
            } else if (c.state == Connection::State::Writing || c.state == Connection::State::Endless) {
                // A slow connection that is due is written even without POLLOUT; the send then
                // either succeeds or fails with EAGAIN.
                if ((rev & POLLOUT) || (c.slow && c.due <= after))
                    keep[i] = onWritable(c);
                else if (rev & POLLHUP)
                    keep[i] = false;
            } else if (rev & (POLLIN | POLLHUP)) {
                // A hang-up is also handled by reading: recv then returns 0, and the connection is
                // closed.
                keep[i] = onReadable(c);
            } else if (c.state == Connection::State::Draining && c.due <= after) {
                keep[i] = false;
            }
        }
        // Connections accepted during this round sit behind the polled ones and are kept.
        size_t w = 0;
        // Compacting keeps the order of connections; entries that are not kept are destroyed here,
        // which closes their sockets.
        for (size_t i = 0; i < connections_.size(); ++i)
            if (i >= keep.size() || keep[i])
                connections_[w++] = std::move(connections_[i]);
        connections_.resize(w);
    }
    connections_.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // serving_ false releases any setRefusing() caller, even if the loop left through a poll
        // error.
        serving_ = false;
    }
    changed_.notify_all();
}

void ForecastServer::acceptAll()
{
    for (;;) {
        // The listener is non-blocking, so the loop stops at EAGAIN once the queue is empty.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (connections_.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        connections_.push_back(std::move(c));
    }
}

bool ForecastServer::onReadable(Connection& c)
{
    char buffer[4096];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    // recv returning 0 means the client closed; EAGAIN and EINTR are transient and keep the
    // connection.
    if (n == 0)
        return false;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (c.state != Connection::State::Reading)
        return true; // hanging or draining: whatever the client sends is dropped
    c.in.append(buffer, static_cast<size_t>(n));
    // A bare LF LF is accepted too; until a blank line arrives, the connection is kept only while
    // its head stays within kMaxRequestHead.
    if (c.in.find("\r\n\r\n") == std::string::npos && c.in.find("\n\n") == std::string::npos)
        return c.in.size() <= kMaxRequestHead;
    startAnswer(c);
    // A normal answer starts sending at once, without waiting for a poll round; a Close answer
    // leaves fd at -1, so false is returned and the entry is dropped.
    if (c.state == Connection::State::Writing && !c.slow)
        return onWritable(c);
    return c.fd >= 0;
}

void ForecastServer::startAnswer(Connection& c)
{
    const size_t lineEnd = c.in.find_first_of("\r\n");
    const std::string line = c.in.substr(0, lineEnd);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    const std::string method = line.substr(0, sp1);
    std::string target = sp1 == std::string::npos ? std::string() : line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (target.compare(0, 7, "http://") == 0) {
        const size_t slash = target.find('/', 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }

    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is counted before it is answered, so waitForRequests() also sees requests
        // whose answer is Close or Hang.
        ++counts_[target];
        requested_.push_back(target);
    }
    changed_.notify_all();

    Response r = answerFor(method, target);
    switch (r.kind) {
    case Response::Kind::Close:
        closeFd(c.fd);
        break;
    case Response::Kind::Hang:
        c.state = Connection::State::Hanging;
        break;
    case Response::Kind::Endless:
        c.state = Connection::State::Endless;
        c.out = std::move(r.bytes);
        c.sent = 0;
        break;
    case Response::Kind::Bytes: {
        c.state = Connection::State::Writing;
        c.out = std::move(r.bytes);
        c.sent = 0;
        c.slow = r.slow;
        std::lock_guard<std::mutex> lock(mutex_);
        c.step = slowStep_;
        c.interval = slowInterval_;
        // Due at once: the first slow step may be written on the next round.
        c.due = Clock::now();
        break;
    }
    }
}

ForecastServer::Response ForecastServer::answerFor(const std::string& method, const std::string& path)
{
    Mode mode;
    std::string redirect;
    std::string raw;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = pathModes_.find(path);
        mode = it == pathModes_.end() ? mode_ : it->second;
        redirect = redirectTarget_.empty() ? baseUrl() + "moved" + path : redirectTarget_;
        const auto answer = rawAnswers_.find(path);
        if (answer != rawAnswers_.end())
            raw = answer->second;
    }

    Response r;
    switch (mode) {
    case Mode::Normal:
    case Mode::Slow:
        r = normalAnswer(path);
        r.slow = mode == Mode::Slow;
        break;
    case Mode::NotFound:
        r.bytes = statusLine(404) + "Content-Type: text/html\r\nConnection: close\r\n\r\n"
                  "<html><body>Page introuvable</body></html>\n";
        break;
    case Mode::Close:
        r.kind = Response::Kind::Close;
        return r;
    case Mode::Hang:
        r.kind = Response::Kind::Hang;
        return r;
    case Mode::Redirect:
        r.bytes = statusLine(301) + "Location: " + redirect +
                  "\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                  "<html><body>Document d\xE9plac\xE9</body></html>\n";
        break;
    case Mode::CutShort: {
        r = normalAnswer(path);
        // The head still announces the whole body.
        const size_t body = r.bytes.find("\r\n\r\n") + 4;
        // The head still carries the full Content-Length while only half the body is sent: for a
        // body of 1000 bytes, 500 go out before the close.
        const size_t length = r.bytes.size() - body;
        if (length > 0)
            r.bytes.resize(body + length / 2);
        break;
    }
    case Mode::Raw:
        // Raw bytes, like Close and Hang, return before the method check, so they are the same for
        // any method.
        r.bytes = std::move(raw);
        return r;
    case Mode::Endless:
        r.kind = Response::Kind::Endless;
        // The head has no Content-Length; onWritable() makes up the filler that follows it.
        r.bytes = statusLine(200) + "Content-Type: text/html; charset=windows-1252\r\nConnection: close\r\n\r\n";
        break;
    }
    // A HEAD keeps only the head of a byte answer; any method other than GET and HEAD gets a
    // bodiless 501.
    if (method == "HEAD" && r.kind == Response::Kind::Bytes)
        r.bytes.resize(r.bytes.find("\r\n\r\n") + 4);
    else if (method != "GET" && method != "HEAD")
        r.bytes = statusLine(501) + "Connection: close\r\n\r\n";
    return r;
}

ForecastServer::Response ForecastServer::normalAnswer(const std::string& path)
{
    std::string body;
    std::string type;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = bodies_.find(path);
        if (it != bodies_.end()) {
            body = it->second.first;
            type = it->second.second;
            found = true;
        }
    }
    const std::string prefix = relay::kPagePathPrefix;
    // Only the page prefix followed by one to nine digits is accepted, which always fits an int.
    // For example, the prefix plus "38185" serves the page for code 38185.
    if (!found && path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path.find_first_not_of("0123456789", prefix.size()) == std::string::npos && path.size() - prefix.size() <= 9) {
        body = forecastPageFor(fakeTownFor(std::stoi(path.substr(prefix.size()))));
        type = "text/html; charset=windows-1252";
        found = true;
    }
    // Any path ending in ".gif" gets a generated picture, so every picture path on a page can be
    // fetched.
    if (!found && path.size() > 4 && path.compare(path.size() - 4, 4, ".gif") == 0) {
        body = gifFor(path);
        type = "image/gif";
        found = true;
    }

    Response r;
    if (!found) {
        r.bytes = statusLine(404) + "Content-Type: text/html\r\nConnection: close\r\n\r\n"
                  "<html><body>Page introuvable</body></html>\n";
        return r;
    }
    r.bytes = statusLine(200) + "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

bool ForecastServer::onWritable(Connection& c)
{
    // When an endless answer has been fully sent, the buffer is refilled with roughly 16 KiB of
    // filler, so it never ends.
    if (c.state == Connection::State::Endless && c.sent == c.out.size()) {
        c.out.clear();
        c.sent = 0;
        while (c.out.size() < 16 * 1024)
            c.out += "<p>Pr&eacute;visions sans fin, encore et encore.</p>\n";
    }
    size_t want = c.out.size() - c.sent;
    // A slow answer sends at most step bytes in one send per due time; the others loop until the
    // buffer is empty or the socket is full.
    if (c.slow)
        want = std::min(want, c.step);
    while (want > 0) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.sent, want, MSG_NOSIGNAL);
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.sent += static_cast<size_t>(n);
        want -= static_cast<size_t>(n);
        if (c.slow)
            break;
    }
    if (c.slow)
        c.due = Clock::now() + c.interval;
    if (c.state == Connection::State::Writing && c.sent == c.out.size()) {
        // Let the client read everything before the socket goes: closing with unread input
        // would reset the connection and could cut the answer short.
        ::shutdown(c.fd, SHUT_WR);
        c.state = Connection::State::Draining;
        // From here the connection ends when the client closes or after kDrainLimit, whichever
        // comes first.
        c.due = Clock::now() + kDrainLimit;
    }
    return true;
}

} // namespace testsupport
