// "Ouvrir une skin...": a skin file back into the form, its pictures written beside, generated again unchanged.
#include "common/skin.h"
#include "creator/folder_chooser.h"
#include "creator/skin_preview.h"
#include "fixtures.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

using namespace fixtures;

namespace {

// The open chooser: checked, then answered with `path`.
class ExpectSkinChooser : public wxExpectModalBase<wxFileDialog, ExpectSkinChooser> {
public:
    explicit ExpectSkinChooser(const wxString& path, const wxString& folder = wxString())
        : path_(path), folder_(folder)
    {
    }

protected:
    int OnInvoked(wxFileDialog* chooser) const override
    {
        EXPECT_EQ(u8(chooser->GetMessage()), "Sélectionnez le fichier skin à ouvrir.");
        EXPECT_EQ(u8(chooser->GetWildcard()), "Fichiers skins|*.hab");
        EXPECT_TRUE(chooser->HasFlag(wxFD_OPEN) && chooser->HasFlag(wxFD_FILE_MUST_EXIST));
        EXPECT_EQ(u8(chooser->GetDirectory()), u8(folder_));
        chooser->SetPath(path_);
        EXPECT_TRUE(yieldUntil([&] { return chooser->GetPath() == path_; }));
        return wxID_OK;
    }

private:
    wxString path_, folder_;
};

// The folder chooser for the pictures, answered with `folder`.
class ExpectFolder : public wxExpectModalBase<FolderChooser, ExpectFolder> {
public:
    ExpectFolder(const wxString& folder, const wxString& start) : folder_(folder), start_(start) {}

protected:
    int OnInvoked(FolderChooser* chooser) const override
    {
        EXPECT_EQ(u8(chooser->StartFolder()), u8(start_)) << "where the chooser starts";
        chooser->Choose(folder_);
        return wxID_OK;
    }

private:
    wxString folder_, start_;
};

// The question before files are replaced, answered `answer`.
class ExpectReplaceQuestion : public wxExpectModalBase<wxMessageDialog, ExpectReplaceQuestion> {
public:
    ExpectReplaceQuestion(std::string names, int answer) : names_(std::move(names)), answer_(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(u8(dialog->GetMessage()),
                  "Ces fichiers existent déjà dans le dossier choisi :" + names_ + "\n\nLes remplacer ?");
        EXPECT_EQ(u8(dialog->GetCaption()), "Message");
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxYES_NO);
        return answer_;
    }

private:
    std::string names_;
    int answer_;
};

std::vector<std::string> formTexts(const Form& form)
{
    std::vector<std::string> texts = {u8(form->maskPathText->GetValue()), u8(form->normalPathText->GetValue()),
                                      u8(form->activePathText->GetValue()), u8(form->hoverPathText->GetValue()),
                                      u8(form->skinPathText->GetValue())};
    for (wxTextCtrl* field : form->geometryTexts)
        texts.push_back(u8(field->GetValue()));
    return texts;
}

std::string gzipOf(const std::string& content)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(content.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = uInt(content.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Opens `skin` into the form with its pictures going to `pictures`, then generates over it.
void openThenGenerate(const Form& form, const std::string& skin, const std::string& pictures)
{
    fs::create_directories(pictures);
    wxTEST_DIALOG(form.press(ID_OPEN_SKIN), ExpectSkinChooser(wx(skin)),
                  ExpectFolder(wx(pictures), wx(fs::path(skin).parent_path().string())));
    wxTEST_DIALOG(form.press(wxID_OK), ExpectMessage(SuccessMessage));
}

}  // namespace

// The shipped default skin and a Vestora skin without hover come back byte for byte.
TEST(OpenSkin, GeneratingAtOnceRewritesTheSameBytes)
{
    ScratchFolder folder;
    // A skin Vestora wrote without a hover picture.
    const std::string plain = folder / "plain/Plain.hab";
    {
        fs::create_directories(folder / "plain");
        PictureSet pictures;
        Form maker;
        maker->maskPathText->SetValue(wx(pictures.mask.save(folder / "m.bmp", wxBITMAP_TYPE_BMP)));
        maker->normalPathText->SetValue(wx(pictures.normal.save(folder / "n.png", wxBITMAP_TYPE_PNG)));
        maker->activePathText->SetValue(wx(pictures.active.save(folder / "a.png", wxBITMAP_TYPE_PNG)));
        maker.setGeometry(sampleGeometry());
        maker->skinPathText->SetValue(wx(plain));
        wxTEST_DIALOG(maker.press(wxID_OK), ExpectMessage(SuccessMessage));
    }
    const std::string shipped = folder / "default/Default.hab";
    fs::create_directories(folder / "default");
    fs::copy_file(std::string(CIRRANE_BINARY_DIR) + "/Cirrane/Skins/Default.hab", shipped);

    for (const auto& [skin, withHover] : {std::pair{shipped, true}, std::pair{plain, false}}) {
        SCOPED_TRACE(skin);
        const std::string before = readBytes(skin);
        const std::string pictures = fs::path(skin).parent_path() / "images";
        Form form;
        openThenGenerate(form, skin, pictures);
        EXPECT_EQ(u8(form->skinPathText->GetValue()), skin);
        EXPECT_EQ(u8(form->maskPathText->GetValue()), pictures + "/masque.png");
        EXPECT_EQ(u8(form->normalPathText->GetValue()), pictures + "/normale.png");
        EXPECT_EQ(u8(form->activePathText->GetValue()), pictures + "/active.png");
        EXPECT_EQ(u8(form->hoverPathText->GetValue()), withHover ? pictures + "/survol.png" : "");
        EXPECT_EQ(fs::exists(pictures + "/survol.png"), withHover);
        EXPECT_EQ(u8(form.grid(2, 5)->GetValue()), "400");
        EXPECT_EQ(u8(form.grid(3, 5)->GetValue()), "280");
        EXPECT_TRUE(readBytes(skin) == before) << "generating changed the skin";
        // The preview opened on it.
        ASSERT_NE(form->GetPreview(), nullptr);
        EXPECT_TRUE(form->GetPreview()->canvas->HasSkin());
        EXPECT_EQ(form->GetPreview()->canvas->SkinSize(), withHover ? wxSize(460, 380) : wxSize(7, 5));
        // The opened skin's numbers are where the history starts: nothing to undo into them.
        const GridTexts opened = form->CollectGrid();
        form->Undo();
        EXPECT_EQ(form->CollectGrid(), opened);
        // Only the pictures: no temporary file is left beside them.
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(pictures))
            ++files;
        EXPECT_EQ(files, withHover ? 4u : 3u);
    }
}

// A gzip-framed skin is read like any other; generating writes zlib with the same content.
TEST(OpenSkin, AGzipSkinGivesTheSameContent)
{
    ScratchFolder folder;
    const std::string content =
        inflateZlib(readBytes(std::string(CIRRANE_BINARY_DIR) + "/Cirrane/Skins/Default.hab"));
    ASSERT_FALSE(content.empty());
    const std::string skin = folder / "Gzip.hab";
    writeBytes(skin, gzipOf(content));
    Form form;
    openThenGenerate(form, skin, folder / "images");
    const std::string written = readBytes(skin);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(written[0]), 0x78) << "rewritten with zlib framing";
    EXPECT_TRUE(inflateZlib(written) == content);
}

// A damaged file: the creator's message, and neither the form nor any folder changes.
TEST(OpenSkin, ADamagedSkinOpensNothing)
{
    ScratchFolder folder;
    const std::string whole = readBytes(std::string(CIRRANE_BINARY_DIR) + "/Cirrane/Skins/Default.hab");
    const std::pair<const char*, std::string> damaged[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"not compressed", "HAB pas une skin"},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        const std::string skin = folder / "Abimee.hab";
        writeBytes(skin, bytes);
        DefaultSkinSource source;
        Form form;
        source.fill(form, folder / "Mienne.hab");
        const auto before = formTexts(form);
        wxTEST_DIALOG(form.press(ID_OPEN_SKIN), ExpectSkinChooser(wx(skin)),
                      ExpectMessage(wxString::FromUTF8("Impossible de lire le fichier skin.")));
        EXPECT_EQ(formTexts(form), before);
        EXPECT_EQ(form->GetPreview(), nullptr);
    }
}

// Existing pictures are replaced only when the user agrees; a refusal or a failure writes
// nothing and leaves the form.
TEST(OpenSkin, AsksBeforeReplacingAndNeverHalfWrites)
{
    ScratchFolder folder;
    const std::string skin = folder / "Default.hab";
    fs::copy_file(std::string(CIRRANE_BINARY_DIR) + "/Cirrane/Skins/Default.hab", skin);
    const std::string pictures = folder / "images";
    fs::create_directories(pictures);
    writeBytes(pictures + "/normale.png", "old");
    writeBytes(pictures + "/survol.png", "old");
    Form form;
    const auto before = formTexts(form);

    wxTEST_DIALOG(form.press(ID_OPEN_SKIN), ExpectSkinChooser(wx(skin)), ExpectFolder(wx(pictures), wx(folder.path())),
                  ExpectReplaceQuestion("\n    normale.png\n    survol.png", wxID_NO));
    EXPECT_EQ(formTexts(form), before);
    EXPECT_FALSE(fs::exists(pictures + "/masque.png"));
    EXPECT_EQ(readBytes(pictures + "/normale.png"), "old");

    // A name taken by a folder: nothing is written, not even the pictures before it.
    fs::remove(pictures + "/survol.png");
    fs::create_directory(pictures + "/survol.png");
    {
        LogCapture log;
        wxTEST_DIALOG(form.press(ID_OPEN_SKIN), ExpectSkinChooser(wx(skin)), ExpectFolder(wx(pictures), wx(folder.path())),
                      ExpectReplaceQuestion("\n    normale.png\n    survol.png", wxID_YES));
        EXPECT_FALSE(log.errors.empty());
    }
    EXPECT_EQ(formTexts(form), before);
    EXPECT_FALSE(fs::exists(pictures + "/masque.png"));
    EXPECT_EQ(readBytes(pictures + "/normale.png"), "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(pictures))
        ++entries;
    EXPECT_EQ(entries, 2u) << "no temporary file left";

    fs::remove(pictures + "/survol.png");
    wxTEST_DIALOG(form.press(ID_OPEN_SKIN), ExpectSkinChooser(wx(skin)), ExpectFolder(wx(pictures), wx(folder.path())),
                  ExpectReplaceQuestion("\n    normale.png", wxID_YES));
    wxImage normal;
    ASSERT_TRUE(normal.LoadFile(wx(pictures + "/normale.png")));
    EXPECT_EQ(normal.GetSize(), wxSize(460, 380));
    EXPECT_EQ(u8(form->normalPathText->GetValue()), pictures + "/normale.png");
}

// Installed, the skin to open and the folder for its pictures are looked for among the
// user's own skins.
TEST(OpenSkin, InstalledTheChoosersStartInTheUsersSkinFolder)
{
    ScratchFolder home;
    const std::string skins = home / "data/cirrane/Skins/";
    fs::create_directories(skins);
    const std::string skin = skins + "Default.hab";
    fs::copy_file(std::string(CIRRANE_BINARY_DIR) + "/Cirrane/Skins/Default.hab", skin);
    Form form;
    form->SetSkinFolder(skins);
    const std::string pictures = home / "images";
    fs::create_directories(pictures);
    wxTEST_DIALOG(form.press(ID_OPEN_SKIN), ExpectSkinChooser(wx(skin), wx(skins)),
                  ExpectFolder(wx(pictures), wx(skins)));
    EXPECT_EQ(u8(form->maskPathText->GetValue()), pictures + "/masque.png");
}
