// The settings dialog: the town (department, then town) and the skin the viewer uses.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <string>

class wxButton;
class wxOwnerDrawnComboBox;
class wxStaticBox;
class wxStaticText;

// Taken from the toolkit's counter at static initialisation, before any window exists.
extern const wxWindowID ID_DEPARTMENT_COMBO;
extern const wxWindowID ID_TOWN_COMBO;
extern const wxWindowID ID_SKIN_COMBO;

// Deliberately not wxID_OK / wxID_CANCEL, so the toolkit attaches no default meaning.
constexpr wxWindowID ID_VALIDATE_BUTTON = 4;
constexpr wxWindowID ID_CANCEL_BUTTON = 16;

class OptionsDialog : public wxDialog {
public:
    explicit OptionsDialog(wxWindow* parent);
    ~OptionsDialog() override;

    // Selects the department whose file matches "%02i*.cod" and lists its towns; nothing
    // changes when no such file or entry exists.
    void SelectDepartment(int32_t number);
    // Refills the town list from the selected entry's file. A file that vanished since the
    // listing changes nothing; one that cannot be read empties the list.
    void LoadTowns();
    bool SelectTown(int32_t code);
    // `name` is Windows-1252 bytes like `Settings.SkinName`; it is kept as given, whatever
    // letter case the list spells it with.
    bool SelectSkin(const std::string& name);

    wxStaticBox* locationBox;
    wxStaticBox* appearanceBox;
    wxStaticText* departmentLabel;
    wxStaticText* townLabel;
    wxStaticText* skinLabel;
    // Read-only owner-drawn lists rather than GTK's native combo box, whose popup menu
    // re-measures all its items for every row added: filling one with the 900 places of
    // the largest department took 0.4 s; the owner-drawn list keeps a plain array and drops
    // down as a scrolling list.
    wxOwnerDrawnComboBox* departmentCombo;
    wxOwnerDrawnComboBox* townCombo;
    wxOwnerDrawnComboBox* skinCombo;
    wxButton* validateButton;
    wxButton* cancelButton;
    int32_t selectedDepartment;
    int32_t selectedTown;
    std::string selectedSkin;  // Windows-1252 bytes

private:
    void ArrangeControls();
    void ListDepartments();
    void ListSkins();

    void OnDepartmentSelected(wxCommandEvent& event);
    void OnTownSelected(wxCommandEvent& event);
    void OnSkinSelected(wxCommandEvent& event);
    void OnValidate(wxCommandEvent& event);
    void OnCancelButton(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
