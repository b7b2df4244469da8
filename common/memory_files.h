// Replacing files of the toolkit's in-memory file system, where the report page finds its pictures.
#pragma once

#include <wx/string.h>

#include <cstddef>

class wxBitmap;

// The memory file system keeps the old content when a name is added twice, so an
// existing file of that name is removed first.
void ReplaceMemoryFile(const wxString& name, const void* data, size_t length);
void ReplaceMemoryFile(const wxString& name, const void* data, size_t length,
                       const wxString& mimeType);
void ReplaceMemoryFile(const wxString& name, const wxBitmap& bitmap);

bool MemoryFileExists(const wxString& name);
