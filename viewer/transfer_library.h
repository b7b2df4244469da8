// libcurl, opened at the first transfer instead of at start-up: a window that is only looked at
// never carries it and the TLS, LDAP, SSH and HTTP/2 libraries it brings along.
#pragma once

#include <curl/curl.h>

#include <string>

// The library's calls the transfers use, resolved by name.
struct TransferLibrary {
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL*);
    CURLcode (*easySetopt)(CURL*, CURLoption, ...);
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
    CURLM* (*multiInit)();
    CURLMcode (*multiCleanup)(CURLM*);
    CURLMcode (*multiAddHandle)(CURLM*, CURL*);
    CURLMcode (*multiRemoveHandle)(CURLM*, CURL*);
    CURLMcode (*multiPerform)(CURLM*, int*);
    CURLMcode (*multiPoll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
    CURLMsg* (*multiInfoRead)(CURLM*, int*);
};

// Opens and initialises the library named by TransferLibraryName the first time, on the GUI
// thread; null when it is missing, lacks a call or cannot start, so the transfer fails as one
// that cannot connect. Never closed: a receiving thread left behind at exit may still be in it.
const TransferLibrary* OpenTransferLibrary();

// The shared library's file name, "libcurl.so.4" (the run-time name of Debian's libcurl4);
// tests name one that does not exist.
std::string& TransferLibraryName();
