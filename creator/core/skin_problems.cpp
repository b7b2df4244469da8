// The creator's warnings: pictures, grid numbers, rectangles against the pictures, the mask and each other.
#include "creator/core/skin_problems.h"

#include "common/core/number.h"
#include "common/core/rect_math.h"

#include <cstddef>
#include <limits>

namespace {

const char* const PictureNames[4] = {"Image masque", "Image normale", "Image active", "Image hover"};

const char* const RowNames[kSkinButtonCount + 1] = {
    "Bouton \"Fermeture de la fenêtre\"", "Bouton \"Réduction de la fenêtre\"",
    "Bouton \"Réglages\"",                "Bouton \"Actualiser\"",
    "Bouton \"A propos de...\"",          "Fenêtre d'affichage des données",
};
constexpr int kReportRow = kSkinButtonCount;

constexpr unsigned char kNearWhite = 240;
// How far outside a button its art is looked for: art cut off by a rectangle drawn a little
// too small lies right beside it.
constexpr int64_t kArtMargin = 2;

const char* const ColumnNames[4] = {"Pos.X", "Pos.Y", "Larg.", "Haut."};

using Box = Rect64;

std::string size(int64_t width, int64_t height)
{
    return std::to_string(width) + " × " + std::to_string(height);
}

// "Bouton "Réglages"" becomes "bouton "Réglages"" in the middle of a sentence.
std::string lowerFirst(std::string name)
{
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z')
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name;
}

bool sizeKnown(const PictureFacts& picture)
{
    return picture.state == PictureState::Read || picture.state == PictureState::TooLarge;
}

void checkPictures(const SkinFormFacts& facts, std::vector<std::string>& out)
{
    const PictureFacts& mask = facts.pictures[kMaskPicture];
    for (int p = 0; p < 4; ++p) {
        const PictureFacts& picture = facts.pictures[size_t(p)];
        const std::string name = PictureNames[p];
        if (picture.state == PictureState::NotGiven) {
            // The hover picture is optional.
            if (p != kHoverPicture)
                out.push_back(name + " : aucun fichier indiqué.");
        } else if (picture.state == PictureState::Unreadable) {
            out.push_back(name + " : le fichier ne peut pas être lu comme une image.");
        } else if (picture.state == PictureState::TooLarge) {
            out.push_back(name + " : " + size(picture.width, picture.height) +
                          " pixels, plus qu'une skin ne peut en avoir (" + size(4096, 4096) + " en tout, " +
                          std::to_string(kMaxSkinSide) + " de côté) : Cirrane refusera cette skin.");
        } else if (p != kMaskPicture && sizeKnown(mask) &&
                   (picture.width != mask.width || picture.height != mask.height)) {
            out.push_back(name + " : " + size(picture.width, picture.height) +
                          " pixels, l'image masque en a " + size(mask.width, mask.height) + ".");
        }
    }
}

// How many pixels of `box` inside the picture are cut away by the mask.
int64_t pixelsOutsideMask(const MaskCoverage& mask, const Box& box)
{
    const Box part = intersection(box, Box{0, 0, mask.width, mask.height});
    int64_t cut = 0;
    for (int64_t y = part.y; y < part.bottom(); ++y) {
        const unsigned char* row = mask.inside.data() + size_t(y) * size_t(mask.width);
        for (int64_t x = part.x; x < part.right(); ++x)
            cut += row[x] ? 0 : 1;
    }
    return cut;
}

bool samePixel(const unsigned char* a, const unsigned char* b, int64_t width, int64_t x, int64_t y)
{
    const size_t at = 3 * (size_t(y) * size_t(width) + size_t(x));
    return a[at] == b[at] && a[at + 1] == b[at + 1] && a[at + 2] == b[at + 2];
}

// Whether the two planes agree on every pixel of `box` inside the picture, and how many of
// the pixels within kArtMargin around it (inside the picture) differ.
struct ArtAround {
    bool identicalInside = true;
    int64_t differingAround = 0;
};

ArtAround compareArt(const unsigned char* normal, const unsigned char* other, int64_t width, int64_t height,
                     const Box& box)
{
    ArtAround art;
    const int64_t x0 = std::max<int64_t>(box.x - kArtMargin, 0), y0 = std::max<int64_t>(box.y - kArtMargin, 0);
    const int64_t x1 = std::min<int64_t>(box.right() + kArtMargin, width);
    const int64_t y1 = std::min<int64_t>(box.bottom() + kArtMargin, height);
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x) {
            const bool in = x >= box.x && x < box.right() && y >= box.y && y < box.bottom();
            if (samePixel(normal, other, width, x, y))
                continue;
            if (in)
                art.identicalInside = false;
            else
                ++art.differingAround;
        }
    return art;
}

// Buttons against the art: neither state picture shows anything new in a button, or art of
// a state just outside it. The pressed picture counts as much as the hover one: a button
// may show itself only when pressed.
void checkArt(const SkinFormFacts& facts, const Box* boxes, const bool* usable, std::vector<std::string>& out)
{
    const PictureFacts& mask = facts.pictures[kMaskPicture];
    const unsigned char* normal = facts.planes[kNormalPicture];
    struct State {
        const unsigned char* plane;
        const char* name;  // in "de l'image …"
    };
    std::vector<State> states;
    for (const State& state : {State{facts.planes[kHoverPicture], "survol"}, State{facts.planes[kActivePicture], "active"}})
        if (state.plane)
            states.push_back(state);
    if (mask.state != PictureState::Read || !normal || states.empty())
        return;
    const std::string same = states.size() == 2 ? "les images hover et active sont identiques"
                             : states[0].plane == facts.planes[kHoverPicture] ? "l'image hover est identique"
                                                                              : "l'image active est identique";
    for (int r = 0; r < kSkinButtonCount; ++r) {
        const Box& box = boxes[r];
        if (!usable[r] || !box.hasArea() || box.x >= mask.width || box.y >= mask.height || box.right() <= 0 ||
            box.bottom() <= 0)
            continue;
        const std::string name = RowNames[r];
        bool identical = true;
        std::vector<std::string> around;
        for (const State& state : states) {
            const ArtAround art = compareArt(normal, state.plane, mask.width, mask.height, box);
            identical = identical && art.identicalInside;
            if (art.differingAround > 0)
                around.push_back(name + " : " + std::to_string(art.differingAround) +
                                 (art.differingAround == 1 ? " pixel" : " pixels") + " de l'image " + state.name +
                                 " à moins de " + std::to_string(kArtMargin) + " pixels autour du rectangle diffère" +
                                 (art.differingAround == 1 ? "" : "nt") + " de l'image normale : rectangle trop petit ?");
        }
        if (identical)
            out.push_back(name + " : " + same + " à l'image normale dans le rectangle.");
        out.insert(out.end(), around.begin(), around.end());
    }
}

// "Pos.X", "Pos.X et Larg.", "Pos.X, Larg. et Haut.".
std::string fieldList(const std::vector<std::string>& names)
{
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " et " : ", ") + names[i];
    return list;
}

bool blank(std::string_view text)
{
    for (char c : text)
        if (!isCSpace(c))
            return false;
    return true;
}

}  // namespace

bool pictureTooLarge(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && !skinSizeAccepted(width, height);
}

MaskCoverage coverageOfMask(const unsigned char* rgb, int32_t width, int32_t height)
{
    MaskCoverage mask;
    if (width <= 0 || height <= 0 || !rgb)
        return mask;
    mask.width = width;
    mask.height = height;
    const size_t pixels = size_t(width) * size_t(height);
    mask.inside.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = rgb + 3 * i;
        mask.inside[i] = (p[0] & p[1] & p[2]) != 255;
        mask.nearWhite += mask.inside[i] && p[0] >= kNearWhite && p[1] >= kNearWhite && p[2] >= kNearWhite;
    }
    return mask;
}

std::optional<int32_t> wholeNumber(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isCSpace(text[begin]))
        ++begin;
    while (end > begin && isCSpace(text[end - 1]))
        --end;
    size_t digits = begin;
    if (digits < end && (text[digits] == '+' || text[digits] == '-'))
        ++digits;
    if (digits == end)
        return std::nullopt;
    int64_t value = 0;
    for (size_t i = digits; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1)
            return std::nullopt;
    }
    if (text[begin] == '-')
        value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

SkinGeometry geometryOfGrid(const std::array<std::string, kGridFieldCount>& grid)
{
    SkinGeometry g;
    for (size_t b = 0; b < size_t(kSkinButtonCount); ++b)
        g.buttons[b] = {parseInt32(grid[4 * b]), parseInt32(grid[4 * b + 1]),
                        parseInt32(grid[4 * b + 2]), parseInt32(grid[4 * b + 3])};
    g.reportX = parseInt32(grid[20]);
    g.reportY = parseInt32(grid[21]);
    return g;
}

std::vector<std::string> findSkinProblems(const SkinFormFacts& facts)
{
    std::vector<std::string> out;
    checkPictures(facts, out);
    if (facts.mask && facts.mask->nearWhite > 0)
        out.push_back("Image masque : " + std::to_string(facts.mask->nearWhite) +
                      (facts.mask->nearWhite == 1 ? " pixel presque blanc reste" : " pixels presque blancs restent") +
                      " dans la fenêtre : seul le blanc pur est transparent.");

    // Rows whose numbers are not all whole are told as such; their rectangles are only
    // looked at once they are, so one typing slip gives one line.
    const SkinGeometry geometry = geometryOfGrid(facts.grid);
    Box boxes[kSkinButtonCount + 1];
    bool usable[kSkinButtonCount + 1];
    for (int r = 0; r <= kReportRow; ++r) {
        const int columns = r == kReportRow ? 2 : 4;
        // An empty field is told apart from a slip of typing: it is a number not typed yet.
        std::vector<std::string> empty, bad;
        for (int c = 0; c < columns; ++c) {
            const std::string& text = facts.grid[size_t(4 * r + c)];
            if (blank(text))
                empty.push_back(ColumnNames[c]);
            else if (!wholeNumber(text))
                bad.push_back(ColumnNames[c]);
        }
        usable[r] = empty.empty() && bad.empty();
        if (!empty.empty())
            out.push_back(std::string(RowNames[r]) + " : " + fieldList(empty) +
                          (empty.size() == 1 ? " est vide." : " sont vides."));
        if (!bad.empty())
            out.push_back(std::string(RowNames[r]) + " : " + fieldList(bad) +
                          (bad.size() == 1 ? " n'est pas un nombre entier." : " ne sont pas des nombres entiers."));
        boxes[r] = r == kReportRow ? Box{geometry.reportX, geometry.reportY, kReportWidth, kReportHeight}
                                   : toRect64(geometry.buttons[size_t(r)]);
    }

    const PictureFacts& maskFacts = facts.pictures[kMaskPicture];
    const bool maskSizeKnown = sizeKnown(maskFacts);
    const MaskCoverage* mask = facts.mask;
    if (mask && (maskFacts.state != PictureState::Read || mask->width != maskFacts.width || mask->height != maskFacts.height ||
                 mask->inside.size() != size_t(mask->width) * size_t(mask->height)))
        mask = nullptr;

    for (int r = 0; r <= kReportRow; ++r) {
        if (!usable[r])
            continue;
        const Box& box = boxes[r];
        const std::string name = RowNames[r];
        if (!box.hasArea()) {
            out.push_back(name + " : largeur ou hauteur nulle ou négative (Larg. " +
                          std::to_string(box.width) + ", Haut. " + std::to_string(box.height) + ").");
            continue;
        }
        if (maskSizeKnown && !liesWithin(box, maskFacts.width, maskFacts.height)) {
            out.push_back(name + " : " + (r == kReportRow ? "la zone de " + size(box.width, box.height)
                                                          : std::string("le rectangle")) +
                          " dépasse de l'image (" + size(maskFacts.width, maskFacts.height) + ").");
        }
        if (mask) {
            const int64_t cut = pixelsOutsideMask(*mask, box);
            if (cut > 0)
                out.push_back(name + " : " + std::to_string(cut) + (cut == 1 ? " pixel" : " pixels") +
                              " dans la partie transparente du masque, coupé" + (cut == 1 ? "" : "s") +
                              " dans Cirrane.");
        }
    }

    checkArt(facts, boxes, usable, out);

    for (int a = 0; a < kSkinButtonCount; ++a)
        for (int b = a + 1; b <= kReportRow; ++b)
            if (usable[a] && usable[b] && overlaps(boxes[a], boxes[b]))
                out.push_back(std::string(RowNames[a]) + " et " + lowerFirst(RowNames[b]) +
                              " se chevauchent.");

    const std::string& path = facts.skinPath;
    const std::string extension = ".hab";
    if (path.empty())
        out.push_back("Nom du fichier à créer : aucun nom indiqué.");
    else if (path.size() < extension.size() ||
             path.compare(path.size() - extension.size(), extension.size(), extension) != 0)
        out.push_back("Nom du fichier à créer : sans l'extension \".hab\", Cirrane ne listera pas "
                      "ce fichier.");
    return out;
}
