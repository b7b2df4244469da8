// Viewer start-up and shutdown.
#include "viewer/my_app.h"

#include "common/io/program_location.h"
#include "viewer/core/forecast.h"
#include "viewer/core/service_address.h"
#include "viewer/main_frame.h"
#include "viewer/settings.h"

#include <gio/gio.h>
#include <wx/dialup.h>
#include <wx/filename.h>
#include <wx/fs_mem.h>

#include <cstdio>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

std::string ResolveProgramFolder(const wxString& argv0)
{
    // The running executable is the reliable answer on Linux; argv[0] may be a bare
    // name found through PATH.
    const std::string running = executableFolder();
    if (!running.empty())
        return running;
    wxString folder = wxFileName(argv0).GetPath(wxPATH_GET_VOLUME);
    if (folder.empty())
        folder = wxGetCwd();
    if (!folder.EndsWith(wxFILE_SEP_PATH))
        folder += wxFILE_SEP_PATH;
    return std::string(folder.utf8_str());
}

void MyApp::PrepareToolkit()
{
    dialUpManager = wxDialUpManager::Create();
    wxFileSystem::AddHandler(new wxMemoryFSHandler);
    wxInitAllImageHandlers();
    const ProgramPlaces places = findProgramPlaces(ResolveProgramFolder(argc > 0 ? argv[0] : wxString()));
    installed = places.installed;
    Settings.ProgramFolder = places.dataFolder;
    Settings.SettingsFolder = places.settingsFolder;
    Settings.UserSkinFolder = places.userSkinFolder;
    // Made at start, so the user finds where their own skins go before saving one.
    if (!places.userSkinFolder.empty())
        makeFolders(places.userSkinFolder, 0700);
    ReadSettingsFile();
    // The built-in site is gone: without a usable address of its own the viewer asks the
    // local relay. The file keeps the user's line as it is.
    const ServiceAddressChoice service = chooseServiceBaseUrl(Settings.HasServiceUrl, Settings.ServiceUrl);
    if (!service.notice.empty())
        std::fprintf(stderr, "%s\n", service.notice.c_str());
    SetServiceBaseUrl(service.baseUrl);
}

bool MyApp::OnInit()
{
    PrepareToolkit();
    auto* frame = new MainFrame();
    if (!frame->HasSkin()) {
        // Without a skin the window would be invisible and could not be closed from
        // itself: the user has been told, so end here instead.
        frame->Destroy();
        return false;
    }
    frame->Show(true);
    return true;
}

int MyApp::OnExit()
{
    delete dialUpManager;
    dialUpManager = nullptr;
    WriteSettingsFile();
    return 0;
}

void MyApp::ReadSettingsFile()
{
    // An existing file that cannot be read may still hold the user's settings: leave it
    // for them to mend rather than replace it with the defaults at exit.
    const FileRead state = LoadSettings(Settings);
    keepSettingsFile = state == FileRead::Unreadable;
    // An installed viewer comes with the relay the package starts for the user's session.
    if (state == FileRead::Missing && installed) {
        Settings.HasServiceUrl = true;
        Settings.ServiceUrl = kLocalRelayUrl;
    }
}

void MyApp::WriteSettingsFile()
{
    if (!keepSettingsFile)
        SaveSettings(Settings);
}

bool MyApp::IsOnline()
{
    if (onlineProbe)
        return onlineProbe();
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    return monitor != nullptr && g_network_monitor_get_network_available(monitor);
}
