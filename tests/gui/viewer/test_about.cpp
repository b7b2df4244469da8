// The viewer's About button and the About dialog it opens.
#include "creator/about_checks.h"
#include "fixtures.h"
#include "viewer/main_frame.h"

#include <wx/bmpbuttn.h>

using namespace fixtures;

// Writes a default skin, shows the main frame and presses the fifth button twice through its own
// handler; each press must open the About dialog with the viewer's title and name.
TEST(ViewerAbout, AboutButtonShowsCirranesDialog)
{
    ProgramFolder folder;
    standardSkin(false).writeTo(folder.skinPath("Default"));
    auto* frame = new MainFrame();
    frame->Show();
    ASSERT_TRUE(yieldUntil([frame] { return frame->IsShownOnScreen(); }));

    const auto pressAbout = [frame] {
        wxCommandEvent event(wxEVT_BUTTON, ButtonIds[4]);
        event.SetEventObject(frame->buttons[4]);
        frame->buttons[4]->HandleWindowEvent(event);
    };
    wxTEST_DIALOG(pressAbout(),
                  aboutcheck::ExpectAbout(frame, ViewerAboutTitle, ViewerNameAndVersion));
    // Each press builds a fresh dialog.
    wxTEST_DIALOG(pressAbout(),
                  aboutcheck::ExpectAbout(frame, ViewerAboutTitle, ViewerNameAndVersion));
    for (wxWindow* window : wxTopLevelWindows)
        EXPECT_EQ(dynamic_cast<AboutDialog*>(window), nullptr) << "the dialog is destroyed";
    // Destroy only queues the frame for deletion; the yield lets the toolkit delete it before the
    // folder and settings are restored.
    frame->Destroy();
    wxYield();
}
