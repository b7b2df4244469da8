// Test main of the viewer's GUI tests.
#include "gui_test_main.h"
#include "viewer/my_app.h"

namespace {
class ViewerTestApp : public guitest::GuiTestApp<MyApp> {
protected:
    // The same toolkit set-up as the program, without the window.
    void PrepareForTests() override { PrepareToolkit(); }
};
}  // namespace

int main(int argc, char** argv)
{
    return guitest::runGuiTests<ViewerTestApp>(argc, argv);
}
