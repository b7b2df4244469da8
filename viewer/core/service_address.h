// The forecast service's base address: which one a run uses, and whether it lies on this machine.
#pragma once

#include <string>

// Host of an "http://host[:port]/..." address as written, brackets of an IPv6 literal
// included; empty when the address has no "scheme://" part.
std::string hostOfAddress(const std::string& address);

// True for the host names of this machine's loopback: localhost, an IPv4 address of
// 127.0.0.0/8, and [::1] (also as an IPv4-mapped 127 address).
bool isLoopbackHost(const std::string& host);

// A service on this machine may answer with a page it keeps while the machine is off line,
// so only a service elsewhere is worth the on-line test.
bool needsOnlineCheck(const std::string& baseAddress);

// The base address for the settings' "ServiceUrl": none gives the local relay; a plain-HTTP
// address without its final '/' gets one; anything else is refused, `notice` then holding
// the one line that says so, and the local relay is used.
struct ServiceAddressChoice {
    std::string baseUrl;
    std::string notice;  // empty when the value was taken
};
ServiceAddressChoice chooseServiceBaseUrl(bool hasServiceUrl, const std::string& serviceUrl);
