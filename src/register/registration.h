#pragma once

namespace data {
class TDM;
}

namespace frame {
class Frame;
}

namespace failures {

// Registers the failure windows with the frame and gives the frame's
// commands of the register their behaviour: DoubleData, StatusBarAction
// and CheckColumnAction. Called once, after the data module exists.
void registerFailureWindows(frame::Frame &frame, data::TDM &dm);

} // namespace failures
