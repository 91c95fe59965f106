#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QTreeWidget;
class QAction;

namespace data {
class TDM;
}
namespace db {
class DataSet;
}
namespace ui {
class Dialogs;
}

namespace history {

// "История изменений": every version of one row, oldest first, with its time,
// user and computer and the fields it changed (before, after); a failure's
// parameter values and the row's deletion among them. It reads the history
// through the data module when it opens and keeps no link to the row.
class THistoryForm : public QDialog {
    Q_OBJECT

public:
    THistoryForm(data::TDM &dm, const db::DataSet &table, int64_t key, const QString &rowTitle,
                 QWidget *parent = nullptr);

    QTreeWidget *Tree() const { return m_tree; }
    QLabel *Heading() const { return m_heading; }
    int versionCount() const { return m_versions; }

private:
    QTreeWidget *m_tree;
    QLabel *m_heading;
    int m_versions = 0;
};

// Opens the history of the current row of table (known by its key column);
// tells the user when there is no current row or it has no key.
void showRowHistory(data::TDM &dm, db::DataSet &table, ui::Dialogs &dialogs, QWidget *parent);

// The command "История изменений" (Ctrl+H) on a window: the history of the
// current row of the dataset that which() gives (the one of the grid in use).
QAction *addHistoryAction(QWidget *window, data::TDM &dm, ui::Dialogs &dialogs, std::function<db::DataSet *()> which);

} // namespace history
