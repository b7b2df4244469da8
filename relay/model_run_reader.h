// Reading one AROME run off the model host: its files probed, their messages walked by byte ranges, the fields the pages need sampled at the places' points.
#pragma once

#include "relay/core/arome_run.h"
#include "relay/core/grib2_message.h"
#include "relay/http_client.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace relay {

// A point the run is sampled at: a place's town hall, by the place's code.
struct SamplePoint {
    int32_t code = 0;
    double latitude = 0;
    double longitude = 0;
};

// The bounds a run's reading keeps to, whatever the host sends.
struct RunReadLimits {
    uint64_t maxMessageBytes = 16 * 1024 * 1024; // a 1121 × 717 field at 32 bits is 3.2 MB
    uint64_t maxFileBytes = 4ull * 1024 * 1024 * 1024;
    int maxMessagesPerFile = 4000;
    uint64_t headBytes = 512; // first read of a message: its sections 0 to 5 fit in it
    uint64_t maxHeadBytes = 64 * 1024;
    int parallelFiles = 2; // files read at once
};

// What the host is asked through: a call entered and left through the host's gate, so that its
// rests and its bound on calls at once hold for the model's files too. `call` returns the
// answer, or nullopt with why when the gate would not let it go.
using GatedGet = std::function<std::optional<HttpResult>(const HttpRequest& request, std::string& why)>;

// A run's fields at its points, as far as it has been read. Kept between attempts, so a reading
// cut short resumes with the files it has not finished (a file counts only once read whole).
class RunReading {
public:
    RunReading(int64_t runTime, std::vector<SamplePoint> points);

    int64_t runTime() const { return runTime_; }
    const std::vector<SamplePoint>& points() const { return points_; }
    // Reads the files not yet done; true once every file of the run is read and checked. A
    // refused file (damaged, of another run, on another grid, lacking a field) ends the attempt
    // with why; so does a failed call. `stop` is looked at between messages.
    bool readRest(const std::string& base, const GatedGet& get, const RunReadLimits& limits,
                  const std::atomic<bool>& stop, std::string& why);
    // The grid of the run's messages (after the first file read).
    const std::optional<Grib2Grid>& grid() const { return grid_; }
    // Bytes received for this run, in all attempts.
    uint64_t bytes() const { return bytes_; }
    // The value of `field` at `hour` for point number `point`; nullopt when missing or not read.
    std::optional<double> value(AromeField field, int hour, size_t point) const;

private:
    struct FileKey {
        AromePackage package;
        int group;
        bool operator<(const FileKey& other) const
        {
            return package != other.package ? package < other.package : group < other.group;
        }
    };
    bool readFile(const std::string& base, const GatedGet& get, const RunReadLimits& limits, FileKey file,
                  const std::function<bool()>& stopped, std::string& why);
    size_t slot(AromeField field, int hour, size_t point) const;

    const int64_t runTime_;
    const std::vector<SamplePoint> points_;
    std::mutex mutex_; // files are read in parallel; their results meet here
    std::map<FileKey, bool> done_;
    std::optional<Grib2Grid> grid_;
    std::vector<size_t> indices_; // each point's grid index, once the grid is known; SIZE_MAX outside
    std::vector<float> values_;   // [field][hour][point], NaN where missing
    uint64_t bytes_ = 0;
};

// Whether every file of the run is on the host: one small range read of each. Empty when all
// are there, else why not (the first file missing or failing).
std::string probeRun(const std::string& base, int64_t runTime, const GatedGet& get, const RunReadLimits& limits);

} // namespace relay
