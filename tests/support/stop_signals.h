// SIGINT and SIGTERM for the stand-in programs: taken by sigwait rather than a handler, so a server stops in order.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace testsupport {

// Blocks both signals in this thread and every thread started after it; wait() returns when one comes.
class StopSignals {
public:
    StopSignals()
    {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    }
    void wait() const
    {
        int received = 0;
        sigwait(&signals_, &received);
    }

private:
    sigset_t signals_;
};

} // namespace testsupport
