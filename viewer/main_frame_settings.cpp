// The main window's settings button.
#include "viewer/main_frame.h"

void MainFrame::OnSettings(wxCommandEvent&) {}
