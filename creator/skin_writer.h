// Writing a skin file so that a failure never damages the file already there.
#pragma once

#include <wx/string.h>

#include <string>

// Compresses `content` (zlib, level 9) into `path`. The bytes go to `path` + ".tmp"
// first, which replaces `path` only once everything was written, flushed and closed;
// on any failure the temporary file is removed, an existing `path` is left untouched and
// the toolkit's log holds the reason. True only when `path` holds the new file.
bool WriteSkinFile(const wxString& path, const std::string& content);

// The temporary name WriteSkinFile writes to before replacing `path`.
wxString SkinTempPath(const wxString& path);
