#pragma once

#include <platform/widgets/grids/dbgrid.h>

#include <QPointer>
#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
namespace data {
class TDM;
}

namespace db {
class DataSet;
}
namespace settings {
class FormStorage;
}
namespace ui {
class Dialogs;
}

// "Поиск": moves a register grid's dataset to the first record whose value
// in a chosen column begins with, or equals, a typed text.
//
// The column list is filled once, from the grid the window is created for.
// Its entries keep the field name and the dataset (which the data module
// owns), never the grid's columns: when that grid's window is closed, the
// list and the searches stay on the same dataset, and nothing reads the
// grid again.
class TSearchForm : public QWidget {
    Q_OBJECT

public:
    // gridTarget: the child window whose focused control is the register grid
    // to search (or that grid itself); nullptr leaves the column list empty.
    TSearchForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *gridTarget, QWidget *parent = nullptr);
    ~TSearchForm() override;

    QComboBox *ComboFieldList() const { return m_comboFieldList; }
    QComboBox *ComboSearch() const { return m_comboSearch; }
    QToolButton *sbBeginPart() const { return m_sbBeginPart; }
    QToolButton *sbExectPart() const { return m_sbExectPart; }
    QAction *BeginPart() const { return m_beginPart; }
    QAction *ExectPart() const { return m_exectPart; }
    QAction *Search() const { return m_search; }
    QAction *CancelSearch() const { return m_cancelSearch; }
    QPushButton *SearchButton() const { return m_searchButton; }
    QPushButton *CloseButton() const { return m_closeButton; }
    QWidget *panel() const { return m_panel; }
    settings::FormStorage *storage() const { return m_storage; }

    // The grid the column list was filled from, while it exists.
    widgets::DbGrid *grid() const { return m_grid; }

    void ComboFieldListChange();
    void SearchExecute();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Entry {
        QString fieldName;
        db::DataSet *dataSet = nullptr;
    };

    void FormCreate(QWidget *gridTarget);
    void FormShow();
    const Entry *chosenEntry() const;

    data::TDM &m_dm;
    ui::Dialogs &m_dialogs;
    QPointer<widgets::DbGrid> m_grid;
    QList<Entry> m_entries;
    bool m_showing = false;

    QWidget *m_panel = nullptr;
    QLabel *m_columnLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QComboBox *m_comboFieldList = nullptr;
    QComboBox *m_comboSearch = nullptr;
    QToolButton *m_sbBeginPart = nullptr;
    QToolButton *m_sbExectPart = nullptr;
    QPushButton *m_searchButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QAction *m_beginPart = nullptr;
    QAction *m_exectPart = nullptr;
    QAction *m_search = nullptr;
    QAction *m_cancelSearch = nullptr;
    settings::FormStorage *m_storage = nullptr;
};
