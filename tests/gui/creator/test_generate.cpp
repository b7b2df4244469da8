// "Générer la Skin": the checks and their messages, the file written, and data safety.
#include "common/skin.h"
#include "creator/skin_writer.h"
#include "fixtures.h"

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace fixtures;

namespace {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kGeometryBytes = 88;

int32_t intAt(const std::string& content, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(content[offset + size_t(i)]);
    return static_cast<int32_t>(v);
}

// A form filled with valid pictures (BMP mask, PNG others) and geometry.
struct FilledForm {
    ScratchFolder folder;
    PictureSet pictures;
    Form form;
    std::string output = folder / "out.hab";

    explicit FilledForm(bool withHover = true)
    {
        form->maskPathText->SetValue(wx(pictures.mask.save(folder / "mask.bmp", wxBITMAP_TYPE_BMP)));
        form->normalPathText->SetValue(wx(pictures.normal.save(folder / "normal.png", wxBITMAP_TYPE_PNG)));
        form->activePathText->SetValue(wx(pictures.active.save(folder / "active.png", wxBITMAP_TYPE_PNG)));
        if (withHover)
            form->hoverPathText->SetValue(wx(pictures.hover.save(folder / "hover.png", wxBITMAP_TYPE_PNG)));
        form->skinPathText->SetValue(wx(output));
        form.setGeometry(sampleGeometry());
    }

    std::string expectedContent(bool withHover, const SkinGeometry& geometry = sampleGeometry()) const
    {
        const auto m = pictures.mask.plane(), n = pictures.normal.plane(), a = pictures.active.plane(),
                   h = pictures.hover.plane();
        return encodeSkinContent(pictures.mask.width, pictures.mask.height, m.data(), n.data(),
                                 a.data(), withHover ? h.data() : nullptr, geometry);
    }

    void generateExpectingSuccess() const
    {
        wxTEST_DIALOG(form.press(wxID_OK), ExpectMessage(SuccessMessage));
    }
};

std::string messageNotGiven(const char* picture)
{
    return std::string("Vous n'avez pas spécifié d'image \"") + picture + "\"...";
}
std::string messageCannotLoad(const char* picture)
{
    return std::string("Imposible de charger le fichier image \"") + picture + "\".";
}
std::string messageWrongSize(const char* picture)
{
    return std::string("Le fichier image \"") + picture +
           "\" n'a pas le même taille que le fichier image \"masque\".";
}

}  // namespace

TEST(Generate, WithEveryFieldEmptyOnlyTheMaskIsAskedFor)
{
    Form form;
    wxTEST_DIALOG(form.press(wxID_OK), ExpectMessage(wxString::FromUTF8(messageNotGiven("masque"))));
}

// Each case breaks one input of an otherwise valid form: the first failing check speaks
// and nothing is written.
TEST(Generate, EachCheckHasItsOwnMessageAndWritesNothing)
{
    struct Case {
        const char* name;
        std::function<void(FilledForm&)> breakIt;
        std::string message;
    };
    const auto wider = [](const Picture& p) { return Picture{p.width + 1, p.height, p.pixel}; };
    const auto taller = [](const Picture& p) { return Picture{p.width, p.height + 1, p.pixel}; };
    const Case cases[] = {
        {"mask missing",
         [](FilledForm& f) { f.form->maskPathText->SetValue(wx(f.folder / "nothing.png")); },
         messageCannotLoad("masque")},
        {"mask not a picture",
         [](FilledForm& f) {
             writeBytes(f.folder / "text.png", "not a picture");
             f.form->maskPathText->SetValue(wx(f.folder / "text.png"));
         },
         messageCannotLoad("masque")},
        {"normal empty", [](FilledForm& f) { f.form->normalPathText->Clear(); }, messageNotGiven("normale")},
        {"normal missing",
         [](FilledForm& f) { f.form->normalPathText->SetValue(wx(f.folder / "nothing.png")); },
         messageCannotLoad("normale")},
        {"normal one pixel wider",
         [&](FilledForm& f) {
             f.form->normalPathText->SetValue(wx(wider(f.pictures.normal).save(f.folder / "n2.png", wxBITMAP_TYPE_PNG)));
         },
         messageWrongSize("normale")},
        {"active empty", [](FilledForm& f) { f.form->activePathText->Clear(); }, messageNotGiven("active")},
        {"active missing",
         [](FilledForm& f) { f.form->activePathText->SetValue(wx(f.folder / "nothing.png")); },
         messageCannotLoad("active")},
        {"active one pixel taller",
         [&](FilledForm& f) {
             f.form->activePathText->SetValue(wx(taller(f.pictures.active).save(f.folder / "a2.png", wxBITMAP_TYPE_PNG)));
         },
         messageWrongSize("active")},
        {"hover missing",
         [](FilledForm& f) { f.form->hoverPathText->SetValue(wx(f.folder / "nothing.png")); },
         messageCannotLoad("hover")},
        {"hover one pixel wider",
         [&](FilledForm& f) {
             f.form->hoverPathText->SetValue(wx(wider(f.pictures.hover).save(f.folder / "h2.bmp", wxBITMAP_TYPE_BMP)));
         },
         messageWrongSize("hover")},
        {"hover one pixel taller",
         [&](FilledForm& f) {
             f.form->hoverPathText->SetValue(wx(taller(f.pictures.hover).save(f.folder / "h3.png", wxBITMAP_TYPE_PNG)));
         },
         messageWrongSize("hover")},
        {"output empty", [](FilledForm& f) { f.form->skinPathText->Clear(); },
         "Vous n'avez pas saisi de nom de fichier correct pour la création de la skin."},
        // Only the first failure counts: a bad normal picture hides a bad active one.
        {"normal and active both wrong",
         [&](FilledForm& f) {
             f.form->normalPathText->SetValue(wx(wider(f.pictures.normal).save(f.folder / "n3.png", wxBITMAP_TYPE_PNG)));
             f.form->activePathText->Clear();
         },
         messageWrongSize("normale")},
        // Pictures are compared with the mask only: normal and active differing from the
        // mask in different ways is still the normal picture's fault.
        {"mask is the odd one",
         [&](FilledForm& f) {
             f.form->maskPathText->SetValue(wx(taller(f.pictures.mask).save(f.folder / "m2.bmp", wxBITMAP_TYPE_BMP)));
         },
         messageWrongSize("normale")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilledForm filled;
        c.breakIt(filled);
        LogCapture log;  // load failures are the toolkit's to report, not a popup here
        wxTEST_DIALOG(filled.form.press(wxID_OK), ExpectMessage(wxString::FromUTF8(c.message)));
        EXPECT_FALSE(fs::exists(filled.output));
        EXPECT_FALSE(fs::exists(filled.output + ".tmp"));
    }
}

TEST(Generate, LoadFailuresAreReportedByTheToolkitsLog)
{
    FilledForm filled;
    filled.form->hoverPathText->SetValue(wx(filled.folder / "nothing.png"));
    LogCapture log;
    wxTEST_DIALOG(filled.form.press(wxID_OK), ExpectMessage(wxString::FromUTF8(messageCannotLoad("hover"))));
    ASSERT_FALSE(log.errors.empty());
    EXPECT_NE(log.errors.front().find("nothing.png"), std::string::npos) << log.errors.front();
}

// BMP mask with PNG pictures: formats may differ when sizes agree. The file is one zlib
// stream (78 DA: level 9) whose content is exactly what the shared encoder makes.
TEST(Generate, WritesTheEncodersContentAsLevel9Zlib)
{
    for (bool withHover : {true, false}) {
        SCOPED_TRACE(withHover ? "with hover" : "without hover");
        FilledForm filled(withHover);
        filled.generateExpectingSuccess();
        const std::string file = readBytes(filled.output);
        ASSERT_GE(file.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(file[0]), 0x78);
        EXPECT_EQ(static_cast<unsigned char>(file[1]), 0xDA);
        const std::string content = inflateZlib(file);
        const size_t plane = size_t(filled.pictures.mask.width) * size_t(filled.pictures.mask.height) * 3;
        EXPECT_EQ(content.size(), kHeaderBytes + (withHover ? 4 : 3) * plane + kGeometryBytes);
        EXPECT_EQ(intAt(content, 0), withHover ? 1 : 0);
        EXPECT_TRUE(content == filled.expectedContent(withHover)) << "content differs";
        EXPECT_FALSE(fs::exists(filled.output + ".tmp"));
        // The form is left as it was.
        EXPECT_EQ(u8(filled.form->skinPathText->GetValue()), filled.output);
        EXPECT_EQ(u8(filled.form.grid(2, 5)->GetValue()), "400");
    }
}

// Field (c, r) lands in rectangle r, member c; the report keeps only its corner.
TEST(Generate, GridFieldsLandInTheirRectangles)
{
    FilledForm filled;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 6; ++r)
            if (!(r == 5 && c >= 2))
                filled.form.grid(c, r)->SetValue(wxString::Format(wxS("%d"), 100 * r + c));
    filled.generateExpectingSuccess();
    const std::string content = inflateZlib(readBytes(filled.output));
    ASSERT_FALSE(content.empty());
    const size_t rects = content.size() - kGeometryBytes;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(intAt(content, rects + size_t(16 * r + 4 * c)), 100 * r + c) << c << "," << r;
    EXPECT_EQ(intAt(content, rects + 80), 500);
    EXPECT_EQ(intAt(content, rects + 84), 501);
}

// Grid texts are read the way strtol reads them, clamped to 32 bits.
TEST(Generate, GridTextsAreReadAsLeadingDecimalNumbers)
{
    const std::pair<const wchar_t*, int32_t> table[] = {
        {L"12px", 12}, {L"abc", 0},          {L"-3", -3}, {L"+5", 5},
        {L"0x1F", 0},  {L"  7", 7},          {L"", 0},    {L"99999999999", 2147483647},
        {L"-99999999999", -2147483647 - 1},  {L"\t42 ", 42},
    };
    FilledForm filled;
    // Fill the button rows in reading order (Pos.X, Pos.Y, Larg., Haut.).
    size_t i = 0;
    for (int r = 0; r < 5 && i < std::size(table); ++r)
        for (int c = 0; c < 4 && i < std::size(table); ++c, ++i)
            filled.form.grid(c, r)->SetValue(table[i].first);
    filled.generateExpectingSuccess();
    const std::string content = inflateZlib(readBytes(filled.output));
    ASSERT_FALSE(content.empty());
    const size_t rects = content.size() - kGeometryBytes;
    for (i = 0; i < std::size(table); ++i)
        EXPECT_EQ(intAt(content, rects + 4 * i), table[i].second) << u8(table[i].first);
}

TEST(Generate, ANameWithoutExtensionIsKept)
{
    FilledForm filled;
    const std::string bare = filled.folder / "myskin";
    filled.form->skinPathText->SetValue(wx(bare));
    filled.generateExpectingSuccess();
    EXPECT_TRUE(fs::is_regular_file(bare));
    EXPECT_FALSE(fs::exists(bare + ".hab"));
}

TEST(Generate, ARelativeNameIsWrittenInTheCurrentFolder)
{
    FilledForm filled;
    const wxString before = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(wx(filled.folder.path())));
    filled.form->skinPathText->SetValue(wxS("relative.hab"));
    filled.generateExpectingSuccess();
    wxSetWorkingDirectory(before);
    EXPECT_TRUE(fs::is_regular_file(filled.folder / "relative.hab"));
}

TEST(Generate, AFolderThatDoesNotExistShowsNoSuccessAndCreatesNothing)
{
    FilledForm filled;
    const std::string missing = filled.folder / "no/such/folder";
    filled.form->skinPathText->SetValue(wx(missing + "/out.hab"));
    LogCapture log;
    filled.form.press(wxID_OK);  // any message box here fails the test
    EXPECT_FALSE(log.errors.empty()) << "the toolkit's log reports the failure";
    EXPECT_FALSE(fs::exists(filled.folder / "no"));
}

TEST(Generate, GeneratingAgainReplacesTheFileWithoutAsking)
{
    FilledForm filled;
    filled.generateExpectingSuccess();
    SkinGeometry changed = sampleGeometry();
    changed.buttons[2] = {6, 0, 1, 5};
    changed.reportX = 0;
    filled.form.setGeometry(changed);
    filled.form->hoverPathText->Clear();
    filled.generateExpectingSuccess();  // no overwrite question, only the success
    EXPECT_TRUE(inflateZlib(readBytes(filled.output)) == filled.expectedContent(false, changed));
}

// Files may only be this many bytes while it lives: a write past the limit comes out short
// and then fails (EFBIG), much as on a full disk, and root is not exempt.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

// Failures after the checks pass must not touch a skin already there, and show no
// success message (any message box here fails the test).
TEST(Generate, AFailedWriteLeavesTheEarlierFileIntact)
{
    FilledForm filled;
    filled.generateExpectingSuccess();
    const std::string earlier = readBytes(filled.output);
    ASSERT_FALSE(earlier.empty());
    filled.form.grid(0, 0)->SetValue(wxS("77"));
    const std::string tmp = filled.output + ".tmp";

    {
        SCOPED_TRACE("the temporary name is taken by a folder");
        fs::create_directory(tmp);
        LogCapture log;
        filled.form.press(wxID_OK);
        EXPECT_FALSE(log.errors.empty());
        EXPECT_TRUE(readBytes(filled.output) == earlier);
        EXPECT_TRUE(fs::is_directory(tmp)) << "not ours to remove";
        fs::remove(tmp);
    }
    {
        SCOPED_TRACE("the data cannot all be written");
        LogCapture log;
        {
            FileSizeLimit limit(16);
            filled.form.press(wxID_OK);
        }
        EXPECT_FALSE(log.errors.empty()) << "a short write is reported too";
        EXPECT_TRUE(readBytes(filled.output) == earlier);
        EXPECT_FALSE(fs::exists(tmp)) << "the temporary file is cleaned up";
    }
    {
        SCOPED_TRACE("the target is a folder: the rename fails after the data was written");
        const std::string folderTarget = filled.folder / "taken.hab";
        fs::create_directory(folderTarget);
        writeBytes(folderTarget + "/inside", "keep");
        filled.form->skinPathText->SetValue(wx(folderTarget));
        LogCapture log;
        filled.form.press(wxID_OK);
        EXPECT_FALSE(log.errors.empty());
        EXPECT_EQ(readBytes(folderTarget + "/inside"), "keep");
        EXPECT_FALSE(fs::exists(folderTarget + ".tmp")) << "the temporary file is cleaned up";
    }
    {
        SCOPED_TRACE("a leftover temporary file does not stop the next generation");
        filled.form->skinPathText->SetValue(wx(filled.output));
        writeBytes(tmp, "stale");
        filled.generateExpectingSuccess();
        EXPECT_FALSE(fs::exists(tmp));
        const std::string content = inflateZlib(readBytes(filled.output));
        ASSERT_FALSE(content.empty());
        EXPECT_EQ(intAt(content, content.size() - kGeometryBytes), 77);
    }
}

// A link left under the temporary name is replaced, never written through.
TEST(SkinWriter, DoesNotWriteThroughALinkAtTheTemporaryName)
{
    ScratchFolder folder;
    const std::string target = folder / "skin.hab";
    const std::string elsewhere = folder / "elsewhere";
    writeBytes(elsewhere, "someone else's file");
    fs::create_symlink(elsewhere, u8(SkinTempPath(wx(target))));
    ASSERT_TRUE(WriteSkinFile(wx(target), std::string(1000, 'x')));
    EXPECT_EQ(readBytes(elsewhere), "someone else's file");
    EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".tmp")));
    EXPECT_EQ(inflateZlib(readBytes(target)), std::string(1000, 'x'));
}

// What Vestora writes, Cirrane's skin record reads back as the same pictures and places.
TEST(Generate, RoundTripThroughTheViewersSkinRecord)
{
    FilledForm filled;
    filled.generateExpectingSuccess();
    Skin skin;
    ASSERT_TRUE(skin.Load(wx(filled.output)));
    const PictureSet& p = filled.pictures;
    EXPECT_EQ(skin.GetSize(), wxSize(p.mask.width, p.mask.height));
    EXPECT_EQ(skin.GetHoverFlag(), 1);
    const SkinGeometry g = sampleGeometry();
    for (int i = 0; i < 5; ++i) {
        const SkinRect& r = g.buttons[size_t(i)];
        const wxRect rect(r.x, r.y, r.width, r.height);
        EXPECT_EQ(skin.GetButtonRect(i), rect);
        const Picture* sources[3] = {&p.normal, &p.active, &p.hover};
        for (int state = 0; state < 3; ++state) {
            const wxImage expected = sources[state]->image().GetSubImage(rect);
            const wxImage actual = skin.GetButtonImage(i, state);
            ASSERT_TRUE(expected.IsOk());
            ASSERT_EQ(actual.GetSize(), expected.GetSize()) << i << "/" << state;
            EXPECT_EQ(std::memcmp(actual.GetData(), expected.GetData(), size_t(r.width * r.height * 3)), 0)
                << i << "/" << state;
        }
    }
    EXPECT_EQ(skin.GetReportPosition(), wxPoint(g.reportX, g.reportY));
    const wxImage mask = skin.GetMaskBitmap().ConvertToImage();
    EXPECT_EQ(mask.GetRed(0, 0), 255);
    EXPECT_EQ(mask.GetRed(3, 3), 0);
}

// The default skin, made with Vestora from its own pictures and numbers, is the one the
// build packs.
TEST(Generate, ReproducesTheDefaultSkin)
{
    const std::string source = std::string(CIRRANE_SOURCE_DIR) + "/data/skin/";
    std::ifstream numbersFile(source + "geometry.txt");
    std::vector<std::string> numbers{std::istream_iterator<std::string>(numbersFile),
                                     std::istream_iterator<std::string>()};
    ASSERT_EQ(numbers.size(), 22u);

    ScratchFolder folder;
    Form form;
    form->maskPathText->SetValue(wx(source + "mask.png"));
    form->normalPathText->SetValue(wx(source + "normal.png"));
    form->activePathText->SetValue(wx(source + "active.png"));
    form->hoverPathText->SetValue(wx(source + "hover.png"));
    for (size_t i = 0; i < 22; ++i)
        form.grid(int(i % 4), int(i / 4))->SetValue(wx(numbers[i]));
    const std::string made = folder / "Default.hab";
    form->skinPathText->SetValue(wx(made));
    wxTEST_DIALOG(form.press(wxID_OK), ExpectMessage(SuccessMessage));

    DecodedSkin ours, shipped;
    ASSERT_TRUE(decodeSkinFile(readBytes(made), ours));
    ASSERT_TRUE(decodeSkinFile(readBytes(std::string(CIRRANE_BINARY_DIR) + "/Cirrane/Skins/Default.hab"), shipped));
    EXPECT_EQ(ours.hoverFlag, shipped.hoverFlag);
    ASSERT_EQ(ours.width, shipped.width);
    ASSERT_EQ(ours.height, shipped.height);
    const size_t plane = size_t(ours.width) * size_t(ours.height) * 3;
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(bool(ours.planes[size_t(k)]), bool(shipped.planes[size_t(k)])) << k;
        if (ours.planes[size_t(k)]) {
            EXPECT_EQ(std::memcmp(ours.planes[size_t(k)].get(), shipped.planes[size_t(k)].get(), plane), 0) << k;
        }
    }
    for (int i = 0; i < 5; ++i) {
        const SkinRect &a = ours.geometry.buttons[size_t(i)], &b = shipped.geometry.buttons[size_t(i)];
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height) << i;
    }
    EXPECT_EQ(ours.geometry.reportX, shipped.geometry.reportX);
    EXPECT_EQ(ours.geometry.reportY, shipped.geometry.reportY);
}
