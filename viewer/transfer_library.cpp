// Opening libcurl with the system's dynamic loader, by its bare run-time name.
#include "viewer/transfer_library.h"

#include <dlfcn.h>

#include <map>

namespace {

template <typename Call>
bool resolve(void* module, const char* name, Call& call)
{
    void* address = dlsym(module, name);
    if (address == nullptr)
        return false;
    call = reinterpret_cast<Call>(address);
    return true;
}

bool openLibrary(const std::string& name, TransferLibrary& calls)
{
    // A name without a slash is looked up only on the system's library path (LD_LIBRARY_PATH,
    // RUNPATH, ld.so.cache, /lib, /usr/lib): never in the working folder, and no libtool
    // archive is read, so a folder the viewer is started from cannot supply the library.
    // Local binding keeps its names out of the program's.
    void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return false;
    CURLcode (*globalInit)(long) = nullptr;
    const bool complete = resolve(module, "curl_global_init", globalInit) &&
                          resolve(module, "curl_easy_init", calls.easyInit) &&
                          resolve(module, "curl_easy_cleanup", calls.easyCleanup) &&
                          resolve(module, "curl_easy_setopt", calls.easySetopt) &&
                          resolve(module, "curl_easy_getinfo", calls.easyGetinfo) &&
                          resolve(module, "curl_multi_init", calls.multiInit) &&
                          resolve(module, "curl_multi_cleanup", calls.multiCleanup) &&
                          resolve(module, "curl_multi_add_handle", calls.multiAddHandle) &&
                          resolve(module, "curl_multi_remove_handle", calls.multiRemoveHandle) &&
                          resolve(module, "curl_multi_perform", calls.multiPerform) &&
                          resolve(module, "curl_multi_poll", calls.multiPoll) &&
                          resolve(module, "curl_multi_info_read", calls.multiInfoRead);
    // Once, before the first transfer and its thread; never undone, as the library stays
    // loaded (the handle is kept open for the program's life).
    if (!complete || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        dlclose(module);
        return false;
    }
    return true;
}

}  // namespace

std::string& TransferLibraryName()
{
    static std::string name = "libcurl.so.4";
    return name;
}

const TransferLibrary* OpenTransferLibrary()
{
    // By name, and only what opened: a library installed while the program runs is found at
    // the next refresh.
    static std::map<std::string, TransferLibrary> opened;
    const std::string& name = TransferLibraryName();
    const auto known = opened.find(name);
    if (known != opened.end())
        return &known->second;
    TransferLibrary calls{};
    if (!openLibrary(name, calls))
        return nullptr;
    return &opened.emplace(name, calls).first->second;
}
