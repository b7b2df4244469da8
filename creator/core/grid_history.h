// Undo and redo of the form's 22 numbers: one state a step, as the preview and the fields change them.
#pragma once

#include "creator/core/skin_problems.h"

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

using GridTexts = std::array<std::string, kGridFieldCount>;

class GridHistory {
public:
    // At least this many steps can be undone; the oldest go first. A state is 22 short
    // texts, so a long keyboard layout costs little.
    static constexpr size_t kSteps = 1000;

    // Forgets every step; `state` is where the form is now.
    void Reset(const GridTexts& state);
    // A finished change: `state` becomes the current one, the previous one a step back and
    // whatever was undone is gone. An unchanged state records nothing (false). Changes in a
    // row with the same non-zero `merge` key are one step, as drawing programs keep a run of
    // arrow presses; any other change, an undo or a redo ends the run.
    bool Record(const GridTexts& state, int merge = 0);
    // The state to show, or nothing when there is no step in that direction.
    std::optional<GridTexts> Undo();
    std::optional<GridTexts> Redo();

    const GridTexts& Current() const { return current_; }
    size_t UndoSteps() const { return undo_.size(); }
    size_t RedoSteps() const { return redo_.size(); }

private:
    GridTexts current_{};
    int merge_ = 0;  // the key of the run the current state ends, 0 for none
    std::deque<GridTexts> undo_, redo_;
};
