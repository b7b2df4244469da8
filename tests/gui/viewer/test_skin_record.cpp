// The skin record's accessors, loaded and unloaded.
#include "common/skin.h"
#include "common/skin_pieces.h"
#include "fixtures.h"

using namespace fixtures;

TEST(SkinRecord, UnloadedRecordGivesPlaceholders)
{
    Skin skin;
    EXPECT_FALSE(skin.Load("/nonexistent/skin.hab"));
    EXPECT_FALSE(skin.IsLoaded());
    EXPECT_EQ(skin.GetButtonRect(0), wxRect(0, 0, 0, 0));
    EXPECT_EQ(skin.GetReportPosition(), wxPoint(0, 0));
    EXPECT_EQ(skin.GetSize(), wxSize(0, 0));
    EXPECT_EQ(skin.GetHoverFlag(), 0);
    const wxImage placeholder = skin.GetButtonImage(0, 0);
    ASSERT_EQ(placeholder.GetSize(), wxSize(10, 10));
    EXPECT_EQ(placeholder.GetRed(5, 5) + placeholder.GetGreen(9, 9) + placeholder.GetBlue(0, 0), 0);
    EXPECT_EQ(skin.GetMaskBitmap().GetSize(), wxSize(10, 10));
    EXPECT_EQ(skin.GetNormalBitmap().GetSize(), wxSize(10, 10));
}

TEST(SkinRecord, ButtonPicturesAreCutFromTheRightPicture)
{
    ProgramFolder folder;
    SkinPictures pictures = standardSkin(false);
    pictures.geometry.buttons[3] = {400, 310, 20, 20};  // touches the right and bottom edges
    pictures.geometry.buttons[4] = {410, 5, 20, 20};    // sticks out on the right
    pictures.writeTo(folder.skinPath("Default"));
    Skin skin;
    ASSERT_TRUE(skin.Load(wxString::FromUTF8(folder.skinPath("Default").c_str())));

    const wxImage normal = skin.GetButtonImage(0, 0);
    const wxImage active = skin.GetButtonImage(0, 1);
    const wxImage hover = skin.GetButtonImage(0, 2);
    ASSERT_EQ(normal.GetSize(), wxSize(20, 20));
    EXPECT_EQ(normal.GetRed(0, 0), 200);
    EXPECT_EQ(normal.GetBlue(3, 0), 13);  // x = 10 + 3
    EXPECT_EQ(active.GetGreen(0, 0), 200);
    // No hover picture: the hover state shows the normal pixels.
    ASSERT_EQ(hover.GetSize(), normal.GetSize());
    EXPECT_EQ(0, memcmp(hover.GetData(), normal.GetData(), 20 * 20 * 3));

    EXPECT_EQ(skin.GetButtonImage(3, 0).GetSize(), wxSize(20, 20));
    EXPECT_FALSE(skin.GetButtonImage(4, 0).IsOk());
    EXPECT_EQ(skin.GetButtonImage(5, 0).GetSize(), wxSize(10, 10));
    EXPECT_EQ(skin.GetButtonImage(-1, 0).GetSize(), wxSize(10, 10));
    EXPECT_EQ(skin.GetButtonRect(5), wxRect(0, 0, 0, 0));
    EXPECT_EQ(skin.GetButtonRect(3), wxRect(400, 310, 20, 20));
    EXPECT_EQ(skin.GetReportPosition(), wxPoint(10, 40));
    EXPECT_EQ(skin.GetNormalBitmap().GetSize(), wxSize(420, 330));
}

TEST(SkinRecord, DamagedFileLeavesTheRecordUnloaded)
{
    ProgramFolder folder;
    const std::string bytes = standardSkin(true).fileBytes();
    const std::string path = folder.skinPath("Broken");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size() / 2));
    }
    Skin skin;
    EXPECT_FALSE(skin.Load(wxString::FromUTF8(path.c_str())));
    EXPECT_FALSE(skin.IsLoaded());
    EXPECT_EQ(skin.GetSize(), wxSize(0, 0));
}

// The window's shape holds exactly the mask's pixels that are not pure white, as the toolkit's
// own bitmap-to-region conversion gives them: near-white, lone pixels, rows that repeat, holes,
// edges, and the all-white mask (no shape at all: the whole window).
TEST(SkinRecord, TheShapeIsTheMasksNonWhitePixels)
{
    const int width = 37;
    const int height = 23;
    wxImage all(width, height);
    all.SetRGB(wxRect(0, 0, width, height), 0xFF, 0xFF, 0xFF);
    wxImage mask = all.Copy();
    mask.SetRGB(wxRect(3, 2, 30, 15), 0, 0, 0);          // a block of equal rows
    mask.SetRGB(wxRect(10, 5, 6, 4), 0xFF, 0xFF, 0xFF);  // a hole in it
    mask.SetRGB(wxRect(0, 20, width, 1), 0xFE, 0xFF, 0xFF); // near white is kept
    mask.SetRGB(wxRect(36, 22, 1, 1), 0, 0, 0);          // the last pixel
    mask.SetRGB(wxRect(0, 0, 1, 1), 0x80, 0x80, 0x80);   // the first
    for (int x = 0; x < width; x += 2)
        mask.SetRGB(wxRect(x, 18, 1, 1), 0, 0, 0);        // lone pixels
    const wxImage black(width, height);

    for (const wxImage& picture : {mask, all, black}) {
        Skin skin;
        ASSERT_TRUE(skin.Assign(picture, picture, picture, wxImage(), SkinGeometry{}));
        const wxRegion shape = CutSkinShape(skin);
        const wxRegion toolkits(wxBitmap(picture), *wxWHITE, 0);
        const bool wholeWindow = toolkits.IsEmpty();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool expected = wholeWindow || toolkits.Contains(x, y) == wxInRegion;
                ASSERT_EQ(shape.Contains(x, y) == wxInRegion, expected) << x << "," << y;
            }
        EXPECT_EQ(shape.GetBox(), wholeWindow ? wxRect(0, 0, width, height) : toolkits.GetBox());
    }
}
