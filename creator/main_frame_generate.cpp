// "Générer la Skin": checks the pictures against the mask, then writes the skin file.
#include "creator/main_frame.h"

#include "common/core/number.h"
#include "common/core/skin_format.h"
#include "common/wx_text.h"
#include "creator/skin_writer.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <iterator>

namespace {

void tell(const wxString& message)
{
    wxMessageBox(message, wxS("Message"), wxOK | wxCENTRE);
}

wxString notGivenMessage(const wchar_t* picture)
{
    return wxString::Format(L"Vous n'avez pas spécifié d'image \"%s\"...", picture);
}

wxString cannotLoadMessage(const wchar_t* picture)
{
    return wxString::Format(L"Imposible de charger le fichier image \"%s\".", picture);
}

wxString wrongSizeMessage(const wchar_t* picture)
{
    return wxString::Format(
        L"Le fichier image \"%s\" n'a pas le même taille que le fichier image \"masque\".",
        picture);
}

// Loads a picture whose format is told by its content (the toolkit's log gives the reason
// of a failure); the message names what went wrong. `mask` is null for the mask itself.
bool loadPicture(const wxString& path, const wchar_t* picture, const wxImage* mask,
                 wxImage& image)
{
    if (!image.LoadFile(path, wxBITMAP_TYPE_ANY, -1)) {
        tell(cannotLoadMessage(picture));
        return false;
    }
    if (mask && (image.GetWidth() != mask->GetWidth() || image.GetHeight() != mask->GetHeight())) {
        tell(wrongSizeMessage(picture));
        return false;
    }
    return true;
}

int32_t fieldNumber(const wxTextCtrl* field)
{
    return parseInt32(FromWx(field->GetValue()));
}

}  // namespace

void MainFrame::OnGenerate(wxCommandEvent&)
{
    wxImage mask, normal, active, hover;
    // The three required pictures, each checked in turn; the first problem ends it.
    const struct {
        wxTextCtrl* field;
        const wchar_t* name;
        wxImage& image;
    } required[] = {{maskPathText, L"masque", mask},
                    {normalPathText, L"normale", normal},
                    {activePathText, L"active", active}};
    for (size_t i = 0; i < std::size(required); ++i) {
        const wxString path = required[i].field->GetValue();
        if (path.empty()) {
            tell(notGivenMessage(required[i].name));
            return;
        }
        // The mask sets the size; every other picture is held against it.
        if (!loadPicture(path, required[i].name, i == 0 ? nullptr : &mask, required[i].image))
            return;
    }

    const wxString hoverPath = hoverPathText->GetValue();
    const bool withHover = !hoverPath.empty();
    if (withHover && !loadPicture(hoverPath, L"hover", &mask, hover))
        return;

    const wxFileName output(skinPathText->GetValue(), wxPATH_NATIVE);
    if (!output.IsOk()) {
        tell(L"Vous n'avez pas saisi de nom de fichier correct pour la création de la skin.");
        return;
    }

    SkinGeometry geometry;
    for (int r = 0; r < kSkinButtonCount; ++r) {
        SkinRect& rect = geometry.buttons[size_t(r)];
        rect.x = fieldNumber(geometryTexts[0 * kGridRows + r]);
        rect.y = fieldNumber(geometryTexts[1 * kGridRows + r]);
        rect.width = fieldNumber(geometryTexts[2 * kGridRows + r]);
        rect.height = fieldNumber(geometryTexts[3 * kGridRows + r]);
    }
    // The report area's size is fixed: only its corner goes into the file.
    geometry.reportX = fieldNumber(geometryTexts[0 * kGridRows + 5]);
    geometry.reportY = fieldNumber(geometryTexts[1 * kGridRows + 5]);

    const std::string content =
        encodeSkinContent(mask.GetWidth(), mask.GetHeight(), mask.GetData(), normal.GetData(),
                          active.GetData(), withHover ? hover.GetData() : nullptr, geometry);
    if (WriteSkinFile(output.GetFullPath(), content)) {
        MarkWritten();
        tell(L"Le fichier skin a été créé avec succès !");
    }
}
