// The skin record: the four pictures, button rectangles and report corner of one skin file.
#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include <cstdint>

class Skin {
public:
    Skin();
    virtual ~Skin();

    // False, with the record left as it was, when the file is missing or cannot be
    // decoded as a whole.
    bool Load(const wxString& path);
    bool IsLoaded() const { return Loaded; }

    // state: 0 normal, 1 active (pressed), 2 hover.
    wxImage GetButtonImage(int index, int state) const;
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
