// Reading a picture of the form for the preview, quietly: its problems are listed, never popped up.
#include "creator/picture_cache.h"

#include "common/io/file_bytes.h"
#include "creator/core/picture_header.h"

#include <wx/filename.h>
#include <wx/log.h>

bool CachedPicture::Stamp::operator==(const Stamp& other) const
{
    if (modified.IsValid() != other.modified.IsValid())
        return false;
    return bytes == other.bytes && (!modified.IsValid() || modified == other.modified);
}

CachedPicture::Stamp CachedPicture::StampOf(const wxString& path)
{
    Stamp stamp;
    if (path.empty())
        return stamp;
    wxLogNull quiet;
    const wxFileName name(path);
    if (name.FileExists()) {
        stamp.modified = name.GetModificationTime();
        const wxULongLong size = name.GetSize();
        stamp.bytes = size == wxInvalidSize ? -1 : static_cast<int64_t>(size.GetValue());
    }
    return stamp;
}

bool CachedPicture::WouldChange(const wxString& path) const
{
    return path != path_ || !(StampOf(path) == stamp_);
}

bool CachedPicture::Refresh(const wxString& path)
{
    const Stamp stamp = StampOf(path);
    if (path == path_ && stamp == stamp_ && !path.empty() == (state_ != PictureState::NotGiven))
        return false;

    path_ = path;
    stamp_ = stamp;
    image_ = wxImage();
    if (path.empty()) {
        state_ = PictureState::NotGiven;
        return true;
    }
    // A picture is decoded only once its header says a skin can hold it: a few bytes of a
    // file must not make the preview take gigabytes at each change of the form.
    std::string start;
    const PictureHeader header = readFileStart(std::string(path.utf8_str()), start, kPictureHeaderBytes) == FileRead::Read
                                     ? pictureHeaderOf(start)
                                     : PictureHeader{HeaderKind::Damaged, 0, 0};
    if (header.kind == HeaderKind::Damaged) {
        state_ = PictureState::Unreadable;
        return true;
    }
    if (header.kind == HeaderKind::Sized && pictureTooLarge(header.width, header.height)) {
        state_ = PictureState::TooLarge;
        headerSize_[0] = header.width;
        headerSize_[1] = header.height;
        return true;
    }
    // The toolkit's log would show its own box for a file it cannot read.
    wxLogNull quiet;
    state_ = stamp.bytes >= 0 && image_.LoadFile(path, wxBITMAP_TYPE_ANY, -1) ? PictureState::Read
                                                                        : PictureState::Unreadable;
    if (state_ != PictureState::Read)
        image_ = wxImage();
    return true;
}

PictureFacts CachedPicture::Facts() const
{
    PictureFacts facts;
    facts.state = state_;
    if (state_ == PictureState::Read) {
        facts.width = image_.GetWidth();
        facts.height = image_.GetHeight();
    } else if (state_ == PictureState::TooLarge) {
        facts.width = headerSize_[0];
        facts.height = headerSize_[1];
    }
    return facts;
}
