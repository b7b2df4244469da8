// Times Vestora's preview of a 1000 x 700 skin with hover: redrawing after a grid change
// (the pictures already read), beside decoding the four pictures once; a drag frame at 1:1
// and 4x beside a plain blit, the report area's drag with its sample report, and the button
// detection; and "Ouvrir une skin..." on the skin generated from them, up to its pictures
// written and the preview shown.
// Usage: preview_bench <folder with mask/normal/active/hover.png> <scratch folder> [runs]

#include "common/core/skin_format.h"
#include "creator/folder_chooser.h"
#include "creator/main_frame.h"
#include "creator/skin_preview.h"
#include "creator/skin_writer.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/window.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/filefn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 700;
const char* const kPictures[4] = {"mask", "normal", "active", "hover"};

wxString fromUtf8(const std::string& path)
{
    return wxString::FromUTF8(path.c_str());
}

wxString pathOf(const std::string& folder, const std::string& name)
{
    return fromUtf8(folder + "/" + name);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Answers the open chooser with the skin, the folder chooser with the pictures' folder and
// any question with yes, as the user would.
class Answers : public wxModalDialogHook {
public:
    std::string skin, folder;
    double answeringMs = 0;  // the user's part, taken out of the figure

protected:
    int Enter(wxDialog* dialog) override
    {
        const auto start = std::chrono::steady_clock::now();
        const int answer = Answer(dialog);
        answeringMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return answer;
    }
    void Exit(wxDialog*) override {}

private:
    int Answer(wxDialog* dialog)
    {
        if (auto* chooser = dynamic_cast<FolderChooser*>(dialog)) {
            chooser->Choose(fromUtf8(folder));
            return wxID_OK;
        }
        if (auto* chooser = dynamic_cast<wxFileDialog*>(dialog)) {
            // GTK's chooser takes a path in once it has read the folder.
            chooser->SetPath(fromUtf8(skin));
            for (int i = 0; i < 400 && chooser->GetPath() != fromUtf8(skin); ++i) {
                wxYield();
                wxMilliSleep(5);
            }
            return wxID_OK;
        }
        return wxID_YES;
    }
};

class BenchApp : public wxApp {
public:
    bool OnInit() override
    {
        if (argc < 3) {
            std::fprintf(stderr, "usage: preview_bench <pictures folder> <scratch folder> [runs]\n");
            return false;
        }
        const std::string source(argv[1].utf8_str()), scratch(argv[2].utf8_str());
        const int runs = argc > 3 ? std::max(1, std::atoi(argv[3].utf8_str())) : 15;
        wxInitAllImageHandlers();
        wxLog::SetActiveTarget(new wxLogStderr);
        result_ = Run(source, scratch, runs);
        if (result_ == 0)
            result_ = RunLarge(scratch, runs);
        return false;
    }
    int OnRun() override { return result_; }
    int OnExit() override { return result_; }

private:
    int result_ = 1;

    int Run(const std::string& source, const std::string& scratch, int runs)
    {
        // The default skin's art stretched to the benchmark size: real picture content.
        for (const char* name : kPictures) {
            wxImage image;
            if (!image.LoadFile(pathOf(source, std::string(name) + ".png"), wxBITMAP_TYPE_PNG))
                return 1;
            image.Rescale(kWidth, kHeight, wxIMAGE_QUALITY_BILINEAR);
            if (!image.SaveFile(pathOf(scratch, std::string(name) + ".png"), wxBITMAP_TYPE_PNG))
                return 1;
        }

        std::vector<double> decode;
        for (int r = 0; r < runs; ++r)
            decode.push_back(millisecondsOf([&] {
                for (const char* name : kPictures) {
                    wxImage image;
                    image.LoadFile(pathOf(scratch, std::string(name) + ".png"), wxBITMAP_TYPE_ANY, -1);
                }
            }));

        auto* form = new MainFrame();
        form->Show();
        wxTextCtrl* const paths[4] = {form->maskPathText, form->normalPathText, form->activePathText,
                                      form->hoverPathText};
        for (int i = 0; i < 4; ++i)
            paths[i]->SetValue(pathOf(scratch, std::string(kPictures[i]) + ".png"));
        const int numbers[22] = {940, 20, 40, 40, 890, 20, 40, 40, 40, 620, 48, 48, 100, 620, 48, 48,
                                 160, 620, 48, 48, 300, 200};
        for (int i = 0; i < 22; ++i)
            form->geometryTexts[(i % 4) * kGridRows + i / 4]->SetValue(wxString::Format("%d", numbers[i]));
        const std::string skin = scratch + "/Bench.hab";
        form->skinPathText->SetValue(fromUtf8(skin));

        // The viewer's template beside the default skin's pictures: the report area shows the sample.
        form->SetReportTemplate(source + "/../modele.txt");
        double firstShow = millisecondsOf([&] {
            wxCommandEvent press(wxEVT_BUTTON, ID_PREVIEW);
            form->ProcessWindowEvent(press);
            form->GetPreview()->Update();
        });
        SkinPreviewFrame* preview = form->GetPreview();
        wxYield();

        // After the typing pause: what the pause's end runs, then the paint it asks for.
        std::vector<double> redraw;
        wxTextCtrl* refreshX = form->geometryTexts[0 * kGridRows + 3];
        for (int r = 0; r < runs; ++r) {
            refreshX->ChangeValue(wxString::Format("%d", 100 + r % 2 * 7));
            redraw.push_back(millisecondsOf([&] {
                preview->ShowForm(form->CollectPreviewForm());
                preview->canvas->Update();
            }));
        }

        // Dragging the refresh button: what one pointer motion costs, up to the painted canvas,
        // at 1:1 and at 4x, beside a plain 1:1 blit of the same visible area.
        preview->SetClientSize(wxSize(kWidth, 750));
        preview->Layout();
        wxYield();
        const auto dragFrames = [&](int zoom, int index, wxPoint from, wxSize size) {
            preview->canvas->SetZoom(zoom);
            preview->canvas->Scroll(0, 0);
            std::vector<double> frames;
            for (int r = 0; r < runs; ++r) {
                const SkinRect rect{from.x + r % 5, from.y + r % 3, size.x, size.y};
                // The frame the pointer's motion gives: the form and the canvas's own repaint.
                frames.push_back(millisecondsOf([&] {
                    preview->canvas->onEdit(index, rect, false, 0);
                    preview->canvas->Update();
                }));
            }
            return median(frames);
        };
        const double drag1 = dragFrames(1, 3, wxPoint(100, 620), wxSize(48, 48));
        const double drag4 = dragFrames(4, 3, wxPoint(100, 620), wxSize(48, 48));
        // The report area's drag draws the sample report again at each new place.
        const double dragReport = dragFrames(1, kReportIndex, wxPoint(300, 200), wxSize(kReportWidth, kReportHeight));
        preview->canvas->SetZoom(1);
        std::vector<double> blit;
        {
            // A plain window over the canvas that paints one bitmap of its size, whole.
            const wxBitmap same = preview->canvas->Picture().GetSubBitmap(
                wxRect(preview->canvas->GetClientSize()).Intersect(wxRect(0, 0, kWidth, kHeight)));
            auto* plain = new wxWindow(preview, wxID_ANY, preview->canvas->GetPosition(), preview->canvas->GetClientSize());
            plain->SetBackgroundStyle(wxBG_STYLE_PAINT);
            plain->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
                wxPaintDC dc(plain);
                dc.DrawBitmap(same, 0, 0, false);
            });
            wxYield();
            for (int r = 0; r < runs; ++r)
                blit.push_back(millisecondsOf([&] {
                    plain->Refresh(false);
                    plain->Update();
                }));
            plain->Destroy();
            wxYield();
        }
        const wxSize visible = preview->canvas->GetClientSize();
        std::vector<double> detect;
        for (int r = 0; r < runs; ++r)
            detect.push_back(millisecondsOf([&] { preview->DetectButtons(); }));

        // Generating once, then opening what was written.
        {
            wxLogNull quiet;
            SkinGeometry geometry;
            for (int b = 0; b < 5; ++b)
                geometry.buttons[size_t(b)] = {numbers[4 * b], numbers[4 * b + 1], numbers[4 * b + 2], numbers[4 * b + 3]};
            geometry.reportX = numbers[20];
            geometry.reportY = numbers[21];
            wxImage images[4];
            for (int i = 0; i < 4; ++i)
                images[i].LoadFile(pathOf(scratch, std::string(kPictures[i]) + ".png"));
            if (!WriteSkinFile(fromUtf8(skin),
                               encodeSkinContent(kWidth, kHeight, images[0].GetData(), images[1].GetData(),
                                                 images[2].GetData(), images[3].GetData(), geometry)))
                return 1;
        }
        Answers answers;
        answers.skin = skin;
        answers.Register();
        std::vector<double> open;
        for (int r = 0; r < std::min(runs, 7); ++r) {
            answers.folder = scratch + "/open" + std::to_string(r);
            wxMkdir(fromUtf8(answers.folder));
            answers.answeringMs = 0;
            const double whole = millisecondsOf([&] {
                wxCommandEvent press(wxEVT_BUTTON, ID_OPEN_SKIN);
                form->ProcessWindowEvent(press);
                form->GetPreview()->Update();
            });
            open.push_back(whole - answers.answeringMs);
            if (!wxFileExists(pathOf(answers.folder, "survol.png")) ||
                form->hoverPathText->GetValue() != pathOf(answers.folder, "survol.png")) {
                std::fprintf(stderr, "preview_bench: the skin was not opened\n");
                return 1;
            }
        }
        answers.Unregister();
        form->Destroy();
        wxYield();

        std::printf("preview of a %d x %d skin with hover, median of %d runs\n", kWidth, kHeight, runs);
        std::printf("  decode the four PNG pictures once   %8.1f ms\n", median(decode));
        std::printf("  open the preview (reads them)       %8.1f ms\n", firstShow);
        std::printf("  redraw after a grid change          %8.1f ms   (target 50 ms; %.2fx the decode)\n",
                    median(redraw), median(redraw) / median(decode));
        std::printf("  plain 1:1 blit of the visible %dx%d %8.1f ms\n", visible.x, visible.y, median(blit));
        std::printf("  drag frame at 1x                    %8.1f ms   (target 16 ms; %.1fx the blit)\n", drag1,
                    drag1 / median(blit));
        std::printf("  drag frame at 4x                    %8.1f ms   (target 16 ms; %.1fx the blit)\n", drag4,
                    drag4 / median(blit));
        std::printf("  drag frame of the report area at 1x %8.1f ms   (target 16 ms; sample report redrawn)\n",
                    dragReport);
        std::printf("  \"Détecter les boutons\"              %8.1f ms   (target 200 ms)\n", median(detect));
        std::printf("  open the skin, write its pictures   %8.1f ms   (target 1000 ms, median of %zu;\n"
                    "                                                  the choosers' time left out)\n",
                    median(open), open.size());
        return 0;
    }

    // The form on four pictures of `side` x `side` written as PNG, its preview open.
    static MainFrame* FormOn(const std::string& scratch, const std::string& prefix, const wxImage (&images)[4],
                             const int (&numbers)[22])
    {
        auto* form = new MainFrame();
        form->Show();
        wxTextCtrl* const paths[4] = {form->maskPathText, form->normalPathText, form->activePathText,
                                      form->hoverPathText};
        for (int i = 0; i < 4; ++i) {
            const wxString path = pathOf(scratch, prefix + kPictures[i] + ".png");
            images[i].SaveFile(path, wxBITMAP_TYPE_PNG);
            paths[i]->SetValue(path);
        }
        for (int i = 0; i < 22; ++i)
            form->geometryTexts[(i % 4) * kGridRows + i / 4]->SetValue(wxString::Format("%d", numbers[i]));
        form->skinPathText->SetValue(pathOf(scratch, prefix + "Bench.hab"));
        wxCommandEvent press(wxEVT_BUTTON, ID_PREVIEW);
        form->ProcessWindowEvent(press);
        form->GetPreview()->Update();
        wxYield();
        return form;
    }

    // Large art: a drag frame over RGBA pictures of 2048 x 2048, and "Détecter les boutons"
    // over 4096 x 4096 dithered art, where every button region is a cloud of specks.
    int RunLarge(const std::string& scratch, int runs)
    {
        constexpr int kRgbaSide = 2048;
        {
            wxImage images[4];
            for (int i = 0; i < 4; ++i) {
                images[i].Create(kRgbaSide, kRgbaSide, false);
                unsigned char* rgb = images[i].GetData();
                for (size_t p = 0; p < size_t(kRgbaSide) * kRgbaSide; ++p) {
                    const size_t x = p % kRgbaSide, y = p / kRgbaSide;
                    const bool onButton = x >= 100 && x < 200 && y >= 100 && y < 200;
                    rgb[3 * p] = i == 0 ? 0 : static_cast<unsigned char>(x + (onButton ? 40 * i : 0));
                    rgb[3 * p + 1] = i == 0 ? 0 : static_cast<unsigned char>(y);
                    rgb[3 * p + 2] = static_cast<unsigned char>(i * 60);
                }
                // Transparent outside the window, opaque inside, as a drawing program saves RGBA
                // (a picture wholly opaque comes back from PNG without its alpha).
                images[i].InitAlpha();
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x)
                        images[i].SetAlpha(x, y, 0);
            }
            const int numbers[22] = {100, 100, 100, 100, 300, 100, 48, 48, 400, 100, 48, 48, 500, 100, 48, 48,
                                     600, 100, 48, 48, 300, 300};
            MainFrame* form = FormOn(scratch, "rgba-", images, numbers);
            SkinPreviewFrame* preview = form->GetPreview();
            preview->SetClientSize(wxSize(1000, 750));
            preview->Layout();
            wxYield();
            std::vector<double> frames;
            for (int r = 0; r < runs; ++r) {
                const SkinRect rect{300 + r % 5, 100 + r % 3, 48, 48};
                frames.push_back(millisecondsOf([&] {
                    preview->canvas->onEdit(1, rect, false, 0);
                    preview->canvas->Update();
                }));
            }
            form->Destroy();
            wxYield();
            std::printf("RGBA pictures of %d x %d, median of %d runs\n", kRgbaSide, kRgbaSide, runs);
            std::printf("  drag frame at 1x                    %8.1f ms   (target 16 ms)\n", median(frames));
        }

        constexpr int kDitherSide = 4096;
        {
            wxImage images[4];
            for (int i = 0; i < 4; ++i) {
                images[i].Create(kDitherSide, kDitherSide, false);
                unsigned char* rgb = images[i].GetData();
                uint32_t seed = 12345;
                for (size_t p = 0; p < size_t(kDitherSide) * kDitherSide; ++p) {
                    seed = seed * 1664525u + 1013904223u;
                    // A third of the pixels lit in the hover and pressed art: ragged specks and
                    // patches, tens of thousands of regions, as dithering leaves.
                    const bool lit = i >= 2 && (seed >> 24) < 85;
                    rgb[3 * p] = i == 0 ? 0 : static_cast<unsigned char>(lit ? 250 : 90);
                    rgb[3 * p + 1] = i == 0 ? 0 : 90;
                    rgb[3 * p + 2] = i == 0 ? 0 : 90;
                }
            }
            // One rough rectangle over a quarter of the art, the others not placed: the rest of the
            // art is offered as candidates.
            const int numbers[22] = {0, 0, 2048, 2048, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 100};
            MainFrame* form = FormOn(scratch, "dither-", images, numbers);
            SkinPreviewFrame* preview = form->GetPreview();
            std::vector<double> detect;
            for (int r = 0; r < std::min(runs, 5); ++r)
                detect.push_back(millisecondsOf([&] { preview->DetectButtons(); }));
            const size_t lines = preview->problems.size();
            form->Destroy();
            wxYield();
            std::printf("dithered art of %d x %d, median of %zu runs\n", kDitherSide, kDitherSide, detect.size());
            std::printf("  \"Détecter les boutons\"              %8.1f ms   (target 1000 ms; %zu problem lines)\n",
                        median(detect), lines);
        }
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new BenchApp());
    return wxEntry(argc, argv);
}
