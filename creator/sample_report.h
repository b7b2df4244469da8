// The sample report of the preview: the viewer's template filled with a built-in forecast, drawn as the viewer draws its report.
#pragma once

#include "viewer/core/forecast.h"

#include <wx/bitmap.h>

#include <string>

class ReportWindow;
class wxWindow;

// A plausible forecast whose pictures are the built-in img0.gif to img4.gif.
Forecast SampleForecast();

class SampleReport {
public:
    // Reads the template at `templatePath` once; without a readable one there is nothing to
    // draw. The drawing window is a hidden child of `parent`.
    SampleReport(wxWindow* parent, const std::string& templatePath);
    ~SampleReport();
    SampleReport(const SampleReport&) = delete;
    SampleReport& operator=(const SampleReport&) = delete;

    bool HasTemplate() const { return !page_.empty(); }
    // The report over `background` (the skin's report background; white when unset), at the
    // report area's size; an unset bitmap without a template.
    wxBitmap Draw(const wxBitmap& background);

private:
    std::string page_;
    ReportWindow* window_ = nullptr;  // owned by the parent, unless this goes first
    bool pageRead_ = false;
};
