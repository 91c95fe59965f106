#pragma once

// The frame of the failure list benchmarks: an MDI area and the one window
// class measured.

#include <common/testframe.h>

#include <register/faultekviewform.h>

namespace bench {

class FailureListFrame : public TestFrame {
public:
    FailureListFrame(data::TDM &dm, ui::Dialogs &dialogs)
        : TestFrame(dialogs)
    {
        resize(1280, 1000);
        setChildSize(QSize(1200, 900));
        registerWindow(frame::win::TFaultekViewForm,
                       [this, &dm, &dialogs] { return new TFaultekViewForm(dm, dialogs, *this); });
    }
    TFaultekViewForm *form() const { return qobject_cast<TFaultekViewForm *>(activeChild()); }
};

} // namespace bench
