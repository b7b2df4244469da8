// Reading a skin file into pictures the toolkit can draw.
#include "common/skin.h"

#include "common/core/rect_math.h"
#include "common/core/skin_format.h"
#include "common/io/file_bytes.h"

namespace {
bool validIndex(int index)
{
    return index >= 0 && index < kSkinButtonCount;
}

wxBitmap placeholderBitmap()
{
    return wxBitmap(10, 10);
}

// The image takes the malloc'ed plane over, so no pixel is copied.
wxImage adoptPlane(PlaneBuffer& plane, int width, int height)
{
    return wxImage(width, height, plane.release(), false);
}
}  // namespace

Skin::Skin() : Loaded(false), HoverFlag(0), Width(0), Height(0) {}

Skin::~Skin() = default;

bool Skin::Load(const wxString& path)
{
    // A skin that cannot be read is reported by the caller in its own words.
    std::string bytes;
    if (readFileBytes(std::string(path.utf8_str()), bytes, kMaxSkinFileBytes) != FileRead::Read || bytes.empty())
        return false;

    DecodedSkin decoded;
    if (!decodeSkinFile(bytes, decoded))
        return false;

    HoverFlag = decoded.hoverFlag;
    Width = decoded.width;
    Height = decoded.height;
    MaskImage = adoptPlane(decoded.planes[kMaskPlane], Width, Height);
    NormalImage = adoptPlane(decoded.planes[kNormalPlane], Width, Height);
    ActiveImage = adoptPlane(decoded.planes[kActivePlane], Width, Height);
    HoverImage = HoverFlag > 0 ? adoptPlane(decoded.planes[kHoverPlane], Width, Height) : wxImage();
    for (int i = 0; i < kSkinButtonCount; ++i) {
        const SkinRect& r = decoded.geometry.buttons[static_cast<size_t>(i)];
        ButtonRect[i] = wxRect(r.x, r.y, r.width, r.height);
    }
    ReportPos = wxPoint(decoded.geometry.reportX, decoded.geometry.reportY);
    Loaded = true;
    return true;
}

// A skin file holds RGB planes and nothing more: a picture's alpha or mask colour is not
// part of the skin.
wxImage RgbOnly(const wxImage& image)
{
    if (!image.IsOk() || (!image.HasAlpha() && !image.HasMask()))
        return image;
    wxImage plain = image.Copy();
    plain.ClearAlpha();
    plain.SetMask(false);
    return plain;
}

bool Skin::Assign(const wxImage& mask, const wxImage& normal, const wxImage& active,
                  const wxImage& hover, const SkinGeometry& geometry)
{
    const wxSize size = mask.IsOk() ? mask.GetSize() : wxSize();
    if (size.x < 1 || size.y < 1 || !normal.IsOk() || normal.GetSize() != size || !active.IsOk() ||
        active.GetSize() != size || (hover.IsOk() && hover.GetSize() != size))
        return false;
    HoverFlag = hover.IsOk() ? 1 : 0;
    Width = size.x;
    Height = size.y;
    MaskImage = RgbOnly(mask);
    NormalImage = RgbOnly(normal);
    ActiveImage = RgbOnly(active);
    HoverImage = hover.IsOk() ? RgbOnly(hover) : wxImage();
    for (int i = 0; i < kSkinButtonCount; ++i) {
        const SkinRect& r = geometry.buttons[static_cast<size_t>(i)];
        ButtonRect[i] = wxRect(r.x, r.y, r.width, r.height);
    }
    ReportPos = wxPoint(geometry.reportX, geometry.reportY);
    Loaded = true;
    return true;
}

wxImage Skin::GetButtonImage(int index, int state) const
{
    if (!Loaded || !validIndex(index)) {
        wxImage black(10, 10);
        black.Clear(0);
        return black;
    }
    const wxImage* source = &NormalImage;
    if (state == 1)
        source = &ActiveImage;
    else if (state == 2 && HoverFlag > 0)
        source = &HoverImage;
    const wxRect& rect = ButtonRect[index];
    // GetSubImage asserts on rectangles outside the picture; such a button is simply
    // empty.
    if (!liesWithin(Rect64{rect.x, rect.y, rect.width, rect.height}, Width, Height))
        return wxImage();
    return source->GetSubImage(rect);
}

wxImage Skin::GetPicture(SkinPlane plane) const
{
    if (!Loaded)
        return wxImage();
    switch (plane) {
    case kMaskPlane: return MaskImage;
    case kNormalPlane: return NormalImage;
    case kActivePlane: return ActiveImage;
    case kHoverPlane: return HoverFlag > 0 ? HoverImage : wxImage();
    }
    return wxImage();
}

wxRect Skin::GetButtonRect(int index) const
{
    if (!Loaded || !validIndex(index))
        return wxRect(0, 0, 0, 0);
    return ButtonRect[index];
}

wxPoint Skin::GetReportPosition() const
{
    return Loaded ? ReportPos : wxPoint(0, 0);
}

wxBitmap Skin::GetMaskBitmap() const
{
    return Loaded ? wxBitmap(MaskImage) : placeholderBitmap();
}

wxBitmap Skin::GetNormalBitmap() const
{
    return Loaded ? wxBitmap(NormalImage) : placeholderBitmap();
}
