// What the report view opens of the locations a page names: the in-memory files and the program folder's, nothing else.
#include "common/memory_files.h"
#include "fixtures.h"
#include "tests/support/forecast_server.h"
#include "viewer/report_view.h"

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <fstream>
#include <sys/inotify.h>
#include <unistd.h>

using namespace fixtures;

namespace {

// Counts the openings of one file from its creation on.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path)
        : fd_(inotify_init1(IN_NONBLOCK)), watch_(inotify_add_watch(fd_, path.c_str(), IN_OPEN))
    {
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool ok() const { return fd_ >= 0 && watch_ >= 0; }
    int openings()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (char* p = buffer; p < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                count_ += (event->mask & IN_OPEN) != 0;
                p += sizeof(inotify_event) + event->len;
            }
        return count_;
    }

private:
    int fd_;
    int watch_;
    int count_ = 0;
};

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(ReportView, OpensItsMemoryPicturesButNoFileAPageNamesOutsideTheProgramFolder)
{
    ProgramFolder program;
    char pattern[] = "/tmp/cirrane-outside-XXXXXX";
    const std::string outside = mkdtemp(pattern);
    const std::string secret = outside + "/secret.gif", beside = program.path() + "/beside.gif";
    writeFile(secret, testsupport::gifFor("/secret.gif"));
    writeFile(beside, testsupport::gifFor("/beside.gif"));
    fs::create_symlink(secret, program.path() + "/link.gif");
    OpenWatch secretOpened(secret), besideOpened(beside);
    ASSERT_TRUE(secretOpened.ok() && besideOpened.ok());

    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("report"));
    auto* view = new ReportView(frame, wxPoint(0, 0), wxSize(400, 280));
    // The program's own picture, by its bare name as the template names it.
    wxImage red(40, 40);
    red.SetRGB(wxRect(0, 0, 40, 40), 255, 0, 0);
    ReplaceMemoryFile(wxS("red.bmp"), wxBitmap(red));
    // As a forecast field would bring them: every way to name the outside file, and one
    // picture of the program folder.
    const std::string page = "<html><body bgcolor=\"#FFFFFF\"><img src=\"red.bmp\"><img src=\"file:" + secret + "\"><img src=\"file://" + secret +
                             "\"><img src=\"" + secret + "\"><img src=\"file:" + program.path() + "/../" +
                             fs::path(outside).filename().string() + "/secret.gif\"><img src=\"file:" +
                             program.path() + "/link.gif\"><img src=\"file:" + beside + "\"></body></html>";
    ReplaceMemoryFile(wxS("Page.htm"), page.data(), page.size(), wxS("text/html; charset=windows-1252"));
    EXPECT_TRUE(view->LoadPage(wxS("memory:Page.htm")));
    wxYield();

    EXPECT_EQ(secretOpened.openings(), 0);
    EXPECT_GT(besideOpened.openings(), 0);
    const wxImage drawn = view->DrawPage().ConvertToImage();
    ASSERT_TRUE(drawn.IsOk());
    EXPECT_EQ(drawn.GetRed(20, 20), 255);
    EXPECT_EQ(drawn.GetGreen(20, 20), 0);
    frame->Destroy();
    wxYield();
    std::error_code ignored;
    fs::remove_all(outside, ignored);
}
