// A run read message by message through byte ranges: each head checked before its field is fetched, each field checked before ecCodes decodes it.
#include "relay/model_run_reader.h"

#include "relay/core/grid_point.h"
#include "relay/core/log_text.h"
#include "relay/grib_decode.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>
#include <thread>

namespace relay {

namespace {

constexpr size_t kOutside = std::numeric_limits<size_t>::max();
constexpr int kHours = kAromeLastHour + 1;

// A file is read through its own calls; a host that ignores ranges and sends the whole file (a
// plain mirror) is served from that body instead, within the client's bound on an answer.
class RangedFile {
public:
    RangedFile(std::string url, const GatedGet& get, uint64_t& bytes) : url_(std::move(url)), get_(get), bytes_(bytes) {}

    // `length` bytes from `offset` (fewer at the file's end); nullopt and why on any failure.
    std::optional<std::string> read(uint64_t offset, uint64_t length, std::string& why)
    {
        if (whole_)
            return offset < whole_->size() ? whole_->substr(offset, length) : std::string();
        // Never past the end: not every server cuts a range that overruns it.
        if (size_ && offset + length > *size_)
            length = *size_ > offset ? *size_ - offset : 0;
        if (length == 0)
            return std::string();
        HttpRequest request(url_, {"Range: bytes=" + std::to_string(offset) + "-" +
                                       std::to_string(offset + length - 1)});
        std::optional<HttpResult> result = get_(request, why);
        if (!result)
            return std::nullopt;
        bytes_ += result->body.size();
        if (result->status == 200) {
            whole_ = std::move(result->body);
            size_ = whole_->size();
            return offset < whole_->size() ? whole_->substr(offset, length) : std::string();
        }
        if (result->status != 206) {
            why = result->status == 0 ? result->error : "HTTP " + std::to_string(result->status);
            return std::nullopt;
        }
        const std::optional<uint64_t> total = totalOf(result->contentRange, offset);
        if (!total || result->body.size() > length) {
            why = "the host answered another byte range than asked (" + logSafe(result->contentRange, 80) + ")";
            return std::nullopt;
        }
        size_ = *total;
        return std::move(result->body);
    }

    // The file's size, once a read has told it.
    std::optional<uint64_t> size() const { return size_; }

private:
    // "bytes 0-511/123456": the total, when the part starts where asked.
    static std::optional<uint64_t> totalOf(const std::string& header, uint64_t offset)
    {
        unsigned long long first = 0, last = 0, total = 0;
        char tail = 0;
        if (std::sscanf(header.c_str(), "bytes %llu-%llu/%llu%c", &first, &last, &total, &tail) != 3 ||
            first != offset || last < first || last >= total)
            return std::nullopt;
        return total;
    }

    std::string url_;
    const GatedGet& get_;
    uint64_t& bytes_;
    std::optional<std::string> whole_;
    std::optional<uint64_t> size_;
};

bool expectedAt(const AromeFieldSpec& spec, int hour)
{
    return hour > 0 || spec.atHourZero;
}

} // namespace

RunReading::RunReading(int64_t runTime, std::vector<SamplePoint> points)
    : runTime_(runTime), points_(std::move(points)),
      values_(static_cast<size_t>(kAromeFieldCount) * kHours * points_.size(), std::nanf(""))
{
    for (AromePackage package : {AromePackage::SP1, AromePackage::SP2})
        for (int group = 0; group < static_cast<int>(aromeHourGroups().size()); ++group)
            done_[FileKey{package, group}] = false;
}

size_t RunReading::slot(AromeField field, int hour, size_t point) const
{
    return (static_cast<size_t>(field) * kHours + static_cast<size_t>(hour)) * points_.size() + point;
}

std::optional<double> RunReading::value(AromeField field, int hour, size_t point) const
{
    if (hour < 0 || hour >= kHours || point >= points_.size())
        return std::nullopt;
    const float v = values_[slot(field, hour, point)];
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

bool RunReading::readRest(const std::string& base, const GatedGet& get, const RunReadLimits& limits,
                          const std::atomic<bool>& stop, std::string& why)
{
    std::vector<FileKey> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [file, done] : done_)
            if (!done)
                left.push_back(file);
    }
    // Files are handed out one at a time to a few readers; the first failure stops the others
    // at their next message.
    std::mutex handout;
    size_t next = 0;
    std::atomic<bool> failed{false};
    std::string firstWhy;
    const auto work = [&] {
        for (;;) {
            FileKey file{};
            {
                std::lock_guard<std::mutex> lock(handout);
                if (next >= left.size() || failed)
                    return;
                file = left[next++];
            }
            std::string fileWhy;
            if (!readFile(base, get, limits, file, [&] { return failed.load() || stop.load(); }, fileWhy)) {
                std::lock_guard<std::mutex> lock(handout);
                if (!failed.exchange(true))
                    firstWhy = fileWhy;
                return;
            }
        }
    };
    const int readers = std::max(1, std::min<int>(limits.parallelFiles, static_cast<int>(left.size())));
    std::vector<std::thread> threads;
    for (int i = 1; i < readers; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    if (failed) {
        why = firstWhy;
        return false;
    }
    if (stop) {
        why = "the relay is stopping";
        return false;
    }
    return true;
}

bool RunReading::readFile(const std::string& base, const GatedGet& get, const RunReadLimits& limits, FileKey file,
                          const std::function<bool()>& stopped, std::string& why)
{
    const AromeHourGroup& group = aromeHourGroups()[static_cast<size_t>(file.group)];
    const std::string path = aromeFilePath(runTime_, file.package, group);
    uint64_t received = 0;
    RangedFile ranged(base + path, get, received);
    const auto fail = [&](const std::string& reason) {
        why = path + ": " + reason;
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_ += received;
        return false;
    };

    // What this file must hold, and what it held.
    std::map<std::pair<int, int>, bool> wanted; // (field, hour) -> seen
    for (const AromeFieldSpec& spec : aromeFieldSpecs())
        if (spec.package == file.package)
            for (int hour = group.first; hour <= group.last; ++hour)
                if (expectedAt(spec, hour))
                    wanted[{static_cast<int>(spec.field), hour}] = false;
    std::vector<std::pair<size_t, std::vector<float>>> found; // slot base, values by point

    uint64_t offset = 0;
    for (int count = 0;; ++count) {
        if (stopped())
            return fail("stopped");
        if (ranged.size() && offset >= *ranged.size())
            break;
        if (count >= limits.maxMessagesPerFile)
            return fail("more than " + std::to_string(limits.maxMessagesPerFile) + " messages");
        std::optional<std::string> head = ranged.read(offset, limits.headBytes, why);
        if (!head)
            return fail(why);
        if (!ranged.size() || *ranged.size() > limits.maxFileBytes)
            return fail("no size, or larger than the relay reads");
        Grib2Reading reading = readGrib2(*head, limits.maxMessageBytes);
        if (reading.status == Grib2Status::NeedMore && reading.needed <= limits.maxHeadBytes &&
            reading.needed > head->size()) {
            head = ranged.read(offset, reading.needed, why);
            if (!head)
                return fail(why);
            reading = readGrib2(*head, limits.maxMessageBytes);
        }
        if (reading.status == Grib2Status::NeedMore || reading.status == Grib2Status::Refused)
            return fail("message at byte " + std::to_string(offset) + " refused: " +
                        (reading.why.empty() ? std::string("its head is cut short") : reading.why));
        const Grib2Head& h = reading.head;
        if (offset + h.totalLength > *ranged.size())
            return fail("message at byte " + std::to_string(offset) + " runs past the file's end");
        if (h.referenceTime != runTime_)
            return fail("a message of another run");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!grid_) {
                grid_ = h.grid;
                indices_.clear();
                for (const SamplePoint& point : points_) {
                    const std::optional<size_t> index = nearestGridIndex(h.grid, point.latitude, point.longitude);
                    indices_.push_back(index ? *index : kOutside);
                }
            } else if (*grid_ != h.grid) {
                why = path + ": a message on another grid than the run's";
                bytes_ += received;
                return false;
            }
        }
        const std::optional<AromeField> field = aromeFieldOf(h.identity);
        if (field) {
            const int hour = h.identity.endHour;
            const auto expected = wanted.find({static_cast<int>(*field), hour});
            if (expected == wanted.end())
                return fail("a field at hour " + std::to_string(hour) + " outside the file's hours");
            if (expected->second)
                return fail("a field twice at hour " + std::to_string(hour));
            expected->second = true;
            std::string message;
            if (reading.status == Grib2Status::Complete) {
                message = std::move(*head);
            } else {
                std::optional<std::string> whole = ranged.read(offset, h.totalLength, why);
                if (!whole)
                    return fail(why);
                message = std::move(*whole);
            }
            message.resize(std::min<size_t>(message.size(), h.totalLength));
            const Grib2Reading checked = readGrib2(message, limits.maxMessageBytes);
            if (checked.status != Grib2Status::Complete || checked.head.identity.endHour != hour ||
                checked.head.grid != h.grid)
                return fail("message at byte " + std::to_string(offset) + " is damaged" +
                            (checked.why.empty() ? std::string() : ": " + checked.why));
            std::vector<size_t> inside;
            std::vector<size_t> owners;
            for (size_t p = 0; p < indices_.size(); ++p)
                if (indices_[p] != kOutside) {
                    inside.push_back(indices_[p]);
                    owners.push_back(p);
                }
            std::string decodeWhy;
            const auto decoded = decodeAt(message, inside, decodeWhy);
            if (!decoded)
                return fail("message at byte " + std::to_string(offset) + ": " + decodeWhy);
            std::vector<float> byPoint(points_.size(), std::nanf(""));
            for (size_t i = 0; i < owners.size(); ++i)
                if ((*decoded)[i])
                    byPoint[owners[i]] = static_cast<float>(*(*decoded)[i]);
            found.emplace_back(slot(*field, hour, 0), std::move(byPoint));
        }
        offset += h.totalLength;
    }
    for (const auto& [key, seen] : wanted)
        if (!seen)
            return fail("lacks field " + std::to_string(key.first) + " at hour " + std::to_string(key.second));
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [start, byPoint] : found)
        std::copy(byPoint.begin(), byPoint.end(), values_.begin() + static_cast<std::ptrdiff_t>(start));
    bytes_ += received;
    done_[file] = true;
    return true;
}

std::string probeRun(const std::string& base, int64_t runTime, const GatedGet& get, const RunReadLimits& limits)
{
    for (AromePackage package : {AromePackage::SP1, AromePackage::SP2}) {
        for (const AromeHourGroup& group : aromeHourGroups()) {
            const std::string path = aromeFilePath(runTime, package, group);
            uint64_t ignored = 0;
            RangedFile file(base + path, get, ignored);
            std::string why;
            if (!file.read(0, std::min<uint64_t>(limits.headBytes, 16), why))
                return path + ": " + why;
        }
    }
    return std::string();
}

} // namespace relay
