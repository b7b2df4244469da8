// Entry point of the skin creator.
#include "common/display_check.h"
#include "creator/my_app.h"

int main(int argc, char** argv)
{
    // Without a display the toolkit would end on an error of its own, in a crash.
    if (!openDisplayOrSay("vestora", argc, argv))
        return 1;
    // Set here rather than by a static initialiser in my_app.cpp: the linker would drop
    // that object file from the static library, since nothing else refers to it.
    wxApp::SetInstance(new MyApp());
    return wxEntry(argc, argv);
}
