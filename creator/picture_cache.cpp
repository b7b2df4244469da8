// Reading a picture of the form for the preview, quietly: its problems are listed, never popped up.
#include "creator/picture_cache.h"

#include "common/picture_loading.h"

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
    // A picture is decoded only once the gate has read it: a few bytes of a file must not
    // make the preview take gigabytes, or corrupt memory, at each change of the form.
    // The toolkit's log would show its own box for a file it cannot read.
    wxLogNull quiet;
    PictureVerdict verdict;
    if (stamp.bytes >= 0 && LoadGatedPicture(std::string(path.utf8_str()), image_, verdict)) {
        state_ = PictureState::Read;
    } else if (verdict.refusal == GateRefusal::TooLarge) {
        state_ = PictureState::TooLarge;
        headerSize_[0] = verdict.size.width;
        headerSize_[1] = verdict.size.height;
    } else if (verdict.refusal == GateRefusal::NotPicture) {
        state_ = PictureState::Unreadable;
    } else {
        state_ = PictureState::Refused;
        reason_ = verdict.reason;
    }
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
    } else if (state_ == PictureState::Refused) {
        facts.reason = reason_;
    }
    return facts;
}
