// The creator's warnings: which form leads to which line, and forms that give none.
#include "creator/core/skin_problems.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A sound 100 x 60 skin: the mask cuts away the 10-pixel band on the left, buttons along
// the top, the report area would not fit, so the tests that need it move it.
struct Form {
    SkinFormFacts facts;
    MaskCoverage mask;
    Form()
    {
        for (auto& p : facts.pictures)
            p = {PictureState::Read, 100, 60};
        const int buttons[5][4] = {{80, 2, 10, 10}, {68, 2, 10, 10}, {12, 2, 10, 10}, {24, 2, 10, 10}, {36, 2, 10, 10}};
        for (int b = 0; b < 5; ++b)
            for (int c = 0; c < 4; ++c)
                facts.grid[size_t(4 * b + c)] = std::to_string(buttons[b][c]);
        facts.grid[20] = "0";
        facts.grid[21] = "0";
        facts.skinPath = "/home/moi/Bleu.hab";
        mask.width = 100;
        mask.height = 60;
        mask.inside.assign(100 * 60, 1);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 10; ++x)
                mask.inside[size_t(y * 100 + x)] = 0;
        facts.mask = &mask;
    }
    std::vector<std::string> problems() const { return findSkinProblems(facts); }
};

// The report area is 400 x 280, so the sound form gets a picture that holds it.
Form soundForm()
{
    Form f;
    for (auto& p : f.facts.pictures)
        p = {PictureState::Read, 500, 300};
    f.mask.width = 500;
    f.mask.height = 300;
    f.mask.inside.assign(500 * 300, 1);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 10; ++x)
            f.mask.inside[size_t(y * 500 + x)] = 0;
    f.facts.grid[20] = "50";
    f.facts.grid[21] = "15";
    return f;
}

}  // namespace

TEST(SkinProblems, ASoundFormHasNone)
{
    const Form f = soundForm();
    EXPECT_TRUE(f.problems().empty()) << f.problems().front();
    // The hover picture is optional; blanks around a number are fine.
    Form without = soundForm();
    without.facts.pictures[kHoverPicture] = {};
    without.facts.grid[0] = " 80 ";
    EXPECT_TRUE(without.problems().empty());
}

// Each case changes one thing of the sound form and gives exactly the line that names it.
TEST(SkinProblems, EachFaultGivesItsLine)
{
    struct Case {
        const char* name;
        std::function<void(Form&)> change;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"mask not given", [](Form& f) { f.facts.pictures[kMaskPicture] = {}; f.facts.mask = nullptr; },
         {"Image masque : aucun fichier indiqué."}},
        {"normal unreadable", [](Form& f) { f.facts.pictures[kNormalPicture] = {PictureState::Unreadable, 0, 0}; },
         {"Image normale : le fichier ne peut pas être lu comme une image."}},
        {"active one pixel wider", [](Form& f) { f.facts.pictures[kActivePicture].width = 501; },
         {"Image active : 501 × 300 pixels, l'image masque en a 500 × 300."}},
        {"hover taller", [](Form& f) { f.facts.pictures[kHoverPicture].height = 301; },
         {"Image hover : 500 × 301 pixels, l'image masque en a 500 × 300."}},
        {"one field not a number", [](Form& f) { f.facts.grid[4 * 3 + 0] = "24px"; },
         {"Bouton \"Actualiser\" : Pos.X n'est pas un nombre entier."}},
        {"three fields not numbers", [](Form& f) { f.facts.grid[0] = "-"; f.facts.grid[2] = "1.5"; f.facts.grid[3] = "0x1F"; },
         {"Bouton \"Fermeture de la fenêtre\" : Pos.X, Larg. et Haut. ne sont pas des nombres entiers."}},
        {"one field empty", [](Form& f) { f.facts.grid[4 * 3 + 0] = ""; },
         {"Bouton \"Actualiser\" : Pos.X est vide."}},
        {"two fields empty, one of blanks", [](Form& f) { f.facts.grid[4 * 3 + 0] = ""; f.facts.grid[4 * 3 + 2] = "  "; },
         {"Bouton \"Actualiser\" : Pos.X et Larg. sont vides."}},
        {"empty and not numbers in one row: a line for each kind",
         [](Form& f) { f.facts.grid[0] = ""; f.facts.grid[1] = "1.5"; f.facts.grid[2] = ""; f.facts.grid[3] = "x"; },
         {"Bouton \"Fermeture de la fenêtre\" : Pos.X et Larg. sont vides.",
          "Bouton \"Fermeture de la fenêtre\" : Pos.Y et Haut. ne sont pas des nombres entiers."}},
        {"report corner empty", [](Form& f) { f.facts.grid[21] = ""; },
         {"Fenêtre d'affichage des données : Pos.Y est vide."}},
        {"beyond 32 bits", [](Form& f) { f.facts.grid[21] = "99999999999"; },
         {"Fenêtre d'affichage des données : Pos.Y n'est pas un nombre entier."}},
        {"zero width", [](Form& f) { f.facts.grid[4 * 2 + 2] = "0"; },
         {"Bouton \"Réglages\" : largeur ou hauteur nulle ou négative (Larg. 0, Haut. 10)."}},
        {"negative height", [](Form& f) { f.facts.grid[4 * 4 + 3] = "-3"; },
         {"Bouton \"A propos de...\" : largeur ou hauteur nulle ou négative (Larg. 10, Haut. -3)."}},
        {"button beyond the right edge", [](Form& f) { f.facts.grid[0] = "495"; },
         {"Bouton \"Fermeture de la fenêtre\" : le rectangle dépasse de l'image (500 × 300)."}},
        {"button left of the picture", [](Form& f) { f.facts.grid[4 * 2] = "-1"; },
         {"Bouton \"Réglages\" : le rectangle dépasse de l'image (500 × 300).",
          "Bouton \"Réglages\" : 90 pixels dans la partie transparente du masque, coupés dans Cirrane."}},
        {"report area beyond the bottom", [](Form& f) { f.facts.grid[21] = "21"; },
         {"Fenêtre d'affichage des données : la zone de 400 × 280 dépasse de l'image (500 × 300)."}},
        {"two buttons overlap", [](Form& f) { f.facts.grid[4 * 1] = "71"; f.facts.grid[4 * 0] = "80"; },
         {"Bouton \"Fermeture de la fenêtre\" et bouton \"Réduction de la fenêtre\" se chevauchent."}},
        {"buttons touching do not overlap", [](Form& f) { f.facts.grid[4 * 1] = "70"; }, {}},
        {"button over the report area", [](Form& f) { f.facts.grid[4 * 1 + 1] = "10"; },
         {"Bouton \"Réduction de la fenêtre\" et fenêtre d'affichage des données se chevauchent."}},
        {"button partly cut by the mask", [](Form& f) { f.facts.grid[4 * 2] = "9"; },
         {"Bouton \"Réglages\" : 10 pixels dans la partie transparente du masque, coupés dans Cirrane."}},
        {"one pixel cut", [&](Form& f) { f.mask.inside[size_t(300 * 500 - 1)] = 0; f.facts.grid[20] = "100"; f.facts.grid[21] = "20"; },
         {"Fenêtre d'affichage des données : 1 pixel dans la partie transparente du masque, coupé dans Cirrane."}},
        {"report area cut by the mask", [](Form& f) { f.facts.grid[20] = "5"; },
         {"Fenêtre d'affichage des données : 1400 pixels dans la partie transparente du masque, coupés dans Cirrane."}},
        {"normal over the pixel bound, not decoded",
         [](Form& f) { f.facts.pictures[kNormalPicture] = {PictureState::TooLarge, 4097, 4096}; },
         {"Image normale : 4097 × 4096 pixels, plus qu'une skin ne peut en avoir (4096 × 4096 en tout, 16384 de "
          "côté) : Cirrane refusera cette skin."}},
        // The mask's size is still known from its header: rectangles are held against it.
        {"mask over the bound", [](Form& f) { f.facts.pictures[kMaskPicture] = {PictureState::TooLarge, 16385, 300}; f.facts.mask = nullptr; for (int p = 1; p < 4; ++p) f.facts.pictures[size_t(p)] = {PictureState::Read, 16385, 300}; },
         {"Image masque : 16385 × 300 pixels, plus qu'une skin ne peut en avoir (4096 × 4096 en tout, 16384 de "
          "côté) : Cirrane refusera cette skin."}},
        {"skin path without extension", [](Form& f) { f.facts.skinPath = "/home/moi/Bleu"; },
         {"Nom du fichier à créer : sans l'extension \".hab\", Cirrane ne listera pas ce fichier."}},
        {"skin path in capitals", [](Form& f) { f.facts.skinPath = "/home/moi/Bleu.HAB"; },
         {"Nom du fichier à créer : sans l'extension \".hab\", Cirrane ne listera pas ce fichier."}},
        {"skin path empty", [](Form& f) { f.facts.skinPath.clear(); },
         {"Nom du fichier à créer : aucun nom indiqué."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form f = soundForm();
        f.facts.mask = &f.mask;
        c.change(f);
        EXPECT_EQ(f.problems(), c.expected);
    }
}

// Without a readable mask, nothing can be measured against the picture.
TEST(SkinProblems, WithoutAMaskOnlyTheNumbersAreChecked)
{
    Form f = soundForm();
    f.facts.pictures[kMaskPicture] = {PictureState::Unreadable, 0, 0};
    f.facts.mask = nullptr;
    f.facts.grid[0] = "9000";
    f.facts.grid[4 * 2 + 3] = "0";
    EXPECT_EQ(f.problems(), (std::vector<std::string>{
                                "Image masque : le fichier ne peut pas être lu comme une image.",
                                "Bouton \"Réglages\" : largeur ou hauteur nulle ou négative (Larg. 10, Haut. 0)."}));
}

// Extreme values must not overflow the sums of the checks.
TEST(SkinProblems, ExtremeNumbersAreMeasuredWithoutOverflow)
{
    Form f = soundForm();
    f.facts.grid[0] = "2147483647";
    f.facts.grid[2] = "2147483647";
    f.facts.grid[4] = "-2147483648";
    const auto problems = f.problems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "Bouton \"Fermeture de la fenêtre\" : le rectangle dépasse de l'image (500 × 300).");
    EXPECT_EQ(problems[1], "Bouton \"Réduction de la fenêtre\" : le rectangle dépasse de l'image (500 × 300).");
}

TEST(SkinProblems, WholeNumbers)
{
    const std::pair<const char*, std::optional<int32_t>> table[] = {
        {"12", 12},          {" -3\t", -3}, {"+5", 5},           {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},   {"2147483648", {}},  {"", {}},
        {"-", {}},           {"12px", {}},  {"1 2", {}},         {"0x1F", {}},
    };
    for (const auto& [text, value] : table)
        EXPECT_EQ(wholeNumber(text), value) << '"' << text << '"';
}

TEST(SkinProblems, CoverageTakesOnlyPureWhiteAsTransparent)
{
    const unsigned char rgb[] = {255, 255, 255, 255, 255, 254, 0, 0, 0};
    const MaskCoverage mask = coverageOfMask(rgb, 3, 1);
    EXPECT_EQ(mask.inside, (std::vector<unsigned char>{0, 1, 1}));
    // Nearly white but kept: counted, so the designer hears of a mask saved with smoothing.
    const unsigned char smoothed[] = {255, 255, 255, 255, 255, 254, 240, 240, 240, 239, 255, 255, 0, 0, 0};
    EXPECT_EQ(coverageOfMask(smoothed, 5, 1).nearWhite, 2);
}

// The buttons against the art: the hover picture differs from the normal one exactly inside
// each button of the sound form, the pressed one nowhere, and each case spoils that in one way.
TEST(SkinProblems, ButtonsAgainstTheArt)
{
    struct Art {
        Form form = soundForm();
        std::vector<unsigned char> normal, hover, active;
        Art() : normal(500 * 300 * 3, 0), hover(normal), active(normal)
        {
            const auto geometry = geometryOfGrid(form.facts.grid);
            for (const SkinRect& r : geometry.buttons)
                paint(r, 9);
            form.facts.mask = &form.mask;
            form.facts.planes = {nullptr, normal.data(), active.data(), hover.data()};
        }
        void paint(const SkinRect& r, unsigned char value, bool pressed = false)
        {
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    (pressed ? active : hover)[size_t(3 * (y * 500 + x))] = value;
        }
    };
    struct Case {
        const char* name;
        std::function<void(Art&)> change;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"sound", [](Art&) {}, {}},
        {"hover and pressed the same as normal", [](Art& a) { a.paint({12, 2, 10, 10}, 0); },
         {"Bouton \"Réglages\" : les images hover et active sont identiques à l'image normale dans le rectangle."}},
        {"pressed art alone shows the button", [](Art& a) { a.paint({12, 2, 10, 10}, 0); a.paint({12, 2, 10, 10}, 7, true); },
         {}},
        {"rectangle one pixel too narrow", [](Art& a) { a.form.facts.grid[4 * 3 + 2] = "9"; },
         {"Bouton \"Actualiser\" : 10 pixels de l'image survol à moins de 2 pixels autour du rectangle "
          "diffèrent de l'image normale : rectangle trop petit ?"}},
        {"one pixel of art just above", [](Art& a) { a.paint({40, 0, 1, 1}, 9); },
         {"Bouton \"A propos de...\" : 1 pixel de l'image survol à moins de 2 pixels autour du rectangle "
          "diffère de l'image normale : rectangle trop petit ?"}},
        {"pressed art shifted one pixel right and down", [](Art& a) { a.paint({37, 3, 10, 10}, 7, true); },
         {"Bouton \"A propos de...\" : 19 pixels de l'image active à moins de 2 pixels autour du rectangle "
          "diffèrent de l'image normale : rectangle trop petit ?"}},
        {"both pictures spill over: one line each",
         [](Art& a) { a.paint({12, 12, 1, 1}, 9); a.paint({11, 2, 1, 1}, 7, true); },
         {"Bouton \"Réglages\" : 1 pixel de l'image survol à moins de 2 pixels autour du rectangle "
          "diffère de l'image normale : rectangle trop petit ?",
          "Bouton \"Réglages\" : 1 pixel de l'image active à moins de 2 pixels autour du rectangle "
          "diffère de l'image normale : rectangle trop petit ?"}},
        {"art three pixels away is another's", [](Art& a) { a.paint({40, 15, 1, 1}, 9); }, {}},
        {"without hover the pressed picture is checked",
         [](Art& a) {
             a.form.facts.pictures[kHoverPicture] = {};
             a.form.facts.planes[kHoverPicture] = nullptr;
             a.form.facts.planes[kActivePicture] = a.hover.data();
             a.paint({80, 2, 10, 10}, 0);
         },
         {"Bouton \"Fermeture de la fenêtre\" : l'image active est identique à l'image normale dans le rectangle."}},
        {"a button outside the picture is not compared", [](Art& a) { a.form.facts.grid[4 * 2] = "600"; },
         {"Bouton \"Réglages\" : le rectangle dépasse de l'image (500 × 300)."}},
        {"nearly white mask pixels", [](Art& a) { a.form.mask.nearWhite = 3; },
         {"Image masque : 3 pixels presque blancs restent dans la fenêtre : seul le blanc pur est transparent."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Art art;
        c.change(art);
        EXPECT_EQ(art.form.problems(), c.expected);
    }
}
