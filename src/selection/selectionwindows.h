#pragma once

class QWidget;
namespace data {
class TDM;
}

namespace frame {
class Frame;
}

namespace selection {

// The rule that enables the filter, extended filter and search commands: the
// active child window is the failure list or the failure record form.
bool isFailureWindow(const QWidget *activeChild);

// Registers the two filter windows and the search window with the frame and
// gives it the commands that open them. Called once, after the data module
// exists.
void registerSelectionWindows(frame::Frame &frame, data::TDM &dm);

} // namespace selection
