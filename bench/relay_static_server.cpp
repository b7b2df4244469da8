// Baseline for bench/relay.sh: the relay's server library answering one fixed page from memory.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PAGE_FILE PORT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int port = std::stoi(argv[2]);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    httplib::Server server;
    // Same pool size as the relay, so the comparison is about the work per request.
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.Get("/FR/mameteo/prevVille.jsp", [&page](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "public, max-age=1800");
        res.set_content(page, "text/html; charset=windows-1252");
    });
    if (!server.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "relay_static_server: cannot listen on port %d\n", port);
        return 1;
    }
    std::thread stopper([&server, &signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    std::printf("listening\n");
    std::fflush(stdout);
    server.listen_after_bind();
    stopper.join();
    return 0;
}
