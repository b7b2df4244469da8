// In-memory files shared by a window, its downloads and its report.
#include "common/memory_files.h"

#include <wx/bitmap.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/log.h>

#include <memory>

bool MemoryFileExists(const wxString& name)
{
    wxLogNull quiet;
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:" + name, wxFS_READ));
    return file != nullptr;
}

namespace {
void removeIfPresent(const wxString& name)
{
    if (MemoryFileExists(name))
        wxMemoryFSHandler::RemoveFile(name);
}
}  // namespace

void ReplaceMemoryFile(const wxString& name, const void* data, size_t length)
{
    removeIfPresent(name);
    wxMemoryFSHandler::AddFile(name, data, length);
}

void ReplaceMemoryFile(const wxString& name, const void* data, size_t length,
                       const wxString& mimeType)
{
    removeIfPresent(name);
    wxMemoryFSHandler::AddFileWithMimeType(name, data, length, mimeType);
}

void ReplaceMemoryFile(const wxString& name, const wxBitmap& bitmap)
{
    removeIfPresent(name);
    wxMemoryFSHandler::AddFile(name, bitmap, wxBITMAP_TYPE_BMP);
}
