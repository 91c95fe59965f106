/*
 * Connects the failure windows and the register's commands to the frame. Each window is registered
 * as a factory that builds a new one when called, and each command as an action paired with a
 * function that returns whether it is available.
 */
#include "registration.h"

#include "checkcolumnform.h"
#include "doubledata.h"
#include "faultekviewform.h"
#include "recordviewform.h"
#include "windowhost.h"

#include "data/dm.h"
#include "frame/frame.h"

namespace failures {

void registerFailureWindows(frame::Frame &frame, data::TDM &dm)
{
    // The lambdas below capture the frame, its dialogs and dm by address, so all three must
    // outlive these registrations.
    frame::Frame *host = &frame;
    ui::Dialogs &dialogs = frame.dialogs();
    frame.registerWindow(frame::win::TFaultekViewForm,
                         [&dm, &dialogs, host] { return new TFaultekViewForm(dm, dialogs, *host); });
    frame.registerWindow(frame::win::TRecordViewForm,
                         [&dm, &dialogs, host] { return new TRecordViewForm(dm, dialogs, *host); });
    frame.registerWindow(frame::win::TCheckColumnForm,
                         [&dialogs, host] { return new TCheckColumnForm(*host, dialogs); });
    frame.registerCommand(
        frame::cmd::DoubleData, [&dm] { DoubleDataExecute(dm); }, [&dm] { return !dm.readOnly(); });
    // The action is empty because the work sits in the second function: asking for the command's
    // state refreshes the row count, and the answer is constantly true.
    frame.registerCommand(
        frame::cmd::StatusBarAction, [] {},
        [host] {
            StatusBarActionUpdate(*host);
            return true;
        });
    frame.registerCommand(
        frame::cmd::CheckColumnAction, [host] { CheckColumnActionExecute(*host); },
        [host] { return CheckColumnActionUpdate(*host); });
}

} // namespace failures
