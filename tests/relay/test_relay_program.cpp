// The cirrane-relais program from outside: ready line, pages, signals, exit statuses, its cache folder.
#include "common/program_info.h"
#include "tests/relay/service_fixtures.h"
#include "tests/support/fake_upstream.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::FakeUpstream;

constexpr auto kPatience = std::chrono::seconds(20);

// What a service manager hands a program it starts: fds become the program's descriptors 3, 4, ...
// (none: descriptor 3 is closed), LISTEN_FDS is listenFds, and LISTEN_PID names the program
// itself, or this test process when the handover is meant for another process.
struct Handover {
    std::vector<int> fds;
    std::string listenFds = "1";
    bool forAnotherProcess = false;
};

// Writes value in decimal at `at`, NUL-terminated, with nothing but stores: safe between fork and exec.
void writeDecimal(char* at, long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        *at++ = digits[--count];
    *at = '\0';
}

// The program with its output on pipes; killed and reaped if a test leaves it running.
class Program {
public:
    // env: variables to set (a value) or to remove (nullopt) on top of this process's environment.
    Program(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env = {},
            const std::optional<Handover>& handover = std::nullopt)
    {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        std::vector<std::string> argStrings{RELAY_PROGRAM};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            // A handover this test process was started with is not the program's.
            if (env.count(name) == 0 && name != "no_proxy" && name.rfind("LISTEN_", 0) != 0)
                envStrings.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (value)
                envStrings.push_back(name + "=" + *value);
        // The tests never leave loopback, whatever proxy the machine names.
        envStrings.push_back("no_proxy=127.0.0.1,localhost");
        // The child's own pid is written into the room left here, between fork and exec.
        std::optional<size_t> ownPidEntry;
        if (handover) {
            envStrings.push_back("LISTEN_FDS=" + handover->listenFds);
            if (handover->forAnotherProcess) {
                envStrings.push_back("LISTEN_PID=" + std::to_string(getpid()));
            } else {
                ownPidEntry = envStrings.size();
                envStrings.push_back("LISTEN_PID=" + std::string(24, ' '));
            }
        }

        std::vector<char*> argv, envp;
        for (std::string& s : argStrings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        for (std::string& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        char* ownPid = ownPidEntry ? envStrings[*ownPidEntry].data() + std::strlen("LISTEN_PID=") : nullptr;
        const std::vector<int> handed = handover ? handover->fds : std::vector<int>{};

        // The test runs threads (the fake upstream's): the child only makes async-signal-safe calls.
        pid_ = fork();
        if (pid_ == 0) {
            // Out of the way first, so that moving one descriptor cannot overwrite another.
            int high[8];
            const size_t count = std::min<size_t>(handed.size(), 8);
            for (size_t i = 0; i < count; ++i)
                high[i] = fcntl(handed[i], F_DUPFD, 100);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (size_t i = 0; i < count; ++i)
                dup2(high[i], 3 + static_cast<int>(i));
            if (handover && handed.empty())
                close(3);
            if (ownPid != nullptr)
                writeDecimal(ownPid, static_cast<long>(getpid()));
            execve(RELAY_PROGRAM, argv.data(), envp.data());
            _exit(127);
        }
        const int forkError = errno;
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (pid_ < 0)
            throw std::runtime_error(std::string("fork: ") + std::strerror(forkError));
    }

    ~Program()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        closeFd(out_);
        closeFd(err_);
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The first line on stdout, without its LF; empty if none came in time.
    std::string readLine()
    {
        const auto deadline = Clock::now() + kPatience;
        while (out_ >= 0 && stdout_.find('\n') == std::string::npos && Clock::now() < deadline)
            pump(deadline);
        const size_t end = stdout_.find('\n');
        return end == std::string::npos ? std::string() : stdout_.substr(0, end);
    }

    void signal(int number) const { kill(pid_, number); }

    // Reads both pipes to their end, then reaps the program: its exit status, or -1 when it did
    // not exit on its own in time (or died from a signal).
    int finish()
    {
        const auto deadline = Clock::now() + kPatience;
        while ((out_ >= 0 || err_ >= 0) && Clock::now() < deadline)
            pump(deadline);
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (reaped != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& out() const { return stdout_; }
    const std::string& err() const { return stderr_; }

private:
    static void closeFd(int& fd)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    void pump(Clock::time_point deadline)
    {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(fds, 2, static_cast<int>(std::max<long long>(left, 0))) <= 0)
            return;
        drain(fds[0], out_, stdout_);
        drain(fds[1], err_, stderr_);
    }

    static void drain(const pollfd& polled, int& fd, std::string& text)
    {
        if (fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            return;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else
            closeFd(fd);
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string stdout_;
    std::string stderr_;
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    if (start < text.size())
        result.push_back(text.substr(start) + "(no LF)");
    return result;
}

void expectOneErrorLine(const Program& program, const std::string& inLine)
{
    const std::vector<std::string> errors = lines(program.err());
    ASSERT_EQ(errors.size(), 1u) << program.err();
    EXPECT_EQ(errors[0].rfind("cirrane-relais: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(inLine), std::string::npos) << errors[0];
    EXPECT_EQ(program.out(), "");
}

// The port of the ready line, 0 if the line is not the ready line.
uint16_t readyPort(const std::string& line)
{
    std::smatch match;
    if (!std::regex_match(line, match, std::regex("cirrane-relais: listening on http://127\\.0\\.0\\.1:([0-9]+)/")))
        return 0;
    return static_cast<uint16_t>(std::stoi(match[1]));
}

std::string pageRequest(const std::string& code)
{
    return "GET /FR/mameteo/prevVille.jsp?LIEUID=FR" + code + " HTTP/1.1\r\nHost: relay\r\n\r\n";
}

// A socket of the test's own, closed when the test ends.
class Socket {
public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    uint16_t port() const
    {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
            return 0;
        return ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(local).sin6_port
                                                 : reinterpret_cast<const sockaddr_in&>(local).sin_port);
    }

private:
    int fd_;
};

// A socket on a free port of the loopback address host ("127.0.0.1" or "::1"); invalid when the
// machine has no such address.
Socket loopbackSocket(const std::string& host, int type, bool listening)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
    if (host.find(':') == std::string::npos) {
        auto& in = reinterpret_cast<sockaddr_in&>(address);
        in.sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &in.sin_addr);
        length = sizeof in;
    } else {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        family = AF_INET6;
        in6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr);
        length = sizeof in6;
    }
    Socket made(socket(family, type | SOCK_CLOEXEC, 0));
    if (made.fd() < 0 || bind(made.fd(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && listen(made.fd(), 16) != 0))
        return Socket();
    return made;
}

class RelayProgramTest : public ::testing::Test {
protected:
    std::vector<std::string> serving(const std::string& cacheDir, const std::string& listen = "127.0.0.1:0") const
    {
        return {"--listen", listen, "--forecast-url", upstream.baseUrl(), "--geo-url=" + upstream.baseUrl(),
                "--cache-dir", cacheDir};
    }

    FakeUpstream upstream;
    relay_test::TempFolder folder;
};

TEST_F(RelayProgramTest, ServesPagesUntilSignalled)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Program relay(serving((folder.path() / "cache").string()));
        const std::string ready = relay.readLine();
        const uint16_t port = readyPort(ready);
        ASSERT_NE(port, 0) << ready << relay.err();

        const testsupport::RawReply page = testsupport::rawExchange(port, pageRequest("74093"));
        EXPECT_EQ(page.status, 200) << page.body;
        EXPECT_NE(page.body.find("Cran-Gevrier"), std::string::npos);
        EXPECT_EQ(upstream.lastUserAgent(), std::string("cirrane-relais/") + RelayVersion);

        relay.signal(signal);
        EXPECT_EQ(relay.finish(), 0) << relay.err();
        EXPECT_EQ(relay.out(), ready + "\n");
        for (const std::string& line : lines(relay.err()))
            EXPECT_EQ(line.rfind("cirrane-relais: ", 0), 0u) << line;
    }
}

TEST_F(RelayProgramTest, RequestsWaitingOnTheUpstreamAreAnsweredBeforeTheProgramEnds)
{
    // Each upstream call waits, so the page requests are still waiting when SIGTERM comes.
    upstream.setDelay(std::chrono::seconds(5));
    Program relay(serving(folder.str()));
    const uint16_t port = readyPort(relay.readLine());
    ASSERT_NE(port, 0) << relay.err();

    std::vector<testsupport::RawReply> pages(3);
    std::vector<std::thread> clients;
    const char* codes[] = {"74093", "01004", "20004"};
    for (std::size_t i = 0; i < pages.size(); ++i)
        clients.emplace_back([&, i] { pages[i] = testsupport::rawExchange(port, pageRequest(codes[i])); });
    const auto deadline = Clock::now() + kPatience;
    while (upstream.totalRequests() < 3 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    relay.signal(SIGTERM);
    for (std::thread& client : clients)
        client.join();
    upstream.stop(); // the calls under way end now rather than hold the exit

    // Told to come back rather than cut off, and long before the upstream would have answered.
    for (const testsupport::RawReply& page : pages) {
        EXPECT_EQ(page.status, 503) << page.body;
        EXPECT_EQ(page.headers.count("retry-after"), 1u);
    }
    EXPECT_EQ(relay.finish(), 0) << relay.err();
    // Stopped for good: nothing listens any more.
    EXPECT_THROW(testsupport::RawConnection{port}, std::runtime_error);
}

TEST_F(RelayProgramTest, ABadCommandLineIsOneLineAndStatus2)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--listen", "nowhere"}, {"--geo-url=ftp://example.org/"}, {"stray"}, {"--cache-dir"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0]);
        Program relay(args);
        EXPECT_EQ(relay.finish(), 2);
        expectOneErrorLine(relay, "--help");
    }
}

TEST_F(RelayProgramTest, AnAddressItCannotListenOnIsOneLineAndStatus1)
{
    // Held with SO_REUSEPORT: a relay that set it too would share the port instead of failing.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    const int yes = 1;
    setsockopt(holder, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string taken = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    // 192.0.2.1 is a documentation address, never one of this machine's.
    for (const std::string& listen : {taken, std::string("192.0.2.1:8611")}) {
        SCOPED_TRACE(listen);
        Program relay({"--listen", listen, "--cache-dir", folder.str()});
        EXPECT_EQ(relay.finish(), 1);
        expectOneErrorLine(relay, "cannot listen on " + listen);
    }
    close(holder);
}

// A file holding the key, with the given mode.
std::string keyFile(const fs::path& path, const std::string& bytes, fs::perms mode)
{
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    fs::permissions(path, mode);
    return path.string();
}

TEST_F(RelayProgramTest, TheApiKeyFileIsReadAndTheKeyNeverShown)
{
    const std::string secret = "Sec-ret_Key.42";
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    const std::string good = keyFile(folder.path() / "keys" / "good", secret + "\n", ownerOnly);
    const std::string open = keyFile(folder.path() / "keys" / "open", secret + "\n", ownerOnly | fs::perms::others_read);
    const std::string empty = keyFile(folder.path() / "keys" / "empty", "\n", ownerOnly);

    for (const std::string& file : {good, open}) {
        SCOPED_TRACE(file);
        std::vector<std::string> args = serving((folder.path() / ("cache-" + fs::path(file).filename().string())).string());
        args.insert(args.end(), {"--api-key-file", file});
        // The file wins over the variable.
        Program relay(args, {{"CIRRANE_RELAIS_API_KEY", std::string("from-the-variable")}});
        const uint16_t port = readyPort(relay.readLine());
        ASSERT_NE(port, 0) << relay.err();
        EXPECT_EQ(testsupport::rawExchange(port, pageRequest("74093")).status, 200);
        // The key reaches the forecast call in its header, never in the address.
        EXPECT_EQ(upstream.lastHeader("X-Api-Key"), secret);
        EXPECT_EQ(upstream.lastParameter(FakeUpstream::kForecastPath, "apikey"), "");
        const testsupport::RawReply metrics =
            testsupport::rawExchange(port, "GET /metrics HTTP/1.1\r\nHost: relay\r\n\r\n");
        EXPECT_EQ(metrics.status, 200);
        EXPECT_EQ(metrics.body.find(secret), std::string::npos);
        // The program's /metrics holds the service's figures.
        EXPECT_NE(metrics.body.find("\ncirrane_relais_upstream_calls_total{host=\"forecast\",outcome=\"ok\"} 1\n"),
                  std::string::npos)
            << metrics.body;
        relay.signal(SIGTERM);
        EXPECT_EQ(relay.finish(), 0) << relay.err();
        EXPECT_EQ(relay.err().find(secret), std::string::npos) << relay.err();
        EXPECT_EQ(relay.out().find(secret), std::string::npos) << relay.out();
        // Readable by every user: said once, and the relay goes on.
        EXPECT_EQ(relay.err().find("every user can read") != std::string::npos, file == open) << relay.err();
    }

    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        const char* inLine;
    } refused[] = {
        {{"--api-key-file", empty}, {}, "is empty"},
        {{"--api-key-file", (folder.path() / "keys" / "missing").string()}, {}, "cannot read the API key file"},
        {{"--api-key-file", (folder.path() / "keys").string()}, {}, "not a regular file"},
        {{"--listen", "127.0.0.1:0"}, {{"CIRRANE_RELAIS_API_KEY", std::string("two words")}}, "CIRRANE_RELAIS_API_KEY"},
        {{"--listen", "127.0.0.1:0"}, {{"CIRRANE_RELAIS_API_KEY", std::string("")}}, "CIRRANE_RELAIS_API_KEY"},
        {{"--daily-budget", "0"}, {{"CIRRANE_RELAIS_API_KEY", secret}}, "--daily-budget"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--cache-dir", folder.str()});
        Program relay(args, c.env);
        EXPECT_EQ(relay.finish(), 2);
        expectOneErrorLine(relay, c.inLine);
        EXPECT_EQ(relay.err().find(secret), std::string::npos) << relay.err();
        EXPECT_EQ(relay.err().find("two words"), std::string::npos) << relay.err();
    }
}

TEST_F(RelayProgramTest, HelpAndVersion)
{
    Program help({"--help"});
    EXPECT_EQ(help.finish(), 0);
    EXPECT_EQ(help.out().rfind("Usage: cirrane-relais", 0), 0u) << help.out();
    EXPECT_EQ(help.err(), "");

    // Asked for the version, the program answers whatever else the line holds.
    Program version({"--version", "--listen", "nowhere"}, {{"HOME", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt}});
    EXPECT_EQ(version.finish(), 0);
    EXPECT_EQ(version.out(), std::string("cirrane-relais ") + RelayVersion + "\n");
    EXPECT_EQ(version.err(), "");
}

TEST_F(RelayProgramTest, TheCacheFolderFollowsTheEnvironment)
{
    const fs::path home = folder.path() / "home";
    const fs::path xdg = folder.path() / "xdg";
    const struct {
        std::optional<std::string> xdgValue;
        fs::path expected;
        fs::path notExpected;
    } cases[] = {
        {xdg.string(), xdg / "cirrane-relais", home / ".cache"},
        // A relative XDG_CACHE_HOME does not count.
        {std::string("relative/cache"), home / ".cache" / "cirrane-relais", xdg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.xdgValue);
        fs::remove_all(folder.path());
        Program relay({"--listen", "127.0.0.1:0", "--forecast-url", upstream.baseUrl(), "--geo-url",
                       upstream.baseUrl()},
                      {{"HOME", home.string()}, {"XDG_CACHE_HOME", c.xdgValue}});
        const uint16_t port = readyPort(relay.readLine());
        ASSERT_NE(port, 0) << relay.err();
        EXPECT_FALSE(fs::exists(c.expected));

        EXPECT_EQ(testsupport::rawExchange(port, pageRequest("74093")).status, 200);
        EXPECT_TRUE(fs::is_directory(c.expected));
        EXPECT_FALSE(fs::is_empty(c.expected));
        EXPECT_FALSE(fs::exists(c.notExpected));
        EXPECT_FALSE(fs::exists("relative"));

        relay.signal(SIGTERM);
        EXPECT_EQ(relay.finish(), 0) << relay.err();
    }
}

// The service manager (systemd) made the socket: the relay serves on it, on whichever loopback
// address it was bound, and the ready line names it.
class HandedOverSocketTest : public RelayProgramTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HandedOverSocketTest, IsServedInsteadOfTheListenOption)
{
    const std::string host = GetParam();
    const Socket handed = loopbackSocket(host, SOCK_STREAM, true);
    if (handed.fd() < 0)
        GTEST_SKIP() << "no " << host << " on this machine";
    // 192.0.2.1 is never this machine's: a relay that tried to bind it would end with status 1.
    Program relay(serving(folder.str(), "192.0.2.1:8611"), {}, Handover{{handed.fd()}});
    const std::string ready = relay.readLine();
    const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
    ASSERT_EQ(ready, "cirrane-relais: listening on http://" + shown + ":" + std::to_string(handed.port()) + "/")
        << relay.err();

    httplib::Client client(host, handed.port());
    const httplib::Result picture = client.Get("/pictos/p-clair.gif");
    ASSERT_TRUE(picture) << httplib::to_string(picture.error());
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/gif");
    // The connection settings hold on this socket too: one request per connection.
    EXPECT_EQ(picture->get_header_value("Connection"), "close");
    const httplib::Result page = client.Get("/FR/mameteo/prevVille.jsp?LIEUID=FR74093");
    ASSERT_TRUE(page) << httplib::to_string(page.error());
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Cran-Gevrier"), std::string::npos);

    relay.signal(SIGTERM);
    EXPECT_EQ(relay.finish(), 0) << relay.err();
    EXPECT_EQ(relay.out(), ready + "\n");
    const std::vector<std::string> logged = lines(relay.err());
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& line) {
                                return line.rfind("cirrane-relais: ", 0) == 0 &&
                                       line.find("service manager; --listen does not apply") != std::string::npos;
                            }),
              1)
        << relay.err();
}

TEST_F(RelayProgramTest, AHandoverWithoutListenSaysNothingOfIt)
{
    const Socket handed = loopbackSocket("127.0.0.1", SOCK_STREAM, true);
    ASSERT_GE(handed.fd(), 0);
    Program relay({"--forecast-url", upstream.baseUrl(), "--geo-url", upstream.baseUrl(), "--cache-dir", folder.str()},
                  {}, Handover{{handed.fd()}});
    ASSERT_EQ(relay.readLine(), "cirrane-relais: listening on http://127.0.0.1:" + std::to_string(handed.port()) + "/")
        << relay.err();
    relay.signal(SIGTERM);
    EXPECT_EQ(relay.finish(), 0) << relay.err();
    EXPECT_EQ(relay.err(), "cirrane-relais: serving on the socket from the service manager\n");
}

INSTANTIATE_TEST_SUITE_P(Loopback, HandedOverSocketTest, ::testing::Values("127.0.0.1", "::1"),
                         [](const ::testing::TestParamInfo<const char*>& tested) {
                             return tested.index == 0 ? std::string("IPv4") : std::string("IPv6");
                         });

TEST_F(RelayProgramTest, AHandoverItCannotServeOnIsOneLineAndStatus1)
{
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const Socket pipeEnd(pipeFds[0]);
    const Socket otherEnd(pipeFds[1]);
    const Socket listening = loopbackSocket("127.0.0.1", SOCK_STREAM, true);
    const Socket secondListening = loopbackSocket("127.0.0.1", SOCK_STREAM, true);
    const Socket notListening = loopbackSocket("127.0.0.1", SOCK_STREAM, false);
    const Socket datagram = loopbackSocket("127.0.0.1", SOCK_DGRAM, false);
    // A listening stream socket, but not an internet one (an abstract name: no file to clean up).
    const Socket local(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const std::string abstract = "cirrane-relay-test-" + std::to_string(getpid());
    std::memcpy(name.sun_path + 1, abstract.data(), abstract.size());
    ASSERT_EQ(bind(local.fd(), reinterpret_cast<sockaddr*>(&name),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract.size())),
              0);
    ASSERT_EQ(listen(local.fd(), 1), 0);
    for (const Socket* s : {&listening, &secondListening, &notListening, &datagram})
        ASSERT_GE(s->fd(), 0);

    const struct {
        const char* what;
        Handover handover;
        const char* inLine;
    } cases[] = {
        {"TCP, not listening", {{notListening.fd()}}, "not a listening TCP socket"},
        {"UDP", {{datagram.fd()}}, "not a listening TCP socket"},
        {"Unix stream, listening", {{local.fd()}}, "not a listening TCP socket"},
        {"pipe", {{pipeEnd.fd()}}, "not a listening TCP socket"},
        {"two listening sockets", {{listening.fd(), secondListening.fd()}, "2"}, "passed 2 descriptors"},
        {"LISTEN_FDS=1 with nothing behind it", {{}, "1"}, "unusable"},
        {"LISTEN_FDS=0", {{listening.fd()}, "0"}, "unusable"},
        {"LISTEN_FDS not a number", {{listening.fd()}, "one"}, "unusable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Program relay({"--listen", "127.0.0.1:0", "--cache-dir", folder.str()}, {}, c.handover);
        EXPECT_EQ(relay.finish(), 1);
        expectOneErrorLine(relay, c.inLine);
    }
}

TEST_F(RelayProgramTest, AHandoverMeantForAnotherProcessIsLeftAlone)
{
    // Variables a shell started by the service manager passed on: the descriptor is not the relay's.
    const Socket inherited = loopbackSocket("127.0.0.1", SOCK_STREAM, true);
    ASSERT_GE(inherited.fd(), 0);
    Handover handover{{inherited.fd()}};
    handover.forAnotherProcess = true;
    Program relay(serving(folder.str()), {}, handover);
    const uint16_t port = readyPort(relay.readLine());
    ASSERT_NE(port, 0) << relay.err();
    EXPECT_NE(port, inherited.port());
    EXPECT_EQ(testsupport::rawExchange(port, "GET /pictos/p-clair.gif HTTP/1.1\r\nHost: relay\r\n\r\n").status, 200);
    relay.signal(SIGTERM);
    EXPECT_EQ(relay.finish(), 0) << relay.err();
    EXPECT_EQ(relay.err(), "");
}

} // namespace
