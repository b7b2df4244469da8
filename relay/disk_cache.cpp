// Cache entries as small files: one header line (magic, version, fetch time, body length), then the body.
#include "relay/disk_cache.h"

#include "common/io/file_bytes.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>

#include <signal.h>
#include <sys/types.h>

namespace relay {

namespace {

constexpr std::string_view kMagic = "cirrane-relais-cache";
constexpr std::string_view kVersion = "1";
// A header line longer than this is damage, not a header.
constexpr std::size_t kMaxHeaderBytes = 128;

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

std::string pathOf(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The fetch time from an entry's header line; false when the header does not read.
bool readHeader(std::string_view header, int64_t& fetchedAt, int64_t& length)
{
    std::string_view magic, version, fetchedText, lengthText;
    return takeWord(header, magic) && takeWord(header, version) && takeWord(header, fetchedText) &&
           takeWord(header, lengthText) && header.empty() && magic == kMagic && version == kVersion &&
           readDecimal(fetchedText, true, fetchedAt) && readDecimal(lengthText, false, length);
}

// The process id in a temporary file's name: "<key>.cache.tmp.<pid>.<counter>", or 0.
long writerOf(const std::string& name)
{
    const std::string mark = ".cache.tmp.";
    const std::size_t at = name.find(mark);
    if (at == std::string::npos || !DiskCache::isValidKey(name.substr(0, at)))
        return 0;
    const std::string_view rest = std::string_view(name).substr(at + mark.size());
    const std::size_t dot = rest.find('.');
    int64_t pid = 0;
    int64_t counter = 0;
    if (dot == std::string_view::npos || dot > 10 || !readDecimal(rest.substr(0, dot), false, pid) ||
        !readDecimal(rest.substr(dot + 1), false, counter) || pid <= 0 || pid > INT32_MAX)
        return 0;
    return static_cast<long>(pid);
}

bool isRunning(long pid)
{
    // EPERM: it runs, as another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Removes the entries of `folder` that `doomed` picks (by path and name); returns how many went.
std::size_t removeFilesWhere(const std::string& folder,
                             const std::function<bool(const std::filesystem::path&, const std::string&)>& doomed)
{
    if (folder.empty())
        return 0;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error)
        return 0;
    std::size_t removed = 0;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        if (doomed(it->path(), it->path().filename().string()) && fs::remove(it->path(), error))
            ++removed;
    }
    return removed;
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
    std::string bytes;
    if (readFileBytes(pathOf(folder_, key + ".cache"), bytes, kMaxBodyBytes + kMaxHeaderBytes) != FileRead::Read)
        return std::nullopt;

    const std::size_t newline = bytes.find('\n');
    if (newline == std::string::npos || newline > kMaxHeaderBytes)
        return std::nullopt;
    Entry entry;
    int64_t length = 0;
    if (!readHeader(std::string_view(bytes).substr(0, newline), entry.fetchedAt, length))
        return std::nullopt;
    // The exact length catches a file cut short as well as one with bytes appended.
    if (static_cast<uint64_t>(length) != bytes.size() - newline - 1)
        return std::nullopt;
    entry.body = bytes.substr(newline + 1);
    return entry;
}

std::size_t DiskCache::prune(const std::string& kind, int64_t oldestKept) const
{
    const std::string prefix = kind + "-";
    const std::string suffix = ".cache";
    return removeFilesWhere(folder_, [&](const std::filesystem::path& path, const std::string& name) {
        if (name.size() <= suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 ||
            !isValidKey(name.substr(0, name.size() - suffix.size())))
            return false;
        std::ifstream file(path, std::ios::binary);
        char head[kMaxHeaderBytes + 1] = {};
        file.read(head, sizeof head);
        const std::string_view read(head, static_cast<std::size_t>(file.gcount()));
        const std::size_t newline = read.find('\n');
        int64_t fetchedAt = 0;
        int64_t length = 0;
        const bool readable =
            newline != std::string_view::npos && readHeader(read.substr(0, newline), fetchedAt, length);
        return !readable || fetchedAt < oldestKept;
    });
}

std::size_t DiskCache::removeLeftovers() const
{
    return removeFilesWhere(folder_, [](const std::filesystem::path&, const std::string& name) {
        const long pid = writerOf(name);
        return pid > 0 && !isRunning(pid);
    });
}

std::string DiskCache::upstreamFolderName(const std::string& forecastBase, const std::string& geoBase, bool keyed)
{
    // FNV-1a: stable across builds and machines, which std::hash is not.
    const std::string text = "forecast " + forecastBase + "\ngeo " + geoBase + "\nkey " + (keyed ? "yes" : "no");
    uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = "upstream-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += digits[(hash >> shift) & 0xF];
    return name;
}

bool DiskCache::write(const std::string& key, const Entry& entry) const
{
    return write(key, entry, nullptr);
}

bool DiskCache::write(const std::string& key, const Entry& entry, std::string* why, bool synced) const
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
        if (folder_.empty()) {
            reason = "no cache folder";
            return false;
        }
        // The cache holds nothing secret, but nobody else needs it.
        if (!makeFolders(folder_, 0700, &reason))
            return false;

        const std::string header = std::string(kMagic) + " " + std::string(kVersion) + " " +
                                   std::to_string(entry.fetchedAt) + " " + std::to_string(entry.body.size()) +
                                   "\n";
        // Unsynced by default: it cost some 10 ms on every new page, and an entry only saves an
        // upstream call. The rename keeps readers and a crashed relay from ever seeing half an
        // entry; what a power cut could leave behind (an empty or short file) fails the length
        // check and reads as absent.
        return replaceFileBytes(pathOf(folder_, key + ".cache"), header + entry.body, synced, &reason);
    }();
    if (!ok && why != nullptr)
        *why = reason;
    return ok;
}

} // namespace relay
