// Shared fixtures of the creator's GUI tests: a scratch folder, pictures, the form and
// expectations for its message boxes.
#pragma once

#include "common/core/skin_format.h"
#include "creator/main_frame.h"

#include "gui_wait.h"
#include "tests/support/scratch_files.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fixtures {

namespace fs = std::filesystem;

inline std::string u8(const wxString& text)
{
    return std::string(text.utf8_str());
}

inline wxString wx(const std::string& utf8Path)
{
    return wxString::FromUTF8(utf8Path.c_str());
}

using testsupport::ScratchFolder;
using testsupport::readBytes;
using testsupport::writeBytes;

// Whole zlib stream (not gzip) to its content; empty when it is not one intact stream.
inline std::string inflateZlib(const std::string& compressed)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return {};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char buffer[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    }
    const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    return whole ? out : std::string();
}

struct Rgb {
    unsigned char r, g, b;
};

// A picture given by a per-pixel function, saved in any format the toolkit writes.
struct Picture {
    int width = 0, height = 0;
    std::function<Rgb(int, int)> pixel;

    wxImage image() const
    {
        wxImage out(width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb c = pixel(x, y);
                out.SetRGB(x, y, c.r, c.g, c.b);
            }
        return out;
    }
    std::vector<unsigned char> plane() const
    {
        const wxImage img = image();
        return std::vector<unsigned char>(img.GetData(), img.GetData() + size_t(width) * size_t(height) * 3);
    }
    std::string save(const std::string& path, wxBitmapType type) const
    {
        EXPECT_TRUE(image().SaveFile(wx(path), type)) << path;
        return path;
    }
};

inline unsigned char byte(int v)
{
    return static_cast<unsigned char>(v & 0xFF);
}

// Four distinct pictures of one size; the mask is black with a white corner.
struct PictureSet {
    Picture mask, normal, active, hover;
    explicit PictureSet(int w = 7, int h = 5)
    {
        mask = {w, h, [](int x, int y) { return (x + y < 2) ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }};
        normal = {w, h, [](int x, int y) { return Rgb{200, byte(10 * y), byte(20 * x)}; }};
        active = {w, h, [](int x, int y) { return Rgb{byte(30 * x), 150, byte(7 * y)}; }};
        hover = {w, h, [](int x, int y) { return Rgb{byte(x * y), byte(x + 100), 250}; }};
    }
};

// The form, destroyed at the end of the test even when an assertion returns early.
class Form {
public:
    explicit Form(bool show = false) : frame_(new MainFrame())
    {
        if (show) {
            frame_->Show();
            guitest::yieldUntil([this] { return frame_->IsShownOnScreen(); });
            wxYield();
        }
    }
    ~Form()
    {
        if (frame_)
            frame_->Destroy();
        wxYield();
    }
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    MainFrame* operator->() const { return frame_; }
    MainFrame* get() const { return frame_; }
    // For a test that closes the window itself.
    void release() { frame_ = nullptr; }

    wxTextCtrl* grid(int column, int row) const { return frame_->geometryTexts[column * kGridRows + row]; }

    // Presses a button of the form the way a click does: the event starts at the button
    // and travels up to the frame's event table.
    void press(wxWindowID id) const
    {
        wxWindow* button = frame_->FindWindow(id);
        ASSERT_NE(button, nullptr) << "no control with id " << id;
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->HandleWindowEvent(event);
    }

    void setGeometry(const SkinGeometry& g) const
    {
        for (int r = 0; r < 5; ++r) {
            const SkinRect& rect = g.buttons[size_t(r)];
            const int32_t values[4] = {rect.x, rect.y, rect.width, rect.height};
            for (int c = 0; c < 4; ++c)
                grid(c, r)->SetValue(wxString::Format(wxS("%d"), values[c]));
        }
        grid(0, 5)->SetValue(wxString::Format(wxS("%d"), g.reportX));
        grid(1, 5)->SetValue(wxString::Format(wxS("%d"), g.reportY));
    }

private:
    MainFrame* frame_;
};

inline SkinGeometry sampleGeometry()
{
    SkinGeometry g;
    for (int i = 0; i < 5; ++i)
        g.buttons[size_t(i)] = {i, i % 3, 2 + i % 2, 2};  // inside the 7 x 5 pictures
    g.reportX = 2;
    g.reportY = 1;
    return g;
}

// A message box of the creator: its text, the caption "Message", OK, centred, with the
// information icon the toolkit adds. Answers OK.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    explicit ExpectMessage(const wxString& text) : text_(text) { m_description = wxS("message box \"") + text + wxS("\""); }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(u8(dialog->GetMessage()), u8(text_));
        EXPECT_EQ(u8(dialog->GetCaption()), "Message");
        const long style = dialog->GetMessageDialogStyle();
        EXPECT_EQ(style & (wxOK | wxCANCEL | wxYES_NO), wxOK);
        EXPECT_TRUE(style & wxCENTRE);
        EXPECT_EQ(style & wxICON_MASK, wxICON_INFORMATION);
        return wxID_OK;
    }

private:
    wxString text_;
};

inline const wchar_t* const SuccessMessage = L"Le fichier skin a été créé avec succès !";

// Collects what the toolkit logs while it lives, in place of the usual log target.
class LogCapture : public wxLog {
public:
    LogCapture() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> errors;

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override
    {
        if (level <= wxLOG_Warning)
            errors.push_back(u8(text));
    }

private:
    wxLog* previous_;
};

using guitest::yieldUntil;

}  // namespace fixtures

namespace fixtures {

// The default skin's source pictures and numbers, as the build packs them.
struct DefaultSkinSource {
    std::string folder = std::string(CIRRANE_SOURCE_DIR) + "/data/skin/";
    std::vector<std::string> numbers;  // the 22 grid values in file order
    DefaultSkinSource()
    {
        std::ifstream numbersFile(folder + "geometry.txt");
        numbers.assign(std::istream_iterator<std::string>(numbersFile), std::istream_iterator<std::string>());
    }
    void fill(const Form& form, const std::string& skinPath) const
    {
        form->maskPathText->SetValue(wx(folder + "mask.png"));
        form->normalPathText->SetValue(wx(folder + "normal.png"));
        form->activePathText->SetValue(wx(folder + "active.png"));
        form->hoverPathText->SetValue(wx(folder + "hover.png"));
        for (size_t i = 0; i < numbers.size() && i < 22; ++i)
            form.grid(int(i % 4), int(i / 4))->SetValue(wx(numbers[i]));
        form->skinPathText->SetValue(wx(skinPath));
    }
    int number(int button, int column) const { return std::stoi(numbers[size_t(4 * button + column)]); }
};

}  // namespace fixtures
