// Page and picture downloads against the loopback service, and storing the filled-in report.
#include "forecast_fixtures.h"
#include "viewer/core/report_template.h"
#include "common/memory_files.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace fixtures;
using testsupport::ForecastServer;

namespace {

// Turns each line feed into a blank and leaves carriage returns as they are, which is the shape
// the tests expect of a stored page: "a\r\nb\n" becomes "a\r b ".
std::string linesToSpaces(std::string text)
{
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

// Any message box here is a failure: the test main's guard reports and cancels it.
int downloadPage()
{
    // Returns what DownloadPage returns: the tests below expect 1 when the page was stored, and 0
    // with the page left as it was when the transfer failed.
    return forecast.DownloadPage();
}

// A loopback port whose accept queue is full: a further connection attempt gets no answer
// at all, which is what an unreachable host looks like to the client.
class SilentPort {
public:
    // Binding to port 0 lets the system pick a free loopback port, which getsockname reads back
    // into addr; a backlog of 0 keeps the queue as short as the system allows. Any failed step
    // leaves port_ at 0, which every test asserts against before using the port.
    SilentPort()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        // Fills the queue, which is never accepted from.
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The filler's own connect has to succeed for the queue to be taken; if it fails, port_
        // goes back to 0 and the port counts as unusable.
        if (::connect(filler_, reinterpret_cast<sockaddr*>(&addr), len) != 0)
            port_ = 0;
    }
    ~SilentPort()
    {
        ::close(filler_);
        ::close(listener_);
    }
    uint16_t port() const { return port_; }

    // Waits up to three seconds for a connection attempt toward the port to be under way (the
    // system's SYN-SENT state), without yielding: it may be called from inside a transfer.
    bool waitForConnectAttempt() const
    {
        // /proc/net/tcp writes each address as hexadecimal IP, a colon and a four-digit port, so
        // port 8080 is looked for as the suffix ":1F90"; the buffer holds that colon, four digits
        // and the terminator.
        char wanted[8];
        std::snprintf(wanted, sizeof wanted, ":%04X", port_);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < end) {
            // The table is reopened on each pass, so each pass reads the connections as they stand
            // at that moment.
            std::ifstream table("/proc/net/tcp");
            std::string line;
            std::getline(table, line);  // the column names
            while (std::getline(table, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state;
                // Each row starts with its slot, local address, remote address and state; state 02
                // means a connect has been sent and not yet answered, and matching only the remote
                // suffix catches any local socket heading to this port.
                fields >> slot >> local >> remote >> state;
                if (state == "02" && remote.size() > 5 && remote.compare(remote.size() - 5, 5, wanted) == 0)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    int listener_ = -1;
    int filler_ = -1;
    uint16_t port_ = 0;
};

}  // namespace

// Each round gets its own LocalService, so requestedPaths holds that round's single request and
// nothing from the round before. The last round pins the literal address for 1004: the code goes
// out zero-padded to five digits after FR, as FR01004.
TEST(DownloadPage, AsksForTheTownsFiveDigitAddressAndKeepsTheBody)
{
    for (const int32_t code : {1004, 12345, 74093}) {
        LocalService service;
        Settings.TownCode = code;
        ASSERT_EQ(downloadPage(), 1) << code;
        const std::vector<std::string> asked = service.server.requestedPaths();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], testsupport::forecastPagePath(code));
        EXPECT_EQ(forecast.Page, linesToSpaces(testsupport::forecastPageFor(testsupport::fakeTownFor(code))));
    }
    LocalService service;
    Settings.TownCode = 1004;
    ASSERT_EQ(downloadPage(), 1);
    EXPECT_EQ(service.server.requestedPaths().at(0), "/FR/mameteo/prevVille.jsp?LIEUID=FR01004");
}

TEST(DownloadPage, LineFeedsBecomeSpacesAndAZeroByteEndsItsBlock)
{
    // Blocks of 512 bytes: a zero inside the first drops the rest of that block only; a zero
    // as the first byte of the third drops that whole block; the fourth counts again.
    std::string body;
    // Block 1 is 5 + 95 + 1 + 411 = 512 bytes, of which "a\r b " and the 95 x are kept and the
    // zero drops the 411 y; block 2 is 255 + 2 + 255 = 512 with its LF made a blank; block 3's
    // leading zero drops all 512; block 4 is the last 11 bytes.
    body += std::string("a\r\nb\n") + std::string(95, 'x') + '\0' + std::string(411, 'y');  // block 1
    body += std::string(255, 'c') + "\n\r" + std::string(255, 'd');                          // block 2
    body += std::string(1, '\0') + std::string(511, 'e');                                    // block 3
    body += "last\nline\r\n";                                                                // block 4
    ASSERT_EQ(body.size(), 3 * 512u + 11u);
    // The expected page is those kept parts in order, with no CR removed and each LF made a blank.
    const std::string expected = std::string("a\r b ") + std::string(95, 'x') + std::string(255, 'c') + " \r" +
                                 std::string(255, 'd') + "last line\r ";

    // The blocks are the same whatever pieces the body arrives in.
    for (const bool inPieces : {false, true}) {
        SCOPED_TRACE(inPieces ? "in pieces of 7 bytes" : "at once");
        LocalService service;
        Settings.TownCode = 1004;
        service.server.setPage(1004, body);
        if (inPieces) {
            // The slow mode sends the body seven bytes at a time with a millisecond between
            // pieces, so no read lines up with the 512-byte blocks.
            service.server.setSlowPace(7, std::chrono::milliseconds(1));
            service.server.setMode(ForecastServer::Mode::Slow);
        }
        ASSERT_EQ(downloadPage(), 1);
        EXPECT_EQ(forecast.Page, expected);
    }
}

// An empty body with a success status still counts as a page: the result is 1 and the earlier page
// is replaced by the empty one.
TEST(DownloadPage, AnEmptyBodyIsAnEmptyPage)
{
    LocalService service;
    Settings.TownCode = 1004;
    forecast.Page = "earlier page";
    service.server.setPage(1004, "");
    EXPECT_EQ(downloadPage(), 1);
    EXPECT_EQ(forecast.Page, "");
}

TEST(DownloadPage, AFailedAnswerKeepsThePageAndSaysSoOnce)
{
    struct Case {
        const char* name;
        std::function<void(LocalService&)> setUp;
    };
    const Case cases[] = {
        {"404", [](LocalService& s) { s.server.setMode(ForecastServer::Mode::NotFound); }},
        {"refused", [](LocalService& s) { s.server.setRefusing(true); }},
        {"closed without answer", [](LocalService& s) { s.server.setMode(ForecastServer::Mode::Close); }},
        {"redirect", [](LocalService& s) { s.server.setMode(ForecastServer::Mode::Redirect); }},
        {"no answer within the time-out",
         [](LocalService& s) {
             // A one-second socket time-out keeps the hang short; the round's LocalService puts
             // the saved limits back when it is destroyed.
             CurrentTransferLimits().socketTimeoutSeconds = 1;
             s.server.setMode(ForecastServer::Mode::Hang);
         }},
        {"a pause in the body longer than the time-out",
         [](LocalService& s) {
             CurrentTransferLimits().socketTimeoutSeconds = 1;
             // The head and part of the body at once, the rest after the pause.
             s.server.setPage(1004, std::string(700, 'p'));
             // The 700 bytes go out as pieces of 300, 300 and 100, three seconds apart, so the
             // first pause alone is three times the one-second time-out.
             s.server.setSlowPace(300, std::chrono::seconds(3));
             s.server.setMode(ForecastServer::Mode::Slow);
         }},
        {"endless body", [](LocalService& s) { s.server.setMode(ForecastServer::Mode::Endless); }},
        {"body cut short of its announced length",
         [](LocalService& s) { s.server.setMode(ForecastServer::Mode::CutShort); }},
        {"one byte over the size limit",
         [](LocalService& s) { s.server.setPage(1004, std::string((size_t(4) << 20) + 1, 'p')); }},
        {"slower than the total time",
         [](LocalService& s) {
             // A 300 ms total against pieces of 16 bytes every 20 ms: no single pause comes near
             // the socket time-out, so the total-time limit is the one under test.
             CurrentTransferLimits().totalTime = std::chrono::milliseconds(300);
             s.server.setSlowPace(16, std::chrono::milliseconds(20));
             s.server.setMode(ForecastServer::Mode::Slow);
         }},
        {"host that never answers",
         [](LocalService&) {
             // Static, so the port and its full queue outlive this lambda and are still there when
             // DownloadPage runs after setUp returns; a local would be closed before the transfer
             // started. It is built on the first call only and kept to the end of the program.
             static SilentPort silent;
             ASSERT_NE(silent.port(), 0);
             CurrentTransferLimits().socketTimeoutSeconds = 1;
             // The round's LocalService sets the address back to ServiceBaseUrl when it is
             // destroyed.
             SetServiceBaseUrl("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
         }},
    };
    // A fresh LocalService per case resets the server, limits, address, online probe and forecast,
    // so no case's set-up reaches into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalService service;
        Settings.TownCode = 1004;
        forecast.Page = "earlier page";
        c.setUp(service);
        int result = -1;
        wxTEST_DIALOG(result = forecast.DownloadPage(), connectionImpossible());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(forecast.Page, "earlier page");
    }
}

// Each case sends a whole hand-written answer for the page's path, so the client's reading of the
// status line, head and body is checked byte by byte.
TEST(DownloadPage, OnlyAWholeAnswerOfStatus200IsThePage)
{
    // A 200 head padded with fields to about `bytes` bytes, and a two-byte body.
    const auto paddedHead = [](size_t bytes) {
        std::string answer = "HTTP/1.0 200 OK\r\n";
        // Each padding field adds 11 + 1000 + 2 = 1013 bytes after the 17-byte status line. For 60
        // KiB (61440) 61 fields give 61810 bytes, 61831 with the last field and body, under 65536;
        // for 65 KiB (66560) 66 fields give 66875, over it.
        while (answer.size() < bytes)
            answer += "X-Padding: " + std::string(1000, 'p') + "\r\n";
        return answer + "Content-Length: 2\r\n\r\nok";
    };
    struct Case {
        const char* name;
        std::string answer;
        std::optional<std::string> page;  // empty: the transfer fails
    };
    const Case cases[] = {
        {"bytes past the announced length are not part of it",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcdeEXTRA", "abcde"},
        {"without a length the body runs to the close, lines ended by LF alone",
         "HTTP/1.0 200 OK\nContent-Type: text/html\n\nfirst\nsecond", "first second"},
        {"field names in any case, blanks around the value",
         "HTTP/1.0 200 OK\r\ncontent-LENGTH: \t3 \r\n\r\nxyz", "xyz"},
        {"the same length twice", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", "ab"},
        {"an announced empty body", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        {"a chunked body is the chunks' bytes",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n", "abcdefg"},
        {"an interim answer before the real one",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
        {"a long head within 64 KiB", paddedHead(60 * 1024), "ok"},
        {"a head past 64 KiB", paddedHead(65 * 1024), std::nullopt},
        {"a status other than 200", "HTTP/1.0 203 Non-Authoritative\r\n\r\nabc", std::nullopt},
        {"a status that only starts with 200", "HTTP/1.0 2000 OK\r\n\r\nabc", std::nullopt},
        {"no status line", "<html>abc</html>", std::nullopt},
        {"a head that never ends", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", std::nullopt},
        {"a length that is no number", "HTTP/1.0 200 OK\r\nContent-Length: three\r\n\r\nabc", std::nullopt},
        {"a length past any size", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nabc",
         std::nullopt},
        {"one byte short of the announced length", "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabc",
         std::nullopt},
        {"a chunked body without its last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalService service;
        Settings.TownCode = 1004;
        forecast.Page = "earlier page";
        service.server.setRawAnswer(testsupport::forecastPagePath(1004), c.answer);
        // A case with a page expects it stored as given; one without expects the single box, a
        // result of 0 and the earlier page kept.
        if (c.page) {
            EXPECT_EQ(downloadPage(), 1);
            EXPECT_EQ(forecast.Page, *c.page);
        } else {
            int result = -1;
            wxTEST_DIALOG(result = forecast.DownloadPage(), connectionImpossible());
            EXPECT_EQ(result, 0);
            EXPECT_EQ(forecast.Page, "earlier page");
        }
    }
}

TEST(DownloadPage, AHeadArrivingInPiecesIsReadWhole)
{
    LocalService service;
    Settings.TownCode = 1004;
    service.server.setPage(1004, "a short page\n");
    // Three bytes per piece split the status line and every field across reads, so the head has to
    // be gathered whole before it is read.
    service.server.setSlowPace(3, std::chrono::milliseconds(1));
    service.server.setMode(ForecastServer::Mode::Slow);
    ASSERT_EQ(downloadPage(), 1);
    EXPECT_EQ(forecast.Page, "a short page ");
}

TEST(DownloadPage, EachPauseInTheBodyGetsTheWholeTimeOut)
{
    LocalService service;
    Settings.TownCode = 1004;
    // Four pieces 450 ms apart: each pause is well within the time-out, all of them are not.
    CurrentTransferLimits().socketTimeoutSeconds = 1;
    service.server.setPage(1004, std::string(1000, 'p'));
    // 1000 bytes as 300, 300, 300 and 100 make three pauses of 450 ms, 1.35 s in all: over the
    // one-second time-out together, well under it one by one.
    service.server.setSlowPace(300, std::chrono::milliseconds(450));
    service.server.setMode(ForecastServer::Mode::Slow);
    ASSERT_EQ(downloadPage(), 1);
    EXPECT_EQ(forecast.Page, std::string(1000, 'p'));
}

TEST(DownloadPage, AConnectThatNeverCompletesEndsOnTheTimeOut)
{
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    LocalService service;
    SetServiceBaseUrl("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
    CurrentTransferLimits().socketTimeoutSeconds = 1;
    // A total time of 600 s takes that limit out of play, so only the one-second socket time-out
    // can end the connect.
    CurrentTransferLimits().totalTime = std::chrono::seconds(600);
    Settings.TownCode = 1004;

    // The window does not yield meanwhile, so it cannot give the transfer up: the connect has
    // to end on its own time-out instead of leaving its thread to the system's minutes of tries.
    bool endedOnItsOwn = false;
    // The queued call runs once events are dispatched during the download and holds the loop while
    // it works: it waits to see the connect under way, then gives the transfer threads three
    // seconds to end.
    wxTheApp->CallAfter([&] {
        endedOnItsOwn = silent.waitForConnectAttempt() && WaitForTransferThreads(std::chrono::seconds(3));
    });
    int result = -1;
    wxTEST_DIALOG(result = forecast.DownloadPage(), connectionImpossible());
    EXPECT_TRUE(endedOnItsOwn);
    EXPECT_EQ(result, 0);
}

TEST(DownloadPage, OnTheWayOutAThreadWaitingOnTheServiceEndsAtOnce)
{
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    for (const bool connecting : {true, false}) {
        SCOPED_TRACE(connecting ? "waiting on a connect" : "waiting for the answer's head");
        LocalService service;
        if (connecting)
            SetServiceBaseUrl("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
        else
            service.server.setMode(ForecastServer::Mode::Hang);
        // With both limits at 600 s, neither time-out can end the wait within the test; only the
        // drop can.
        CurrentTransferLimits().socketTimeoutSeconds = 600;
        CurrentTransferLimits().totalTime = std::chrono::seconds(600);
        Settings.TownCode = 1004;
        forecast.Page = "earlier page";

        // What closing the window does: the refresh is abandoned, and the program's way out
        // drops the threads and waits for them; here the drop comes first, while nothing else
        // has told the thread to stop. It comes once the thread has waited a while, so that it
        // finds it in a long wait rather than in one of the short ones at the start.
        bool waiting = false;
        bool threadsEnded = false;
        wxTheApp->CallAfter([&] {
            // waiting holds only if the attempt or request was seen and the thread was still
            // running 300 ms later, which shows it is in the long wait; the drop must then end it
            // within 500 ms, and AbandonTransfers comes last.
            waiting = (connecting ? silent.waitForConnectAttempt()
                                  : service.server.waitForRequests(testsupport::forecastPagePath(1004), 1,
                                                                   std::chrono::seconds(3))) &&
                      !WaitForTransferThreads(std::chrono::milliseconds(300));
            DropTransferThreads();
            threadsEnded = WaitForTransferThreads(std::chrono::milliseconds(500));
            AbandonTransfers();
        });
        // Called without wxTEST_DIALOG: an abandoned transfer must return 0 and show no box, since
        // the test main's guard counts any box as a failure.
        const int result = forecast.DownloadPage();
        // Follows the AbandonTransfers of the queued call, before the next round starts another
        // transfer.
        ResumeTransfers();
        EXPECT_TRUE(waiting);
        EXPECT_TRUE(threadsEnded);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(forecast.Page, "earlier page");
    }
}

// 4 << 20 is 4194304 bytes; a page of exactly that size is stored, while the failure case one byte
// over it is not, so the limit is inclusive.
TEST(DownloadPage, APageOfExactlyTheSizeLimitIsKept)
{
    LocalService service;
    Settings.TownCode = 1004;
    service.server.setPage(1004, std::string(size_t(4) << 20, 'p'));
    ASSERT_EQ(downloadPage(), 1);
    EXPECT_EQ(forecast.Page.size(), size_t(4) << 20);
}

TEST(DownloadPictures, StoresTheFivePicturesOfThePageUnderTheirNames)
{
    LocalService service;
    Settings.TownCode = 74093;
    ASSERT_EQ(downloadPage(), 1);
    forecast.Parse();
    const testsupport::FakeTown town = testsupport::fakeTownFor(74093);
    const std::string paths[5] = {town.picture, town.slotPicture[0], town.slotPicture[1], town.slotPicture[2],
                                  town.slotPicture[3]};

    LoggedErrors errors;
    forecast.DownloadPictures();
    // Each picture's bytes are checked against what the server sent for its path.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(memoryFileBytes(kPictureNames[i]), testsupport::gifFor("/" + paths[i])) << kPictureNames[i];
    // Six requests: the page itself and its five pictures.
    EXPECT_EQ(service.server.totalRequests(), 6);

    // A second town's pictures replace the first ones without a word from the toolkit.
    Settings.TownCode = 31555;
    ASSERT_EQ(downloadPage(), 1);
    forecast.Parse();
    forecast.DownloadPictures();
    const testsupport::FakeTown second = testsupport::fakeTownFor(31555);
    EXPECT_EQ(memoryFileBytes("img0.gif"), testsupport::gifFor("/" + second.picture));
    EXPECT_EQ(memoryFileBytes("img4.gif"), testsupport::gifFor("/" + second.slotPicture[3]));
    EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

TEST(DownloadPictures, EachFailedPictureSaysSoAndKeepsTheEarlierOne)
{
    LocalService service;
    Settings.TownCode = 74093;
    ASSERT_EQ(downloadPage(), 1);
    forecast.Parse();
    forecast.DownloadPictures();
    std::string earlier[5];
    for (int i = 0; i < 5; ++i) {
        earlier[i] = memoryFileBytes(kPictureNames[i]);
        ASSERT_FALSE(earlier[i].empty());
    }

    // Five ways to fail, one per picture.
    const std::string urls[5] = {forecast.PictureUrl, forecast.SlotPictureUrl[0], forecast.SlotPictureUrl[1],
                                 forecast.SlotPictureUrl[2], forecast.SlotPictureUrl[3]};
    // The fifth body is 2 MiB plus one byte, one over the picture limit; the second download below
    // keeps one of exactly 2 MiB.
    service.server.setPathMode(service.targetOf(urls[0]), ForecastServer::Mode::NotFound);
    service.server.setPathMode(service.targetOf(urls[1]), ForecastServer::Mode::Close);
    service.server.setPathMode(service.targetOf(urls[2]), ForecastServer::Mode::Redirect);
    service.server.setPathMode(service.targetOf(urls[3]), ForecastServer::Mode::Endless);
    service.server.setBody(service.targetOf(urls[4]), std::string((size_t(2) << 20) + 1, 'g'), "image/gif");

    // Five boxes are expected: each failed picture reports on its own and the rest are still
    // tried, and each memory file keeps its earlier bytes.
    wxTEST_DIALOG(forecast.DownloadPictures(), connectionImpossible(), connectionImpossible(),
                  connectionImpossible(), connectionImpossible(), connectionImpossible());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(memoryFileBytes(kPictureNames[i]), earlier[i]) << kPictureNames[i];

    // A picture that never arrived stays absent; one exactly at the size limit is kept.
    removeMemoryFile("img2.gif");
    // Only the third picture fails now. img2.gif was removed just before, so the check below shows
    // that a failed picture creates no file; the other four download again.
    service.server.clearPathModes();
    service.server.setPathMode(service.targetOf(urls[2]), ForecastServer::Mode::NotFound);
    std::string largest = testsupport::gifFor("/large.gif");
    largest.resize(size_t(2) << 20, '\0');  // a reader stops at the picture's trailer
    service.server.setBody(service.targetOf(urls[4]), largest, "image/gif");
    wxTEST_DIALOG(forecast.DownloadPictures(), connectionImpossible());
    EXPECT_FALSE(MemoryFileExists("img2.gif"));
    EXPECT_EQ(memoryFileBytes("img4.gif"), largest);
}

TEST(DownloadPictures, AnAnswerThatIsNoWholePictureFailsAndKeepsTheEarlierOne)
{
    struct Case {
        const char* name;
        std::function<void(LocalService&, const std::string& target)> setUp;
    };
    const Case cases[] = {
        {"cut short of its announced length",
         [](LocalService& s, const std::string& target) {
             s.server.setPathMode(target, ForecastServer::Mode::CutShort);
         }},
        {"a web page",
         [](LocalService& s, const std::string& target) {
             s.server.setBody(target, "<html><body>Page introuvable</body></html>", "text/html");
         }},
        {"empty", [](LocalService& s, const std::string& target) { s.server.setBody(target, "", "image/gif"); }},
        {"a picture's signature and nothing readable behind it",
         [](LocalService& s, const std::string& target) {
             s.server.setBody(target, "GIF89a" + std::string(200, '\xFF'), "image/gif");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalService service;
        const std::string earlier = testsupport::gifFor("/earlier.gif");
        ReplaceMemoryFile("img1.gif", earlier.data(), earlier.size());
        // Each case sets up "/pic.gif" on the server, which the address passed to DownloadPicture
        // below resolves to.
        c.setUp(service, "/pic.gif");
        // Beside the box and the earlier bytes kept, nothing at warning level or worse may reach
        // the toolkit's log.
        LoggedErrors errors;
        wxTEST_DIALOG(forecast.DownloadPicture("img1.gif", service.server.baseUrl() + "pic.gif"),
                      connectionImpossible());
        EXPECT_EQ(memoryFileBytes("img1.gif"), earlier);
        EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
    }
}

TEST(DownloadPictures, APictureThePageDoesNotNameIsNotAskedFor)
{
    const std::string full = testsupport::forecastPageFor(testsupport::fakeTownFor(74093));
    struct Case {
        const char* name;
        std::string page;
        std::vector<std::string> asked;
    };
    // The second page is the full fake page cut just before "Temps sensible"; the case expects
    // only the day's picture to be asked for from it.
    const Case cases[] = {
        {"no picture at all",
         "<html><head><title>Meteo France - Pr&eacute;visions ville:Nulle part</title></head></html>", {}},
        {"the day's picture only", full.substr(0, full.find("Temps sensible")),
         {"/" + testsupport::fakeTownFor(74093).picture}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalService service;
        // The page is set and parsed directly, so no page request is made and requestedPaths lists
        // picture requests only.
        forecast.Page = c.page;
        forecast.Parse();
        LoggedErrors errors;
        forecast.DownloadPictures();
        EXPECT_EQ(service.server.requestedPaths(), c.asked);
        EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
    }
}

TEST(DownloadPictures, ThePathGoesOutAsTheToolkitEscapesIt)
{
    LocalService service;
    // A blank cannot go out as it is; an escaped dot segment is the service's to read.
    const std::string target = "/pictos/a%20b/%2e%2e/c.gif";
    service.server.setBody(target, testsupport::gifFor(target), "image/gif");
    // The address has a raw blank and an escaped dot segment; the request must carry %20 for the
    // blank and keep %2e%2e as sent, without resolving it.
    forecast.DownloadPicture("img1.gif", service.server.baseUrl() + "pictos/a b/%2e%2e/c.gif");
    EXPECT_EQ(service.server.requestedPaths(), std::vector<std::string>{target});
    EXPECT_EQ(memoryFileBytes("img1.gif"), testsupport::gifFor(target));
}

TEST(DownloadPictures, ZeroBytesOfAPictureAreKept)
{
    LocalService service;
    // The picture's comment spans several blocks.
    const std::string picture = testsupport::gifFor(std::string(3000, '\0') + "\n\r\n" + std::string(2000, '\x01'));
    service.server.setBody("/pic.gif", picture, "image/gif");
    forecast.DownloadPicture("img3.gif", service.server.baseUrl() + "pic.gif");
    EXPECT_EQ(memoryFileBytes("img3.gif"), picture);
}

// ---------------------------------------------------------------------------

namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    // Binary mode, so the CR LF pairs of the templates reach the file unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void fillForecast()
{
    // Starts from an empty forecast and fills each field the template placeholders read; some
    // carry windows-1252 bytes and trailing blanks that the Render tests expect to come out
    // unchanged.
    forecast = Forecast{};
    forecast.Town = "Amb\xE9rieu";
    forecast.Station = "Gare ";
    forecast.Update = "12/03 \xE0 07h00";
    forecast.Date = "samedi";
    forecast.Sun = "lever 07h12 ";
    forecast.Temperatures = "1\xB0 / 11\xB0";
    forecast.Time = {"07h", "13h", "19h", "01h"};
    forecast.SlotTemp = {"4", "10", "7", "2"};
    forecast.WindDir = {"S", "SO", "O", "NO"};
    forecast.WindSpeed = {"15 ", "35 ", "50 ", "20 "};
}

}  // namespace

TEST(Render, StoresTheFilledTemplateAsWindows1252Html)
{
    ProgramFolder folder;
    fillForecast();
    // Line ends are mixed on purpose: CR LF in the first three lines, LF in the fourth, none after
    // the last.
    writeFile(folder.path() + "/modele.txt",
              "<html><body>$VILLE ($STATION) \xE9t\xE9\r\n"
              "$DATE $UPDATE $SOLEIL $TEMP\r\n"
              "\r\n"
              "$TIME1 $TEMP1 $DIR1 $SP1|$TIME4 $TEMP4 $DIR4 $SP4|$VILLE $TIME0 $SP5\n"
              "<img src=\"img0.gif\"></body></html>");
    LoggedErrors errors;
    ASSERT_TRUE(forecast.Render());
    wxString mime;
    // Each CR LF and LF comes out as LF and a final LF is added. $TIME1, $TEMP1, $DIR1 and $SP1
    // read the first slot and the 4 forms the last; $TEMP on the second line takes Temperatures,
    // not a slot. The second $VILLE, $TIME0 and $SP5 stay as typed.
    EXPECT_EQ(memoryFileBytes("Page.htm", &mime),
              "<html><body>Amb\xE9rieu (Gare ) \xE9t\xE9\n"
              "samedi 12/03 \xE0 07h00 lever 07h12  1\xB0 / 11\xB0\n"
              "\n"
              "07h 4 S 15 |01h 2 NO 20 |$VILLE $TIME0 $SP5\n"
              "<img src=\"img0.gif\"></body></html>\n");
    // The memory file carries the character set of the bytes written.
    EXPECT_EQ(mime, "text/html; charset=windows-1252");
    EXPECT_TRUE(errors.messages.empty());
}

TEST(Render, RenderingAgainReplacesTheReport)
{
    ProgramFolder folder;
    fillForecast();
    writeFile(folder.path() + "/modele.txt", "<p>$VILLE</p>");
    LoggedErrors errors;
    // The same template rendered twice must leave only the second town in Page.htm, with nothing
    // left of the first.
    forecast.Render();
    forecast.Town = "Toulouse";
    forecast.Render();
    EXPECT_EQ(memoryFileBytes("Page.htm"), "<p>Toulouse</p>\n");
    EXPECT_TRUE(errors.messages.empty()) << errors.messages.front();
}

TEST(Render, WithoutATemplateLineTheReportIsTheBareBackground)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}},
        {"empty", [](const std::string& path) { writeFile(path, ""); }},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"unreadable", [](const std::string& path) {
             writeFile(path, "<p>$VILLE</p>");
             std::filesystem::permissions(path, std::filesystem::perms::none);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        fillForecast();
        // An earlier report must not stay behind.
        writeFile(folder.path() + "/modele.txt", "<p>$VILLE</p>");
        forecast.Render();
        std::filesystem::remove(folder.path() + "/modele.txt");
        c.make(folder.path() + "/modele.txt");
        if (std::string(c.name) == "unreadable" && ::access((folder.path() + "/modele.txt").c_str(), R_OK) == 0)
            continue;  // running as root: every file can be read
        forecast.Render();
        // Each case must give exactly EmptyReportPage(), replacing the report the first Render
        // stored.
        EXPECT_EQ(memoryFileBytes("Page.htm"), EmptyReportPage());
    }
}

TEST(Render, TheShippedTemplateNamesEveryFieldAndPicture)
{
    ProgramFolder folder;
    // Copies the template shipped with the sources; each field gets a distinct marker so that a
    // field the template never names leaves its marker absent from the report.
    std::filesystem::copy_file(std::string(CIRRANE_SOURCE_DIR) + "/data/modele.txt", folder.path() + "/modele.txt");
    forecast = Forecast{};
    forecast.Town = "@town@";
    forecast.Station = "@station@";
    forecast.Update = "@update@";
    forecast.Date = "@date@";
    forecast.Sun = "@sun@";
    forecast.Temperatures = "@temperatures@";
    for (size_t i = 0; i < 4; ++i) {
        forecast.Time[i] = "@time" + std::to_string(i) + "@";
        forecast.SlotTemp[i] = "@temp" + std::to_string(i) + "@";
        forecast.WindDir[i] = "@dir" + std::to_string(i) + "@";
        forecast.WindSpeed[i] = "@speed" + std::to_string(i) + "@";
    }
    forecast.Render();
    const std::string report = memoryFileBytes("Page.htm");
    for (const std::string field : {"town", "station", "update", "date", "sun", "temperatures"})
        EXPECT_NE(report.find("@" + field + "@"), std::string::npos) << field;
    for (int i = 0; i < 4; ++i)
        for (const std::string field : {"time", "temp", "dir", "speed"})
            EXPECT_NE(report.find("@" + field + std::to_string(i) + "@"), std::string::npos) << field << i;
    for (const char* picture : kPictureNames)
        EXPECT_NE(report.find(std::string("src=\"") + picture + "\""), std::string::npos) << picture;
    EXPECT_EQ(report.find('$'), std::string::npos) << "a placeholder is left over";
    EXPECT_NE(report.find("charset=windows-1252"), std::string::npos);
    // The report's background must come from the in-memory file system.
    EXPECT_NE(report.find("memory:HtmlBkgrnd.bmp"), std::string::npos);
}
