// The preview's sample report and its built-in forecast.
#include "creator/sample_report.h"

#include "common/io/file_bytes.h"
#include "common/memory_files.h"
#include "common/report_window.h"
#include "common/core/skin_format.h"
#include "viewer/core/report_template.h"

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/log.h>

#include <cstddef>

extern const unsigned char sample_img0_gif[], sample_img1_gif[], sample_img2_gif[], sample_img3_gif[],
    sample_img4_gif[];
extern const std::size_t sample_img0_gif_size, sample_img1_gif_size, sample_img2_gif_size, sample_img3_gif_size,
    sample_img4_gif_size;

Forecast SampleForecast()
{
    // Windows-1252 bytes, as the viewer gets them from the service.
    Forecast f;
    f.Town = "Clermont-Ferrand";
    f.Station = "Clermont-Fd - Aulnat";
    f.Update = "17/12/2026 \xE0 06h00";
    f.Date = "jeudi 17 d\xE9" "cembre";
    f.Sun = "lever 08h17 - coucher 17h06";
    f.Temperatures = "-2\xB0" "C / 7\xB0" "C";
    f.Time = {"07h00", "13h00", "19h00", "01h00"};
    f.SlotTemp = {"-1", "6", "3", "0"};
    f.WindDir = {"SO", "O", "NO", "N"};
    f.WindSpeed = {"10", "25", "20", "5"};
    return f;
}

SampleReport::SampleReport(wxWindow* parent, const std::string& templatePath)
{
    std::string bytes;
    if (templatePath.empty() || readFileBytes(templatePath, bytes, kMaxTemplateBytes) != FileRead::Read)
        return;
    page_ = ReportPage(bytes, SampleForecast());
    if (!wxFileSystem::HasHandlerForPath(wxS("memory:Page.htm")))
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
    // The names the template gives its pictures, found beside the page as in the viewer.
    const struct {
        const unsigned char* bytes;
        std::size_t size;
    } pictures[5] = {{sample_img0_gif, sample_img0_gif_size},
                     {sample_img1_gif, sample_img1_gif_size},
                     {sample_img2_gif, sample_img2_gif_size},
                     {sample_img3_gif, sample_img3_gif_size},
                     {sample_img4_gif, sample_img4_gif_size}};
    for (int i = 0; i < 5; ++i)
        ReplaceMemoryFile(wxString::Format(wxS("img%d.gif"), i), pictures[i].bytes, pictures[i].size);
    ReplaceMemoryFile(wxS("Page.htm"), page_.data(), page_.size(), wxS("text/html; charset=windows-1252"));
    window_ = new ReportWindow(parent, wxPoint(0, 0), wxSize(kReportWidth, kReportHeight));
    window_->Hide();
}

SampleReport::~SampleReport()
{
    if (window_ && !window_->IsBeingDeleted())
        window_->Destroy();
}

wxBitmap SampleReport::Draw(const wxBitmap& background)
{
    if (!window_)
        return wxBitmap();
    // The page's layout does not depend on its background: it is read once, and each new
    // place of the report area only changes the picture under it.
    if (!pageRead_) {
        wxLogNull quiet;
        window_->LoadPage(wxS("memory:Page.htm"));
        pageRead_ = true;
    }
    window_->SetHTMLBackgroundImage(background.IsOk() ? wxBitmapBundle(background) : wxBitmapBundle());
    return window_->DrawPage();
}
