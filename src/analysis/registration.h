#pragma once

namespace data {
class TDM;
}

namespace frame {
class Frame;
}

namespace analysis {

// Registers the analysis window with the frame and gives the frame's
// OpenAnalyze command its behaviour. Called once, after the data module exists.
void registerAnalysisWindows(frame::Frame &frame, data::TDM &dm);

} // namespace analysis
