// The write-then-rename path of skin generation.
#include "creator/skin_writer.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zstream.h>

#include <unistd.h>

namespace {

bool compressInto(wxFile& file, const std::string& content)
{
    wxFileOutputStream fileStream(file);
    if (!fileStream.IsOk())
        return false;
    wxZlibOutputStream zlib(fileStream, 9, wxZLIB_ZLIB);
    bool ok = zlib.IsOk();
    if (ok) {
        zlib.Write(content.data(), content.size());
        ok = zlib.IsOk() && zlib.LastWrite() == content.size();
    }
    // Closing the compressor writes the rest of the deflate data and the Adler-32 trailer
    // into the file stream; only then is the file complete.
    ok = zlib.Close() && ok;
    ok = fileStream.Close() && fileStream.IsOk() && ok;
    return ok;
}

}  // namespace

wxString SkinTempPath(const wxString& path)
{
    return path + wxS(".tmp");
}

bool WriteSkinFile(const wxString& path, const std::string& content)
{
    const wxString tmp = SkinTempPath(path);
    // A leftover of an interrupted run (or a link planted there) is replaced, never
    // written through; anything else under that name (a folder) makes Create fail.
    if (wxFileName::Exists(tmp, wxFILE_EXISTS_REGULAR | wxFILE_EXISTS_SYMLINK |
                                    wxFILE_EXISTS_NO_FOLLOW))
        wxRemoveFile(tmp);

    wxFile file;
    if (!file.Create(tmp, false, wxS_DEFAULT))
        return false;

    // The data must be on disk before the rename makes it the skin, or a crash right
    // after could leave an empty file under the old name.
    bool ok = compressInto(file, content) && ::fsync(file.fd()) == 0;
    ok = file.Close() && ok;
    if (!ok) {
        // A short write (a full disk) stops the zlib stream without a word in the log,
        // so the reason is given here; the toolkit adds its own when it has one.
        wxLogError(wxString(L"Impossible d'écrire le fichier \"%s\"."), path);
        wxRemoveFile(tmp);
        return false;
    }
    if (!wxRenameFile(tmp, path, true)) {
        wxRemoveFile(tmp);
        return false;
    }
    return true;
}
