// The settings dialog: listing departments, towns and skins, and confirming a choice.
#include "viewer/options_dialog.h"

#include "common/core/text_lines.h"
#include "common/wx_text.h"
#include "viewer/core/town_line.h"
#include "viewer/settings.h"

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/odcombo.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <vector>

const wxWindowID ID_DEPARTMENT_COMBO = wxNewId();
const wxWindowID ID_TOWN_COMBO = wxNewId();
const wxWindowID ID_SKIN_COMBO = wxNewId();

// The identifiers above are defined first: the table copies their values when it is built.
wxBEGIN_EVENT_TABLE(OptionsDialog, wxDialog)
    EVT_COMBOBOX(ID_DEPARTMENT_COMBO, OptionsDialog::OnDepartmentSelected)
    EVT_COMBOBOX(ID_TOWN_COMBO, OptionsDialog::OnTownSelected)
    EVT_COMBOBOX(ID_SKIN_COMBO, OptionsDialog::OnSkinSelected)
    EVT_BUTTON(ID_VALIDATE_BUTTON, OptionsDialog::OnValidate)
    EVT_BUTTON(ID_CANCEL_BUTTON, OptionsDialog::OnCancelButton)
wxEND_EVENT_TABLE()

namespace {

const char* const kDataFolder = "Datas/";
const char* const kSkinFolder = "Skins/";
const size_t kExtensionLength = 4;  // ".cod", ".hab"

const wxSize kClientSize(300, 170);
const wxSize kLabelSize(75, 15);
// The grid gives the lists a height of 100 that only covers their dropped part on Windows;
// here a list would be drawn 100 pixels tall, so only the width is fixed and the popup
// sizes itself.
const wxSize kListSize(200, wxDefaultCoord);
const wxSize kButtonSize(75, 25);
const int kMargin = 5;

wxString programPath(const char* folder)
{
    return wxString::FromUTF8(Settings.ProgramFolder.c_str()) + folder;
}

wxString withoutExtension(const wxString& fileName)
{
    return fileName.Left(fileName.length() >= kExtensionLength ? fileName.length() - kExtensionLength
                                                              : 0);
}

// Bare names of the ordinary files of `folder` matching `pattern`, in the order of the
// enumeration; `firstOnly` stops after one.
wxArrayString listFiles(const wxString& folder, const wxString& pattern, bool firstOnly)
{
    wxArrayString names;
    // A missing or unreadable folder simply lists nothing.
    wxDir dir(folder);
    if (!dir.IsOpened())
        return names;
    wxString name;
    for (bool found = dir.GetFirst(&name, pattern, wxDIR_FILES); found; found = dir.GetNext(&name)) {
        names.Add(name);
        if (firstOnly)
            break;
    }
    return names;
}

// The whole file as bytes. A file that cannot be opened, or whose reading fails part-way,
// counts as a file without lines.
std::string readBytes(const wxString& path)
{
    std::ifstream in(static_cast<const char*>(path.fn_str()), std::ios::binary);
    std::string bytes;
    char block[16384];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<size_t>(in.gcount()));
    return in.bad() ? std::string() : bytes;
}

// The selected entry's text, empty without a selection (the list's own, not the text
// field's selected characters).
wxString selectedText(const wxOwnerDrawnComboBox* list)
{
    return list->wxItemContainerImmutable::GetStringSelection();
}

void* codeAsClientData(int32_t code)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(code));
}

int32_t codeFromClientData(void* data)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

}  // namespace

OptionsDialog::OptionsDialog(wxWindow* parent)
    : locationBox(nullptr),
      appearanceBox(nullptr),
      departmentLabel(nullptr),
      townLabel(nullptr),
      skinLabel(nullptr),
      departmentCombo(nullptr),
      townCombo(nullptr),
      skinCombo(nullptr),
      validateButton(nullptr),
      cancelButton(nullptr),
      selectedDepartment(0),
      selectedTown(0)
{
    Create(parent, wxID_ANY, wxString::FromUTF8("Cirrane::Réglages"), wxDefaultPosition,
           wxDefaultSize, wxCAPTION);
    SetClientSize(kClientSize);

    const long labelStyle = wxALIGN_RIGHT | wxST_NO_AUTORESIZE;
    const long listStyle = wxCB_DROPDOWN | wxCB_READONLY;
    const wxPoint placed = wxDefaultPosition;  // ArrangeControls places everything
    locationBox = new wxStaticBox(this, wxID_ANY, "Emplacement : ", placed);
    departmentLabel = new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Département :"), placed,
                                       kLabelSize, labelStyle);
    departmentCombo = new wxOwnerDrawnComboBox(this, ID_DEPARTMENT_COMBO, wxEmptyString, placed,
                                               kListSize, 0, nullptr, listStyle | wxCB_SORT);
    townLabel = new wxStaticText(this, wxID_ANY, "Ville :", placed, kLabelSize, labelStyle);
    townCombo = new wxOwnerDrawnComboBox(this, ID_TOWN_COMBO, wxEmptyString, placed, kListSize, 0,
                                         nullptr, listStyle);
    appearanceBox = new wxStaticBox(this, wxID_ANY, "Habillage : ", placed);
    skinLabel = new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Skin à utiliser :"), placed,
                                 kLabelSize, labelStyle);
    skinCombo = new wxOwnerDrawnComboBox(this, ID_SKIN_COMBO, wxEmptyString, placed, kListSize, 0,
                                         nullptr, listStyle | wxCB_SORT);
    validateButton = new wxButton(this, ID_VALIDATE_BUTTON, "Valider", placed, kButtonSize);
    validateButton->Disable();
    cancelButton = new wxButton(this, ID_CANCEL_BUTTON, "Annuler", placed, kButtonSize);

    ArrangeControls();

    // Neither button has a stock identifier, so Escape and a close request would find
    // nothing to press and leave the modal run going; let them press "Annuler".
    SetEscapeId(ID_CANCEL_BUTTON);

    Centre(wxBOTH);

    ListDepartments();
    ListSkins();
}

OptionsDialog::~OptionsDialog() = default;

// The layout is drawn on a 300 x 170 grid with 5-pixel margins, labels of 75 x 15, lists
// 200 wide and buttons of 75 x 25. GTK's themed lists and buttons are taller than that
// grid allows and the labels need more than 75 pixels in its fonts, so the same
// arrangement is built with sizers whose minimums are the grid's sizes: nothing overlaps
// or gets clipped, and on a compact theme the grid comes out as drawn.
void OptionsDialog::ArrangeControls()
{
    int labelWidth = kLabelSize.x;
    for (wxWindow* label : {departmentLabel, townLabel, skinLabel})
        labelWidth = std::max(labelWidth, label->GetBestSize().x);
    for (wxWindow* label : {departmentLabel, townLabel, skinLabel})
        label->SetMinSize(wxSize(labelWidth, std::max(kLabelSize.y, label->GetBestSize().y)));
    for (wxWindow* button : {validateButton, cancelButton}) {
        const wxSize best = button->GetBestSize();
        button->SetMinSize(wxSize(std::max(kButtonSize.x, best.x), std::max(kButtonSize.y, best.y)));
    }

    auto rows = [](std::initializer_list<std::pair<wxWindow*, wxWindow*>> pairs) {
        auto* grid = new wxFlexGridSizer(2, kMargin, kMargin);
        grid->AddGrowableCol(1);
        for (const auto& [label, list] : pairs) {
            grid->Add(label, wxSizerFlags().Right().CentreVertical());
            grid->Add(list, wxSizerFlags().Expand().CentreVertical());
        }
        return grid;
    };

    auto* location = new wxStaticBoxSizer(locationBox, wxVERTICAL);
    location->Add(rows({{departmentLabel, departmentCombo}, {townLabel, townCombo}}),
                  wxSizerFlags().Expand().Border(wxALL, kMargin));
    auto* appearance = new wxStaticBoxSizer(appearanceBox, wxVERTICAL);
    appearance->Add(rows({{skinLabel, skinCombo}}), wxSizerFlags().Expand().Border(wxALL, kMargin));

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    buttonRow->AddStretchSpacer();
    buttonRow->Add(validateButton);
    buttonRow->AddSpacer(kMargin);
    buttonRow->Add(cancelButton);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(location, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, kMargin));
    top->Add(appearance, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, kMargin));
    top->AddStretchSpacer();
    top->AddSpacer(kMargin);
    top->Add(buttonRow, wxSizerFlags().Expand().Border(wxALL, kMargin));
    top->AddSpacer(kMargin);
    SetSizer(top);

    const wxSize needed = top->CalcMin();
    SetClientSize(std::max(needed.x, kClientSize.x), std::max(needed.y, kClientSize.y));
    Layout();
}

void OptionsDialog::ListDepartments()
{
    const wxArrayString files = listFiles(programPath(kDataFolder), "*.cod", false);
    wxArrayString entries;
    for (const wxString& file : files)
        entries.Add(withoutExtension(file));
    departmentCombo->Clear();
    if (!entries.empty())
        departmentCombo->Append(entries);
}

void OptionsDialog::ListSkins()
{
    wxArrayString files = listFiles(programPath(kSkinFolder), "*.hab", false);
    // An installed viewer lists the user's own skins too; a name both folders hold is one
    // entry, and the start-up takes the user's file for it.
    if (!Settings.UserSkinFolder.empty())
        WX_APPEND_ARRAY(files, listFiles(wxString::FromUTF8(Settings.UserSkinFolder.c_str()), "*.hab", false));
    wxArrayString entries;
    for (const wxString& file : files) {
        const wxString name = withoutExtension(file);
        if (entries.Index(name) == wxNOT_FOUND)
            entries.Add(name);
    }
    skinCombo->Clear();
    if (!entries.empty())
        skinCombo->Append(entries);
}

void OptionsDialog::SelectDepartment(int32_t number)
{
    const wxArrayString first =
        listFiles(programPath(kDataFolder), wxString::FromUTF8(departmentPattern(number).c_str()), true);
    if (first.empty())
        return;
    const int index = departmentCombo->FindString(withoutExtension(first[0]), false);
    if (index == wxNOT_FOUND)
        return;
    departmentCombo->SetSelection(index);
    selectedDepartment = number;
    LoadTowns();
}

void OptionsDialog::LoadTowns()
{
    if (selectedDepartment == 0)
        return;
    const wxString path = programPath(kDataFolder) + selectedText(departmentCombo) + ".cod";
    if (!wxFileExists(path))
        return;

    const std::vector<std::string> lines = splitLines(readBytes(path));

    wxArrayString names;
    names.reserve(lines.size());
    std::vector<void*> codes;
    codes.reserve(lines.size());
    for (const std::string& line : lines) {
        const TownEntry town = parseTownLine(line);
        names.Add(ToWx(town.name));
        codes.push_back(codeAsClientData(town.code));
    }

    townCombo->Clear();
    // A read-only owner-drawn list keeps showing its old text after Clear; the previous
    // department's town must not stay on show over the new list.
    townCombo->SetSelection(wxNOT_FOUND);
    if (!names.empty())
        townCombo->Append(names, codes.data());

    validateButton->Disable();
}

bool OptionsDialog::SelectTown(int32_t code)
{
    if (departmentOfTown(code) != selectedDepartment)
        return false;
    const unsigned int count = townCombo->GetCount();
    for (unsigned int i = 0; i < count; ++i) {
        if (codeFromClientData(townCombo->GetClientData(i)) != code)
            continue;
        townCombo->SetSelection(static_cast<int>(i));
        validateButton->Enable();
        selectedTown = code;
        return true;
    }
    return false;
}

bool OptionsDialog::SelectSkin(const std::string& name)
{
    const int index = skinCombo->FindString(ToWx(name), false);
    if (index == wxNOT_FOUND)
        return false;
    skinCombo->SetSelection(index);
    selectedSkin = name;
    return true;
}

void OptionsDialog::OnDepartmentSelected(wxCommandEvent&)
{
    selectedDepartment = departmentNumberOfEntry(FromWx(departmentCombo->GetValue().Left(2)));
    LoadTowns();
}

void OptionsDialog::OnTownSelected(wxCommandEvent&)
{
    const int index = townCombo->GetSelection();
    if (index == wxNOT_FOUND)
        return;
    selectedTown = codeFromClientData(townCombo->GetClientData(static_cast<unsigned int>(index)));
    validateButton->Enable();
}

void OptionsDialog::OnSkinSelected(wxCommandEvent&)
{
    selectedSkin = FromWx(selectedText(skinCombo));
}

void OptionsDialog::OnValidate(wxCommandEvent&)
{
    Settings.TownCode = selectedTown;
    Settings.TownName = FromWx(townCombo->GetValue());
    Settings.SkinName = selectedSkin;
    EndModal(ID_VALIDATE_BUTTON);
}

void OptionsDialog::OnCancelButton(wxCommandEvent&)
{
    EndModal(ID_CANCEL_BUTTON);
}
