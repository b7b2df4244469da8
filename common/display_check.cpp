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
    // Both programs place their own windows (the viewer where it was left, Vestora's preview
    // beside the form) and the viewer is shaped; Wayland lets a program do neither. So X11
    // first, through XWayland on a Wayland desktop, and Wayland itself only where no X server
    // answers. GDK's HTML5 backend, which it would also try, nobody starts a desktop program
    // for, and it makes the user's cache folder when no session folder is set. A backend the
    // user chose in GDK_BACKEND is respected. Set for this process only: a program started
    // from here keeps the user's choice.
    const char* backend = std::getenv("GDK_BACKEND");
    if (backend == nullptr || *backend == '\0')
        gdk_set_allowed_backends("x11,wayland");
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
