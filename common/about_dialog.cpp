// Builds the About dialog at fixed client coordinates.
#include "common/about_dialog.h"

#include "common/about_logo.xpm"
#include "common/program_info.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>

AboutDialog::AboutDialog(wxWindow* parent, const wxString& title, const wxString& nameAndVersion)
{
    Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    SetClientSize(350, 165);
    Centre(wxBOTH);
    SetTitle(title);

    new wxStaticBitmap(this, wxID_ANY, wxBitmap(about_logo_xpm), wxPoint(10, 15), wxSize(80, 80));

    const long textStyle = wxALIGN_CENTRE | wxST_NO_AUTORESIZE;
    auto* nameText = new wxStaticText(this, wxID_ANY, nameAndVersion, wxPoint(100, 20),
                                      wxSize(240, 25), textStyle);
    wxFont font = nameText->GetFont();
    font.SetPointSize(font.GetPointSize() + 2);
    font.SetWeight(wxFONTWEIGHT_BOLD);
    nameText->SetFont(font);

    new wxStaticText(this, wxID_ANY, wxString(MakerLine), wxPoint(100, 55), wxSize(240, 25),
                     textStyle);
    new wxStaticText(this, wxID_ANY, wxString::Format(CreditsTemplate, wxVERSION_STRING),
                     wxPoint(100, 85), wxSize(240, 25), textStyle);

    new wxStaticLine(this, wxID_ANY, wxPoint(10, 120), wxSize(330, 2), wxLI_HORIZONTAL);
    new wxButton(this, wxID_CANCEL, wxString(L"Fermer"), wxPoint(265, 130), wxSize(75, 25));
}

AboutDialog::~AboutDialog() = default;
