// Benchmark baseline: the smallest wx program that shows one frame of the default skin's
// size and ends after its first paint.
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>

#include <cstdlib>

namespace {
class MinimalApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "minimal", wxDefaultPosition, wxDefaultSize,
                                  wxBORDER_NONE);
        frame->SetClientSize(460, 380);
        frame->Bind(wxEVT_PAINT, [frame](wxPaintEvent&) {
            wxPaintDC dc(frame);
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
    wxApp::SetInstance(new MinimalApp());
    return wxEntry(argc, argv);
}
