// The creator's form: its controls, layout, file choosers, About and Quit.
#include "about_checks.h"
#include "creator/my_app.h"
#include "fixtures.h"

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

using namespace fixtures;

namespace {

const wchar_t* const Explanations[5] = {
    L"Image masque : Image en noir et blanc définissant la forme qu'aura la skin.\n"
    L"  Les parties blanches seront transparentes, et les parties noires seront affichées.",
    L"Image normale : Image de la skin \"au repos\", c'est à dire avec les boutons non\n"
    L"  pressés, et non mis en évidence par le passage de la souris au dessus d'eux.",
    L"Image active : Image de la skin avec les boutons pressés",
    L"Image \"hover\" : Image de la skin avec les boutons mis en évidence lorsque la\n"
    L"  souris passe au dessus de l'un d'eux.\n"
    L"Cette image est optionnelle. Si la zone ci-dessous reste vide, cette fonction\n"
    L"  de la skin ne sera tout simplement pas prise en compte.",
    L"Nom du fichier à créer. Il vous suffira de copier ce fichier dans le sous-dossier\n"
    L"  \"Skins\" de l'application pour qu'il soit pris en compte.",
};

wxTextCtrl* pathField(const Form& form, int row)
{
    wxTextCtrl* const fields[5] = {form->maskPathText, form->normalPathText, form->activePathText,
                                   form->hoverPathText, form->skinPathText};
    return fields[row];
}

const wxWindowID* browseIds()
{
    static const wxWindowID ids[5] = {ID_BROWSE_MASK, ID_BROWSE_NORMAL, ID_BROWSE_ACTIVE,
                                      ID_BROWSE_HOVER, ID_BROWSE_SKIN};
    return ids;
}

// The chooser a "Parcourir" button opens: checked, then answered with `path` or cancelled.
class ExpectChooser : public wxExpectModalBase<wxFileDialog, ExpectChooser> {
public:
    ExpectChooser(bool forSkin, const wxString& path, int answer = wxID_OK, const wxString& folder = wxString())
        : forSkin_(forSkin), path_(path), answer_(answer), folder_(folder)
    {
    }

protected:
    int OnInvoked(wxFileDialog* chooser) const override
    {
        EXPECT_EQ(u8(chooser->GetDirectory()), u8(folder_));
        EXPECT_TRUE(chooser->GetFilename().empty()) << "the chooser starts from nothing";
        if (forSkin_) {
            EXPECT_EQ(u8(chooser->GetMessage()), "Entrez le nom du fichier skin à créer.");
            EXPECT_EQ(u8(chooser->GetWildcard()), "Fichiers skins|*.hab");
            EXPECT_TRUE(chooser->HasFlag(wxFD_SAVE));
            EXPECT_TRUE(chooser->HasFlag(wxFD_OVERWRITE_PROMPT));
        } else {
            EXPECT_EQ(u8(chooser->GetMessage()), "Sélectionnez un fichier image");
            EXPECT_EQ(u8(chooser->GetWildcard()), "Fichiers images|*.bmp;*.gif;*.jpg;*.png;*.xpm");
            EXPECT_TRUE(chooser->HasFlag(wxFD_OPEN));
            EXPECT_TRUE(chooser->HasFlag(wxFD_FILE_MUST_EXIST));
        }
        if (answer_ == wxID_OK) {
            chooser->SetPath(path_);
            // GTK's chooser takes a path in once it has read the folder.
            EXPECT_TRUE(yieldUntil([&] { return chooser->GetPath() == path_; }))
                << "chooser holds \"" << u8(chooser->GetPath()) << "\"";
        }
        return answer_;
    }

private:
    bool forSkin_;
    wxString path_;
    int answer_;
    wxString folder_;
};

// The controls Tab visits, in order, each named for the failure messages: each path field
// then its button, the grid row by row (its storage is column by column) without the fixed
// report size, then the commands.
std::vector<std::pair<wxWindow*, std::string>> focusStops(MainFrame* frame)
{
    const std::pair<wxTextCtrl*, const char*> rows[5] = {{frame->maskPathText, "mask"},
                                                         {frame->normalPathText, "normal"},
                                                         {frame->activePathText, "active"},
                                                         {frame->hoverPathText, "hover"},
                                                         {frame->skinPathText, "skin"}};
    static const char* const columns[kGridColumns] = {"X", "Y", "width", "height"};
    std::vector<std::pair<wxWindow*, std::string>> stops;
    for (int row = 0; row < 5; ++row) {
        const std::string name = rows[row].second;
        stops.emplace_back(rows[row].first, name + " path");
        stops.emplace_back(frame->FindWindow(browseIds()[row]), name + " Parcourir");
    }
    for (int r = 0; r < kGridRows; ++r)
        for (int c = 0; c < kGridColumns; ++c)
            if (r < 5 || c < 2)
                stops.emplace_back(frame->geometryTexts[c * kGridRows + r],
                                   "grid row " + std::to_string(r) + " " + columns[c]);
    stops.emplace_back(frame->FindWindow(wxID_OK), "Générer la Skin");
    stops.emplace_back(frame->FindWindow(wxID_ABOUT), "A propos de...");
    stops.emplace_back(frame->FindWindow(wxID_EXIT), "Quitter");
    stops.emplace_back(frame->FindWindow(ID_PREVIEW), "Aperçu");
    stops.emplace_back(frame->FindWindow(ID_OPEN_SKIN), "Ouvrir une skin...");
    return stops;
}

std::string describeFocus(MainFrame* frame, wxWindow* focus)
{
    if (!focus)
        return "nothing";
    for (const auto& [stop, name] : focusStops(frame))
        if (stop == focus)
            return name;
    return "a " + u8(focus->GetClassInfo()->GetClassName()) + " outside the stops";
}

// Keys typed on the X server reach a window only once it holds the input focus; with no
// window manager, presenting the window hands it over.
bool activate(wxTopLevelWindow* window)
{
    window->Raise();
    return yieldUntil([window] { return window->IsActive(); });
}

// One real key press, then the focus it leads to, given the time to get there.
wxWindow* pressAndWait(int key, int modifiers, wxWindow* expected)
{
    wxWindow* const before = wxWindow::FindFocus();
    wxUIActionSimulator keyboard;
    keyboard.Char(key, modifiers);
    yieldUntil([&] { return wxWindow::FindFocus() == expected; }, 1000);
    // An unexpected move is let settle, so the failure names where the focus went.
    if (wxWindow::FindFocus() != expected)
        yieldUntil([&] { return wxWindow::FindFocus() != before; }, 200);
    return wxWindow::FindFocus();
}

}  // namespace

TEST(CreatorForm, TitleIconLabelsAndFixedReportSize)
{
    Form form(true);
    EXPECT_EQ(u8(form->GetTitle()), "Vestora (v1)");
    EXPECT_EQ(u8(form->GetName()), "frame");
    EXPECT_TRUE(form->HasFlag(wxRESIZE_BORDER) && form->HasFlag(wxMAXIMIZE_BOX));
    ASSERT_TRUE(form->GetIcon().IsOk());
    EXPECT_EQ(form->GetIcon().GetSize(), wxSize(32, 32));
    EXPECT_EQ(form->GetMinSize(), form->GetSize()) << "the window cannot shrink below its start";

    // Row explanations, in order, each followed by its field and "Parcourir".
    std::vector<std::string> texts;
    for (wxWindow* child : form->GetChildren().front()->GetChildren())
        if (auto* label = dynamic_cast<wxStaticText*>(child))
            texts.push_back(u8(label->GetLabel()));
    ASSERT_GE(texts.size(), 5u);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(texts[size_t(row)], u8(Explanations[row])) << row;

    for (int row = 0; row < 5; ++row) {
        auto* button = dynamic_cast<wxButton*>(form->FindWindow(browseIds()[row]));
        ASSERT_NE(button, nullptr) << row;
        EXPECT_EQ(u8(button->GetLabel()), "Parcourir");
        EXPECT_TRUE(pathField(form, row)->IsEmpty());
    }
    const std::pair<wxWindowID, const char*> commands[] = {
        {wxID_OK, "Générer la Skin"}, {wxID_ABOUT, "A propos de..."}, {wxID_EXIT, "Quitter"},
        {ID_PREVIEW, "Aperçu"}, {ID_OPEN_SKIN, "Ouvrir une skin..."}};
    wxWindow* previous = nullptr;
    for (const auto& [id, label] : commands) {
        auto* button = dynamic_cast<wxButton*>(form->FindWindow(id));
        ASSERT_NE(button, nullptr) << label;
        EXPECT_EQ(u8(button->GetLabel()), label);
        // The new commands follow the three, in that order along the row.
        if (previous) {
            EXPECT_GT(button->GetPosition().x, previous->GetRect().GetRight()) << label;
        }
        previous = button;
    }
    // No command became the default button: Enter in a field generates nothing.
    EXPECT_EQ(form->GetDefaultItem(), nullptr);

    // The grid fields are 40 pixels wide at least, and wide enough to show four digits
    // whole; only the report's size is filled and fixed.
    for (int c = 0; c < kGridColumns; ++c)
        for (int r = 0; r < kGridRows; ++r) {
            wxTextCtrl* field = form.grid(c, r);
            const int fourDigits = field->GetSizeFromTextSize(field->GetTextExtent("0000").x).x;
            EXPECT_GE(field->GetSize().GetWidth(), 40);
            EXPECT_GE(field->GetSize().GetWidth(), fourDigits) << c << "," << r;
            const bool fixed = r == 5 && c >= 2;
            EXPECT_EQ(field->IsEnabled(), !fixed) << c << "," << r;
            EXPECT_EQ(u8(field->GetValue()), !fixed ? "" : c == 2 ? "400" : "280");
        }
}

TEST(CreatorKeyboard, ProgramOpensInTheMaskPathField)
{
    wxLogNull quiet;  // the test main registered the picture formats already
    ASSERT_TRUE(wxGetApp().MyApp::OnInit());
    auto* frame = dynamic_cast<MainFrame*>(wxTopLevelWindows.back());
    ASSERT_NE(frame, nullptr);
    struct Closer {
        MainFrame* frame;
        ~Closer()
        {
            frame->Destroy();
            wxYield();
        }
    } closer{frame};
    ASSERT_TRUE(activate(frame)) << "the form never became the active window";
    EXPECT_TRUE(yieldUntil([frame] { return wxWindow::FindFocus() == frame->maskPathText; }))
        << "focus on " << describeFocus(frame, wxWindow::FindFocus());
}

// Real key presses, so the order is GTK's focus chain as the user meets it.
TEST(CreatorKeyboard, TabFollowsTheFormAndShiftTabGoesBack)
{
    Form form(true);
    ASSERT_TRUE(activate(form.get())) << "the form never became the active window";
    const auto stops = focusStops(form.get());
    // Started by hand, so a wrong opening focus does not hide what Tab does.
    form->maskPathText->SetFocus();
    ASSERT_TRUE(yieldUntil([&form] { return wxWindow::FindFocus() == form->maskPathText; }));

    // Forward around the whole form, back to where it started.
    for (size_t i = 1; i <= stops.size(); ++i) {
        const auto& [expected, name] = stops[i % stops.size()];
        wxWindow* const reached = pressAndWait(WXK_TAB, wxMOD_NONE, expected);
        ASSERT_EQ(describeFocus(form.get(), reached), name) << "Tab from " << stops[i - 1].second;
    }

    // Backwards over the wrap, the commands, and into the grid past the fixed fields.
    for (size_t k = 1; k <= 8; ++k) {
        const size_t from = (stops.size() - k + 1) % stops.size();
        const auto& [expected, name] = stops[stops.size() - k];
        wxWindow* const reached = pressAndWait(WXK_TAB, wxMOD_SHIFT, expected);
        ASSERT_EQ(describeFocus(form.get(), reached), name) << "Shift+Tab from " << stops[from].second;
    }
}

TEST(CreatorForm, EnlargingGrowsOnlyTheCommandsGroup)
{
    Form form(true);
    wxWindow* panel = form->GetChildren().front();
    const auto box = [panel](const char* label) -> wxWindow* {
        for (wxWindow* child : panel->GetChildren())
            if (dynamic_cast<wxStaticBox*>(child) && u8(child->GetLabel()) == label)
                return child;
        return nullptr;
    };
    wxWindow* pictures = box("Fichiers images et fichier à créer : ");
    wxWindow* geometry = box("Taille et position des contrôles : ");
    wxWindow* commands = box("Commandes : ");
    ASSERT_TRUE(pictures && geometry && commands);
    wxWindow* quit = form->FindWindow(wxID_EXIT);
    const wxRect picturesBefore = pictures->GetRect(), geometryBefore = geometry->GetRect();
    const wxRect commandsBefore = commands->GetRect();
    const int quitGap = commandsBefore.GetRight() - quit->GetRect().GetRight();

    form->SetSize(form->GetSize() + wxSize(200, 150));
    panel->Layout();
    wxYield();
    EXPECT_EQ(pictures->GetRect(), picturesBefore);
    EXPECT_EQ(geometry->GetRect(), geometryBefore);
    EXPECT_EQ(commands->GetRect().GetHeight(), commandsBefore.GetHeight() + 150);
    EXPECT_EQ(commands->GetRect().GetWidth(), commandsBefore.GetWidth() + 200);
    // The buttons stay at the right end of the group.
    EXPECT_EQ(commands->GetRect().GetRight() - quit->GetRect().GetRight(), quitGap);
}

TEST(CreatorForm, BrowseFillsTheRowsFieldAndCancelLeavesIt)
{
    ScratchFolder folder;
    const Picture picture{2, 2, [](int, int) { return Rgb{1, 2, 3}; }};
    const wxString firstPicture = wx(picture.save(folder / "pic.png", wxBITMAP_TYPE_PNG));
    const wxString second = wx(picture.save(folder / "x.bmp", wxBITMAP_TYPE_BMP));
    Form form;
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const bool forSkin = row == 4;
        wxTextCtrl* field = pathField(form, row);
        // A new skin name comes back as typed, with no extension added.
        const wxString first = forSkin ? wx(folder / "skin") : firstPicture;
        wxTEST_DIALOG(form.press(browseIds()[row]), ExpectChooser(forSkin, first));
        // No extension of the program's own: the answer goes in as given.
        EXPECT_EQ(u8(field->GetValue()), u8(first));
        for (int later = row + 1; later < 5; ++later)
            EXPECT_TRUE(pathField(form, later)->IsEmpty()) << "row " << later;

        wxTEST_DIALOG(form.press(browseIds()[row]),
                      ExpectChooser(forSkin, wxString(), wxID_CANCEL));
        EXPECT_EQ(u8(field->GetValue()), u8(first));

        wxTEST_DIALOG(form.press(browseIds()[row]), ExpectChooser(forSkin, second));
        EXPECT_EQ(u8(field->GetValue()), u8(second));
    }
}

TEST(CreatorForm, InstalledTheSkinChooserOpensInTheUsersSkinFolder)
{
    ScratchFolder home;
    const std::string skins = home / "data/cirrane/Skins";
    Form form;
    form.get()->SetSkinFolder(skins + "/");
    // Made on first use, so the chooser has somewhere to open.
    wxTEST_DIALOG(form.press(ID_BROWSE_SKIN), ExpectChooser(true, wx(skins + "/Mienne"), wxID_OK, wx(skins + "/")));
    EXPECT_TRUE(wxDirExists(wx(skins)));
    EXPECT_EQ(u8(pathField(form, 4)->GetValue()), skins + "/Mienne");
    // Installed, the pictures' choosers start there too.
    wxTEST_DIALOG(form.press(ID_BROWSE_MASK), ExpectChooser(false, wxString(), wxID_CANCEL, wx(skins + "/")));
}

// Staged beside the viewer, a new skin goes straight into its "Skins" folder; without that
// folder the choosers start as the toolkit likes.
TEST(CreatorForm, StagedTheSkinChooserOpensTheViewersSkins)
{
    ScratchFolder build;
    const std::string skins = build / "Cirrane/Skins/";
    Form form;
    form.get()->SetViewerSkinFolder(skins);
    wxTEST_DIALOG(form.press(ID_BROWSE_SKIN), ExpectChooser(true, wxString(), wxID_CANCEL));
    fs::create_directories(skins);
    wxTEST_DIALOG(form.press(ID_BROWSE_SKIN), ExpectChooser(true, wx(skins + "Mienne"), wxID_OK, wx(skins)));
    EXPECT_EQ(u8(pathField(form, 4)->GetValue()), skins + "Mienne") << "no extension added";
    wxTEST_DIALOG(form.press(ID_BROWSE_MASK), ExpectChooser(false, wxString(), wxID_CANCEL));
}

TEST(CreatorForm, AboutShowsVestorasDialog)
{
    Form form(true);
    wxTEST_DIALOG(form.press(wxID_ABOUT),
                  aboutcheck::ExpectAbout(form.get(), CreatorAboutTitle, CreatorNameAndVersion));
    // A second press builds a fresh dialog; none outlives its handler.
    wxTEST_DIALOG(form.press(wxID_ABOUT),
                  aboutcheck::ExpectAbout(form.get(), CreatorAboutTitle, CreatorNameAndVersion));
    for (wxWindow* window : wxTopLevelWindows)
        EXPECT_EQ(dynamic_cast<AboutDialog*>(window), nullptr);
}

TEST(CreatorForm, QuitClosesTheWindow)
{
    Form form(true);
    wxWeakRef<MainFrame> frame(form.get());
    form.press(wxID_EXIT);
    EXPECT_TRUE(yieldUntil([&frame] { return frame.get() == nullptr; }));
    if (!frame)
        form.release();
}

// The question before closing on a layout no skin file holds: "Message", Yes and No with No
// the default. Answers `answer` and tells that it was asked.
class ExpectClosingQuestion : public wxExpectModalBase<wxMessageDialog, ExpectClosingQuestion> {
public:
    ExpectClosingQuestion(int answer, bool* asked) : answer_(answer), asked_(asked)
    {
        m_description = wxS("the closing question");
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(u8(dialog->GetMessage()),
                  "La mise en page n'a pas été écrite dans un fichier skin. Quitter quand même ?");
        EXPECT_EQ(u8(dialog->GetCaption()), "Message");
        const long style = dialog->GetMessageDialogStyle();
        EXPECT_EQ(style & (wxOK | wxCANCEL | wxYES_NO), wxYES_NO);
        EXPECT_TRUE(style & wxNO_DEFAULT);
        *asked_ = true;
        return answer_;
    }

private:
    int answer_;
    bool* asked_;
};

// Quitting asks only while the numbers or paths differ from what was last written, or from
// the start; the window's own close asks the same.
TEST(CreatorForm, QuitAsksOnlyWhenTheLayoutWasNotWritten)
{
    ScratchFolder folder;
    const PictureSet pictures;
    Form form(true);
    wxWeakRef<MainFrame> frame(form.get());
    ASSERT_TRUE(activate(form.get()));
    wxUIActionSimulator sim;
    wxTextCtrl* field = form.grid(0, 3);
    field->SetFocus();
    ASSERT_TRUE(yieldUntil([&] { return wxWindow::FindFocus() == field; }));
    const auto typed = [&](const char* want) { return yieldUntil([&] { return u8(field->GetValue()) == want; }); };
    wxWindow* quit = form->FindWindow(wxID_EXIT);
    bool asked = false;
    const auto clickQuit = [&] {
        asked = false;
        sim.MouseMove(quit->GetScreenRect().GetPosition() + wxPoint(5, 5));
        sim.MouseClick();
        return yieldUntil([&] { return asked || !frame; });
    };

    sim.Text("7");
    ASSERT_TRUE(typed("7"));
    wxTEST_DIALOG(EXPECT_TRUE(clickQuit()), ExpectClosingQuestion(wxID_NO, &asked));
    EXPECT_TRUE(asked);
    ASSERT_TRUE(frame) << "No keeps the form";
    asked = false;
    wxTEST_DIALOG(form->Close(), ExpectClosingQuestion(wxID_NO, &asked));
    EXPECT_TRUE(asked);
    ASSERT_TRUE(frame);

    // Typed back to where it started: nothing to lose, no question (an unexpected box fails
    // the test).
    ASSERT_TRUE(activate(form.get()));
    field->SetFocus();
    ASSERT_TRUE(yieldUntil([&] { return wxWindow::FindFocus() == field; }));
    field->SetInsertionPointEnd();
    sim.Char(WXK_BACK);
    ASSERT_TRUE(typed(""));
    EXPECT_TRUE(form->Close()) << "vetoed without a change";
    ASSERT_TRUE(yieldUntil([&] { return !frame; }));
    form.release();

    // Generated, the layout is in a file: Quitter ends at once, until a path changes.
    Form second(true);
    wxWeakRef<MainFrame> secondFrame(second.get());
    second->maskPathText->SetValue(wx(pictures.mask.save(folder / "m.png", wxBITMAP_TYPE_PNG)));
    second->normalPathText->SetValue(wx(pictures.normal.save(folder / "n.png", wxBITMAP_TYPE_PNG)));
    second->activePathText->SetValue(wx(pictures.active.save(folder / "a.png", wxBITMAP_TYPE_PNG)));
    second->skinPathText->SetValue(wx(folder / "Ecrite.hab"));
    second.setGeometry(sampleGeometry());
    wxTEST_DIALOG(second.press(wxID_OK), ExpectMessage(SuccessMessage));
    second->hoverPathText->SetValue(wx(pictures.hover.save(folder / "h.png", wxBITMAP_TYPE_PNG)));
    asked = false;
    wxTEST_DIALOG(second->Close(), ExpectClosingQuestion(wxID_NO, &asked));
    EXPECT_TRUE(asked);
    second->hoverPathText->SetValue(wxString());
    quit = second->FindWindow(wxID_EXIT);
    ASSERT_TRUE(activate(second.get()));
    frame = second.get();
    EXPECT_TRUE(clickQuit());
    EXPECT_FALSE(asked);
    ASSERT_TRUE(yieldUntil([&] { return !secondFrame; }));
    second.release();

    // Yes closes a form with a change.
    Form third(true);
    wxWeakRef<MainFrame> thirdFrame(third.get());
    third->skinPathText->SetValue(wxS("Nouvelle.hab"));
    asked = false;
    wxTEST_DIALOG(third->Close(), ExpectClosingQuestion(wxID_YES, &asked));
    EXPECT_TRUE(asked);
    ASSERT_TRUE(yieldUntil([&] { return !thirdFrame; }));
    third.release();
}

TEST(CreatorApp, StartsWithTheFormShown)
{
    const size_t before = wxTopLevelWindows.size();
    LogCapture log;  // the test main registered the picture formats already
    ASSERT_TRUE(wxGetApp().MyApp::OnInit());
    EXPECT_TRUE(log.errors.empty());
    EXPECT_NE(wxImage::FindHandler(wxBITMAP_TYPE_PNG), nullptr);
    ASSERT_EQ(wxTopLevelWindows.size(), before + 1);
    auto* frame = dynamic_cast<MainFrame*>(wxTopLevelWindows.back());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    frame->Destroy();
    wxYield();
}
