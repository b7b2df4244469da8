// Whether the service manager handed the relay its listening socket: what it passed in, a decision out.
#pragma once

#include <functional>
#include <string>

namespace relay {

// Where the service manager puts the first descriptor it hands over (SD_LISTEN_FDS_START).
constexpr int kFirstHandedOverFd = 3;

struct Handover {
    enum class Kind {
        None,    // nothing handed over (or handed to another process): bind as the options say
        Socket,  // serve on fd, whatever the options say
        Refused, // something was handed over that the relay cannot serve on
    };
    Kind kind = Kind::None;
    int fd = -1;       // with Socket
    std::string error; // with Refused: one line, without the program name
};

// listenFds is sd_listen_fds's answer: how many descriptors follow from kFirstHandedOverFd on, 0
// when none are meant for this process, a negative errno when LISTEN_FDS or LISTEN_PID cannot be
// used. isListeningTcp answers like sd_is_socket_inet for one descriptor (above 0: a listening
// TCP socket, 0: something else, below 0: a negative errno); it is asked only about a sole
// handed-over descriptor. The relay serves on one socket, so only that case is a Socket.
Handover judgeHandover(int listenFds, const std::function<int(int fd)>& isListeningTcp);

} // namespace relay
