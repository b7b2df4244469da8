// Benchmark baseline: the start-up work the viewer cannot do without, in plain toolkit calls and
// nothing of the viewer's own shell: memory files and picture handlers, the default skin read,
// a shaped frame with its five picture buttons and the report's HTML view on the empty page.
// Ends after its first paint, as the viewer's own helper does.
#include "common/skin.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/fs_mem.h>
#include <wx/html/htmlwin.h>
#include <wx/region.h>

#include <cstdlib>

extern const unsigned char prgbar_gif[];
extern const std::size_t prgbar_gif_size;

namespace {

wxBitmap toBitmap(const wxImage& image)
{
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

class PartsApp : public wxApp {
public:
    bool OnInit() override
    {
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
        wxInitAllImageHandlers();
        Skin skin;
        if (!skin.Load("Skins/Default.hab"))
            return false;

        auto* frame = new wxFrame(nullptr, wxID_ANY, "parts", wxDefaultPosition, wxSize(400, 300),
                                  wxFRAME_SHAPED | wxCLIP_CHILDREN | wxBORDER_NONE, "frame");
        const wxBitmap background = skin.GetNormalBitmap();
        frame->SetClientSize(skin.GetSize());
        frame->SetShape(wxRegion(skin.GetMaskBitmap(), *wxWHITE, 0));
        for (int i = 0; i < 5; ++i) {
            const wxRect rect = skin.GetButtonRect(i);
            auto* button = new wxBitmapButton(frame, wxID_ANY, toBitmap(skin.GetButtonImage(i, 0)), rect.GetPosition(),
                                              rect.GetSize(), wxBORDER_NONE | wxBU_EXACTFIT);
            button->SetBitmapPressed(toBitmap(skin.GetButtonImage(i, 1)));
            if (skin.GetHoverFlag() > 0)
                button->SetBitmapCurrent(toBitmap(skin.GetButtonImage(i, 2)));
        }
        const wxRect report(skin.GetReportPosition(), wxSize(400, 280));
        wxMemoryFSHandler::AddFile("HtmlBkgrnd.bmp", background.GetSubBitmap(report), wxBITMAP_TYPE_BMP);
        wxMemoryFSHandler::AddFile("prgbar.gif", prgbar_gif, prgbar_gif_size);
        auto* html = new wxHtmlWindow(frame, wxID_ANY, report.GetPosition(), report.GetSize(),
                                      wxHW_SCROLLBAR_NEVER | wxHW_NO_SELECTION, "htmlWindow");
        html->SetBorders(0);
        html->SetBackgroundColour(*wxWHITE);
        html->SetPage("<html><body background=\"memory:HtmlBkgrnd.bmp\"></body></html>");

        frame->Bind(wxEVT_PAINT, [frame, background](wxPaintEvent&) {
            wxPaintDC dc(frame);
            dc.DrawBitmap(background, 0, 0, false);
            frame->CallAfter([frame] { frame->Destroy(); });
        });
        frame->Show();
        return true;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("GDK_BACKEND", "x11", 0);
    wxApp::SetInstance(new PartsApp());
    return wxEntry(argc, argv);
}
