// The cirrane-relais program from outside: ready line, pages, signals, exit statuses, its cache folder.
#include "common/program_info.h"
#include "tests/relay/service_fixtures.h"
#include "tests/support/fake_upstream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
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

// The program with its output on pipes; killed and reaped if a test leaves it running.
class Program {
public:
    // env: variables to set (a value) or to remove (nullopt) on top of this process's environment.
    Program(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env = {})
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
            if (env.count(name) == 0 && name != "no_proxy")
                envStrings.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (value)
                envStrings.push_back(name + "=" + *value);
        // The tests never leave loopback, whatever proxy the machine names.
        envStrings.push_back("no_proxy=127.0.0.1,localhost");

        std::vector<char*> argv, envp;
        for (std::string& s : argStrings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        for (std::string& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        const int spawned = posix_spawn(&pid_, RELAY_PROGRAM, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(spawned));
        }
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

class RelayProgramTest : public ::testing::Test {
protected:
    std::vector<std::string> serving(const std::string& cacheDir) const
    {
        return {"--listen", "127.0.0.1:0", "--forecast-url", upstream.baseUrl(), "--geo-url=" + upstream.baseUrl(),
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

TEST_F(RelayProgramTest, ARequestInFlightIsAnsweredBeforeTheProgramEnds)
{
    // Each upstream call waits, so the page request is still being served when SIGTERM comes.
    upstream.setDelay(std::chrono::milliseconds(300));
    Program relay(serving(folder.str()));
    const uint16_t port = readyPort(relay.readLine());
    ASSERT_NE(port, 0) << relay.err();

    testsupport::RawReply page;
    std::thread client([&] { page = testsupport::rawExchange(port, pageRequest("74093")); });
    const auto deadline = Clock::now() + kPatience;
    while (upstream.totalRequests() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    relay.signal(SIGTERM);
    client.join();

    EXPECT_EQ(page.status, 200) << page.body;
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

} // namespace
