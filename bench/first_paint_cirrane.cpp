// Benchmark helper: the viewer's own start-up, ending as soon as its window has painted.
#include "viewer/main_frame.h"
#include "viewer/my_app.h"

#include <wx/app.h>

#include <cstdlib>

namespace {
class FirstPaintApp : public MyApp {
public:
    bool OnInit() override
    {
        if (!MyApp::OnInit())
            return false;
        wxWindow* frame = GetTopWindow();
        frame->Bind(wxEVT_PAINT, [this, frame](wxPaintEvent& e) {
            e.Skip();
            if (!painted_) {
                painted_ = true;
                CallAfter([frame] { frame->Destroy(); });
            }
        });
        return true;
    }
    // The benchmark must not leave a settings file behind.
    int OnExit() override { return 0; }

private:
    bool painted_ = false;
};
}  // namespace

int main(int argc, char** argv)
{
    setenv("GDK_BACKEND", "x11", 0);
    wxApp::SetInstance(new FirstPaintApp());
    return wxEntry(argc, argv);
}
