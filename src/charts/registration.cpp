/*
 * Ties the charts window's factory and its open command to the frame; both lambdas hold
 * references, so dm and frame must outlive them.
 */
#include "registration.h"

#include "chartsform.h"

#include <frame/frame.h>

namespace charts {

void registerChartWindows(frame::Frame &frame, data::TDM &dm)
{
    frame::Frame *host = &frame;
    ui::Dialogs &dialogs = frame.dialogs();
    frame.registerWindow(frame::win::TChartsForm, [&dm, &dialogs] { return new ::TChartsForm(dm, dialogs); });
    frame.registerCommand(frame::cmd::OpenCharts, [host] { host->OpenChildWindow(frame::win::TChartsForm); });
}

} // namespace charts
