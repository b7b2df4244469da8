// Test main of the skin creator's GUI tests.
#include "gui_test_main.h"
#include "creator/my_app.h"

#include <wx/image.h>
#include <wx/log.h>

namespace {
class CreatorTestApp : public guitest::GuiTestApp<MyApp> {
protected:
    void PrepareForTests() override
    {
        // What OnInit does before it builds the window.
        wxInitAllImageHandlers();
        // Picture and file failures are logged by the toolkit on purpose; in a GUI the
        // log would pop up a box of its own, which the tests would take for a stray dialog.
        delete wxLog::SetActiveTarget(new wxLogStderr);
    }
};
}  // namespace

int main(int argc, char** argv)
{
    return guitest::runGuiTests<CreatorTestApp>(argc, argv);
}
