#pragma once

#include <frame/frame.h>

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace settings {
class FormStorage;
}
namespace ui {
class Dialogs;
}
namespace widgets {
class DbGrid;
struct GridColumn;
} // namespace widgets

// The column setup of the register grid focused in the window the frame's
// grid target names: column order and visibility, a sort on several columns
// with a direction each, and the number of frozen leading columns. Lives only
// while it is the active window.
class TCheckColumnForm : public QWidget {
    Q_OBJECT

public:
    static inline const QString kDescending = QStringLiteral("убыв.");
    static inline const QString kAscending = QStringLiteral("возр.");

    TCheckColumnForm(frame::Frame &host, ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TCheckColumnForm() override;

    QWidget *orderPanel() const { return m_orderPanel; }
    QSplitter *splitter() const { return m_splitter; }
    QTreeWidget *TLCustomize() const { return m_order; }
    QTreeWidget *sortTree() const { return m_sort; }
    QToolButton *SpeedButtonDown() const { return m_add; }
    QToolButton *SpeedButtonUp() const { return m_remove; }
    QLineEdit *EditFix() const { return m_editFix; }
    QToolButton *fixMoreButton() const { return m_upDownUp; }
    QToolButton *fixFewerButton() const { return m_upDownDown; }
    QPushButton *ButtonOk() const { return m_ok; }
    QPushButton *resetButton() const { return m_reset; }
    settings::FormStorage *storage() const { return m_storage; }

    // Read afresh each time: the focused register grid of the target window.
    widgets::DbGrid *targetGrid() const;
    // The grid column a row of either list stands for.
    static const widgets::GridColumn *rowColumn(const QTreeWidgetItem *row);
    // "True" when ticked, "False" when not.
    static QString visibleValue(const QTreeWidgetItem *row);

    // The handlers.
    void FormActivate();
    void FormDeactivate();
    void ButtonOkClick();
    void resetClicked();
    void SpeedButtonDownClick();
    void SpeedButtonUpClick();
    void TLCustomizeStartDrag(QTreeWidget *list);
    bool TLCustomizeDragOver(QTreeWidget *list, QObject *source) const;
    void TLCustomizeDragDrop(QTreeWidget *list);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadLists();
    void stepFixed(int delta);
    void closeWindow();

    frame::Frame &m_host;
    ui::Dialogs &m_dialogs;
    QWidget *m_orderPanel = nullptr;
    QLabel *m_orderHeading = nullptr;
    QTreeWidget *m_order = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_fixStrip = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_remove = nullptr;
    QLineEdit *m_editFix = nullptr;
    QToolButton *m_upDownUp = nullptr;
    QToolButton *m_upDownDown = nullptr;
    QTreeWidget *m_sort = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_reset = nullptr;
    settings::FormStorage *m_storage = nullptr;
    QPointer<QMdiSubWindow> m_frame;
    // the row whose drag started last, and its list
    QTreeWidgetItem *m_dragRow = nullptr;
    QTreeWidget *m_dragList = nullptr;
};
