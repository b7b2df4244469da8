// Saving an opened skin's pictures as files the form can name: all of them or none.
#pragma once

#include <string>
#include <vector>

struct NamedBytes {
    std::string name;   // file name inside the folder
    std::string bytes;
};

// Writes every file into `folder` (ending with '/') so that none is half-written: each goes
// to a temporary file first, and only once all of them are on disk are they renamed to
// their names. On failure the temporaries are removed and `reason` says what failed; files
// already renamed (only when a rename fails part way) are whole.
bool writeFilesTogether(const std::string& folder, const std::vector<NamedBytes>& files,
                        std::string* reason);
