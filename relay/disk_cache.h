// Upstream answers kept on disk so that a restart neither loses them nor asks again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace relay {

class DiskCache {
public:
    struct Entry {
        int64_t fetchedAt = 0; // seconds since the epoch
        std::string body;
    };

    // The folder is created (with its parents) on the first write.
    explicit DiskCache(std::string folder);

    // Keys are made by the relay from validated codes ("forecast-74093", "geo-2A004"); anything
    // else is refused, so nothing of a request can name a file.
    std::optional<Entry> read(const std::string& key) const;
    // Written under a unique temporary name, then renamed: a crash or a second relay
    // never leaves a half-written entry.
    bool write(const std::string& key, const Entry& entry) const;
    // Same, saying why on failure (one line) when why is given; with `synced`, the entry and the
    // folder reach the disk around the rename, so that a power cut leaves the old entry or the new.
    bool write(const std::string& key, const Entry& entry, std::string* why, bool synced = false) const;

    const std::string& folder() const { return folder_; }

    // Deletes the entries of one kind ("forecast" for "forecast-74093") fetched before
    // `oldestKept`, and those of that kind that no longer read; returns how many went. Only the
    // header line of each file is read.
    std::size_t prune(const std::string& kind, int64_t oldestKept) const;

    // Deletes the temporary files of entries ("forecast-74093.cache.tmp.<pid>.<n>") that a relay
    // which no longer runs left behind, stopped mid-write; those of a running process (this one, a
    // sibling on the folder) stay. Returns how many went. Process ids are the machine's: a relay
    // on another machine sharing the folder is not told apart.
    std::size_t removeLeftovers() const;

    // The sub-folder for answers from one pair of upstream addresses, and from the paid or the
    // free plan: "upstream-" and 16 hex digits of a hash of both addresses and whether a key is
    // sent (never the key). Answers of a stand-in then never reach a relay pointed elsewhere.
    static std::string upstreamFolderName(const std::string& forecastBase, const std::string& geoBase, bool keyed);

    // A key is 1 to 16 lower-case ASCII letters, a dash, then five digits or upper-case ASCII
    // letters: no dot, no slash, and nothing a temporary file name could collide with.
    static bool isValidKey(const std::string& key);
    // The largest entry read back; a bigger file is taken for damage rather than loaded.
    static constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;

private:
    std::string folder_;
};

} // namespace relay
