// Whole files in and out as bytes (POSIX, no toolkit).
#include "common/io/file_bytes.h"

#include "common/core/errno_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so a late write error (a full network disk) is still seen.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

FileRead unreadable(std::string* reason, std::string why, std::string& bytes)
{
    bytes.clear();
    if (reason != nullptr)
        *reason = std::move(why);
    return FileRead::Unreadable;
}

} // namespace

namespace {

// The whole file, or with `startOnly` its first maxBytes (a longer file is not then an error).
FileRead readFile(const std::string& path, std::string& bytes, std::size_t maxBytes, bool startOnly,
                  std::string* reason)
{
    bytes.clear();
    if (reason != nullptr)
        reason->clear();
    // Non-blocking, so a pipe left under the name cannot hold the program up.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return FileRead::Missing;
        return unreadable(reason, errnoText(errno), bytes);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return unreadable(reason, errnoText(errno), bytes);
    if (S_ISDIR(info.st_mode))
        return unreadable(reason, errnoText(EISDIR), bytes);
    if (!S_ISREG(info.st_mode))
        return unreadable(reason, "not a regular file", bytes);
    if (!startOnly && static_cast<unsigned long long>(info.st_size) > maxBytes)
        return unreadable(reason, "larger than " + std::to_string(maxBytes) + " bytes", bytes);
    bytes.reserve(std::min(static_cast<size_t>(info.st_size), maxBytes));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable(reason, errnoText(errno), bytes);
        if (n == 0)
            return FileRead::Read;
        // The file may grow while it is read.
        if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
            if (!startOnly)
                return unreadable(reason, "larger than " + std::to_string(maxBytes) + " bytes", bytes);
            bytes.append(buffer, maxBytes - bytes.size());
            return FileRead::Read;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

FileRead readFileBytes(const std::string& path, std::string& bytes, std::size_t maxBytes, std::string* reason)
{
    return readFile(path, bytes, maxBytes, false, reason);
}

FileRead readFileStart(const std::string& path, std::string& bytes, std::size_t maxBytes, std::string* reason)
{
    return readFile(path, bytes, maxBytes, true, reason);
}

bool replaceFileBytes(const std::string& path, const std::string& bytes, bool flush, std::string* reason)
{
    // A file already there keeps its permission bits: one the user made private stays so.
    // A new one gets the umask's mode, as a freshly created file always had.
    struct stat existing {};
    const bool keepMode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const mode_t mode = keepMode ? (existing.st_mode & 0777) : 0666;
    // The process id keeps two programs apart, the counter two writers of one process;
    // O_EXCL makes sure no name is ever shared, even with a leftover of a crashed run.
    // Made private first, so a private file's bytes are never readable under the temporary name.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, keepMode ? 0600 : mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        if (reason != nullptr)
            *reason = "cannot create " + temp + ": " + errnoText(errno);
        return false;
    }
    Descriptor file(fd);
    const char* step = nullptr;
    if (keepMode && ::fchmod(file.get(), mode) != 0)
        step = "cannot set the mode of ";
    else if (!writeAll(file.get(), bytes))
        step = "cannot write ";
    else if (flush && ::fsync(file.get()) != 0)
        step = "cannot flush ";
    else if (!file.close())
        step = "cannot close ";
    else if (::rename(temp.c_str(), path.c_str()) != 0)
        step = "cannot rename ";
    if (step != nullptr) {
        if (reason != nullptr)
            *reason = step + temp + ": " + errnoText(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (flush) {
        // A folder that cannot be synced still holds the new file: best effort only.
        Descriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() >= 0)
            ::fsync(folder.get());
    }
    return true;
}

bool replaceLinkedFileBytes(const std::string& path, const std::string& bytes, bool flush, std::string* reason)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return replaceFileBytes(path, bytes, flush, reason);
    // The whole chain of links, so the new file lands beside the one the last link names.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        if (reason != nullptr)
            *reason = "cannot follow the link " + path + ": " + errnoText(errno);
        return false;
    }
    const std::string target(resolved);
    std::free(resolved);
    return replaceFileBytes(target, bytes, flush, reason);
}

bool replaceFilesTogether(const std::string& folder, const std::vector<NamedBytes>& files,
                          std::string* reason)
{
    for (const NamedBytes& file : files) {
        struct stat info {};
        const std::string target = folder + file.name;
        if (::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            if (reason != nullptr)
                *reason = "not a file: " + target;
            return false;
        }
    }
    // Hidden names of this process's own, so two runs cannot mix their files.
    const std::string tag = ".tmp." + std::to_string(::getpid());
    std::vector<std::string> temporaries;
    const auto removeTemporaries = [&temporaries](size_t from) {
        for (size_t i = from; i < temporaries.size(); ++i)
            ::unlink(temporaries[i].c_str());
    };
    for (const NamedBytes& file : files) {
        const std::string temporary = folder + "." + file.name + tag;
        if (!replaceFileBytes(temporary, file.bytes, true, reason)) {
            removeTemporaries(0);
            return false;
        }
        temporaries.push_back(temporary);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string target = folder + files[i].name;
        if (::rename(temporaries[i].c_str(), target.c_str()) != 0) {
            if (reason != nullptr)
                *reason = "cannot rename " + temporaries[i] + " to " + target + ": " + errnoText(errno);
            removeTemporaries(i);
            return false;
        }
    }
    return true;
}

bool makeFolders(const std::string& folder, unsigned mode, std::string* reason)
{
    struct stat info {};
    // Each prefix ending at a '/' is a parent; the whole path is the last step.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string step = end == std::string::npos ? folder : folder.substr(0, end);
        if (!step.empty() && ::mkdir(step.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            if (reason != nullptr)
                *reason = "cannot create " + step + ": " + errnoText(errno);
            return false;
        }
        if (end == std::string::npos || end + 1 >= folder.size())
            break;
    }
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (reason != nullptr)
            *reason = "not a folder: " + folder;
        return false;
    }
    return true;
}
