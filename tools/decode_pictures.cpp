// Decodes picture files with the toolkit's handlers, the way the programs do once the picture gate has let them through; run under valgrind or glibc's malloc checking, it shows what the decoders do with what the gate accepts.
#include "common/core/picture_gate.h"

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

enum Outcome { Decoded = 0, NotDecoded = 1, OtherSize = 2 };

// Decodes in a child process, so a decoder that crashes (or a checker that ends the process
// with its own status) is reported and the replay goes on. The status is an Outcome when the
// child ended by itself.
int decodeInChild(const std::string& bytes, const PictureVerdict& verdict, const fs::path& file)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        wxMemoryInputStream in(bytes.data(), bytes.size());
        wxImage image;
        if (!image.LoadFile(in, wxBITMAP_TYPE_ANY, -1))
            _exit(NotDecoded);
        if (image.GetWidth() == verdict.size.width && image.GetHeight() == verdict.size.height)
            _exit(Decoded);
        std::printf("%s: %s announced %lld x %lld, decoded %d x %d\n", file.c_str(), pictureFormatName(verdict.format),
                    static_cast<long long>(verdict.size.width), static_cast<long long>(verdict.size.height),
                    image.GetWidth(), image.GetHeight());
        std::fflush(stdout);
        _exit(OtherSize);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    if (WIFSIGNALED(status)) {
        std::printf("%s: %s decoder killed by signal %d\n", file.c_str(), pictureFormatName(verdict.format),
                    WTERMSIG(status));
        return -1;
    }
    const int code = WEXITSTATUS(status);
    if (code > OtherSize)
        std::printf("%s: %s decoder ended with status %d\n", file.c_str(), pictureFormatName(verdict.format), code);
    return code;
}

std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Arguments: [--name-each] [--rounds N] then files or folders (each file of a folder is
// taken). Prints one line per file the gate accepts that the toolkit then decodes at another
// size or that crashes its decoder, and a summary; the status is 1 after any crash. --name-each names each file on the error stream before decoding it,
// so a checker's report there follows the file's name; --rounds decodes the lot N times.
int main(int argc, char** argv)
{
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 2;
    wxInitAllImageHandlers();
    wxLog::EnableLogging(false);
    std::vector<fs::path> files;
    bool nameEach = false;
    long rounds = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--name-each") {
            nameEach = true;
            continue;
        }
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1L, std::atol(argv[++i]));
            continue;
        }
        const fs::path given(arg);
        if (fs::is_directory(given)) {
            for (const auto& entry : fs::directory_iterator(given))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.push_back(given);
        }
    }
    long accepted = 0, decoded = 0, failed = 0, otherSize = 0, broken = 0;
    for (long round = 0; round < rounds; ++round) {
        for (const fs::path& file : files) {
            const std::string bytes = readWhole(file);
            const PictureVerdict verdict = checkPicture(bytes);
            if (!verdict.accepted())
                continue;
            ++accepted;
            if (nameEach)
                std::fprintf(stderr, "decoding %s\n", file.c_str());
            switch (decodeInChild(bytes, verdict, file)) {
            case Decoded:
                ++decoded;
                break;
            case NotDecoded:
                ++failed;
                break;
            case OtherSize:
                ++decoded;
                ++otherSize;
                break;
            default:
                ++broken;
            }
        }
    }
    std::printf("files %zu, accepted %ld, decoded %ld, not decoded %ld, decoded at another size %ld, crashed or "
                "reported %ld\n",
                files.size(), accepted, decoded, failed, otherSize, broken);
    return broken > 0 ? 1 : 0;
}
