// Benchmark: full refreshes of a real main window against the loopback service, next to fetching
// the same six resources with the same HTTP client and nothing else. Prints figures; judges
// nothing. Needs a display. Usage: refresh_bench STAGED_PROGRAM_FOLDER [RUNS]
#include "tests/support/forecast_server.h"

#include "viewer/core/forecast.h"
#include "viewer/main_frame.h"
#include "viewer/my_app.h"
#include "viewer/settings.h"

#include <wx/bmpbuttn.h>
#include <wx/html/htmlwin.h>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kTown = 74093;

const char* const kLoadingPage =
    "<html><body background=\"memory:HtmlBkgrnd.bmp\"><font color=\"#FFFFFF\" size=\"5\"><center><b>"
    "&nbsp;<br>&nbsp;<br>Chargement en cours,<br>patientez...<br>&nbsp;<br>"
    "<img src=\"memory:prgbar.gif\"></b></center></font></body></html>";

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The town's page grown to about 60 KB the way real pages are: a long head of navigation in
// front of the forecast and the next days' tables behind its "more forecasts" link.
std::string sixtyKilobytePage()
{
    const std::string page = testsupport::forecastPageFor(testsupport::fakeTownFor(kTown));
    const size_t body = page.find("<p class=\"chemin\">");
    std::string head;
    while (head.size() < 30000)
        head += "<tr>\n  <td class=\"menu\"><a href=\"/FR/rubrique.jsp\">Pr&eacute;visions  "
                "&agrave; 10 jours</a>&nbsp;|&nbsp;<b>Climat</b></td>\n</tr>\n";
    std::string tail;
    while (tail.size() < 27000)
        tail += "<tr><td>Heure locale :</td><td>J+3 06h00</td><td>12h00</td><td>18h00</td></tr>\n";
    std::string out = page.substr(0, body) + "<TABLE>\n" + head + "</TABLE>\n" + page.substr(body);
    out.insert(out.rfind("</BODY>"), "<TABLE>\n" + tail + "</TABLE>\n");
    return out;
}

// The six resources through libcurl, the refresh's own HTTP client, in one call each on this
// thread: no thread hand-over, block cutting, yield, parse or display.
size_t collect(char*, size_t size, size_t count, void* total)
{
    *static_cast<size_t*>(total) += size * count;
    return size * count;
}

size_t fetchPlain(const std::vector<std::string>& urls)
{
    size_t total = 0;
    for (const std::string& url : urls) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &total);
        const CURLcode code = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK)
            return 0;
    }
    return total;
}

class BenchApp : public MyApp {
public:
    bool OnInit() override
    {
        if (argc < 2) {
            std::fprintf(stderr, "usage: refresh_bench STAGED_PROGRAM_FOLDER [RUNS]\n");
            return false;
        }
        runs_ = argc > 2 ? std::max(3, std::atoi(argv[2].utf8_str())) : 30;
        PrepareToolkit();
        Settings.ProgramFolder = std::string(argv[1].utf8_str()) + "/";
        Settings.SkinName = "Default";
        Settings.TownCode = kTown;
        Settings.WindPosX = 50;
        Settings.WindPosY = 50;
        onlineProbe = [] { return true; };
        frame_ = new MainFrame();
        frame_->Show();
        CallAfter([this] { Run(); });
        return true;
    }
    int OnExit() override { return 0; }  // the bench's settings are not saved anywhere

private:
    void Click()
    {
        wxCommandEvent event(wxEVT_BUTTON, ButtonIds[3]);
        event.SetEventObject(frame_->buttons[3]);
        frame_->buttons[3]->GetEventHandler()->ProcessEvent(event);
    }

    void Run()
    {
        testsupport::ForecastServer server;
        SetServiceBaseUrl(server.baseUrl());
        const std::string page = sixtyKilobytePage();
        server.setPage(kTown, page);

        // Resources as a refresh asks for them.
        Click();
        const std::vector<std::string> asked = server.requestedPaths();
        if (asked.size() != 6 || frame_->htmlWindow->GetOpenedPage() != "memory:Page.htm") {
            std::fprintf(stderr, "the warm-up refresh did not fetch six resources and show the report\n");
            frame_->Destroy();
            ExitMainLoop();
            return;
        }
        std::vector<std::string> urls;
        for (const std::string& path : asked)
            urls.push_back(server.baseUrl() + path.substr(1));
        const size_t bytes = fetchPlain(urls);

        std::vector<double> refresh, plain;
        for (int i = 0; i < runs_; ++i) {
            auto start = Clock::now();
            Click();
            refresh.push_back(msSince(start));
            start = Clock::now();
            fetchPlain(urls);
            plain.push_back(msSince(start));
        }
        // Where a refresh's time goes: the same steps one by one.
        std::vector<double> loading, download, parse, pictures, render, view, yield, thread;
        for (int i = 0; i < runs_; ++i) {
            auto start = Clock::now();
            frame_->htmlWindow->SetPage(wxString::FromUTF8(kLoadingPage));
            loading.push_back(msSince(start));
            start = Clock::now();
            forecast.DownloadPage();
            download.push_back(msSince(start));
            start = Clock::now();
            forecast.Parse();
            parse.push_back(msSince(start));
            start = Clock::now();
            forecast.DownloadPictures();
            pictures.push_back(msSince(start));
            start = Clock::now();
            forecast.Render();
            render.push_back(msSince(start));
            start = Clock::now();
            frame_->htmlWindow->LoadPage("memory:Page.htm");
            view.push_back(msSince(start));
            start = Clock::now();
            for (int k = 0; k < 100; ++k)
                wxYield();
            yield.push_back(msSince(start) / 100);
            start = Clock::now();
            std::thread([] {}).join();
            thread.push_back(msSince(start));
        }
        server.stop();

        const double r = median(refresh), p = median(plain);
        std::printf("page %zu bytes, six resources %zu bytes, %d runs each (medians)\n", page.size(), bytes,
                    runs_);
        std::printf("  full refresh (page, parse, 5 pictures, report, view): %8.2f ms\n", r);
        std::printf("  same six fetches, plain libcurl reads:                 %8.2f ms\n", p);
        std::printf("  ratio refresh / plain fetches:                         %8.2f x (target <= 2)\n", r / p);
        const double chain = median(download) + median(parse) + median(pictures) + median(render);
        std::printf("steps of a refresh, one by one (medians):\n");
        std::printf("  loading page shown (SetPage, progress GIF, background) %8.2f ms\n", median(loading));
        std::printf("  page download, 512-byte blocks, a yield before each    %8.2f ms\n", median(download));
        std::printf("  parse                                                  %8.2f ms\n", median(parse));
        std::printf("  five pictures                                          %8.2f ms\n", median(pictures));
        std::printf("  render to Page.htm                                     %8.2f ms\n", median(render));
        std::printf("  report shown (LoadPage, pictures, background)          %8.2f ms\n", median(view));
        std::printf("  transfers, parse and render without the two views:    %8.2f ms = %.2f x the plain fetches\n",
                    chain, chain / p);
        std::printf("  for scale: one wxYield %.3f ms, starting and joining a thread %.3f ms\n", median(yield),
                    median(thread));
        frame_->Destroy();
        ExitMainLoop();
    }

    MainFrame* frame_ = nullptr;
    int runs_ = 30;
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("GDK_BACKEND", "x11", 1);
    wxApp::SetInstance(new BenchApp());
    return wxEntry(argc, argv);
}
