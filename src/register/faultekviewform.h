#pragma once

#include <frame/frame.h>

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
namespace data {
class TDM;
}

namespace settings {
class FormStorage;
}
namespace ui {
class Dialogs;
}
namespace widgets {
class DbGrid;
class DbNavigator;
struct GridColumn;
} // namespace widgets

// The failure list: every failure in the upper grid, sorted by the markers of
// its titles, and the parameter values of the current failure below. Both
// grids' layouts, markers included, are kept in the registry store.
class TFaultekViewForm : public QWidget, public frame::FailureListWindow {
    Q_OBJECT

public:
    TFaultekViewForm(data::TDM &dm, ui::Dialogs &dialogs, frame::Frame &host, QWidget *parent = nullptr);
    ~TFaultekViewForm() override;

    widgets::DbGrid *failureGrid() const { return m_failureGrid; }
    widgets::DbGrid *paramGrid() const { return m_paramGrid; }
    widgets::DbNavigator *failureNavigator() const { return m_failureNavigator; }
    widgets::DbNavigator *paramNavigator() const { return m_paramNavigator; }
    QWidget *paramPanel() const { return m_paramPanel; }
    QWidget *failurePanel() const { return m_failurePanel; }
    QSplitter *splitter() const { return m_splitter; }
    QStatusBar *statusBar() const { return m_statusBar; }
    QMenu *sortMenu() const { return m_sortMenu; }
    QAction *NoSorting() const { return m_noSorting; }
    QAction *SortDesc() const { return m_sortDesc; }
    QAction *SortAsc() const { return m_sortAsc; }
    settings::FormStorage *storage() const { return m_storage; }
    // The column whose title was clicked last; nullptr before the first click.
    const widgets::GridColumn *titleColumn() const { return m_titleColumn; }

    // The handlers, public for the column setup window and for tests.
    void failureGridTitleClicked(int column);
    void sortMarkingChanged(widgets::DbGrid *grid);

    // Registry subkeys of the two grid layouts.
    static QString layoutSubkey(const widgets::DbGrid &grid);

    // Most columns and a useful number of rows in both grids.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setSortMarker(int marker);
    int failurePartHeight() const;
    int parameterPartHeight() const;
    void FormShow();
    void FormDestroy();

    data::TDM &m_dm;
    ui::Dialogs &m_dialogs;
    frame::Frame &m_host;
    QWidget *m_failurePanel = nullptr;
    QLabel *m_failureHeading = nullptr;
    widgets::DbGrid *m_failureGrid = nullptr;
    widgets::DbNavigator *m_failureNavigator = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_paramPanel = nullptr;
    QLabel *m_paramHeading = nullptr;
    widgets::DbGrid *m_paramGrid = nullptr;
    widgets::DbNavigator *m_paramNavigator = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QMenu *m_sortMenu = nullptr;
    QAction *m_noSorting = nullptr;
    QAction *m_sortDesc = nullptr;
    QAction *m_sortAsc = nullptr;
    settings::FormStorage *m_storage = nullptr;
    const widgets::GridColumn *m_titleColumn = nullptr;
    bool m_shown = false;
};
