// The sample report in the preview: the shared report drawing over the skin's report background, hidden when bare.
#include "common/core/skin_format.h"
#include "common/memory_files.h"
#include "common/report_window.h"
#include "creator/sample_report.h"
#include "creator/skin_preview.h"
#include "fixtures.h"
#include "screen_grab.h"
#include "viewer/core/report_template.h"

#include <wx/frame.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

using namespace fixtures;

namespace {

const std::string kTemplate = std::string(CIRRANE_SOURCE_DIR) + "/data/modele.txt";

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

wxImage loaded(const std::string& path)
{
    wxImage image;
    image.LoadFile(wx(path));
    return image;
}

// The sample page drawn by a report view of its own, apart from the preview's, over the
// normal picture's piece at `at`, the way the viewer stores and reads its background.
wxImage sharedDrawing(wxWindow* parent, const wxImage& normal, wxPoint at)
{
    const std::string page = ReportPage(fileBytes(kTemplate), SampleForecast());
    ReplaceMemoryFile(wxS("TestReport.htm"), page.data(), page.size(), wxS("text/html; charset=windows-1252"));
    ReplaceMemoryFile(wxS("HtmlBkgrnd.bmp"), wxBitmap(normal.GetSubImage(wxRect(at, wxSize(kReportWidth, kReportHeight)))));
    auto* view = new ReportWindow(parent, wxPoint(0, 0), wxSize(kReportWidth, kReportHeight));
    view->Hide();
    view->LoadPage(wxS("memory:TestReport.htm"));
    const wxImage drawn = view->DrawPage().ConvertToImage();
    view->Destroy();
    return drawn;
}

struct SamplePreview {
    ScratchFolder folder;
    DefaultSkinSource source;
    Form form;
    SkinPreviewFrame* preview = nullptr;
    wxImage mask = loaded(source.folder + "mask.png");
    wxImage normal = loaded(source.folder + "normal.png");
    std::string templatePath;

    SamplePreview()
    {
        source.fill(form, folder / "Bleu.hab");
        form.press(ID_PREVIEW);
        preview = form->GetPreview();
        use(kTemplate);
    }
    void use(const std::string& path)
    {
        templatePath = path;
        if (preview)
            preview->SetReportTemplate(path);
    }
    wxPoint reportAt() const { return {source.number(5, 0), source.number(5, 1)}; }

    // The pixels the layout overlay (outlines and labels) covers: those where layout mode
    // differs from bare without a sample. The sample lies under them.
    std::vector<bool> overlay() const
    {
        const PreviewMode mode = preview->canvas->Mode();
        preview->SetReportTemplate(folder / "absent.txt");
        preview->SetMode(PreviewMode::Layout);
        const wxImage layout = preview->canvas->Picture().ConvertToImage();
        preview->SetBare(true);
        const wxImage bare = preview->canvas->Picture().ConvertToImage();
        preview->SetBare(false);
        preview->SetMode(mode);
        preview->SetReportTemplate(templatePath);
        std::vector<bool> covered(size_t(layout.GetWidth() * layout.GetHeight()));
        for (size_t i = 0; i < covered.size(); ++i)
            covered[i] = memcmp(layout.GetData() + 3 * i, bare.GetData() + 3 * i, 3) != 0;
        return covered;
    }

    // Pixels of the report area at `at` where the preview differs from `expected` (the area's
    // own picture); the mask's cut and the layout overlay are left out.
    int differences(const wxImage& expected, wxPoint at) const
    {
        const bool outlined = preview->canvas->Mode() == PreviewMode::Layout && !preview->canvas->Bare();
        const std::vector<bool> covered = outlined ? overlay() : std::vector<bool>();
        const wxImage shown = preview->canvas->Picture().ConvertToImage();
        int count = 0;
        for (int y = 0; y < kReportHeight; ++y)
            for (int x = 0; x < kReportWidth; ++x) {
                const int sx = at.x + x, sy = at.y + y;
                if (mask.GetRed(sx, sy) == 255 && mask.GetGreen(sx, sy) == 255 && mask.GetBlue(sx, sy) == 255)
                    continue;
                if (outlined && covered[size_t(sy * shown.GetWidth() + sx)])
                    continue;
                for (int c = 0; c < 3; ++c)
                    if (shown.GetData()[3 * (sy * shown.GetWidth() + sx) + c] !=
                        expected.GetData()[3 * (y * kReportWidth + x) + c]) {
                        ++count;
                        break;
                    }
            }
        return count;
    }
};

}  // namespace

// In layout and try mode the report area shows the shared drawing of the sample; bare shows
// the skin's own picture there; a moved area carries its sample along.
TEST(SampleReport, ThePreviewShowsTheSharedDrawingUnlessBare)
{
    SamplePreview open;
    ASSERT_NE(open.preview, nullptr);
    ASSERT_TRUE(open.preview->canvas->HasSkin());
    const wxImage expected = sharedDrawing(open.preview, open.normal, open.reportAt());
    const wxImage plain = open.normal.GetSubImage(wxRect(open.reportAt(), wxSize(kReportWidth, kReportHeight)));
    // The sample is there to be seen: text and pictures over a good part of the area.
    EXPECT_GT(open.differences(plain, open.reportAt()), 5000);

    EXPECT_EQ(open.differences(expected, open.reportAt()), 0);
    open.preview->SetMode(PreviewMode::Try);
    EXPECT_EQ(open.differences(expected, open.reportAt()), 0);
    open.preview->SetBare(true);
    EXPECT_EQ(open.differences(plain, open.reportAt()), 0);
    open.preview->SetBare(false);
    open.preview->SetMode(PreviewMode::Layout);

    PreviewForm moved = open.form->CollectPreviewForm();
    const wxPoint at = open.reportAt() + wxPoint(-20, -40);
    moved.grid[20] = std::to_string(at.x);
    moved.grid[21] = std::to_string(at.y);
    open.preview->ShowForm(moved);
    EXPECT_EQ(open.differences(sharedDrawing(open.preview, open.normal, at), at), 0);
}

TEST(SampleReport, NoTemplateNoSample)
{
    SamplePreview open;
    ASSERT_NE(open.preview, nullptr);
    open.use(open.folder / "absent.txt");
    const wxImage plain = open.normal.GetSubImage(wxRect(open.reportAt(), wxSize(kReportWidth, kReportHeight)));
    EXPECT_EQ(open.differences(plain, open.reportAt()), 0);
    open.preview->SetMode(PreviewMode::Try);
    EXPECT_EQ(open.differences(plain, open.reportAt()), 0);
}

// The bitmap has the pixels the view paints on the screen, as the viewer shows its report.
TEST(SampleReport, TheDrawingMatchesTheViewOnScreen)
{
    SamplePreview open;
    ASSERT_NE(open.preview, nullptr);
    const wxImage drawn = sharedDrawing(open.preview, open.normal, open.reportAt());

    auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("report"), wxPoint(40, 40), wxDefaultSize,
                              wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP);
    frame->SetClientSize(kReportWidth, kReportHeight);
    auto* view = new ReportWindow(frame, wxPoint(0, 0), wxSize(kReportWidth, kReportHeight));
    view->LoadPage(wxS("memory:TestReport.htm"));
    frame->Show();
    frame->Raise();
    int differing = -1;
    yieldUntil(
        [&] {
            view->Update();
            const wxImage screen = screengrab::grabRoot();
            const wxPoint corner = view->GetScreenPosition();
            if (!screen.IsOk() || !wxRect(screen.GetSize()).Contains(wxRect(corner, drawn.GetSize())))
                return false;
            differing = 0;
            for (int y = 0; y < kReportHeight; ++y)
                for (int x = 0; x < kReportWidth; ++x)
                    differing += memcmp(screen.GetData() + 3 * ((corner.y + y) * screen.GetWidth() + corner.x + x),
                                        drawn.GetData() + 3 * (y * kReportWidth + x), 3) != 0;
            return differing == 0;
        },
        5000);
    frame->Destroy();
    EXPECT_EQ(differing, 0);

}
