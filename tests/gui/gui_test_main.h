// Test main for the GUI test binaries: runs GoogleTest inside the toolkit's event loop.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace guitest {

// Any modal dialog that no wxTEST_DIALOG claimed is a failure; it is cancelled at once
// instead of being shown, which would hang a headless run.
class StrayDialogGuard : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        ADD_FAILURE() << "Unexpected modal dialog \"" << dialog->GetTitle().utf8_str() << "\" ("
                      << dialog->GetClassInfo()->GetClassName() << ")";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

inline void failOnAssert(const wxString& file, int line, const wxString& func,
                         const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion in " << func.utf8_str() << ": " << cond.utf8_str() << " "
        << msg.utf8_str();
}

// Runs every test from the first idle moment of the event loop, then leaves it.
template <class AppBase>
class GuiTestApp : public AppBase {
public:
    bool OnInit() override
    {
        wxSetAssertHandler(failOnAssert);
        guard_.Register();
        PrepareForTests();
        this->SetExitOnFrameDelete(false);
        this->CallAfter([this] {
            result_ = RUN_ALL_TESTS();
            this->ExitMainLoop();
        });
        return true;
    }
    int OnRun() override
    {
        AppBase::OnRun();
        return result_;
    }
    int OnExit() override
    {
        guard_.Unregister();
        return 0;
    }

protected:
    virtual void PrepareForTests() {}

private:
    StrayDialogGuard guard_;
    int result_ = 1;
};

template <class App>
int runGuiTests(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    setenv("GDK_BACKEND", "x11", 1);
    wxApp::SetInstance(new App());
    return wxEntry(argc, argv);
}

}  // namespace guitest
