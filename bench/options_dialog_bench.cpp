// Benchmark: opening the settings dialog on the largest department and switching between
// the two largest, next to reading the same files with a plain std::getline loop. Prints
// figures; judges nothing. Needs a display.
#include "common/wx_text.h"
#include "viewer/core/town_line.h"
#include "viewer/options_dialog.h"
#include "viewer/settings.h"

#include <wx/app.h>
#include <wx/odcombo.h>
#include <wx/dir.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Department {
    std::string entry;  // file name less ".cod"
    int32_t number = 0;
    int32_t firstCode = 0;
    size_t lines = 0;
};

// The baseline: what reading the file costs with nothing around it.
size_t getlineCount(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line))
        ++n;
    return n;
}

std::vector<Department> largestTwo(const std::string& datas)
{
    std::vector<Department> all;
    wxDir dir(wxString::FromUTF8(datas.c_str()));
    wxString name;
    for (bool found = dir.GetFirst(&name, "*.cod", wxDIR_FILES); found; found = dir.GetNext(&name)) {
        Department d;
        d.entry = std::string(name.utf8_str());
        d.entry.resize(d.entry.size() - 4);
        d.number = departmentNumberOfEntry(d.entry);
        std::ifstream in(datas + d.entry + ".cod", std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (d.lines++ == 0)
                d.firstCode = parseTownLine(line).code;
        }
        all.push_back(d);
    }
    std::sort(all.begin(), all.end(), [](const Department& a, const Department& b) { return a.lines > b.lines; });
    all.resize(std::min<size_t>(all.size(), 2));
    return all;
}

void chooseDepartment(OptionsDialog* dialog, const std::string& entry)
{
    wxOwnerDrawnComboBox* combo = dialog->departmentCombo;
    const int index = combo->FindString(wxString::FromUTF8(entry.c_str()), true);
    combo->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
    event.SetEventObject(combo);
    event.SetInt(index);
    event.SetString(combo->GetString(static_cast<unsigned int>(index)));
    combo->GetEventHandler()->ProcessEvent(event);
}

// Lets the toolkit lay out and paint what is pending.
void settle()
{
    for (int i = 0; i < 3; ++i)
        wxYield();
}

struct Stats {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double median() const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double max() const { return *std::max_element(v.begin(), v.end()); }
};

class BenchApp : public wxApp {
public:
    bool OnInit() override
    {
        if (argc < 2) {
            std::fprintf(stderr, "usage: options_dialog_bench <program folder> [runs]\n");
            return false;
        }
        Settings.ProgramFolder = std::string(argv[1].utf8_str());
        if (Settings.ProgramFolder.back() != '/')
            Settings.ProgramFolder += '/';
        runs_ = argc > 2 ? std::max(1, std::atoi(argv[2].utf8_str())) : 15;
        CallAfter([this] { Run(); });
        return true;
    }
    int OnRun() override
    {
        wxApp::OnRun();
        return result_;
    }

private:
    void Run()
    {
        const std::string datas = Settings.ProgramFolder + "Datas/";
        const std::vector<Department> big = largestTwo(datas);
        if (big.size() < 2) {
            std::fprintf(stderr, "need two department files in %s\n", datas.c_str());
            ExitMainLoop();
            return;
        }
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(50, 50), wxSize(420, 330));
        frame->Show();
        settle();

        Stats build, shown, toSecond, toFirst, popup, readFirst, readSecond;
        // One opening beforehand: the first GTK combo box of a process loads the theme.
        delete new OptionsDialog(frame);
        for (int run = 0; run < runs_; ++run) {
            auto t0 = Clock::now();
            auto* dialog = new OptionsDialog(frame);
            dialog->SelectDepartment(big[0].number);
            const bool found = dialog->SelectTown(big[0].firstCode);
            dialog->SelectSkin(Settings.SkinName);
            build.add(msSince(t0));
            dialog->Show();
            while (!dialog->IsShownOnScreen())
                wxYield();
            settle();
            shown.add(msSince(t0));
            if (!found || dialog->townCombo->GetCount() != big[0].lines) {
                std::fprintf(stderr, "the dialog did not open on %s\n", big[0].entry.c_str());
                result_ = 1;
            }

            t0 = Clock::now();
            chooseDepartment(dialog, big[1].entry);
            settle();
            toSecond.add(msSince(t0));
            t0 = Clock::now();
            chooseDepartment(dialog, big[0].entry);
            settle();
            toFirst.add(msSince(t0));
            if (dialog->townCombo->GetCount() != big[0].lines)
                result_ = 1;

            // The list measures its entries when it first drops down.
            t0 = Clock::now();
            dialog->townCombo->Popup();
            settle();
            popup.add(msSince(t0));
            dialog->townCombo->Dismiss();
            settle();
            delete dialog;
            settle();

            t0 = Clock::now();
            getlineCount(datas + big[0].entry + ".cod");
            readFirst.add(msSince(t0));
            t0 = Clock::now();
            getlineCount(datas + big[1].entry + ".cod");
            readSecond.add(msSince(t0));
        }
        frame->Destroy();

        std::printf("largest departments: \"%s\" (%zu places), \"%s\" (%zu places); %d runs\n",
                    big[0].entry.c_str(), big[0].lines, big[1].entry.c_str(), big[1].lines, runs_);
        std::printf("%-44s %9s %9s\n", "", "median ms", "max ms");
        auto row = [](const char* what, const Stats& s) {
            std::printf("%-44s %9.2f %9.2f\n", what, s.median(), s.max());
        };
        row("open: build, fill, select", build);
        row("open: ... and shown on screen", shown);
        row("switch to the second largest (shown)", toSecond);
        row("switch back to the largest (shown)", toFirst);
        row("drop the largest town list down", popup);
        row("baseline: std::getline over the largest", readFirst);
        row("baseline: std::getline over the second", readSecond);
        std::printf("reading share of a switch to the largest: %.1f %%\n",
                    100.0 * readFirst.median() / toFirst.median());
        std::printf("target: each of open and switches under 100 ms\n");
        if (result_ != 0)
            std::printf("WARNING: the dialog did not list the expected towns\n");
        ExitMainLoop();
    }

    int runs_ = 15;
    int result_ = 0;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    setenv("GDK_BACKEND", "x11", 1);
    return wxEntry(argc, argv);
}
