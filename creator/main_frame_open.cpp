// "Ouvrir une skin...": a skin file back into pictures and numbers the form can generate again.
#include "creator/main_frame.h"

#include "common/io/file_bytes.h"
#include "common/skin.h"
#include "creator/folder_chooser.h"

#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/textctrl.h>

#include <vector>

namespace {

struct PictureFile {
    SkinPlane plane;
    const char* name;
};
// Named after the form's rows, in French like the rest of it.
const PictureFile PictureFiles[4] = {{kMaskPlane, "masque.png"},
                                     {kNormalPlane, "normale.png"},
                                     {kActivePlane, "active.png"},
                                     {kHoverPlane, "survol.png"}};

std::string utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

wxString fromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

// PNG keeps the planes' RGB values exactly, so generating again gives the same planes.
bool encodePng(wxImage image, std::string& bytes)
{
    // The fastest compression: the pictures are working files, and the designer waits for them.
    image.SetOption(wxIMAGE_OPTION_PNG_COMPRESSION_LEVEL, 1);
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, wxBITMAP_TYPE_PNG))
        return false;
    bytes.resize(out.GetSize());
    out.CopyTo(bytes.data(), bytes.size());
    return true;
}

}  // namespace

void MainFrame::OnOpenSkin(wxCommandEvent&)
{
    wxFileDialog chooser(this, wxString(L"Sélectionnez le fichier skin à ouvrir."),
                         StartFolder(viewerSkinFolder), wxString(), wxString(L"Fichiers skins|*.hab"),
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                         wxS("filedlg"));
    if (chooser.ShowModal() == wxID_CANCEL)
        return;
    OpenSkinFile(chooser.GetPath());
}

bool MainFrame::OpenSkinFile(const wxString& path)
{
    Skin skin;
    if (!skin.Load(path)) {
        wxMessageBox(wxString(L"Impossible de lire le fichier skin."), wxS("Message"), wxOK | wxCENTRE);
        return false;
    }

    const wxString skinFolderOfFile = wxFileName(path).GetPath();
    FolderChooser folderChooser(this, wxString(L"Choisissez le dossier où enregistrer les images de la skin."),
                                StartFolder(utf8(skinFolderOfFile)));
    if (folderChooser.ShowModal() == wxID_CANCEL)
        return false;
    std::string folder = utf8(folderChooser.GetPath());
    if (folder.empty() || folder.back() != '/')
        folder += '/';

    std::vector<NamedBytes> files;
    wxString existing;
    for (const PictureFile& file : PictureFiles) {
        const wxImage picture = skin.GetPicture(file.plane);
        if (!picture.IsOk())
            continue;  // no hover picture
        NamedBytes named{file.name, std::string()};
        if (!encodePng(picture, named.bytes)) {
            wxLogError(wxString(L"Impossible d'enregistrer l'image \"%s\"."), fromUtf8(named.name));
            return false;
        }
        if (wxFileName::Exists(fromUtf8(folder + named.name)))
            existing += wxS("\n    ") + fromUtf8(named.name);
        files.push_back(std::move(named));
    }
    if (!existing.empty() &&
        wxMessageBox(wxString(L"Ces fichiers existent déjà dans le dossier choisi :") + existing +
                         wxString(L"\n\nLes remplacer ?"),
                     wxS("Message"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE) != wxYES)
        return false;

    std::string reason;
    if (!replaceFilesTogether(folder, files, &reason)) {
        wxLogError(wxString(L"Impossible d'enregistrer les images de la skin : %s"), fromUtf8(reason));
        return false;
    }

    // The form now describes the opened skin: generating at once writes it again.
    const wxString folderText = fromUtf8(folder);
    wxTextCtrl* const pathFields[4] = {maskPathText, normalPathText, activePathText, hoverPathText};
    for (size_t i = 0; i < 4; ++i)
        pathFields[i]->SetValue(skin.GetPicture(PictureFiles[i].plane).IsOk()
                                    ? folderText + fromUtf8(PictureFiles[i].name)
                                    : wxString());
    for (int r = 0; r < kSkinButtonCount; ++r) {
        const wxRect rect = skin.GetButtonRect(r);
        const int values[4] = {rect.x, rect.y, rect.width, rect.height};
        for (int c = 0; c < kGridColumns; ++c)
            geometryTexts[c * kGridRows + r]->SetValue(wxString::Format(wxS("%d"), values[c]));
    }
    const wxPoint report = skin.GetReportPosition();
    geometryTexts[0 * kGridRows + 5]->SetValue(wxString::Format(wxS("%d"), report.x));
    geometryTexts[1 * kGridRows + 5]->SetValue(wxString::Format(wxS("%d"), report.y));
    skinPathText->SetValue(path);
    // Another skin: the steps of the previous one cannot be undone into it.
    history.Reset(CollectGrid());
    typedPending = false;
    MarkWritten();

    wxCommandEvent show;
    OnPreview(show);
    UpdatePreview();
    return true;
}
