// The main window's About button.
#include "viewer/main_frame.h"

#include "common/about_dialog.h"
#include "common/program_info.h"

void MainFrame::OnAbout(wxCommandEvent&)
{
    auto* dialog = new AboutDialog(this, ViewerAboutTitle, ViewerNameAndVersion);
    dialog->ShowModal();
    delete dialog;
}
