// The form's pictures as the preview reads them: loaded once, read again only when the path or the file changes.
#pragma once

#include "creator/core/skin_problems.h"

#include <wx/datetime.h>
#include <wx/image.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

class CachedPicture {
public:
    // Reads `path` unless it is the one read last time and the file is unchanged (same
    // modification time and size). True when something changed since the last call.
    bool Refresh(const wxString& path);
    // Whether Refresh would read anything, from the file's date and size alone.
    bool WouldChange(const wxString& path) const;

    PictureState State() const { return state_; }
    const wxImage& Image() const { return image_; }
    PictureFacts Facts() const;

private:
    struct Stamp {
        wxDateTime modified;  // invalid when there is no file
        int64_t bytes = -1;
        bool operator==(const Stamp& other) const;
    };
    static Stamp StampOf(const wxString& path);

    wxString path_;
    Stamp stamp_;
    PictureState state_ = PictureState::NotGiven;
    wxImage image_;
    int64_t headerSize_[2] = {0, 0};  // when TooLarge, from the file's header
    std::string reason_;              // when Refused
};
