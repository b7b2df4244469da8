// The settings dialog: department, town and skin lists, the "Valider" state machine and
// the settings button's flow with its skin-change notice.
#include "common/wx_text.h"
#include "fixtures.h"
#include "gui_test_main.h"
#include "viewer/main_frame.h"
#include "viewer/options_dialog.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/log.h>
#include <wx/odcombo.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace fixtures;

namespace {

// Creates any missing parent folders first, so a fixture can write into Datas or Skins before they
// exist. Binary mode with truncation writes the bytes exactly as given, without line-end
// translation, and replaces any earlier content.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Department files in Windows-1252 with every kind of line end, town lines deliberately
// out of alphabetical order, and a few files that are not departments.
struct TownFolder {
    // datas keeps its trailing slash, so file names are appended to it directly, both here and in
    // the tests that add or remove department files.
    explicit TownFolder(const ProgramFolder& folder) : datas(folder.path() + "/Datas/")
    {
        // The line ends are CRLF, LF followed by CR, a lone CR, and none at the end. The test that
        // opens on department 74 expects the LF-CR pair to give an empty entry between
        // Cran-Gevrier and Annemasse.
        writeBytes(datas + "74 Haute-Savoie.cod",
                   "74010;Annecy\r\n74093;Cran-Gevrier\n\r74011;Annemasse\r74272;Seynod");
        // A stray code of another department: only the selected department's codes count.
        writeBytes(datas + "75 Paris.cod",
                   "75056;Paris\r\n75101;Paris 1er Arrondissement\r\n74093;Intrus\r\n");
        // The names carry single non-ASCII bytes, which the tests later compare against the
        // displayed text unchanged.
        writeBytes(datas + "01 Ain.cod",
                   "01001;L'Abergement-Cl\xE9menciat\r\n01004;Amb\xE9rieu-en-Bugey\r\n");
        // "1*.cod" would find this one for department 1.
        writeBytes(datas + "10 Aube.cod", "10387;Troyes\r\n");
        // Has the right extension but no leading number: it is listed, yet choosing it loads no
        // towns.
        writeBytes(datas + "Divers.cod", "00000;Nulle part\r\n");
        // Holds a line in town format but has the wrong extension, so it must stay out of the
        // department list.
        writeBytes(datas + "notes.txt", "74999;Pas une commune\r\n");
        writeBytes(datas + ".cod", "99999;Cachee\r\n");  // hidden on this platform
        // A folder whose name looks like a department file; the listing must skip it.
        std::filesystem::create_directories(datas + "99 Dossier.cod");
        // Two skins plus a text file; only the .hab files should appear in the skin list, with the
        // extension dropped.
        writeBytes(folder.path() + "/Skins/Nuit.hab", "any bytes");
        writeBytes(folder.path() + "/Skins/Aube.hab", "any bytes");
        writeBytes(folder.path() + "/Skins/readme.txt", "not a skin");
    }
    std::string datas;
};

// Reads every item's text in list order through FromWx, so a test can tell whether the dialog
// sorted a list or kept the file's order.
std::vector<std::string> entries(wxOwnerDrawnComboBox* combo)
{
    std::vector<std::string> out;
    for (unsigned int i = 0; i < combo->GetCount(); ++i)
        out.push_back(FromWx(combo->GetString(i)));
    return out;
}

// Each town entry carries its code as pointer-sized client data; going back through intptr_t to
// int32_t recovers it. For example, the Annecy entry gives 74010.
std::vector<int32_t> codes(wxOwnerDrawnComboBox* combo)
{
    std::vector<int32_t> out;
    for (unsigned int i = 0; i < combo->GetCount(); ++i)
        out.push_back(static_cast<int32_t>(reinterpret_cast<intptr_t>(combo->GetClientData(i))));
    return out;
}

// Returns the text in the read-only field, which a test checks separately from the selection, for
// example to see that it is empty after a department change.
std::string shown(wxOwnerDrawnComboBox* combo)
{
    return FromWx(combo->GetValue());
}

// A user's choice arrives as the selection followed by the list's selection event.
void choose(wxOwnerDrawnComboBox* combo, const std::string& text)
{
    // The search is case-sensitive. ASSERT_NE returns from this function on failure, so no event
    // is sent for a missing entry.
    const int index = combo->FindString(ToWx(text), true);
    ASSERT_NE(index, wxNOT_FOUND) << text;
    // SetSelection raises no selection event, so one is built by hand. Its int and string carry
    // the index and text that a real choice would carry, and the command event travels on to the
    // dialog's handlers.
    combo->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
    event.SetEventObject(combo);
    event.SetInt(index);
    event.SetString(combo->GetString(static_cast<unsigned int>(index)));
    combo->GetEventHandler()->ProcessEvent(event);
}

// The test hooks answer ShowModal without a modal run, so the EndModal of a button meets a
// dialog that is not modal; the toolkit asserts about it and keeps the return code. That
// assertion, and only that one, is expected while a button is pressed.
int endModalCalls = 0;

// Counts and swallows assertions whose message mentions EndModal; every other assertion still goes
// to guitest::failOnAssert, so unexpected toolkit errors still fail the test.
void toleratingEndModal(const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString& msg)
{
    if (msg.Contains("EndModal")) {
        ++endModalCalls;
        return;
    }
    guitest::failOnAssert(file, line, func, cond, msg);
}

// Runs an action under the tolerant assert handler and returns the dialog's return code. The
// counter is reset so calls from an earlier action are not counted.
int endModalDuring(OptionsDialog* dialog, const std::function<void()>& action)
{
    endModalCalls = 0;
    // Zero is neither button id (4 or 16), so a code left over from an earlier run cannot pass for
    // the one this action should set.
    dialog->SetReturnCode(0);
    const wxAssertHandler_t previous = wxSetAssertHandler(toleratingEndModal);
    action();
    // The previous handler is restored before the expectation below, so later assertions are no
    // longer swallowed.
    wxSetAssertHandler(previous);
    EXPECT_EQ(endModalCalls, 1) << "the dialog must end its run exactly once";
    return dialog->GetReturnCode();
}

// The enabled check keeps a test from clicking what a user could not, because a hand-built click
// is delivered straight to the button's handler.
int press(OptionsDialog* dialog, wxButton* button)
{
    EXPECT_TRUE(button->IsEnabled()) << "pressing a disabled button";
    return endModalDuring(dialog, [button] {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    });
}

// Sends Escape as a char-hook event to the dialog itself. The tests expect this to end the run
// with 16, the "Annuler" id.
int pressEscape(OptionsDialog* dialog)
{
    return endModalDuring(dialog, [dialog] {
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(key);
    });
}

// The toolkit only turns a close request into the escape button's click for a dialog on
// show, as a modal one always is.
int closeRequest(OptionsDialog* dialog)
{
    dialog->Show();
    // Close raises a close request, which the toolkit answers as described above; the tests expect
    // the return code 16.
    return endModalDuring(dialog, [dialog] { dialog->Close(); });
}

// Opens the dialog the way the settings button does.
std::unique_ptr<OptionsDialog> openLikeSettings()
{
    // Department comes first, because SelectTown only accepts a code of the department whose list
    // is loaded. For example, a TownCode of 74093 divided by 1000 gives department 74, then town
    // 74093 is looked up in that list.
    auto dialog = std::make_unique<OptionsDialog>(nullptr);
    dialog->SelectDepartment(Settings.TownCode / 1000);
    dialog->SelectTown(Settings.TownCode);
    dialog->SelectSkin(Settings.SkinName);
    return dialog;
}

// Plays the user's part while the settings dialog is "shown"; returns how it was left.
class DriveOptions : public wxExpectModalBase<OptionsDialog, DriveOptions> {
public:
    // wxTEST_DIALOG calls OnInvoked instead of running the dialog modally, and the value returned
    // here becomes ShowModal's result.
    explicit DriveOptions(std::function<int(OptionsDialog*)> user) : user_(std::move(user)) {}

protected:
    int OnInvoked(OptionsDialog* dialog) const override { return user_(dialog); }

private:
    std::function<int(OptionsDialog*)> user_;
};

// Stands in for the notice box and checks its caption, message, buttons and icon, answering OK as
// a user would.
class ExpectSkinNotice : public wxExpectModalBase<wxMessageDialog, ExpectSkinNotice> {
protected:
    int OnInvoked(wxMessageDialog* box) const override
    {
        EXPECT_EQ(box->GetCaption(), "Changement de skin");
        EXPECT_EQ(box->GetMessage(), wxString::FromUTF8("Le changement de skin sera effectif au "
                                                        "prochain lancement du logiciel."));
        // Masking with OK, CANCEL and YES_NO and comparing with wxOK requires an OK button and
        // neither of the others.
        EXPECT_EQ(box->GetMessageDialogStyle() & (wxOK | wxCANCEL | wxYES_NO), wxOK);
        EXPECT_TRUE(box->GetMessageDialogStyle() & wxICON_INFORMATION);
        return wxID_OK;
    }
};

// Declared after the folder fixtures in each test, so its destructor runs before theirs. wxYield
// gives the event loop a turn to act on the destroy request while the files still exist.
struct FrameCloser {
    MainFrame* frame;
    ~FrameCloser()
    {
        frame->Destroy();
        wxYield();
    }
};

void clickSettings(MainFrame* frame)
{
    // Builds the click for the frame's third button, using the id from ButtonIds and the window
    // from buttons at the same index.
    wxCommandEvent click(wxEVT_BUTTON, ButtonIds[2]);
    click.SetEventObject(frame->buttons[2]);
    frame->buttons[2]->GetEventHandler()->ProcessEvent(click);
}

// Compares one field at a time, so a failure names the field that changed. Only these six fields
// are compared.
void expectSettingsEqual(const SettingsRecord& a, const SettingsRecord& b)
{
    EXPECT_EQ(a.ProgramFolder, b.ProgramFolder);
    EXPECT_EQ(a.TownCode, b.TownCode);
    EXPECT_EQ(a.TownName, b.TownName);
    EXPECT_EQ(a.WindPosX, b.WindPosX);
    EXPECT_EQ(a.WindPosY, b.WindPosY);
    EXPECT_EQ(a.SkinName, b.SkinName);
}

// Two windows overlap when their rectangles, taken in parent coordinates, intersect.
bool overlap(wxWindow* a, wxWindow* b)
{
    return a->GetRect().Intersects(b->GetRect());
}

}  // namespace

// Checks the freshly built dialog before any Select call: its labels, ids, list styles, empty
// selections and the two listings.
TEST(OptionsDialog, BuildsItsControlsAndListsDepartmentsAndSkins)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    OptionsDialog dialog(nullptr);

    EXPECT_EQ(dialog.GetTitle(), wxString::FromUTF8("Cirrane::Réglages"));
    // Of these four style flags only the caption may be set: no system menu, close box or
    // resizable border.
    EXPECT_EQ(dialog.GetWindowStyleFlag() & (wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
              wxCAPTION);
    EXPECT_EQ(dialog.locationBox->GetLabel(), "Emplacement : ");
    EXPECT_EQ(dialog.appearanceBox->GetLabel(), "Habillage : ");
    EXPECT_EQ(dialog.departmentLabel->GetLabel(), wxString::FromUTF8("Département :"));
    EXPECT_EQ(dialog.townLabel->GetLabel(), "Ville :");
    EXPECT_EQ(dialog.skinLabel->GetLabel(), wxString::FromUTF8("Skin à utiliser :"));
    EXPECT_EQ(dialog.validateButton->GetLabel(), "Valider");
    EXPECT_EQ(dialog.cancelButton->GetLabel(), "Annuler");
    // These ids are the return codes that the later tests expect from "Valider" (4) and "Annuler"
    // (16).
    EXPECT_EQ(dialog.validateButton->GetId(), 4);
    EXPECT_EQ(dialog.cancelButton->GetId(), 16);
    EXPECT_EQ(dialog.departmentCombo->GetId(), ID_DEPARTMENT_COMBO);
    EXPECT_EQ(dialog.townCombo->GetId(), ID_TOWN_COMBO);
    EXPECT_EQ(dialog.skinCombo->GetId(), ID_SKIN_COMBO);
    EXPECT_TRUE(ID_DEPARTMENT_COMBO != ID_TOWN_COMBO && ID_TOWN_COMBO != ID_SKIN_COMBO &&
                ID_DEPARTMENT_COMBO != ID_SKIN_COMBO);
    for (wxOwnerDrawnComboBox* combo : {dialog.departmentCombo, dialog.townCombo, dialog.skinCombo})
        EXPECT_TRUE(combo->HasFlag(wxCB_READONLY));
    EXPECT_TRUE(dialog.departmentCombo->HasFlag(wxCB_SORT));
    // The town list is left unsorted, so towns keep the order of the department file.
    EXPECT_FALSE(dialog.townCombo->HasFlag(wxCB_SORT));
    EXPECT_TRUE(dialog.skinCombo->HasFlag(wxCB_SORT));

    // Built, listed, nothing selected.
    EXPECT_FALSE(dialog.validateButton->IsEnabled());
    EXPECT_TRUE(dialog.cancelButton->IsEnabled());
    EXPECT_EQ(dialog.selectedDepartment, 0);
    EXPECT_EQ(dialog.selectedTown, 0);
    EXPECT_EQ(dialog.selectedSkin, "");
    EXPECT_EQ(dialog.departmentCombo->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(dialog.townCombo->GetCount(), 0u);
    EXPECT_EQ(dialog.skinCombo->GetSelection(), wxNOT_FOUND);

    // Sorted, extension dropped; folders, hidden files and other extensions left out.
    EXPECT_EQ(entries(dialog.departmentCombo),
              (std::vector<std::string>{"01 Ain", "10 Aube", "74 Haute-Savoie", "75 Paris", "Divers"}));
    EXPECT_EQ(entries(dialog.skinCombo), (std::vector<std::string>{"Aube", "Nuit"}));
}

// The user's folder adds Mienne. Its own Nuit.hab duplicates a shipped name, and the expected list
// holds Nuit only once.
TEST(OptionsDialog, InstalledListsTheUsersSkinsWithTheShippedOnesOnce)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    const std::string own = folder.path() + "/own/";
    Settings.UserSkinFolder = own;
    writeBytes(own + "Nuit.hab", "the user's own night");
    writeBytes(own + "Mienne.hab", "any bytes");
    writeBytes(own + "notes.txt", "not a skin");
    {
        OptionsDialog dialog(nullptr);
        EXPECT_EQ(entries(dialog.skinCombo), (std::vector<std::string>{"Aube", "Mienne", "Nuit"}));
        EXPECT_TRUE(dialog.SelectSkin("Mienne"));
    }
    // Without a user folder of its own, the shipped skins alone.
    Settings.UserSkinFolder = folder.path() + "/absent/";
    OptionsDialog dialog(nullptr);
    EXPECT_EQ(entries(dialog.skinCombo), (std::vector<std::string>{"Aube", "Nuit"}));
}

// Checks the measured geometry: a minimum client size, a two-column grid of labels and lists
// inside their boxes, and the buttons at the bottom right.
TEST(OptionsDialog, LayoutKeepsTheGridWithoutOverlapOrClipping)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    OptionsDialog dialog(nullptr);

    const wxSize client = dialog.GetClientSize();
    EXPECT_GE(client.x, 300);
    EXPECT_GE(client.y, 170);

    wxWindow* const rows[3][2] = {{dialog.departmentLabel, dialog.departmentCombo},
                                  {dialog.townLabel, dialog.townCombo},
                                  {dialog.skinLabel, dialog.skinCombo}};
    std::vector<wxWindow*> controls;
    for (const auto& row : rows) {
        wxWindow* label = row[0];
        wxWindow* list = row[1];
        // A label at least as wide as its best size shows its whole text.
        EXPECT_GE(label->GetSize().x, label->GetBestSize().x) << "label clipped";
        EXPECT_GE(label->GetSize().x, 75);
        EXPECT_GE(list->GetSize().x, 200);
        // Each label ends left of its list, so the columns never touch.
        EXPECT_LT(label->GetRect().GetRight(), list->GetPosition().x);
        // Lists of one column, labels right-aligned against them.
        EXPECT_EQ(list->GetPosition().x, dialog.departmentCombo->GetPosition().x);
        EXPECT_EQ(label->GetRect().GetRight(), dialog.departmentLabel->GetRect().GetRight());
        controls.insert(controls.end(), {label, list});
    }
    for (wxWindow* w : std::vector<wxWindow*>{dialog.departmentLabel, dialog.departmentCombo,
                                              dialog.townLabel, dialog.townCombo})
        EXPECT_TRUE(dialog.locationBox->GetRect().Contains(w->GetRect()));
    for (wxWindow* w : std::vector<wxWindow*>{dialog.skinLabel, dialog.skinCombo})
        EXPECT_TRUE(dialog.appearanceBox->GetRect().Contains(w->GetRect()));
    EXPECT_FALSE(overlap(dialog.locationBox, dialog.appearanceBox));
    EXPECT_LT(dialog.locationBox->GetPosition().y, dialog.appearanceBox->GetPosition().y);

    // Buttons at the bottom right, "Valider" then "Annuler", at least 75 x 25.
    EXPECT_LT(dialog.validateButton->GetRect().GetRight(), dialog.cancelButton->GetPosition().x);
    EXPECT_EQ(dialog.validateButton->GetPosition().y, dialog.cancelButton->GetPosition().y);
    EXPECT_GT(dialog.validateButton->GetPosition().y, dialog.appearanceBox->GetRect().GetBottom());
    // Leaves at least a 5-pixel margin to the client area's right and bottom edges.
    EXPECT_LE(dialog.cancelButton->GetRect().GetRight(), client.x - 5);
    EXPECT_LE(dialog.cancelButton->GetRect().GetBottom(), client.y - 5);
    for (wxButton* b : {dialog.validateButton, dialog.cancelButton}) {
        EXPECT_GE(b->GetSize().x, 75);
        EXPECT_GE(b->GetSize().y, 25);
        controls.push_back(b);
    }
    // Checks every pair among the eight controls. The indices in the message follow the order they
    // were collected: label, then list for each row, then the two buttons.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(overlap(controls[i], controls[j])) << i << " and " << j;
    for (wxWindow* w : controls)
        EXPECT_TRUE(wxRect(client).Contains(w->GetRect()));
}

// The Select calls used when opening must set the lists and fields without passing through the
// handlers meant for user choices.
TEST(OptionsDialog, OpensOnTheSavedDepartmentTownAndSkin)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    // Adds a "Default" skin so that SelectSkin below has an entry to find.
    writeBytes(folder.skinPath("Default"), "any bytes");
    auto dialog = std::make_unique<OptionsDialog>(nullptr);
    // Selections made by the code raise no selection event.
    int events = 0;
    // The handler on the dialog also sees events from the lists, because command events travel up
    // to the parent. Skip lets the dialog's own handlers run as well.
    dialog->Bind(wxEVT_COMBOBOX, [&events](wxCommandEvent& e) {
        ++events;
        e.Skip();
    });
    dialog->SelectDepartment(74);
    dialog->SelectTown(74093);
    dialog->SelectSkin("Default");
    EXPECT_EQ(events, 0);

    EXPECT_EQ(shown(dialog->departmentCombo), "74 Haute-Savoie");
    EXPECT_EQ(dialog->selectedDepartment, 74);
    // The file's order, every kind of line end, the empty line as an entry of code 0.
    EXPECT_EQ(entries(dialog->townCombo),
              (std::vector<std::string>{"Annecy", "Cran-Gevrier", "", "Annemasse", "Seynod"}));
    // The empty line gets code 0, and the other entries carry the code given on their line.
    EXPECT_EQ(codes(dialog->townCombo), (std::vector<int32_t>{74010, 74093, 0, 74011, 74272}));
    EXPECT_EQ(shown(dialog->townCombo), "Cran-Gevrier");
    EXPECT_EQ(dialog->selectedTown, 74093);
    EXPECT_EQ(shown(dialog->skinCombo), "Default");
    EXPECT_EQ(dialog->selectedSkin, "Default");
    EXPECT_TRUE(dialog->validateButton->IsEnabled());
}

TEST(OptionsDialog, DepartmentFileIsFoundByItsTwoDigitNumber)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    OptionsDialog dialog(nullptr);

    // 1004 belongs to 01, not to the "10" that a pattern without the zero would reach.
    dialog.SelectDepartment(1);
    EXPECT_EQ(shown(dialog.departmentCombo), "01 Ain");
    EXPECT_EQ(dialog.selectedDepartment, 1);
    EXPECT_TRUE(dialog.SelectTown(1004));
    EXPECT_EQ(FromWx(dialog.townCombo->GetValue()), "Amb\xE9rieu-en-Bugey");
    EXPECT_TRUE(dialog.validateButton->IsEnabled());

    // A town of another department is refused without looking at the list, even when the
    // list happens to hold its code.
    dialog.SelectDepartment(75);
    EXPECT_FALSE(dialog.validateButton->IsEnabled());
    EXPECT_FALSE(dialog.SelectTown(74093));
    EXPECT_EQ(dialog.townCombo->GetSelection(), wxNOT_FOUND);
    EXPECT_FALSE(dialog.validateButton->IsEnabled());
    EXPECT_EQ(dialog.selectedTown, 1004);

    // Numbers without a file change nothing; a code that is not in the file selects no town.
    for (const int32_t number : {2, 0, -7, 740}) {
        dialog.SelectDepartment(number);
        EXPECT_EQ(shown(dialog.departmentCombo), "75 Paris") << number;
        EXPECT_EQ(dialog.selectedDepartment, 75) << number;
        EXPECT_EQ(dialog.townCombo->GetCount(), 3u) << number;
    }
    // 75999 belongs to department 75 but is not in the file, so nothing is selected and "Valider"
    // stays off.
    EXPECT_FALSE(dialog.SelectTown(75999));
    EXPECT_FALSE(dialog.validateButton->IsEnabled());
    EXPECT_TRUE(dialog.SelectTown(75056));
    EXPECT_TRUE(dialog.validateButton->IsEnabled());
}

TEST(OptionsDialog, ValiderFollowsTheChoiceOfATown)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    // With this code, openLikeSettings selects department 74 and Cran-Gevrier, so "Valider" starts
    // enabled.
    Settings.TownCode = 74093;
    auto dialog = openLikeSettings();
    ASSERT_TRUE(dialog->validateButton->IsEnabled());

    // A skin choice never touches "Valider".
    choose(dialog->skinCombo, "Nuit");
    EXPECT_TRUE(dialog->validateButton->IsEnabled());

    // A new department lists its towns and asks for a town again.
    choose(dialog->departmentCombo, "75 Paris");
    EXPECT_EQ(dialog->selectedDepartment, 75);
    EXPECT_EQ(entries(dialog->townCombo),
              (std::vector<std::string>{"Paris", "Paris 1er Arrondissement", "Intrus"}));
    EXPECT_EQ(dialog->townCombo->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(shown(dialog->townCombo), "") << "the previous department's town still on show";
    EXPECT_FALSE(dialog->validateButton->IsEnabled());
    // A department change clears the town on show but leaves selectedTown at the last accepted
    // code.
    EXPECT_EQ(dialog->selectedTown, 74093);
    choose(dialog->skinCombo, "Aube");
    EXPECT_FALSE(dialog->validateButton->IsEnabled());

    // An entry without a leading digit loads nothing and leaves the state alone.
    choose(dialog->departmentCombo, "Divers");
    // selectedDepartment now reads 0, while the Paris towns stay listed and "Valider" stays off.
    EXPECT_EQ(dialog->selectedDepartment, 0);
    EXPECT_EQ(dialog->townCombo->GetCount(), 3u);
    EXPECT_FALSE(dialog->validateButton->IsEnabled());

    choose(dialog->departmentCombo, "75 Paris");
    choose(dialog->townCombo, "Paris 1er Arrondissement");
    EXPECT_EQ(dialog->selectedTown, 75101);
    EXPECT_TRUE(dialog->validateButton->IsEnabled());

    // A file that vanished since the listing: the list on show and "Valider" stay.
    std::filesystem::remove(towns.datas + "01 Ain.cod");
    choose(dialog->departmentCombo, "01 Ain");
    // The department number is taken from the entry's text even though its file could not be
    // loaded.
    EXPECT_EQ(dialog->selectedDepartment, 1);
    EXPECT_EQ(dialog->townCombo->GetCount(), 3u);
    EXPECT_TRUE(dialog->validateButton->IsEnabled());

    const SettingsRecord before = Settings;
    // Returns 4, the "Valider" id. Town code, town name and skin are taken from the current
    // choices, and fields the dialog does not handle keep their earlier values.
    EXPECT_EQ(press(dialog.get(), dialog->validateButton), 4);
    EXPECT_EQ(Settings.TownCode, 75101);
    EXPECT_EQ(Settings.TownName, "Paris 1er Arrondissement");
    EXPECT_EQ(Settings.SkinName, "Aube");
    EXPECT_EQ(Settings.WindPosX, before.WindPosX);
    EXPECT_EQ(Settings.ProgramFolder, before.ProgramFolder);
}

TEST(OptionsDialog, UnreadableDepartmentFileEmptiesTheTownList)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    // An ordinary file whose every read fails, even for root.
    std::filesystem::create_symlink("/proc/self/mem", towns.datas + "13 Bouches-du-Rhone.cod");
    // And one that opens but holds nothing.
    writeBytes(towns.datas + "14 Calvados.cod", "");
    Settings.TownCode = 74093;

    // A fresh dialog per file, each opened on Cran-Gevrier with "Valider" enabled, so both the
    // read failure and the empty file are seen to clear a list that was already filled.
    for (const char* department : {"13 Bouches-du-Rhone", "14 Calvados"}) {
        auto dialog = openLikeSettings();
        ASSERT_TRUE(dialog->validateButton->IsEnabled());
        choose(dialog->departmentCombo, department);
        EXPECT_EQ(dialog->townCombo->GetCount(), 0u) << department;
        EXPECT_EQ(shown(dialog->townCombo), "") << department;
        EXPECT_FALSE(dialog->validateButton->IsEnabled()) << department;
        // The department stays shown even though its town list could not be filled.
        EXPECT_EQ(shown(dialog->departmentCombo), department);
    }
}

TEST(OptionsDialog, MissingFoldersGiveAnEmptyDisabledDialog)
{
    ProgramFolder folder;  // has an empty Skins folder and no Datas
    // The Skins folder then holds no .hab file, so the skin list is empty.
    writeBytes(folder.path() + "/Skins/readme.txt", "not a skin");
    Settings.TownCode = 74093;
    Settings.SkinName = "Default";
    auto dialog = openLikeSettings();
    // A toolkit error box would be shown here, and the stray-dialog guard would fail the test.
    wxLog::FlushActive();

    EXPECT_EQ(dialog->departmentCombo->GetCount(), 0u);
    EXPECT_EQ(dialog->townCombo->GetCount(), 0u);
    EXPECT_EQ(dialog->skinCombo->GetCount(), 0u);
    EXPECT_EQ(dialog->selectedDepartment, 0);
    EXPECT_FALSE(dialog->validateButton->IsEnabled());
    // With no entries, no skin can be selected, and selectedSkin stays empty.
    EXPECT_FALSE(dialog->SelectSkin("Default"));
    EXPECT_EQ(dialog->selectedSkin, "");

    // Without any Skins folder the dialog is still built. The logged error is flushed so no error
    // box appears.
    std::filesystem::remove_all(folder.path() + "/Skins");
    OptionsDialog bare(nullptr);
    wxLog::FlushActive();
    EXPECT_EQ(bare.skinCombo->GetCount(), 0u);
}

TEST(OptionsDialog, SkinIsFoundWhateverItsCaseAndKeptAsGiven)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    writeBytes(folder.skinPath("Default"), "any bytes");
    OptionsDialog dialog(nullptr);

    // The search ignores case, and the name is stored as given, not as listed.
    EXPECT_TRUE(dialog.SelectSkin("default"));
    EXPECT_EQ(shown(dialog.skinCombo), "Default");
    EXPECT_EQ(dialog.selectedSkin, "default");
    // A failed search leaves both the stored name and the shown entry unchanged.
    EXPECT_FALSE(dialog.SelectSkin("Absent"));
    EXPECT_EQ(dialog.selectedSkin, "default");
    EXPECT_EQ(shown(dialog.skinCombo), "Default");
    EXPECT_TRUE(dialog.SelectSkin("NUIT"));
    EXPECT_EQ(dialog.selectedSkin, "NUIT");
}

TEST(OptionsDialog, AccentedTownNameIsStoredByteForByte)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    // é, œ, ’ and one of the five bytes that Windows-1252 leaves undefined.
    const std::string name = "Saint-\xC9tienne-du-B\x9C uf \x92\x81";
    writeBytes(towns.datas + "42 Loire.cod", "42218;" + name + "\r\n");
    Settings.TownCode = 42218;
    auto dialog = openLikeSettings();
    // ASSERT stops the test if the list shows anything but the exact bytes, since the stored name
    // would then be meaningless to check.
    ASSERT_EQ(shown(dialog->townCombo), name);

    EXPECT_EQ(press(dialog.get(), dialog->validateButton), 4);
    EXPECT_EQ(Settings.TownName, name);
    EXPECT_EQ(Settings.TownCode, 42218);
}

TEST(OptionsDialog, OnlyValiderChangesTheSettings)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    writeBytes(folder.skinPath("Default"), "any bytes");
    Settings.TownCode = 74093;
    Settings.TownName = "Cran-Gevrier";
    Settings.SkinName = "Default";
    const SettingsRecord before = Settings;

    // The three ways out that should all return 16 and leave the settings untouched.
    const std::vector<std::pair<const char*, std::function<int(OptionsDialog*)>>> exits = {
        {"Annuler", [](OptionsDialog* d) { return press(d, d->cancelButton); }},
        {"Escape", pressEscape},
        {"close request", closeRequest},
    };
    for (const auto& [how, leave] : exits) {
        // Each way out starts from a fresh dialog opened on the same saved choices, then changes
        // department, town and skin before leaving.
        auto dialog = openLikeSettings();
        choose(dialog->departmentCombo, "75 Paris");
        choose(dialog->townCombo, "Paris");
        choose(dialog->skinCombo, "Nuit");
        EXPECT_EQ(leave(dialog.get()), 16) << how;
        expectSettingsEqual(Settings, before);
    }
}

TEST(OptionsDialog, SettingsButtonStoresASkinChangeAndSaysSoOnce)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    // Writes a valid Default skin so the frame has something to load; the last check expects the
    // frame to have a skin.
    standardSkin(false).writeTo(folder.skinPath("Default"));
    Settings.TownCode = 74093;
    Settings.TownName = "ancien nom";
    Settings.SkinName = "Default";
    FrameCloser closer{new MainFrame()};

    // wxTEST_DIALOG runs the click and expects the options dialog and then the notice box, in that
    // order; if either is missing or another dialog appears, the test fails.
    wxTEST_DIALOG(clickSettings(closer.frame),
                  DriveOptions([](OptionsDialog* d) {
                      choose(d->skinCombo, "Nuit");
                      return press(d, d->validateButton);
                  }),
                  ExpectSkinNotice());
    // The town code is unchanged, but the name is rewritten from the chosen entry.
    EXPECT_EQ(Settings.TownCode, 74093);
    EXPECT_EQ(Settings.TownName, "Cran-Gevrier");  // the entry's text, not the old value
    EXPECT_EQ(Settings.SkinName, "Nuit");
    // The window keeps the skin it was built with.
    EXPECT_TRUE(closer.frame->HasSkin());
}

TEST(OptionsDialog, SettingsButtonWithoutASkinChangeShowsNoNotice)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    standardSkin(false).writeTo(folder.skinPath("Default"));
    FrameCloser closer{new MainFrame()};

    struct Case {
        const char* savedSkin;
        std::function<int(OptionsDialog*)> user;
        int32_t town;
        const char* townName;
    };
    // Covers a saved name differing only in case, a town change with no skin change, and a skin
    // choice dropped by "Annuler". None of these may show the notice, since wxTEST_DIALOG lists
    // only the options dialog here.
    const Case cases[] = {
        // "default" finds "Default" and is stored as it was given.
        {"default", [](OptionsDialog* d) { return press(d, d->validateButton); }, 74093, "Cran-Gevrier"},
        {"Default",
         [](OptionsDialog* d) {
             choose(d->departmentCombo, "01 Ain");
             choose(d->townCombo, "Amb\xE9rieu-en-Bugey");
             return press(d, d->validateButton);
         },
         1004, "Amb\xE9rieu-en-Bugey"},
        {"Default",
         [](OptionsDialog* d) {
             choose(d->skinCombo, "Nuit");
             return press(d, d->cancelButton);
         },
         74093, "avant"},
    };
    for (const Case& c : cases) {
        // Each case starts from the same saved values, since an earlier case may have stored
        // another town.
        Settings.TownCode = 74093;
        Settings.TownName = "avant";
        Settings.SkinName = c.savedSkin;
        const SettingsRecord before = Settings;
        wxTEST_DIALOG(clickSettings(closer.frame), DriveOptions(c.user));
        EXPECT_EQ(Settings.SkinName, c.savedSkin);
        EXPECT_EQ(Settings.TownCode, c.town);
        EXPECT_EQ(Settings.TownName, c.townName);
        EXPECT_EQ(Settings.WindPosX, before.WindPosX);
    }
}

TEST(OptionsDialog, SavedSkinMissingStoresAnEmptyNameAndSaysSo)
{
    ProgramFolder folder;
    TownFolder towns(folder);
    standardSkin(false).writeTo(folder.skinPath("Default"));
    Settings.TownCode = 74093;
    Settings.SkinName = "Disparue";
    FrameCloser closer{new MainFrame()};

    wxTEST_DIALOG(clickSettings(closer.frame),
                  DriveOptions([](OptionsDialog* d) {
                      // The saved name matches no listed skin, so nothing is selected. "Valider"
                      // then stores an empty name, which differs from "Disparue", and the notice
                      // is expected.
                      EXPECT_EQ(d->skinCombo->GetSelection(), wxNOT_FOUND);
                      return press(d, d->validateButton);
                  }),
                  ExpectSkinNotice());
    EXPECT_EQ(Settings.SkinName, "");
}
