// Fixtures of the forecast transfer and refresh tests: the local service, message boxes, memory files.
#pragma once

#include "fixtures.h"
#include "tests/support/forecast_server.h"
#include "viewer/core/forecast.h"
#include "viewer/forecast_transfer.h"
#include "common/memory_files.h"
#include "viewer/my_app.h"

#include <gtest/gtest.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fixtures {

inline const char* const kPictureNames[5] = {"img0.gif", "img1.gif", "img2.gif", "img3.gif", "img4.gif"};

inline void removeMemoryFile(const wxString& name)
{
    if (MemoryFileExists(name))
        wxMemoryFSHandler::RemoveFile(name);
}

// The bytes of an in-memory file; empty when there is none.
inline std::string memoryFileBytes(const wxString& name, wxString* mimeType = nullptr)
{
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:" + name, wxFS_READ));
    if (!file)
        return {};
    if (mimeType)
        *mimeType = file->GetMimeType();
    std::string bytes;
    char buffer[4096];
    wxInputStream* in = file->GetStream();
    while (in->Read(buffer, sizeof buffer).LastRead() > 0)
        bytes.append(buffer, in->LastRead());
    return bytes;
}

// A loopback forecast service that this run's addresses point at, an on-line answer, a fresh
// forecast record and no pictures or report from an earlier test; all undone afterwards.
class LocalService {
public:
    LocalService() : savedLimits_(CurrentTransferLimits()), savedProbe_(wxGetApp().onlineProbe)
    {
        SetServiceBaseUrl(server.baseUrl());
        wxGetApp().onlineProbe = [] { return true; };
        forecast = Forecast{};
        clearMemoryFiles();
    }
    ~LocalService()
    {
        server.stop();
        SetServiceBaseUrl(ServiceBaseUrl);
        CurrentTransferLimits() = savedLimits_;
        wxGetApp().onlineProbe = savedProbe_;
        forecast = Forecast{};
        clearMemoryFiles();
    }
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // The request target of a picture address of the page, as the server sees it.
    std::string targetOf(const std::string& url) const
    {
        const std::string base = server.baseUrl();
        return url.compare(0, base.size(), base) == 0 ? "/" + url.substr(base.size()) : url;
    }

    testsupport::ForecastServer server;

private:
    static void clearMemoryFiles()
    {
        for (const char* name : kPictureNames)
            removeMemoryFile(name);
        removeMemoryFile("Page.htm");
    }

    TransferLimits savedLimits_;
    std::function<bool()> savedProbe_;
};

// Counts what reaches the toolkit's log at warning level or worse while it lives.
class LoggedErrors : public wxLog {
public:
    LoggedErrors() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LoggedErrors() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::string> messages;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Warning)
            messages.emplace_back(msg.utf8_str());
    }

private:
    wxLog* previous_;
};

// One expected message box with its exact text, caption and icon; it is answered with OK.
class ExpectBox : public wxExpectModalBase<wxMessageDialog, ExpectBox> {
public:
    ExpectBox(const char* textUtf8, const char* captionUtf8, long icon)
        : text_(wxString::FromUTF8(textUtf8)), caption_(wxString::FromUTF8(captionUtf8)), icon_(icon)
    {
        m_description = wxString::Format("message box \"%s\"", text_);
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage(), text_);
        EXPECT_EQ(dialog->GetCaption(), caption_) << "for \"" << text_.utf8_str() << "\"";
        EXPECT_EQ(dialog->GetMessageDialogStyle() & wxICON_MASK, icon_) << "for \"" << text_.utf8_str() << "\"";
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxOK);
        return wxID_OK;
    }

private:
    wxString text_;
    wxString caption_;
    long icon_;
};

inline ExpectBox connectionImpossible()
{
    return ExpectBox("Connection impossible.", "Erreur", wxICON_ERROR);
}

}  // namespace fixtures
