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

    widgets::DbGrid *DBGridEh2() const { return m_gridFaultek; }
    widgets::DbGrid *DBGridEh1() const { return m_gridParams; }
    widgets::DbNavigator *wwDBNavigator1() const { return m_navFaultek; }
    widgets::DbNavigator *wwDBNavigator2() const { return m_navParams; }
    QWidget *Panel1() const { return m_panel1; }
    QWidget *Panel2() const { return m_panel2; }
    QSplitter *Splitter1() const { return m_splitter; }
    QStatusBar *StatusBar1() const { return m_statusBar; }
    QMenu *PopupMenu1() const { return m_sortMenu; }
    QAction *NoSorting() const { return m_noSorting; }
    QAction *SortDesc() const { return m_sortDesc; }
    QAction *SortAsc() const { return m_sortAsc; }
    settings::FormStorage *FormStorage1() const { return m_storage; }
    // The column whose title was clicked last; nullptr before the first click.
    const widgets::GridColumn *titleColumn() const { return m_titleColumn; }

    // The handlers, public for the column setup window and for tests.
    void DBGridEh2TitleBtnClick(int column);
    void DBGridEhSortMarkingChanged(widgets::DbGrid *grid);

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
    QWidget *m_panel2 = nullptr;
    QLabel *m_label2 = nullptr;
    widgets::DbGrid *m_gridFaultek = nullptr;
    widgets::DbNavigator *m_navFaultek = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_panel1 = nullptr;
    QLabel *m_label1 = nullptr;
    widgets::DbGrid *m_gridParams = nullptr;
    widgets::DbNavigator *m_navParams = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QMenu *m_sortMenu = nullptr;
    QAction *m_noSorting = nullptr;
    QAction *m_sortDesc = nullptr;
    QAction *m_sortAsc = nullptr;
    settings::FormStorage *m_storage = nullptr;
    const widgets::GridColumn *m_titleColumn = nullptr;
    bool m_shown = false;
};
