// "Aperçu": one window that follows the form, and the problem lines under it.
#include "creator/skin_preview.h"
#include "fixtures.h"
#include "tests/support/hostile_pictures.h"

#include <wx/button.h>
#include "creator/problem_list.h"
#include <wx/uiaction.h>

#include <cstring>

using namespace fixtures;

namespace {

int previewWindows()
{
    int count = 0;
    for (wxWindow* window : wxTopLevelWindows)
        count += dynamic_cast<SkinPreviewFrame*>(window) != nullptr;
    return count;
}

bool lists(const SkinPreviewFrame* preview, const std::string& line)
{
    for (const std::string& shown : preview->problems)
        if (shown == line)
            return true;
    return false;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += "\n  " + line;
    return out.empty() ? "\n  (none)" : out;
}

// A preview open on the default skin's sources, with a skin name that draws no warning.
struct OpenPreview {
    ScratchFolder folder;
    DefaultSkinSource source;
    Form form;
    SkinPreviewFrame* preview = nullptr;
    explicit OpenPreview(bool showForm = false) : form(showForm)
    {
        source.fill(form, folder / "Bleu.hab");
        form.press(ID_PREVIEW);
        preview = form->GetPreview();
    }
    // Waits out the typing pause: the preview follows once the form was left alone.
    bool settled(const std::function<bool()>& done) const { return yieldUntil(done, 3000); }
};

// Sees every stream the toolkit is asked to decode, before any of its decoders, and takes none.
class DecodeSpy : public wxImageHandler {
public:
    DecodeSpy()
    {
        SetName(wxS("decode spy"));
        SetType(wxBITMAP_TYPE_MACCURSOR_RESOURCE);
    }
    bool LoadFile(wxImage*, wxInputStream&, bool, int) override { return false; }
    std::vector<std::string> seen;

protected:
    bool DoCanRead(wxInputStream& stream) override
    {
        std::string bytes;
        char block[4096];
        while (stream.Read(block, sizeof block).LastRead() > 0)
            bytes.append(block, stream.LastRead());
        seen.push_back(bytes);
        return false;
    }
};

struct SpyInstalled {
    DecodeSpy* spy = new DecodeSpy;
    SpyInstalled() { wxImage::InsertHandler(spy); }
    ~SpyInstalled() { wxImage::RemoveHandler(wxS("decode spy")); }
};

}  // namespace

TEST(Preview, HostilePicturesAreListedAndNeverDecoded)
{
    const auto hostile = testsupport::hostilePictures();
    const std::string refused = "Image hover : le fichier est refusé sans être décodé (";
    const std::string tooLarge = " pixels, plus qu'une skin ne peut en avoir (4096 × 4096 en tout, 16384 de côté) : "
                                 "Cirrane refusera cette skin.";
    const std::string lines[5] = {refused + "GIF : une image de 300 × 0 pixels, sans largeur ou sans hauteur).",
                                  refused + "GIF : une image de 0 × 300 pixels, sans largeur ou sans hauteur).",
                                  refused + "GIF : taille de code LZW de 12, hors de 2 à 8).",
                                  "Image hover : 8000 × 8000" + tooLarge, "Image hover : 65535 × 65535" + tooLarge};
    SpyInstalled spy;
    OpenPreview open;
    ASSERT_NE(open.preview, nullptr);
    for (size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::string path = open.folder / ("hostile" + std::to_string(i));
        writeBytes(path, hostile[i]);
        open.form->hoverPathText->SetValue(wx(path));
        EXPECT_TRUE(open.settled([&] { return lists(open.preview, lines[i]); })) << joined(open.preview->problems);
        LogCapture log;
        wxTEST_DIALOG(open.form.press(wxID_OK),
                      ExpectMessage(wxString::FromUTF8("Imposible de charger le fichier image \"hover\".")));
        EXPECT_FALSE(fs::exists(open.folder / "Bleu.hab"));
    }
    // The preview decoded its other pictures, never one of these.
    EXPECT_FALSE(spy.spy->seen.empty());
    for (const std::string& seen : spy.spy->seen)
        for (const std::string& picture : hostile)
            EXPECT_NE(seen, picture);
}

TEST(Preview, OneWindowThatASecondPressRaises)
{
    OpenPreview open(true);
    SkinPreviewFrame* preview = open.preview;
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->IsShown());
    EXPECT_EQ(u8(preview->GetTitle()), "Aperçu de la skin");
    EXPECT_TRUE(preview->canvas->HasSkin());
    EXPECT_TRUE(preview->problems.empty()) << joined(preview->problems);
    EXPECT_EQ(u8(preview->problemList->GetString(0)), "Aucun problème.");
    // At 1:1: the default skin fits the screen, so given its size the whole picture is in view.
    EXPECT_EQ(preview->canvas->SkinSize(), wxSize(460, 380));
    preview->FitToSkin();
    EXPECT_GE(preview->canvas->GetClientSize().x, 460 + 2 * SkinCanvas::kMargin);
    EXPECT_GE(preview->canvas->GetClientSize().y, 380 + 2 * SkinCanvas::kMargin);

    open.form.press(ID_PREVIEW);
    EXPECT_EQ(open.form->GetPreview(), preview);
    EXPECT_EQ(previewWindows(), 1);

    // Closed, it goes; the next press opens a fresh one.
    preview->Close();
    ASSERT_TRUE(yieldUntil([&] { return open.form->GetPreview() == nullptr; }));
    EXPECT_EQ(previewWindows(), 0);
    open.form.press(ID_PREVIEW);
    ASSERT_NE(open.form->GetPreview(), nullptr);
    EXPECT_EQ(previewWindows(), 1);
}

// Real keys in a grid field: the preview follows after the pause, with no box.
TEST(Preview, FollowsTypingInTheForm)
{
    OpenPreview open(true);
    ASSERT_NE(open.preview, nullptr);
    const wxImage before = open.preview->canvas->Picture().ConvertToImage();
    open.form->Raise();
    ASSERT_TRUE(yieldUntil([&] { return open.form->IsActive(); }));
    wxTextCtrl* reportX = open.form.grid(0, 5);
    reportX->SetFocus();
    reportX->SetInsertionPointEnd();
    ASSERT_TRUE(yieldUntil([&] { return wxWindow::FindFocus() == reportX; }));
    wxUIActionSimulator keys;
    keys.Text("1");  // 30 becomes 301: the report area leaves the picture
    ASSERT_TRUE(yieldUntil([&] { return u8(reportX->GetValue()) == open.source.numbers[20] + "1"; }));
    const std::string moved =
        "Fenêtre d'affichage des données : la zone de 400 × 280 dépasse de l'image (460 × 380).";
    EXPECT_TRUE(open.settled([&] { return lists(open.preview, moved); })) << joined(open.preview->problems);

    // The area's outline left its place: the normal picture shows there again.
    const int x = open.source.number(5, 0), y = open.source.number(5, 1) + 100;
    const wxImage after = open.preview->canvas->Picture().ConvertToImage();
    wxImage normal;
    ASSERT_TRUE(normal.LoadFile(wx(open.source.folder + "normal.png")));
    EXPECT_NE(memcmp(before.GetData() + 3 * (y * 460 + x), normal.GetData() + 3 * (y * 460 + x), 3), 0);
    EXPECT_EQ(memcmp(after.GetData() + 3 * (y * 460 + x), normal.GetData() + 3 * (y * 460 + x), 3), 0);

    keys.Char(WXK_BACK);
    EXPECT_TRUE(open.settled([&] { return open.preview->problems.empty(); })) << joined(open.preview->problems);
}

// Each bad input of an otherwise sound form gives its line under the preview and no box;
// "Générer la Skin" still writes the file whatever the warnings say.
TEST(Preview, EachProblemHasItsLineAndNoBox)
{
    struct Case {
        const char* name;
        std::function<void(OpenPreview&)> breakIt;
        std::string line;
        // A button moved off its art is also told against the art.
        std::vector<std::string> alsoListed = {};
    };
    const Case cases[] = {
        {"unreadable picture",
         [](OpenPreview& o) {
             writeBytes(o.folder / "texte.png", "pas une image");
             o.form->activePathText->SetValue(wx(o.folder / "texte.png"));
         },
         "Image active : le fichier ne peut pas être lu comme une image."},
        {"missing picture", [](OpenPreview& o) { o.form->normalPathText->SetValue(wx(o.folder / "absente.png")); },
         "Image normale : le fichier ne peut pas être lu comme une image."},
        {"picture of another size",
         [](OpenPreview& o) {
             const Picture small{461, 380, [](int, int) { return Rgb{9, 9, 9}; }};
             o.form->hoverPathText->SetValue(wx(small.save(o.folder / "h.png", wxBITMAP_TYPE_PNG)));
         },
         "Image hover : 461 × 380 pixels, l'image masque en a 460 × 380."},
        // Only a PNG header, announcing a picture over the bound: decoding it would fail, so the
        // line shows it was judged from the header alone.
        {"picture over the bound",
         [](OpenPreview& o) {
             const std::string header = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\x10\x01\0\0\x10\0", 24);
             writeBytes(o.folder / "immense.png", header + "\x08\x02\0\0\0 and no pixels");
             o.form->hoverPathText->SetValue(wx(o.folder / "immense.png"));
         },
         "Image hover : 4097 × 4096 pixels, plus qu'une skin ne peut en avoir (4096 × 4096 en tout, 16384 de "
         "côté) : Cirrane refusera cette skin."},
        {"grid value not whole", [](OpenPreview& o) { o.form.grid(1, 2)->SetValue(wxS("3,5")); },
         "Bouton \"Réglages\" : Pos.Y n'est pas un nombre entier."},
        {"zero height", [](OpenPreview& o) { o.form.grid(3, 4)->SetValue(wxS("0")); },
         "Bouton \"A propos de...\" : largeur ou hauteur nulle ou négative (Larg. 28, Haut. 0)."},
        {"report area outside", [](OpenPreview& o) { o.form.grid(0, 5)->SetValue(wxS("100")); },
         "Fenêtre d'affichage des données : la zone de 400 × 280 dépasse de l'image (460 × 380)."},
        {"buttons overlap", [](OpenPreview& o) { o.form.grid(0, 1)->SetValue(wxS("390")); },
         "Bouton \"Fermeture de la fenêtre\" et bouton \"Réduction de la fenêtre\" se chevauchent.",
         {"Bouton \"Réduction de la fenêtre\" : 104 pixels de l'image survol à moins de 2 pixels autour du "
          "rectangle diffèrent de l'image normale : rectangle trop petit ?",
          "Bouton \"Réduction de la fenêtre\" : 104 pixels de l'image active à moins de 2 pixels autour du "
          "rectangle diffèrent de l'image normale : rectangle trop petit ?"}},
        {"button on the report area", [](OpenPreview& o) { o.form.grid(1, 2)->SetValue(wxS("300")); },
         "Bouton \"Réglages\" et fenêtre d'affichage des données se chevauchent.",
         {"Bouton \"Réglages\" : les images hover et active sont identiques à l'image normale dans le rectangle."}},
        {"skin name without .hab", [](OpenPreview& o) { o.form->skinPathText->SetValue(wx(o.folder / "Bleu")); },
         "Nom du fichier à créer : sans l'extension \".hab\", Cirrane ne listera pas ce fichier."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPreview open;
        ASSERT_NE(open.preview, nullptr);
        LogCapture log;
        c.breakIt(open);
        EXPECT_TRUE(open.settled([&] { return lists(open.preview, c.line); })) << joined(open.preview->problems);
        EXPECT_EQ(open.preview->problems.size(), 1 + c.alsoListed.size()) << joined(open.preview->problems);
        for (const std::string& line : c.alsoListed)
            EXPECT_TRUE(lists(open.preview, line)) << line;
        if (c.alsoListed.empty()) {
            EXPECT_EQ(u8(open.preview->problemList->GetString(0)), c.line);
        }
        EXPECT_TRUE(log.errors.empty()) << log.errors.front();
    }

    // A corner of the default mask is cut away: a button there is partly lost.
    OpenPreview open;
    ASSERT_NE(open.preview, nullptr);
    wxImage mask;
    ASSERT_TRUE(mask.LoadFile(wx(open.source.folder + "mask.png")));
    ASSERT_EQ(mask.GetRed(0, 0) & mask.GetGreen(0, 0) & mask.GetBlue(0, 0), 255);
    open.form.grid(0, 2)->SetValue(wxS("0"));
    open.form.grid(1, 2)->SetValue(wxS("0"));
    const auto cutLine = [&] {
        for (const std::string& line : open.preview->problems)
            if (line.rfind("Bouton \"Réglages\" : ", 0) == 0 && line.find("partie transparente du masque") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(open.settled(cutLine)) << joined(open.preview->problems);
    // Warnings only: the skin is written as before.
    wxTEST_DIALOG(open.form.press(wxID_OK), ExpectMessage(SuccessMessage));
    EXPECT_TRUE(fs::is_regular_file(open.folder / "Bleu.hab"));
}

TEST(Preview, ShowsNothingWithoutItsThreePictures)
{
    OpenPreview open;
    ASSERT_NE(open.preview, nullptr);
    open.form->maskPathText->Clear();
    EXPECT_TRUE(open.settled([&] { return !open.preview->canvas->HasSkin(); }));
    EXPECT_TRUE(lists(open.preview, "Image masque : aucun fichier indiqué."));
    open.form->maskPathText->SetValue(wx(open.source.folder + "mask.png"));
    EXPECT_TRUE(open.settled([&] { return open.preview->canvas->HasSkin(); }));
}

// A skin larger than the screen is shown at 1:1 with scroll bars, never shrunk.
TEST(Preview, ALargeSkinScrolls)
{
    ScratchFolder folder;
    const PictureSet pictures(1500, 1200);
    Form form;
    form->maskPathText->SetValue(wx(pictures.mask.save(folder / "m.png", wxBITMAP_TYPE_PNG)));
    form->normalPathText->SetValue(wx(pictures.normal.save(folder / "n.png", wxBITMAP_TYPE_PNG)));
    form->activePathText->SetValue(wx(pictures.active.save(folder / "a.png", wxBITMAP_TYPE_PNG)));
    form.press(ID_PREVIEW);
    SkinPreviewFrame* preview = form->GetPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->canvas->HasSkin());
    EXPECT_EQ(preview->canvas->SkinSize(), wxSize(1500, 1200));
    EXPECT_EQ(preview->canvas->GetVirtualSize(), wxSize(1500, 1200) + 2 * wxSize(SkinCanvas::kMargin, SkinCanvas::kMargin));
    EXPECT_LE(preview->GetSize().x, 1280);
    EXPECT_LE(preview->GetSize().y, 1024);
    EXPECT_LT(preview->canvas->GetClientSize().y, 1200);
    EXPECT_TRUE(preview->canvas->HasScrollbar(wxVERTICAL));
}

// A pressed picture drawn one pixel off its hover art: the list names the pressed art cut at
// the rectangle's edge, and detection takes both pictures' art into the button.
TEST(Preview, PressedArtShiftedOnePixelIsListedAndDetected)
{
    ScratchFolder folder;
    Form form;
    const auto square = [](int b, int shift, int x, int y) {
        const int left = 2 + shift, top = 10 + 15 * b + shift;
        return x >= left && x < left + 8 && y >= top && y < top + 8;
    };
    const auto normal = [](int x, int y) { return Rgb{byte(3 * x), byte(5 * y), 77}; };
    const auto art = [&](bool pressed) {
        return [=](int x, int y) {
            for (int b = 0; b < 5; ++b)
                if (square(b, pressed && b == 0 ? 1 : 0, x, y))
                    return Rgb{250, byte(20 * b), pressed ? byte(9) : byte(200)};
            return normal(x, y);
        };
    };
    const Picture mask{460, 300, [](int, int) { return Rgb{0, 0, 0}; }};
    form->maskPathText->SetValue(wx(mask.save(folder / "m.png", wxBITMAP_TYPE_PNG)));
    form->normalPathText->SetValue(wx(Picture{460, 300, normal}.save(folder / "n.png", wxBITMAP_TYPE_PNG)));
    form->hoverPathText->SetValue(wx(Picture{460, 300, art(false)}.save(folder / "h.png", wxBITMAP_TYPE_PNG)));
    form->activePathText->SetValue(wx(Picture{460, 300, art(true)}.save(folder / "a.png", wxBITMAP_TYPE_PNG)));
    form->skinPathText->SetValue(wx(folder / "Decale.hab"));
    SkinGeometry g;
    for (int b = 0; b < 5; ++b)
        g.buttons[size_t(b)] = {2, 10 + 15 * b, 8, 8};  // the hover art exactly
    g.reportX = 50;
    g.reportY = 10;
    form.setGeometry(g);
    form.press(ID_PREVIEW);
    SkinPreviewFrame* preview = form->GetPreview();
    ASSERT_NE(preview, nullptr);
    const std::string line = "Bouton \"Fermeture de la fenêtre\" : 15 pixels de l'image active à moins de 2 pixels "
                             "autour du rectangle diffèrent de l'image normale : rectangle trop petit ?";
    EXPECT_TRUE(yieldUntil([&] { return preview->problems == std::vector<std::string>{line}; }, 3000))
        << joined(preview->problems);
    EXPECT_EQ(u8(preview->problemList->GetString(0)), line);

    preview->Raise();
    ASSERT_TRUE(yieldUntil([&] { return preview->IsShownOnScreen(); }));
    wxUIActionSimulator pointer;
    pointer.MouseMove(preview->detectButton->GetScreenRect().GetPosition() + wxPoint(5, 5));
    pointer.MouseClick();
    EXPECT_TRUE(yieldUntil([&] { return u8(form.grid(2, 0)->GetValue()) == "9"; }, 3000));
    EXPECT_EQ(u8(form.grid(0, 0)->GetValue()), "2");
    EXPECT_EQ(u8(form.grid(1, 0)->GetValue()), "10");
    EXPECT_EQ(u8(form.grid(3, 0)->GetValue()), "9");
    EXPECT_TRUE(yieldUntil([&] { return preview->problems.empty(); }, 3000)) << joined(preview->problems);
}
