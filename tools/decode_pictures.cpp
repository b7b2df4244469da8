// Decodes picture files with the toolkit's handlers, the way the programs do once the picture gate has let them through; run under valgrind or glibc's malloc checking, it shows what the decoders do with what the gate accepts.
#include "common/core/picture_gate.h"

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Arguments: files or folders (each file of a folder is taken). Prints one line per file the
// gate accepts that the toolkit then decodes at another size or not at all, and a summary.
int main(int argc, char** argv)
{
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 2;
    wxInitAllImageHandlers();
    wxLog::EnableLogging(false);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        const fs::path given(argv[i]);
        if (fs::is_directory(given)) {
            for (const auto& entry : fs::directory_iterator(given))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.push_back(given);
        }
    }
    long accepted = 0, decoded = 0, failed = 0, otherSize = 0;
    for (const fs::path& file : files) {
        const std::string bytes = readWhole(file);
        const PictureVerdict verdict = checkPicture(bytes);
        if (!verdict.accepted())
            continue;
        ++accepted;
        wxMemoryInputStream in(bytes.data(), bytes.size());
        wxImage image;
        if (!image.LoadFile(in, wxBITMAP_TYPE_ANY, -1)) {
            ++failed;
            continue;
        }
        ++decoded;
        if (image.GetWidth() != verdict.size.width || image.GetHeight() != verdict.size.height) {
            ++otherSize;
            std::printf("%s: %s announced %lld x %lld, decoded %d x %d\n", file.c_str(),
                        pictureFormatName(verdict.format), static_cast<long long>(verdict.size.width),
                        static_cast<long long>(verdict.size.height), image.GetWidth(), image.GetHeight());
        }
    }
    std::printf("files %zu, accepted %ld, decoded %ld, not decoded %ld, decoded at another size %ld\n",
                files.size(), accepted, decoded, failed, otherSize);
    return 0;
}
