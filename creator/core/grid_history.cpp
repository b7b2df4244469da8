// The creator's undo history of the grid.
#include "creator/core/grid_history.h"

void GridHistory::Reset(const GridTexts& state)
{
    current_ = state;
    merge_ = 0;
    undo_.clear();
    redo_.clear();
}

bool GridHistory::Record(const GridTexts& state, int merge)
{
    if (state == current_)
        return false;
    const bool joins = merge != 0 && merge == merge_ && !undo_.empty();
    merge_ = merge;
    redo_.clear();
    if (joins) {
        current_ = state;
        return true;
    }
    undo_.push_back(current_);
    if (undo_.size() > kSteps)
        undo_.pop_front();
    redo_.clear();
    current_ = state;
    return true;
}

std::optional<GridTexts> GridHistory::Undo()
{
    if (undo_.empty())
        return std::nullopt;
    merge_ = 0;
    redo_.push_back(current_);
    current_ = undo_.back();
    undo_.pop_back();
    return current_;
}

std::optional<GridTexts> GridHistory::Redo()
{
    if (redo_.empty())
        return std::nullopt;
    merge_ = 0;
    undo_.push_back(current_);
    current_ = redo_.back();
    redo_.pop_back();
    return current_;
}
