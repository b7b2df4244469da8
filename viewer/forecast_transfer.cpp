// Fetching the forecast page and its pictures over HTTP, and storing the filled-in report.
#include "viewer/forecast_transfer.h"

#include "common/io/file_bytes.h"
#include "common/wx_text.h"
#include "viewer/core/forecast.h"
#include "viewer/core/report_template.h"
#include "common/memory_files.h"
#include "common/picture_loading.h"
#include "viewer/settings.h"
#include "viewer/transfer_library.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/module.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/uri.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kPageBlock = 512;
constexpr size_t kPictureBlock = 1024;
// A forecast service's head is a few lines; anything longer is not one.
constexpr size_t kMaxHead = 64 * 1024;
// How long a receiving thread waits on libcurl's sockets before it looks whether its transfer
// was dropped; it bounds how long closing the window waits for the threads.
constexpr auto kDropCheck = std::chrono::milliseconds(50);
constexpr auto kExitWait = std::chrono::milliseconds(500);

bool abandoned = false;

// What the receiving thread hands to the GUI thread.
struct Reception {
    enum class End { Running, Complete, Failed };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> blocks;
    bool answered = false;  // the answer's head is in, or the request failed
    End end = End::Running;
    // Read by the receiving thread between its waits, without the mutex.
    std::atomic<bool> cancelled{false};
    unsigned generation = 0;  // DropTransferThreads calls made before this transfer began
};

// The receiving threads' book. Never destroyed: a thread left behind at exit may still end
// while the program's statics are being torn down.
struct ThreadBook {
    std::mutex mutex;
    std::condition_variable changed;
    int live = 0;
    std::atomic<unsigned> drops{0};
};

ThreadBook& threadBook()
{
    static ThreadBook* const book = new ThreadBook;
    return *book;
}

bool dropped(const Reception& reception)
{
    return reception.cancelled || threadBook().drops != reception.generation;
}

// The address as libcurl gets it, worked out on the GUI thread so the receiving thread needs
// nothing of the toolkit: the toolkit's address parser escapes the path and query exactly as
// the program always sent them. The scheme stays as written, for libcurl to refuse any but
// http.
std::string transferAddress(const std::string& url)
{
    const wxURI address(ToWx(url));
    std::string text = address.GetScheme().utf8_string() + "://" + address.GetServer().utf8_string();
    if (address.HasPort())
        text += ":" + address.GetPort().utf8_string();
    text += address.GetPath().empty() ? "/" : address.GetPath().utf8_string();
    if (address.HasQuery())
        text += "?" + address.GetQuery().utf8_string();
    return text;
}

// One transfer as the receiving thread and libcurl's callbacks see it.
struct Transfer {
    Reception& reception;
    const TransferLibrary& api;
    size_t blockSize;
    size_t maxBytes;
    std::chrono::seconds timeout;
    CURL* curl = nullptr;
    Clock::time_point headDeadline{};
    Clock::time_point lastBytes{};  // when the body last moved; the head's end counts
    size_t headBytes = 0;
    bool headDone = false;
    size_t received = 0;
    std::string pending{};  // body bytes short of a whole block
};

// Hands the body on in blocks of blockSize bytes, whatever pieces libcurl reads it in: a zero
// byte ends its block's text in the page, so where blocks begin is part of what the user sees.
void handOver(Transfer& transfer, bool last)
{
    size_t taken = 0;
    {
        std::lock_guard<std::mutex> lock(transfer.reception.mutex);
        while (transfer.pending.size() - taken >= transfer.blockSize ||
               (last && taken < transfer.pending.size())) {
            const size_t count = std::min(transfer.blockSize, transfer.pending.size() - taken);
            transfer.reception.blocks.push_back(transfer.pending.substr(taken, count));
            taken += count;
        }
    }
    if (taken == 0)
        return;
    transfer.pending.erase(0, taken);
    transfer.reception.changed.notify_all();
}

size_t onHeadLine(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // What follows a chunked body's last chunk is nothing the program reads.
    if (transfer.headDone)
        return bytes;
    // Any count other than `bytes` makes libcurl give the transfer up.
    transfer.headBytes += bytes;
    if (transfer.headBytes > kMaxHead)
        return 0;
    const std::string_view line(data, bytes);
    if (line != "\r\n" && line != "\n")
        return bytes;
    long status = 0;
    transfer.api.easyGetinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    // An interim answer's head is followed by the real one.
    if (status >= 100 && status < 200)
        return bytes;
    transfer.headDone = true;
    transfer.lastBytes = Clock::now();
    {
        std::lock_guard<std::mutex> lock(transfer.reception.mutex);
        transfer.reception.answered = true;
    }
    // Only a 200 answer is the resource: a redirection's body is not the page.
    return status == 200 ? bytes : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Past the limit it is not a forecast page or a weather picture.
    if (!transfer.headDone || bytes > transfer.maxBytes - transfer.received)
        return 0;
    transfer.received += bytes;
    transfer.lastBytes = Clock::now();
    transfer.pending.append(data, bytes);
    handOver(transfer, false);
    return bytes;
}

// An easy handle in a multi handle of its own, both the receiving thread's alone.
struct Handles {
    const TransferLibrary& api;
    CURL* easy;
    CURLM* multi;
    bool added = false;
    explicit Handles(const TransferLibrary& calls) : api(calls), easy(calls.easyInit()), multi(calls.multiInit()) {}
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles()
    {
        if (added)
            api.multiRemoveHandle(multi, easy);
        if (multi != nullptr)
            api.multiCleanup(multi);
        if (easy != nullptr)
            api.easyCleanup(easy);
    }
};

// The thread drives libcurl itself instead of calling curl_easy_perform, whose progress
// callback comes only once a second while the service is silent: closing the window would
// wait that long. Its own time checks keep the program's rule, which libcurl's low-speed limit
// (an average) does not: connecting and the head share one time-out, and each wait for body
// bytes gets the time-out anew.
bool perform(const std::string& address, Transfer& transfer)
{
    const TransferLibrary& api = transfer.api;
    Handles handles(api);
    if (handles.easy == nullptr || handles.multi == nullptr)
        return false;
    CURL* curl = handles.easy;
    transfer.curl = curl;
    api.easySetopt(curl, CURLOPT_URL, address.c_str());
    // The library is found at run time: one too old to know this option would fetch whatever
    // scheme the address names, so without it nothing is fetched.
    if (api.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http") != CURLE_OK)
        return false;
    // The request the service has always had from the program, so that its answer ends with
    // its length or the close; libcurl decodes one in chunks all the same.
    api.easySetopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    api.easySetopt(curl, CURLOPT_USERAGENT, "Cirrane");
    // Time-outs must not use SIGALRM, which is the whole program's; and a transfer given up
    // while a host name is being looked up leaves the lookup's thread to end alone rather than
    // wait for it. The proxy variables (http_proxy, no_proxy) are libcurl's to read.
    api.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easySetopt(curl, CURLOPT_QUICK_EXIT, 1L);
    api.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(transfer.timeout.count()));
    // Refused before a byte of the body when the announced length is too large; the body
    // callback catches an answer without a length.
    api.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBytes));
    api.easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeadLine);
    api.easySetopt(curl, CURLOPT_HEADERDATA, &transfer);
    api.easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    api.easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (api.multiAddHandle(handles.multi, curl) != CURLM_OK)
        return false;
    handles.added = true;

    transfer.headDeadline = Clock::now() + transfer.timeout;
    for (;;) {
        int running = 0;
        if (api.multiPerform(handles.multi, &running) != CURLM_OK)
            return false;
        if (running == 0)
            break;
        const auto now = Clock::now();
        if (dropped(transfer.reception) || (!transfer.headDone && now >= transfer.headDeadline) ||
            (transfer.headDone && now - transfer.lastBytes >= transfer.timeout))
            return false;
        if (api.multiPoll(handles.multi, nullptr, 0, static_cast<int>(kDropCheck.count()), nullptr) != CURLM_OK)
            return false;
    }
    int left = 0;
    const CURLMsg* message = api.multiInfoRead(handles.multi, &left);
    // A body short of its announced length ends in CURLE_PARTIAL_FILE.
    if (message == nullptr || message->msg != CURLMSG_DONE || message->data.result != CURLE_OK)
        return false;
    long status = 0;
    api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return transfer.headDone && status == 200;
}

// Runs away from the GUI thread, which keeps the window responsive; everything it touches is
// its own or outlives it, so nothing breaks when it outlives the toolkit.
void receive(const TransferLibrary* api, const std::string& address, size_t blockSize, size_t maxBytes,
             std::chrono::seconds timeout, std::shared_ptr<Reception> reception)
{
    Transfer state{*reception, *api, blockSize, maxBytes, timeout};
    const bool complete = perform(address, state);
    if (complete)
        handOver(state, true);
    {
        std::lock_guard<std::mutex> lock(reception->mutex);
        reception->answered = true;
        reception->end = complete ? Reception::End::Complete : Reception::End::Failed;
    }
    reception->changed.notify_all();
    reception.reset();

    ThreadBook& book = threadBook();
    std::lock_guard<std::mutex> lock(book.mutex);
    --book.live;
    book.changed.notify_all();
}

enum class Fetch { Done, Failed, Abandoned };

// GETs `url` and hands its body to onBlock block by block, in blocks of blockSize bytes (the
// last may be shorter), with a yield to the event loop before each: the window repaints and
// can be dragged meanwhile. onBlock gets a buffer with room for one byte more than the block.
// Fails beyond maxBytes or the total time; a transfer given up ends its thread at its next look.
Fetch fetch(const std::string& url, size_t blockSize, size_t maxBytes,
            const std::function<void(char* block, size_t length)>& onBlock)
{
    if (abandoned)
        return Fetch::Abandoned;
    const TransferLimits limits = CurrentTransferLimits();
    const auto start = Clock::now();
    const auto deadline = start + limits.totalTime;
    // The receiving thread bounds connecting and the head itself; the window stops waiting a
    // little after the thread should have, whatever keeps it.
    const auto headDeadline = start + std::chrono::seconds(limits.socketTimeoutSeconds + 1);

    // Here on the GUI thread, before the first receiving thread needs it. Without the library
    // nothing can be fetched, which the user is told as for any transfer that cannot connect.
    const TransferLibrary* api = OpenTransferLibrary();
    if (api == nullptr)
        return Fetch::Failed;
    std::string address = transferAddress(url);

    ThreadBook& book = threadBook();
    auto reception = std::make_shared<Reception>();
    reception->generation = book.drops;
    {
        std::lock_guard<std::mutex> lock(book.mutex);
        ++book.live;
    }
    try {
        std::thread(receive, api, std::move(address), blockSize, maxBytes,
                    std::chrono::seconds(limits.socketTimeoutSeconds), reception)
            .detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(book.mutex);
        --book.live;
        return Fetch::Failed;
    }

    auto giveUp = [&reception](Fetch outcome) {
        reception->cancelled = true;
        return outcome;
    };

    std::vector<char> buffer(blockSize + 1);
    for (;;) {
        wxYield();
        if (abandoned)
            return giveUp(Fetch::Abandoned);
        if (Clock::now() > deadline)
            return giveUp(Fetch::Failed);

        std::string block;
        Reception::End end;
        bool answered;
        {
            std::unique_lock<std::mutex> lock(reception->mutex);
            // Short waits, so the window stays responsive while nothing arrives.
            reception->changed.wait_for(lock, std::chrono::milliseconds(15), [&] {
                return !reception->blocks.empty() || reception->end != Reception::End::Running;
            });
            end = reception->end;
            answered = reception->answered;
            if (!reception->blocks.empty()) {
                block = std::move(reception->blocks.front());
                reception->blocks.pop_front();
            }
        }
        if (!block.empty()) {
            std::copy(block.begin(), block.end(), buffer.begin());
            onBlock(buffer.data(), block.size());
            continue;
        }
        if (end == Reception::End::Complete)
            return Fetch::Done;
        if (end == Reception::End::Failed)
            return Fetch::Failed;
        if (!answered && Clock::now() > headDeadline)
            return giveUp(Fetch::Failed);
    }
}

// Closing never waits for a silent service: the threads are dropped and get a moment to
// close their sockets.
class TransferThreadsModule : public wxModule {
public:
    bool OnInit() override { return true; }
    void OnExit() override
    {
        DropTransferThreads();
        WaitForTransferThreads(kExitWait);
    }

private:
    wxDECLARE_DYNAMIC_CLASS(TransferThreadsModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(TransferThreadsModule, wxModule);

void tellConnectionImpossible()
{
    wxMessageBox(wxString::FromUTF8("Connection impossible."), wxString::FromUTF8("Erreur"),
                 wxOK | wxICON_ERROR);
}

// The report's view decodes anything stored under a picture's name as a picture, so only
// what the picture gate lets through and the toolkit then reads at the announced size is stored.
bool isPicture(const std::string& bytes)
{
    // The program tells a failed picture itself; the toolkit's complaint would be a second box.
    wxLogNull quiet;
    wxImage image;
    PictureVerdict verdict;
    return DecodeGatedPicture(bytes, image, verdict);
}

}  // namespace

TransferLimits& CurrentTransferLimits()
{
    static TransferLimits limits;
    return limits;
}

void AbandonTransfers()
{
    abandoned = true;
}

void ResumeTransfers()
{
    abandoned = false;
}

bool TransfersAbandoned()
{
    return abandoned;
}

void DropTransferThreads()
{
    ++threadBook().drops;
}

bool WaitForTransferThreads(std::chrono::milliseconds limit)
{
    ThreadBook& book = threadBook();
    std::unique_lock<std::mutex> lock(book.mutex);
    return book.changed.wait_for(lock, limit, [&book] { return book.live == 0; });
}

int Forecast::DownloadPage()
{
    std::string page;
    const Fetch result = fetch(PageAddress(CurrentPageUrlPrefix(), Settings.TownCode), kPageBlock,
                               CurrentTransferLimits().pageBytes, [&page](char* block, size_t length) {
                                   std::replace(block, block + length, '\n', ' ');
                                   // A zero byte ends the block's text; the next block counts again.
                                   block[length] = '\0';
                                   page.append(block, std::strlen(block));
                               });
    if (result != Fetch::Done) {
        if (result == Fetch::Failed)
            tellConnectionImpossible();
        return 0;
    }
    Page = std::move(page);
    return 1;
}

void Forecast::DownloadPictures()
{
    // A picture the page does not name is left at the bare service address, whose answer
    // would be no picture: it is not asked for.
    const std::string& unnamed = CurrentServiceBaseUrl();
    if (PictureUrl != unnamed)
        DownloadPicture("img0.gif", PictureUrl);
    for (size_t slot = 0; slot < SlotPictureUrl.size(); ++slot)
        if (SlotPictureUrl[slot] != unnamed)
            DownloadPicture("img" + std::to_string(slot + 1) + ".gif", SlotPictureUrl[slot]);
}

void Forecast::DownloadPicture(const std::string& name, const std::string& url)
{
    std::string bytes;
    const Fetch result = fetch(url, kPictureBlock, CurrentTransferLimits().pictureBytes,
                               [&bytes](char* block, size_t length) { bytes.append(block, length); });
    // A picture of that name from an earlier refresh stays in place.
    if (result == Fetch::Abandoned)
        return;
    if (result == Fetch::Failed || !isPicture(bytes)) {
        tellConnectionImpossible();
        return;
    }
    ReplaceMemoryFile(ToWx(name), bytes.data(), bytes.size());
}

int Forecast::Render()
{
    // Read as bytes: the template and the fields are Windows-1252, and a converting reader
    // would turn a file with one unmapped byte into no lines at all.
    std::string bytes;
    // Without a template the view gets the bare background rather than an earlier report.
    std::string report = EmptyReportPage();
    if (readFileBytes(Settings.ProgramFolder + "modele.txt", bytes, kMaxTemplateBytes) == FileRead::Read)
        report = ReportPage(bytes, *this);
    // Stored with its charset: by its extension alone the view would take it for XHTML.
    ReplaceMemoryFile(wxS("Page.htm"), report.data(), report.size(),
                      wxS("text/html; charset=windows-1252"));
    return 1;
}
