/*
 * Gives the frame factories for two filter windows and a search window, plus three commands that
 * open them, all enabled by one test of the active child window.
 */
#include "selectionwindows.h"

#include "filterform.h"
#include "filterform2.h"
#include "searchform.h"

#include <frame/frame.h>

namespace selection {

bool isFailureWindow(const QWidget *activeChild)
{
    return frame::isFailureWindow(activeChild);
}

void registerSelectionWindows(frame::Frame &frame, data::TDM &dm)
{
    // The lambdas keep this pointer and a reference to dm, so frame and data module must outlive
    // the registrations. The dialogs and the grid target are fetched when a window is created, not
    // here.
    frame::Frame *host = &frame;
    frame.registerWindow(frame::win::TFilterForm, [&dm, host] { return new TFilterForm(dm, host->dialogs()); });
    frame.registerWindow(frame::win::TFilterForm2, [&dm, host] { return new TFilterForm2(dm, host->dialogs()); });
    frame.registerWindow(frame::win::TSearchForm,
                         [&dm, host] { return new TSearchForm(dm, host->dialogs(), host->GridTarget()); });

    auto enabled = [host] { return isFailureWindow(host->activeChild()); };
    frame.registerCommand(
        frame::cmd::FilterApply,
        [host] {
            if (isFailureWindow(host->activeChild()))
                host->OpenChildWindow(frame::win::TFilterForm);
        },
        enabled);
    frame.registerCommand(
        frame::cmd::Filter2Apply, [host] { host->OpenChildWindow(frame::win::TFilterForm2); }, enabled);
    frame.registerCommand(
        frame::cmd::LocateAction, [host] { host->openForFocusedGrid(frame::win::TSearchForm); }, enabled);
}

} // namespace selection
