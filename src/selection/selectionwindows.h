#pragma once

#include "filterform.h"
#include "filterform2.h"
#include "searchform.h"

#include <platform/ui/dialogs.h>

#include <QString>
#include <QWidget>

class TDM;

namespace selection {

// The rule that enables the filter, extended filter and search commands: the
// active child window is the failure list or the failure record form.
inline bool isFailureWindow(const QWidget *activeChild)
{
    return activeChild
        && (activeChild->objectName() == QLatin1String("FaultekViewForm")
            || activeChild->objectName() == QLatin1String("RecordViewForm"));
}

// Registers the two filter windows and the search window with the main
// window and gives it the commands that open them. Written against the main
// window's registry (registerWindow, OpenChildWindow, setCommand,
// activeChild, focusedRegisterGrid, setGridTarget, GridTarget, dialogs), so
// this layer needs no link to the application's: call it once, after the
// data module exists:  selection::registerSelectionWindows(mainForm, dm);
template<typename MainWindow>
void registerSelectionWindows(MainWindow &main, TDM &dm)
{
    main.registerWindow(QStringLiteral("TFilterForm"),
                        [&dm](MainWindow &m) -> QWidget * { return new TFilterForm(dm, m.dialogs()); });
    main.registerWindow(QStringLiteral("TFilterForm2"),
                        [&dm](MainWindow &m) -> QWidget * { return new TFilterForm2(dm, m.dialogs()); });
    main.registerWindow(QStringLiteral("TSearchForm"), [&dm](MainWindow &m) -> QWidget * {
        return new TSearchForm(dm, m.dialogs(), m.GridTarget());
    });

    auto enabled = [&main] { return isFailureWindow(main.activeChild()); };
    main.setCommand(
        QStringLiteral("FilterApply"),
        [&main] {
            if (isFailureWindow(main.activeChild()))
                main.OpenChildWindow(QStringLiteral("TFilterForm"));
        },
        enabled);
    main.setCommand(QStringLiteral("Filter2Apply"), [&main] { main.OpenChildWindow(QStringLiteral("TFilterForm2")); },
                    enabled);
    main.setCommand(
        QStringLiteral("LocateAction"),
        [&main] {
            QWidget *child = main.activeChild();
            if (!child || !main.focusedRegisterGrid()) {
                main.dialogs().notice(QStringLiteral("Не выбрана таблица"));
                return;
            }
            main.setGridTarget(child);
            main.OpenChildWindow(QStringLiteral("TSearchForm"));
        },
        enabled);
}

} // namespace selection
