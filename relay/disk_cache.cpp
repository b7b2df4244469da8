// Cache entries as small files: one header line (magic, version, fetch time, body length), then the body.
#include "relay/disk_cache.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace relay {

namespace {

constexpr std::string_view kMagic = "cirrane-relais-cache";
constexpr std::string_view kVersion = "1";
// A header line longer than this is damage, not a header.
constexpr std::size_t kMaxHeaderBytes = 128;

// Temporary names must differ between threads of one relay and between relays sharing the folder.
std::atomic<unsigned long> temporaryCounter{0};

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

bool isCodeCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

// Strict decimal: an optional '-' (times only), then 1 to 18 digits, nothing else; strtoll
// would let blanks, '+' and trailing bytes of a damaged header through.
bool readDecimal(std::string_view text, bool allowSign, int64_t& value)
{
    bool negative = false;
    if (allowSign && !text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 18)
        return false;
    int64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    value = negative ? -result : result;
    return true;
}

bool takeWord(std::string_view& rest, std::string_view& word)
{
    const std::size_t space = rest.find(' ');
    word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    return !word.empty();
}

std::string systemError(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// mkdir -p with the relay's own mode: the cache holds nothing secret, but nobody else needs it.
bool makeFolders(const std::string& folder, std::string& why)
{
    if (folder.empty()) {
        why = "no cache folder";
        return false;
    }
    for (std::size_t end = 1; end <= folder.size(); ++end) {
        if (end != folder.size() && folder[end] != '/')
            continue;
        const std::string path = folder.substr(0, end);
        if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
            continue;
        why = systemError("cannot create", path);
        return false;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        why = "not a folder: " + folder;
        return false;
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string pathOf(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

DiskCache::DiskCache(std::string folder) : folder_(std::move(folder)) {}

bool DiskCache::isValidKey(const std::string& key)
{
    const std::size_t dash = key.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 16 || key.size() != dash + 6)
        return false;
    for (std::size_t i = 0; i < dash; ++i) {
        if (!isLower(key[i]))
            return false;
    }
    for (std::size_t i = dash + 1; i < key.size(); ++i) {
        if (!isCodeCharacter(key[i]))
            return false;
    }
    return true;
}

std::optional<DiskCache::Entry> DiskCache::read(const std::string& key) const
{
    if (!isValidKey(key) || folder_.empty())
        return std::nullopt;
    const std::string path = pathOf(folder_, key + ".cache");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;

    std::string bytes;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              static_cast<uint64_t>(info.st_size) <= kMaxBodyBytes + kMaxHeaderBytes;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        // Read one byte past the size seen, so that a file that grew since fstat is noticed.
        char extra = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ok = got == bytes.size() && ::read(fd, &extra, 1) == 0;
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;

    const std::size_t newline = bytes.find('\n');
    if (newline == std::string::npos || newline > kMaxHeaderBytes)
        return std::nullopt;
    std::string_view header = std::string_view(bytes).substr(0, newline);
    std::string_view magic, version, fetchedText, lengthText;
    if (!takeWord(header, magic) || !takeWord(header, version) || !takeWord(header, fetchedText) ||
        !takeWord(header, lengthText) || !header.empty() || magic != kMagic || version != kVersion)
        return std::nullopt;
    Entry entry;
    int64_t length = 0;
    if (!readDecimal(fetchedText, true, entry.fetchedAt) || !readDecimal(lengthText, false, length))
        return std::nullopt;
    // The exact length catches a file cut short as well as one with bytes appended.
    if (static_cast<uint64_t>(length) != bytes.size() - newline - 1)
        return std::nullopt;
    entry.body = bytes.substr(newline + 1);
    return entry;
}

bool DiskCache::write(const std::string& key, const Entry& entry) const
{
    return write(key, entry, nullptr);
}

bool DiskCache::write(const std::string& key, const Entry& entry, std::string* why) const
{
    std::string reason;
    const bool ok = [&] {
        if (!isValidKey(key)) {
            reason = "refused cache key";
            return false;
        }
        if (entry.body.size() > kMaxBodyBytes) {
            reason = "entry too large for the cache: " + key;
            return false;
        }
        if (!makeFolders(folder_, reason))
            return false;

        // A leading dot and the extra fields keep temporary names out of the key space.
        const std::string temporary =
            pathOf(folder_, "." + key + "." + std::to_string(::getpid()) + "." +
                                std::to_string(temporaryCounter.fetch_add(1)) + ".tmp");
        const std::string target = pathOf(folder_, key + ".cache");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            reason = systemError("cannot create", temporary);
            return false;
        }
        const std::string header = std::string(kMagic) + " " + std::string(kVersion) + " " +
                                   std::to_string(entry.fetchedAt) + " " + std::to_string(entry.body.size()) +
                                   "\n";
        bool written = writeAll(fd, header) && writeAll(fd, entry.body);
        if (!written)
            reason = systemError("cannot write", temporary);
        // No fsync: it cost some 10 ms on every new page, and an entry only saves an upstream call.
        // The rename keeps readers and a crashed relay from ever seeing half an entry; what a power
        // cut could leave behind (an empty or short file) fails the length check and reads as absent.
        if (::close(fd) != 0 && written) {
            reason = systemError("cannot close", temporary);
            written = false;
        }
        if (written && ::rename(temporary.c_str(), target.c_str()) != 0) {
            reason = systemError("cannot rename onto", target);
            written = false;
        }
        if (!written) {
            ::unlink(temporary.c_str());
            return false;
        }
        return true;
    }();
    if (!ok && why != nullptr)
        *why = reason;
    return ok;
}

} // namespace relay
