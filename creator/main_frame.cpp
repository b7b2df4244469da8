// Building the creator's form and its file choosers, About and Quit commands.
#include "creator/main_frame.h"

#include "common/about_dialog.h"
#include "common/core/skin_format.h"
#include "common/io/file_bytes.h"
#include "common/program_info.h"
#include "data/icons/vestora.xpm"

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/filedlg.h>
#include <wx/icon.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Drawn before the event table below is built from them.
const wxWindowID ID_BROWSE_MASK = wxNewId();
const wxWindowID ID_BROWSE_NORMAL = wxNewId();
const wxWindowID ID_BROWSE_ACTIVE = wxNewId();
const wxWindowID ID_BROWSE_HOVER = wxNewId();
const wxWindowID ID_BROWSE_SKIN = wxNewId();
const wxWindowID ID_PREVIEW = wxNewId();
const wxWindowID ID_OPEN_SKIN = wxNewId();

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_BUTTON(ID_BROWSE_MASK, MainFrame::OnBrowse)
    EVT_BUTTON(ID_BROWSE_NORMAL, MainFrame::OnBrowse)
    EVT_BUTTON(ID_BROWSE_ACTIVE, MainFrame::OnBrowse)
    EVT_BUTTON(ID_BROWSE_HOVER, MainFrame::OnBrowse)
    EVT_BUTTON(ID_BROWSE_SKIN, MainFrame::OnBrowse)
    EVT_BUTTON(wxID_ABOUT, MainFrame::OnAbout)
    EVT_BUTTON(wxID_OK, MainFrame::OnGenerate)
    EVT_BUTTON(wxID_EXIT, MainFrame::OnQuit)
    EVT_BUTTON(ID_PREVIEW, MainFrame::OnPreview)
    EVT_BUTTON(ID_OPEN_SKIN, MainFrame::OnOpenSkin)
    EVT_TEXT(wxID_ANY, MainFrame::OnFieldChanged)
    EVT_TIMER(wxID_ANY, MainFrame::OnPreviewPause)
    EVT_CHAR_HOOK(MainFrame::OnCharHook)
    EVT_CLOSE(MainFrame::OnClose)
wxEND_EVENT_TABLE()

namespace {

const wchar_t* const RowExplanations[5] = {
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

const wchar_t* const GridRowLabels[kGridRows] = {
    L"Bouton \"Fermeture de la fenêtre\":",
    L"Bouton \"Réduction de la fenêtre\":",
    L"Bouton \"Réglages\":",
    L"Bouton \"Actualiser\":",
    L"Bouton \"A propos de...\":",
    L"Fenêtre d'affichage des données:",
};

const wchar_t* const GridColumnLabels[kGridColumns] = {L"Pos.X:", L"Pos.Y:", L"Larg.:", L"Haut.:"};

}  // namespace

MainFrame::MainFrame()
    : wxFrame(nullptr, wxID_ANY, CreatorWindowTitle, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, wxS("frame")),
      previewPause(this)
{
    SetIcon(wxIcon(vestora_xpm));

    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER, wxS("panel"));

    auto* topSizer = new wxBoxSizer(wxVERTICAL);
    auto* upperRow = new wxBoxSizer(wxHORIZONTAL);
    auto* pictureGroup =
        new wxStaticBoxSizer(wxVERTICAL, panel, wxString(L"Fichiers images et fichier à créer : "));

    const wxWindowID browseIds[5] = {ID_BROWSE_MASK, ID_BROWSE_NORMAL, ID_BROWSE_ACTIVE,
                                     ID_BROWSE_HOVER, ID_BROWSE_SKIN};
    wxTextCtrl** rowFields[5] = {&maskPathText, &normalPathText, &activePathText,
                                 &hoverPathText, &skinPathText};
    for (int row = 0; row < 5; ++row) {
        auto* explanation = new wxStaticText(panel, wxID_ANY, RowExplanations[row],
                                             wxDefaultPosition, wxDefaultSize, 0,
                                             wxS("staticText"));
        const bool isSkinRow = row == 4;
        pictureGroup->Add(explanation, 0,
                          wxEXPAND | wxLEFT | wxRIGHT | (isSkinRow ? wxTOP : 0), 5);

        auto* rowSizer = new wxBoxSizer(wxHORIZONTAL);
        auto* field = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, wxS("text"));
        *rowFields[row] = field;
        rowSizer->Add(field, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxBOTTOM, 5);
        auto* browse = new wxButton(panel, browseIds[row], wxS("Parcourir"), wxDefaultPosition,
                                    wxDefaultSize, 0, wxDefaultValidator, wxS("button"));
        rowSizer->Add(browse, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
        pictureGroup->Add(rowSizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 0);
    }
    upperRow->Add(pictureGroup, 0, wxEXPAND | wxALL, 5);

    auto* geometryGroup =
        new wxStaticBoxSizer(wxVERTICAL, panel, wxString(L"Taille et position des contrôles : "));
    for (int r = 0; r < kGridRows; ++r) {
        geometryGroup->Add(new wxStaticText(panel, wxID_ANY, GridRowLabels[r]), 0,
                           wxEXPAND | wxLEFT | wxRIGHT, 5);
        auto* rowSizer = new wxBoxSizer(wxHORIZONTAL);
        for (int c = 0; c < kGridColumns; ++c) {
            rowSizer->Add(new wxStaticText(panel, wxID_ANY, GridColumnLabels[c]), 0,
                          wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
            auto* field = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition,
                                         wxSize(40, -1), 0, wxDefaultValidator, wxS("text"));
            // 40 pixels hold four digits on Windows; GTK's entry padding leaves room for two.
            // The padding is only known once the entry is realized, so the field takes four
            // digits and as much again for its frame and padding.
            const int fourDigitsAndPadding = field->GetTextExtent(wxS("00000000")).x;
            if (fourDigitsAndPadding > 40)
                field->SetMinSize(wxSize(fourDigitsAndPadding, -1));
            geometryTexts[c * kGridRows + r] = field;
            // Leaving a field closes its edit as one undo step.
            field->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
                event.Skip();
                CommitTyped();
            });
            rowSizer->Add(field, 0, wxEXPAND, 0);
        }
        geometryGroup->Add(rowSizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    }

    // The report area's size is fixed by the viewer; it is shown, never written.
    wxTextCtrl* reportWidth = geometryTexts[2 * kGridRows + 5];
    wxTextCtrl* reportHeight = geometryTexts[3 * kGridRows + 5];
    reportWidth->Disable();
    reportWidth->SetValue(wxString::Format(wxS("%d"), kReportWidth));
    reportHeight->Disable();
    reportHeight->SetValue(wxString::Format(wxS("%d"), kReportHeight));

    upperRow->Add(geometryGroup, 0, wxEXPAND | wxRIGHT | wxTOP | wxBOTTOM, 5);
    topSizer->Add(upperRow, 0, wxEXPAND | wxALL, 0);

    auto* commands = new wxStaticBoxSizer(wxHORIZONTAL, panel, wxS("Commandes : "));
    commands->AddStretchSpacer(1);
    const struct {
        wxWindowID id;
        const wchar_t* label;
    } commandButtons[] = {
        {wxID_OK, L"Générer la Skin"}, {wxID_ABOUT, L"A propos de..."}, {wxID_EXIT, L"Quitter"},
        // Added after the three, so their order and the Tab order before them stay.
        {ID_PREVIEW, L"Aperçu"}, {ID_OPEN_SKIN, L"Ouvrir une skin..."}};
    for (const auto& command : commandButtons)
        commands->Add(new wxButton(panel, command.id, command.label, wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, wxS("button")),
                      0, wxLEFT | wxRIGHT | wxBOTTOM, 5);
    topSizer->Add(commands, 5, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

    panel->SetSizer(topSizer);
    topSizer->SetSizeHints(this);

    // Shown with no focus widget, the window would take GTK's first control by its place on
    // screen, and the grid's first row sits higher than the mask's field.
    maskPathText->SetFocus();
    history.Reset(CollectGrid());
    MarkWritten();
}

MainFrame::~MainFrame() = default;

void MainFrame::OnBrowse(wxCommandEvent& event)
{
    const wxWindowID id = event.GetId();
    const bool isSkin = id == ID_BROWSE_SKIN;
    // Pictures must exist; the skin file is new, or replacing it is confirmed.
    const wxString prompt = isSkin ? wxString(L"Entrez le nom du fichier skin à créer.")
                                   : wxString(L"Sélectionnez un fichier image");
    const wxString filter = isSkin ? wxString(L"Fichiers skins|*.hab")
                                   : wxString(L"Fichiers images|*.bmp;*.gif;*.jpg;*.png;*.xpm");
    const long style = isSkin ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT)
                              : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);

    const wxString startFolder = StartFolder(isSkin ? viewerSkinFolder : std::string());
    wxFileDialog chooser(this, prompt, startFolder, wxString(), filter, style, wxDefaultPosition,
                         wxDefaultSize, wxS("filedlg"));
    if (chooser.ShowModal() == wxID_CANCEL)
        return;

    wxTextCtrl* target = skinPathText;
    if (id == ID_BROWSE_MASK)
        target = maskPathText;
    else if (id == ID_BROWSE_NORMAL)
        target = normalPathText;
    else if (id == ID_BROWSE_ACTIVE)
        target = activePathText;
    else if (id == ID_BROWSE_HOVER)
        target = hoverPathText;
    target->SetValue(chooser.GetPath());
}

wxString MainFrame::StartFolder(const std::string& fallback) const
{
    if (!skinFolder.empty() && makeFolders(skinFolder, 0700))
        return wxString::FromUTF8(skinFolder.c_str());
    if (!fallback.empty() && wxDirExists(wxString::FromUTF8(fallback.c_str())))
        return wxString::FromUTF8(fallback.c_str());
    return wxString();
}

void MainFrame::OnAbout(wxCommandEvent&)
{
    AboutDialog dialog(this, CreatorAboutTitle, CreatorNameAndVersion);
    dialog.ShowModal();
}

void MainFrame::OnQuit(wxCommandEvent&)
{
    Close();
}

MainFrame::WrittenForm MainFrame::CollectWritten() const
{
    return {CollectGrid(),
            {maskPathText->GetValue(), normalPathText->GetValue(), activePathText->GetValue(),
             hoverPathText->GetValue(), skinPathText->GetValue()}};
}

void MainFrame::OnClose(wxCloseEvent& event)
{
    // A layout takes minutes of work that no file holds until it is generated.
    if (event.CanVeto() && !(CollectWritten() == written) &&
        wxMessageBox(wxString(L"La mise en page n'a pas été écrite dans un fichier skin. Quitter quand même ?"),
                     wxS("Message"), wxYES_NO | wxNO_DEFAULT | wxCENTRE, this) != wxYES) {
        event.Veto();
        return;
    }
    Destroy();
}
