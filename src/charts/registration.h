#pragma once

namespace data {
class TDM;
}

namespace frame {
class Frame;
}

namespace charts {

// Registers the charts window with the frame and gives OpenCharts its
// behaviour. Called once, after the data module exists.
void registerChartWindows(frame::Frame &frame, data::TDM &dm);

} // namespace charts
