// Checks of the About dialog shared by the viewer's and the creator's tests: each
// program opens it from its own About button with its own two texts.
#pragma once

#include "common/about_dialog.h"
#include "common/program_info.h"

#include "gui_wait.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace aboutcheck {

inline std::string u8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Everything the dialog shows, checked on the dialog the program is about to run.
inline void checkDialog(AboutDialog* dialog, wxWindow* expectedParent, const wxString& title,
                        const wxString& nameAndVersion)
{
    EXPECT_EQ(u8(dialog->GetTitle()), u8(title));
    EXPECT_EQ(dialog->GetParent(), expectedParent);
    EXPECT_TRUE(dialog->HasFlag(wxCAPTION));
    EXPECT_TRUE(dialog->HasFlag(wxSYSTEM_MENU));
    EXPECT_TRUE(dialog->HasFlag(wxCLOSE_BOX));
    EXPECT_FALSE(dialog->HasFlag(wxRESIZE_BORDER));

    const wxWindowList& children = dialog->GetChildren();
    ASSERT_EQ(children.size(), 6u);
    std::vector<wxWindow*> c(children.begin(), children.end());
    auto* logo = dynamic_cast<wxStaticBitmap*>(c[0]);
    auto* nameText = dynamic_cast<wxStaticText*>(c[1]);
    auto* makerText = dynamic_cast<wxStaticText*>(c[2]);
    auto* creditsText = dynamic_cast<wxStaticText*>(c[3]);
    auto* line = dynamic_cast<wxStaticLine*>(c[4]);
    auto* close = dynamic_cast<wxButton*>(c[5]);
    ASSERT_TRUE(logo && nameText && makerText && creditsText && line && close);

    const struct {
        wxWindow* window;
        wxRect rect;
    } places[] = {{logo, {10, 15, 80, 80}},        {nameText, {100, 20, 240, 25}},
                  {makerText, {100, 55, 240, 25}}, {creditsText, {100, 85, 240, 25}},
                  {line, {10, 120, 330, 2}},       {close, {265, 130, 75, 25}}};
    for (const auto& place : places) {
        EXPECT_EQ(place.window->GetRect(), place.rect) << place.window->GetClassInfo()->GetClassName();
        if (place.window != close) {
            EXPECT_LT(place.window->GetId(), 0) << "controls other than the button take any id";
        }
    }

    // The logo: the 80 x 80 XPM picture, orange background.
    const wxImage logoImage = logo->GetBitmap().ConvertToImage();
    ASSERT_EQ(logoImage.GetSize(), wxSize(80, 80));
    EXPECT_EQ(logoImage.GetRed(0, 0), 0xFF);
    EXPECT_EQ(logoImage.GetGreen(0, 0), 0x80);
    EXPECT_EQ(logoImage.GetBlue(0, 0), 0x40);

    for (wxStaticText* text : {nameText, makerText, creditsText}) {
        EXPECT_TRUE(text->HasFlag(wxALIGN_CENTRE_HORIZONTAL));
        EXPECT_TRUE(text->HasFlag(wxST_NO_AUTORESIZE));
        // A fixed-size label clips: each line must fit its 240 pixels.
        wxClientDC dc(text);
        dc.SetFont(text->GetFont());
        EXPECT_LE(dc.GetTextExtent(text->GetLabelText()).GetWidth(), 240) << u8(text->GetLabelText());
    }
    EXPECT_EQ(u8(nameText->GetLabelText()), u8(nameAndVersion));
    EXPECT_EQ(nameText->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_NE(makerText->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(nameText->GetFont().GetPointSize(), makerText->GetFont().GetPointSize() + 2);
    EXPECT_EQ(creditsText->GetFont().GetPointSize(), makerText->GetFont().GetPointSize());
    EXPECT_EQ(u8(makerText->GetLabelText()), u8(MakerLine));

    // The credits name the toolkit really linked, with one visible "&" and no mnemonic.
    const std::string credits = u8(creditsText->GetLabelText());
    EXPECT_NE(credits.find(u8(wxVERSION_STRING)), std::string::npos) << credits;
    EXPECT_EQ(credits.find("2.8.0"), std::string::npos) << credits;
    EXPECT_EQ(std::count(credits.begin(), credits.end(), '&'), 1) << credits;
    EXPECT_NE(u8(creditsText->GetLabel()).find("&&"), std::string::npos);
    const std::string creditsTemplate = u8(CreditsTemplate);
    EXPECT_EQ(std::count(creditsTemplate.begin(), creditsTemplate.end(), '%'), 1);
    EXPECT_NE(creditsTemplate.find("%s"), std::string::npos);

    EXPECT_EQ(close->GetId(), wxID_CANCEL);
    EXPECT_EQ(u8(close->GetLabel()), "Fermer");

    // Centred on the parent.
    const wxPoint centre = dialog->GetRect().GetPosition() + dialog->GetSize() / 2;
    const wxPoint parentCentre =
        expectedParent->GetRect().GetPosition() + expectedParent->GetSize() / 2;
    EXPECT_LE(std::abs(centre.x - parentCentre.x), 1);
    EXPECT_LE(std::abs(centre.y - parentCentre.y), 1);

    // On screen the client area has the asked size, and a click on "Fermer" ends the
    // dialog through the toolkit's own cancel handling.
    dialog->Show();
    ASSERT_TRUE(guitest::yieldUntil([dialog] { return dialog->IsShownOnScreen(); }));
    EXPECT_EQ(dialog->GetClientSize(), wxSize(350, 165));
    wxUIActionSimulator mouse;
    mouse.MouseMove(close->GetScreenRect().GetPosition() + close->GetSize() / 2);
    wxYield();
    mouse.MouseClick();
    EXPECT_TRUE(guitest::yieldUntil([dialog] { return !dialog->IsShown(); })) << "Fermer did not close";
    dialog->Hide();
}

// The About dialog as the program opens it: checked, then dismissed.
class ExpectAbout : public wxExpectModalBase<AboutDialog, ExpectAbout> {
public:
    ExpectAbout(wxWindow* parent, const wxString& title, const wxString& nameAndVersion)
        : parent_(parent), title_(title), nameAndVersion_(nameAndVersion)
    {
        m_description = wxS("About dialog \"") + title + wxS("\"");
    }

protected:
    int OnInvoked(AboutDialog* dialog) const override
    {
        checkDialog(dialog, parent_, title_, nameAndVersion_);
        return wxID_CANCEL;
    }

private:
    wxWindow* parent_;
    wxString title_;
    wxString nameAndVersion_;
};

}  // namespace aboutcheck
