#include "frame.h"

#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/panes.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <array>

namespace frame {

namespace {

constexpr std::array kCommands = {
    cmd::FileOpen1, cmd::FileSaveAs1, cmd::PrinterSetupAction, cmd::PrintAction, cmd::FileExit1,
    cmd::OpenHelp, cmd::EditCut1, cmd::EditCopy1, cmd::EditPaste1, cmd::SelectAll,
    cmd::LocateAction, cmd::FaultekFormShowAction, cmd::CheckColumnAction, cmd::PreviewAction,
    cmd::StatusBarAction, cmd::OpenFaultek, cmd::OpenManager, cmd::OpenReactor, cmd::OpenSystem,
    cmd::OpenSystemParam, cmd::OpenGroupNaimen, cmd::OpenParam, cmd::OpenDimention, cmd::OpenDocument,
    cmd::OpenAnalyze, cmd::OpenCharts, cmd::FilterApply, cmd::Filter2Apply, cmd::DoubleData, cmd::DataSetFirst1,
    cmd::DataSetPrior1, cmd::DataSetNext1, cmd::DataSetLast1, cmd::DataSetInsert1, cmd::DataSetDelete1,
    cmd::DataSetEdit1, cmd::DataSetPost1, cmd::DataSetCancel1, cmd::FontEdit1, cmd::ColorSelect1,
    cmd::WindowCascade1, cmd::WindowTileHorizontal1, cmd::WindowTileVertical1, cmd::WindowMinimizeAll1,
    cmd::WindowArrangeAll1, cmd::HelpAbout1,
};

bool g_throw = false;

// Keeps the last control of its window that had the focus.
class FocusMemory : public QObject {
public:
    static constexpr const char *kName = "FocusMemory";

    explicit FocusMemory(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QString::fromLatin1(kName));
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { remember(now); });
    }
    void remember(QWidget *w)
    {
        if (w && m_window->isAncestorOf(w))
            m_last = w;
    }
    static FocusMemory *of(QWidget *window)
    {
        return dynamic_cast<FocusMemory *>(
            window->findChild<QObject *>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly));
    }
    QWidget *last() const { return m_last && m_window->isAncestorOf(m_last) ? m_last.data() : nullptr; }

private:
    QWidget *m_window;
    QPointer<QWidget> m_last;
};

} // namespace

std::span<const CommandId> commandIds()
{
    return kCommands;
}

bool isCommand(const QString &name)
{
    static const QSet<QString> names = [] {
        QSet<QString> s;
        for (CommandId id : kCommands)
            s.insert(id.toString());
        return s;
    }();
    return names.contains(name);
}

void registryFailure(const QString &what)
{
#ifndef NDEBUG
    if (!g_throw)
        qFatal("frame registry: %s", qPrintable(what));
#endif
    throw RegistryError(what.toStdString());
}

void setRegistryFailuresThrow(bool doThrow)
{
    g_throw = doThrow;
}

bool isFailureWindow(const QWidget *child)
{
    return dynamic_cast<const FailureWindow *>(child) != nullptr;
}

bool isFailureListWindow(const QWidget *child)
{
    return dynamic_cast<const FailureListWindow *>(child) != nullptr;
}

void closeChildWindow(QWidget *form)
{
    if (!form)
        return;
    // Closing the form alone would leave its frame behind, empty.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(form->parentWidget()); frame && frame->widget() == form)
        frame->close();
    else
        form->close();
}

void rememberFocus(QWidget *child)
{
    if (!child || FocusMemory::of(child))
        return;
    QWidget *now = focusedControlOf(child);
    auto *memory = new FocusMemory(child);
    memory->remember(now);
}

QWidget *focusedControlOf(QWidget *child)
{
    if (!child)
        return nullptr;
    QWidget *focus = QApplication::focusWidget();
    if (focus && child->isAncestorOf(focus))
        return focus;
    if (FocusMemory *memory = FocusMemory::of(child))
        if (QWidget *last = memory->last())
            return last;
    focus = child->focusWidget();
    return focus && child->isAncestorOf(focus) ? focus : nullptr;
}

widgets::DbGrid *focusedRegisterGrid(QWidget *child)
{
    return widgets::registerGridOf(focusedControlOf(child));
}

} // namespace frame
