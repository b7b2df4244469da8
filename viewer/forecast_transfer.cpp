// Fetching the forecast page and its pictures over HTTP, and storing the filled-in report.
#include "viewer/forecast_transfer.h"

#include "common/core/text_lines.h"
#include "common/wx_text.h"
#include "viewer/core/forecast.h"
#include "viewer/core/report_template.h"
#include "viewer/memory_files.h"
#include "viewer/settings.h"

#include <wx/app.h>
#include <wx/module.h>
#include <wx/msgdlg.h>
#include <wx/protocol/http.h>
#include <wx/url.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr size_t kPageBlock = 512;
constexpr size_t kPictureBlock = 1024;

bool abandoned = false;

// What the receiving thread hands to the GUI thread.
struct Reception {
    enum class End { Running, Complete, Failed };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> blocks;
    bool answered = false;  // the answer's head is in, or the request failed
    End end = End::Running;
    bool cancelled = false;
};

// Receiving threads still running; the program waits for them before the toolkit goes.
std::mutex threadsMutex;
std::condition_variable threadsChanged;
int liveThreads = 0;

// Runs away from the GUI thread: the request, its answer's head and the body in blocks of at
// most blockSize bytes. On the GUI thread the toolkit's client loops for ever when a server
// closes the connection without answering, and connecting blocks the window; a blocking
// socket on its own thread has neither problem.
void receive(std::unique_ptr<wxURL> address, size_t blockSize, size_t maxBytes,
             std::shared_ptr<Reception> reception)
{
    auto& http = static_cast<wxHTTP&>(address->GetProtocol());
    std::unique_ptr<wxInputStream> in(address->GetInputStream());
    {
        std::lock_guard<std::mutex> lock(reception->mutex);
        reception->answered = true;
    }
    // Only a 200 answer is the resource: a redirection's body is not the page.
    const bool complete = in != nullptr && http.GetResponse() == 200;
    if (complete) {
        std::vector<char> buffer(blockSize);
        size_t received = 0;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(reception->mutex);
                if (reception->cancelled)
                    break;
            }
            in->Read(buffer.data(), blockSize);
            const size_t count = in->LastRead();
            // The end of the body and a read error look the same: what arrived is kept.
            if (count == 0)
                break;
            received += count;
            // Past the limit nobody will use the bytes; the GUI thread sees the excess.
            std::lock_guard<std::mutex> lock(reception->mutex);
            reception->blocks.emplace_back(buffer.data(), count);
            reception->changed.notify_all();
            if (received > maxBytes)
                break;
        }
    }
    in.reset();
    address.reset();
    {
        std::lock_guard<std::mutex> lock(reception->mutex);
        reception->end = complete ? Reception::End::Complete : Reception::End::Failed;
    }
    reception->changed.notify_all();
    reception.reset();

    std::lock_guard<std::mutex> lock(threadsMutex);
    --liveThreads;
    threadsChanged.notify_all();
}

enum class Fetch { Done, Failed, Abandoned };

// GETs `url` and hands its body to onBlock block by block, in the blocks it was read in, with
// a yield to the event loop before each: the window repaints and can be dragged meanwhile.
// onBlock gets a buffer with room for one byte more than the block. Fails beyond maxBytes or
// the total time; a transfer given up leaves its thread to end on its own.
Fetch fetch(const std::string& url, size_t blockSize, size_t maxBytes,
            const std::function<void(char* block, size_t length)>& onBlock)
{
    if (abandoned)
        return Fetch::Abandoned;
    const TransferLimits limits = CurrentTransferLimits();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + limits.totalTime;
    // The toolkit applies its time-out to the answer's head and the body but not to connecting,
    // which the system may try for minutes: the whole head gets the same time, plus a margin
    // that lets the toolkit's own time-out speak first.
    const auto headDeadline = start + std::chrono::seconds(limits.socketTimeoutSeconds + 1);

    // Made here, where the toolkit's sockets are set up; used only by the receiving thread.
    auto address = std::make_unique<wxURL>(ToWx(url));
    if (address->GetError() != wxURL_NOERR)
        return Fetch::Failed;
    auto* http = dynamic_cast<wxHTTP*>(&address->GetProtocol());
    if (http == nullptr)
        return Fetch::Failed;
    http->SetFlags(wxSOCKET_BLOCK);
    // The answer's head and each wait for body bytes.
    http->SetTimeout(limits.socketTimeoutSeconds);

    auto reception = std::make_shared<Reception>();
    {
        std::lock_guard<std::mutex> lock(threadsMutex);
        ++liveThreads;
    }
    try {
        std::thread(receive, std::move(address), blockSize, maxBytes, reception).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(threadsMutex);
        --liveThreads;
        return Fetch::Failed;
    }

    auto giveUp = [&reception](Fetch outcome) {
        std::lock_guard<std::mutex> lock(reception->mutex);
        reception->cancelled = true;
        return outcome;
    };

    std::vector<char> buffer(blockSize + 1);
    size_t received = 0;
    for (;;) {
        wxYield();
        if (abandoned)
            return giveUp(Fetch::Abandoned);
        if (std::chrono::steady_clock::now() > deadline)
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
            received += block.size();
            if (received > maxBytes)
                return giveUp(Fetch::Failed);
            std::copy(block.begin(), block.end(), buffer.begin());
            onBlock(buffer.data(), block.size());
            continue;
        }
        if (end == Reception::End::Complete)
            return Fetch::Done;
        if (end == Reception::End::Failed)
            return Fetch::Failed;
        if (!answered && std::chrono::steady_clock::now() > headDeadline)
            return giveUp(Fetch::Failed);
    }
}

// Lets the receiving threads finish before the toolkit's sockets go away at exit; a thread
// waits at most for its socket's time-out.
class TransferThreadsModule : public wxModule {
public:
    bool OnInit() override { return true; }
    void OnExit() override
    {
        std::unique_lock<std::mutex> lock(threadsMutex);
        threadsChanged.wait_for(lock, std::chrono::seconds(CurrentTransferLimits().socketTimeoutSeconds + 1),
                                [] { return liveThreads == 0; });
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

bool readWholeFile(const std::string& path, std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char buffer[16384];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, count);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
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
    DownloadPicture("img0.gif", PictureUrl);
    for (size_t slot = 0; slot < SlotPictureUrl.size(); ++slot)
        DownloadPicture("img" + std::to_string(slot + 1) + ".gif", SlotPictureUrl[slot]);
}

void Forecast::DownloadPicture(const std::string& name, const std::string& url)
{
    std::string bytes;
    const Fetch result = fetch(url, kPictureBlock, CurrentTransferLimits().pictureBytes,
                               [&bytes](char* block, size_t length) { bytes.append(block, length); });
    if (result != Fetch::Done) {
        // A picture of that name from an earlier refresh stays in place.
        if (result == Fetch::Failed)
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
    std::string report;
    if (readWholeFile(Settings.ProgramFolder + "modele.txt", bytes)) {
        const std::vector<std::string> lines = splitLines(bytes);
        if (!lines.empty())
            report = FillReportTemplate(JoinTemplateLines(lines), *this);
    }
    // Without a template the view gets the bare background rather than an earlier report.
    if (report.empty())
        report = EmptyReportPage();
    // Stored with its charset: by its extension alone the view would take it for XHTML.
    ReplaceMemoryFile(wxS("Page.htm"), report.data(), report.size(),
                      wxS("text/html; charset=windows-1252"));
    return 1;
}
