// Whole files in and out as bytes, for every program of the project: the only place that reads or replaces one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class FileRead { Read, Missing, Unreadable };

// Reads a regular file whole. Missing only when nothing exists under the name; a folder, a
// pipe, a read error or a file over maxBytes is Unreadable, and `reason` (when given) says
// why in the C library's words. `bytes` is empty unless Read.
FileRead readFileBytes(const std::string& path, std::string& bytes, std::size_t maxBytes,
                       std::string* reason = nullptr);
// The same for the first maxBytes of a file (all of a shorter one), to look at its header.
FileRead readFileStart(const std::string& path, std::string& bytes, std::size_t maxBytes,
                       std::string* reason = nullptr);

// Replaces `path` with `bytes` so that a reader sees either the old file or the whole new one:
// the bytes go to a temporary file of this process's own in the same folder, then are renamed
// over `path`. With `flush`, they reach the disk before the rename and the rename after it, so
// a power cut cannot leave an empty file under the name either. A file already there keeps its
// permission bits. On failure nothing is left behind, `path` is as it was, and `reason` says
// which step failed.
bool replaceFileBytes(const std::string& path, const std::string& bytes, bool flush,
                      std::string* reason = nullptr);

// replaceFileBytes for a file the user may have linked elsewhere (a dotfiles folder): when
// `path` is a symbolic link, the file at the end of its chain is replaced in its own folder and
// the link stays. A dangling link fails, nothing changed.
bool replaceLinkedFileBytes(const std::string& path, const std::string& bytes, bool flush,
                            std::string* reason = nullptr);

struct NamedBytes {
    std::string name;  // a file name inside the folder
    std::string bytes;
};

// Replaces several files of `folder` (ending with '/') as one: each is written and flushed
// under a temporary name first, and only once all of them are on disk are they renamed. A
// name taken by anything but a file, or any failed write, leaves every file as it was and
// no temporary behind; `reason` says what failed. Only a rename failing part way (which
// the first check makes unlikely) leaves some files new and some old, each whole.
bool replaceFilesTogether(const std::string& folder, const std::vector<NamedBytes>& files,
                          std::string* reason = nullptr);

// Creates `folder` and any missing parent with `mode` (the umask applies); true when it
// exists as a folder afterwards, else `reason` says why.
bool makeFolders(const std::string& folder, unsigned mode, std::string* reason = nullptr);
