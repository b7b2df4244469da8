// The main window's settings button: the settings dialog and the skin-change notice.
#include "viewer/main_frame.h"

#include "viewer/core/town_line.h"
#include "viewer/options_dialog.h"
#include "viewer/settings.h"

#include <wx/msgdlg.h>

#include <string>

void MainFrame::OnSettings(wxCommandEvent&)
{
    OptionsDialog* dialog = new OptionsDialog(this);
    dialog->SelectDepartment(departmentOfTown(Settings.TownCode));
    dialog->SelectTown(Settings.TownCode);
    const std::string previousSkin = Settings.SkinName;
    dialog->SelectSkin(previousSkin);

    // Only "Valider" writes the settings, so the return code tells nothing more.
    dialog->ShowModal();

    // The window keeps its skin for the whole run; a new one is loaded at the next start.
    if (Settings.SkinName != previousSkin) {
        wxMessageBox(wxString::FromUTF8("Le changement de skin sera effectif au prochain lancement du logiciel."),
                     "Changement de skin", wxOK | wxICON_INFORMATION);
    }
    delete dialog;
}
