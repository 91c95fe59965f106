#pragma once

#include "filterbuilders.h"

#include <QStringList>
#include <QWidget>

// Just pointers and references to these types appear below, so forward declarations are enough;
// code that calls into the returned objects has to include their headers itself.
class QAction;
class QLabel;
class QModelIndex;
class QPushButton;
class QToolButton;
namespace data {
class TDM;
}

namespace settings {
class FormStorage;
}
namespace ui {
class ActionUpdater;
class Dialogs;
} // namespace ui
namespace widgets {
class DbGrid;
class DbNavigator;
} // namespace widgets

// "Расширенный фильтр": the filter as a kept list of rows (column caption,
// criterion, value) in the data module's cliFilters.
class TFilterForm2 : public QWidget {
    Q_OBJECT

public:
    static const QString kLegend;
    static const QStringList kCriteria; // offered before the first click
    static const QStringList kTextCriteria; // for a text column
    static const QStringList kOtherCriteria;

    TFilterForm2(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TFilterForm2() override;

    QLabel *legend() const { return m_legend; }
    widgets::DbGrid *rowGrid() const { return m_grid; }
    widgets::DbNavigator *navigator() const { return m_navigator; }
    QAction *ClearAll() const { return m_clearAll; }
    QAction *Apply() const { return m_apply; }
    QAction *CloseFilter() const { return m_closeFilter; }
    QToolButton *sbClearAll() const { return m_sbClearAll; }
    QPushButton *ApplyButton() const { return m_applyButton; }
    QPushButton *CloseButton() const { return m_closeButton; }
    settings::FormStorage *storage() const { return m_storage; }

    // Grid columns.
    enum Column { ColumnNameColumn, CriteriaColumn, ValueColumn };
    // Column numbers run from 0 in the order of the enum: caption 0, criterion 1, value 2.
    // Reordering the enum changes these numbers.
    QStringList pickList(Column column) const;

    // The rows in key order, as the apply reads them.
    std::vector<selection::ExtendedFilterRow> rows();
    // Both expressions of the rows; throws "Не найдено поле <...>".
    selection::FilterExpressions expressions();

    void FormShow();
    void rowGridCellClicked(const QModelIndex &index);
    void ApplyExecute();
    void ClearAllExecute();
    void updateActions();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // By Qt's rules a true result keeps the event from the watched object, and the filter sees
    // just those objects it was installed on.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<selection::ResolvedColumn> resolve(const QString &caption);
    bool gridKey(QKeyEvent *event);
    // The current cell is the grid's last (or, backwards, its first).
    bool atLastCell(bool backwards) const;
    void fitColumns();

    data::TDM &m_dm;
    ui::Dialogs &m_dialogs;
    int m_stateListener = 0;
    bool m_enterMoving = false;

    // Null until assigned; the accessors above return these pointers without a check.
    QLabel *m_legend = nullptr;
    widgets::DbGrid *m_grid = nullptr;
    widgets::DbNavigator *m_navigator = nullptr;
    QToolButton *m_sbClearAll = nullptr;
    QPushButton *m_applyButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QAction *m_clearAll = nullptr;
    QAction *m_apply = nullptr;
    QAction *m_closeFilter = nullptr;
    ui::ActionUpdater *m_updater = nullptr;
    settings::FormStorage *m_storage = nullptr;
};
