// Entry point of the viewer.
#include "common/display_check.h"
#include "viewer/my_app.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    // Shaped windows and client-side positioning need X11; on a Wayland desktop GTK then
    // goes through XWayland. A backend the user chose explicitly is respected.
    setenv("GDK_BACKEND", "x11", 0);
    // Before the application object: without a display there is nothing to show, and
    // nothing of the user's may be made or written.
    if (!openDisplayOrSay("cirrane", argc, argv))
        return 1;
    wxApp::SetInstance(new MyApp());
    return wxEntry(argc, argv);
}
