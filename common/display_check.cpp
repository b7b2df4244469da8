// Opening the display before the toolkit, which would otherwise end on its own error text.
#include "common/display_check.h"

#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string envOrNotSet(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::string(name) + " is not set";
    return std::string(name) + "=" + value;
}

// Wayland is tried unless GDK_BACKEND names only other backends.
bool waylandAllowed()
{
    const char* backend = std::getenv("GDK_BACKEND");
    return backend == nullptr || *backend == '\0' || std::strstr(backend, "wayland") != nullptr ||
           std::strchr(backend, '*') != nullptr;
}

}  // namespace

bool openDisplayOrSay(const char* program, int& argc, char**& argv)
{
    // By default GDK would also try its HTML5 backend, which nobody starts a desktop program
    // for, and which makes the user's cache folder when no session folder is set.
    const char* backend = std::getenv("GDK_BACKEND");
    if (backend == nullptr || *backend == '\0')
        gdk_set_allowed_backends("wayland,x11");
    // GDK alone: the toolkit still sets GTK up itself (its locale choice included), and
    // finds the display already open.
    if (gdk_init_check(&argc, &argv))
        return true;
    const gchar* asked = gdk_get_display_arg_name();
    std::string where = asked != nullptr ? std::string("--display=") + asked : envOrNotSet("DISPLAY");
    if (waylandAllowed())
        where += ", " + envOrNotSet("WAYLAND_DISPLAY");
    std::fprintf(stderr, "%s: cannot open a display (%s)\n", program, where.c_str());
    return false;
}
