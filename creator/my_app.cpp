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
    const std::string programFolder = executableFolder();
    const ProgramPlaces places = findProgramPlaces(programFolder);
    frame->SetSkinFolder(places.userSkinFolder);
    const std::string viewerFolder = viewerDataFolder(places, programFolder);
    // Staged, the viewer's folder lies beside this one: a new skin is one step from use there.
    if (!places.installed && !viewerFolder.empty())
        frame->SetViewerSkinFolder(viewerFolder + "Skins/");
    // The preview's sample report uses the template the viewer reads.
    if (!viewerFolder.empty())
        frame->SetReportTemplate(viewerFolder + "modele.txt");
    frame->Show(true);
    return true;
}
