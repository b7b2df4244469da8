// A loopback stand-in for the model files' host: files by path, byte ranges answered as an object store answers them, requests counted.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace testsupport {

class ModelFilesServer {
public:
    // Binds 127.0.0.1 on any free port; throws std::runtime_error when it cannot.
    ModelFilesServer();
    ~ModelFilesServer();
    ModelFilesServer(const ModelFilesServer&) = delete;
    ModelFilesServer& operator=(const ModelFilesServer&) = delete;

    // "http://127.0.0.1:<port>/pnt/": the files' base, as the real host's.
    std::string base() const;
    // A file at `path` below the base ("2026-12-17T03:00:00Z/arome/0025/SP1/..."); others answer 404.
    void put(const std::string& path, std::string bytes);
    void remove(const std::string& path);

    int requests() const;
    uint64_t bytesSent() const;

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> files_;
    int requests_ = 0;
    uint64_t bytesSent_ = 0;
};

} // namespace testsupport
