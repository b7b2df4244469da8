// The main window's About button.
#include "viewer/main_frame.h"

void MainFrame::OnAbout(wxCommandEvent&) {}
