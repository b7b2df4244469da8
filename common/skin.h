// The skin record: the four pictures, button rectangles and report corner of one skin file.
#pragma once

#include "common/core/skin_format.h"

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include <cstdint>

// The picture as a skin holds it: its RGB values only, without alpha or mask colour. The
// picture itself (shared, no copy) when it has neither.
wxImage RgbOnly(const wxImage& image);

class Skin {
public:
    Skin();
    virtual ~Skin();

    // False, with the record left as it was, when the file is missing or cannot be
    // decoded as a whole.
    bool Load(const wxString& path);
    bool IsLoaded() const { return Loaded; }
    // Takes pictures already in memory (the creator's preview) as a file would give them:
    // their RGB values only (RgbOnly: pictures given without alpha are shared, not
    // copied), hover left empty when it has no data. False, with the record
    // left as it was, unless every given picture has the mask's size.
    bool Assign(const wxImage& mask, const wxImage& normal, const wxImage& active,
                const wxImage& hover, const SkinGeometry& geometry);

    // state: 0 normal, 1 active (pressed), 2 hover.
    wxImage GetButtonImage(int index, int state) const;
    // A whole picture, for the creator to save an opened skin's pictures; empty when the
    // record is not loaded or has no such picture.
    wxImage GetPicture(SkinPlane plane) const;
    wxRect GetButtonRect(int index) const;
    wxPoint GetReportPosition() const;
    wxBitmap GetMaskBitmap() const;
    wxBitmap GetNormalBitmap() const;
    wxSize GetSize() const { return wxSize(Width, Height); }
    int32_t GetHoverFlag() const { return HoverFlag; }

private:
    bool Loaded;
    int32_t HoverFlag;
    int32_t Width;
    int32_t Height;
    wxRect ButtonRect[5];
    wxPoint ReportPos;
    wxImage MaskImage;
    wxImage NormalImage;
    wxImage ActiveImage;
    wxImage HoverImage;
};
