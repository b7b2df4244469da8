// The model files' stand-in on cpp-httplib, which answers a single byte range with 206 and its Content-Range.
#include "tests/support/model_files_server.h"

#include <httplib.h>

#include <stdexcept>

namespace testsupport {

namespace {

constexpr char kPrefix[] = "/pnt/";

} // namespace

ModelFilesServer::ModelFilesServer() : server_(std::make_unique<httplib::Server>())
{
    server_->new_task_queue = [] { return new httplib::ThreadPool(4); };
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::shared_ptr<const std::string> file;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++requests_;
            if (req.path.compare(0, sizeof kPrefix - 1, kPrefix) == 0) {
                const auto found = files_.find(req.path.substr(sizeof kPrefix - 1));
                if (found != files_.end())
                    file = found->second;
            }
        }
        if (!file) {
            res.status = 404;
            res.set_content("<Error><Code>NoSuchKey</Code></Error>", "application/xml");
            return;
        }
        uint64_t sent = file->size();
        if (req.ranges.size() == 1) {
            const auto [first, last] = req.ranges[0];
            const auto end = last < 0 ? static_cast<int64_t>(file->size()) - 1
                                      : std::min<int64_t>(last, static_cast<int64_t>(file->size()) - 1);
            sent = first >= 0 && end >= first ? static_cast<uint64_t>(end - first + 1) : 0;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            bytesSent_ += sent;
        }
        res.set_content(*file, "application/octet-stream");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("model files stand-in: cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::yield();
}

ModelFilesServer::~ModelFilesServer()
{
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string ModelFilesServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + kPrefix;
}

void ModelFilesServer::put(const std::string& path, std::string bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_[path] = std::make_shared<const std::string>(std::move(bytes));
}

void ModelFilesServer::remove(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    files_.erase(path);
}

int ModelFilesServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

uint64_t ModelFilesServer::bytesSent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytesSent_;
}

} // namespace testsupport
