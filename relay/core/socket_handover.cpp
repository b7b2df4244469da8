// The decision between a socket from the service manager, none, and an unusable handover.
#include "relay/core/socket_handover.h"

#include "common/core/errno_text.h"

namespace relay {

namespace {

Handover refused(const std::string& why)
{
    Handover handover;
    handover.kind = Handover::Kind::Refused;
    handover.error = why;
    return handover;
}

} // namespace

Handover judgeHandover(int listenFds, const std::function<int(int fd)>& isListeningTcp)
{
    // A service manager that sets LISTEN_FDS wants this socket served: falling back to binding
    // would hide its mistake behind a relay listening somewhere nobody looks.
    if (listenFds < 0)
        return refused("the sockets passed by the service manager are unusable (LISTEN_FDS, LISTEN_PID): " +
                       errnoText(-listenFds));
    if (listenFds == 0)
        return Handover{};
    if (listenFds > 1)
        return refused("the service manager passed " + std::to_string(listenFds) +
                       " descriptors; one listening TCP socket expected");
    const int probed = isListeningTcp(kFirstHandedOverFd);
    if (probed < 0)
        return refused("the socket passed by the service manager cannot be examined: " + errnoText(-probed));
    if (probed == 0)
        return refused("the descriptor passed by the service manager is not a listening TCP socket");
    Handover handover;
    handover.kind = Handover::Kind::Socket;
    handover.fd = kFirstHandedOverFd;
    return handover;
}

} // namespace relay
