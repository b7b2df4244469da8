// Skin creator start-up: picture formats, then the form.
#include "creator/my_app.h"

#include "common/io/program_location.h"
#include "creator/main_frame.h"

#include <wx/image.h>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

bool MyApp::OnInit()
{
    // Every format the toolkit reads may serve as a skin picture.
    wxInitAllImageHandlers();
    auto* frame = new MainFrame();
    // Installed, a new skin belongs with the user's own skins, where the viewer lists it.
    frame->SetSkinFolder(findProgramPlaces(executableFolder()).userSkinFolder);
    frame->Show(true);
    return true;
}
