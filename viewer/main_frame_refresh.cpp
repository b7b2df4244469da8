// The main window's refresh button.
#include "viewer/main_frame.h"

void MainFrame::OnRefresh(wxCommandEvent&) {}
