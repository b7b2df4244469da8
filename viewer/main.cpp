// Entry point of the viewer.
#include "common/display_check.h"
#include "viewer/my_app.h"

int main(int argc, char** argv)
{
    // Before the application object: without a display there is nothing to show, and
    // nothing of the user's may be made or written.
    if (!openDisplayOrSay("cirrane", argc, argv))
        return 1;
    wxApp::SetInstance(new MyApp());
    return wxEntry(argc, argv);
}
