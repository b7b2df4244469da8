// The viewer's application object: start-up, the connection state, and saving at exit.
#pragma once

#include <wx/app.h>

#include <functional>

class wxDialUpManager;

class MyApp : public wxApp {
public:
    bool OnInit() override;
    int OnExit() override;

    // On GTK the dial-up manager only knows dial-up links, so the answer comes from the
    // desktop's network monitor; tests may replace the probe.
    bool IsOnline();
    std::function<bool()> onlineProbe;

    wxDialUpManager* dialUpManager = nullptr;

    // Start and exit halves of the settings file's life: a file that exists but cannot be
    // read is left as it is, and not written at exit. An installed viewer's first file
    // points at the local relay.
    void ReadSettingsFile();
    bool installed = false;
    void WriteSettingsFile();

protected:
    // Everything OnInit does before it builds the window: connection manager, memory
    // file system, picture formats, program folder, settings.
    void PrepareToolkit();

private:
    bool keepSettingsFile = false;
};

wxDECLARE_APP(MyApp);

// Folder of the running executable, ending with the path separator.
std::string ResolveProgramFolder(const wxString& argv0);
