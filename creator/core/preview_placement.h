// Where the preview window opens beside the form, so that it never hides the form's fields.
#pragma once

#include "common/core/rect_math.h"

#include <cstdint>
#include <vector>

// Where the preview window goes beside the form on a screen's work area, all in screen
// pixels, window frames included.
struct PreviewPlacement {
    Rect64 area;        // the screen's work area
    Rect64 form;        // the form window
    Rect64 keepClear;   // "Générer la Skin": never covered
    std::vector<Rect64> controls;  // the form's fields and buttons: covered as little as can be
    int64_t wantedWidth = 0, wantedHeight = 0;  // the preview's size at 1:1
    int64_t minWidth = 0, minHeight = 0;        // below this it is no longer usable
    int64_t gap = 0;    // between the form and the preview
};

// The roomiest side of the form that holds at least the minimal preview, the preview made
// no larger than that room (its canvas scrolls); when no side has that room, the whole
// area at the minimal size, placed where it covers nothing of `keepClear`, then the least
// of the controls, then the least of the form.
Rect64 placePreview(const PreviewPlacement& p);
