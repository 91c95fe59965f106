/*
 * Connects the analysis form to the frame through a factory that builds it and a command that
 * opens it.
 */
#include "registration.h"

#include "analyzeform.h"

#include <frame/frame.h>

namespace analysis {

void registerAnalysisWindows(frame::Frame &frame, data::TDM &dm)
{
    frame::Frame *host = &frame;
    ui::Dialogs &dialogs = frame.dialogs();
    // The factory holds references, so dm and the dialogs must outlive it.
    frame.registerWindow(frame::win::TAnalyzeForm, [&dm, &dialogs] { return new TAnalyzeForm(dm, dialogs); });
    frame.registerCommand(frame::cmd::OpenAnalyze, [host] { host->OpenChildWindow(frame::win::TAnalyzeForm); });
}

} // namespace analysis
