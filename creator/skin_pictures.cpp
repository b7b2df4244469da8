// Writing several files so that each is whole: temporaries first, renames last.
#include "creator/skin_pictures.h"

#include "common/io/file_bytes.h"

#include "common/core/errno_text.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

bool writeFilesTogether(const std::string& folder, const std::vector<NamedBytes>& files,
                        std::string* reason)
{
    // Hidden names of this process's own, so two runs cannot mix their files.
    const std::string tag = ".vestora-" + std::to_string(::getpid()) + "-";
    std::vector<std::string> temporaries;
    const auto removeTemporaries = [&temporaries] {
        for (const std::string& path : temporaries)
            std::remove(path.c_str());
    };
    // A name taken by anything but a file would stop the renames part way.
    for (const NamedBytes& file : files) {
        struct stat info {};
        const std::string target = folder + file.name;
        if (::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            if (reason)
                *reason = target + " is not a file";
            return false;
        }
    }
    for (const NamedBytes& file : files) {
        const std::string temporary = folder + tag + file.name;
        if (!replaceFileBytes(temporary, file.bytes, true, reason)) {
            removeTemporaries();
            return false;
        }
        temporaries.push_back(temporary);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string target = folder + files[i].name;
        if (::rename(temporaries[i].c_str(), target.c_str()) != 0) {
            if (reason)
                *reason = "cannot rename " + temporaries[i] + " to " + target + ": " + errnoText(errno);
            temporaries.erase(temporaries.begin(), temporaries.begin() + long(i));
            removeTemporaries();
            return false;
        }
    }
    return true;
}
