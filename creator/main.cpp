// Entry point of the skin creator.
#include "creator/my_app.h"

int main(int argc, char** argv)
{
    // Set here rather than by a static initialiser in my_app.cpp: the linker would drop
    // that object file from the static library, since nothing else refers to it.
    wxApp::SetInstance(new MyApp());
    return wxEntry(argc, argv);
}
