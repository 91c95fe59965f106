#pragma once

#include <data/fields.h>

#include <QString>
#include <QWidget>

class QAction;
class QMenu;
class QPainter;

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
class GroupingGrid;
}

// The statistics analysis: the failures the failure dataset holds, grouped,
// sorted and summed by a grouping grid of its own (the dataset's order is not
// touched), saved as a hypertext, workbook or XML file. Every opening starts
// from the same layout; only the window's placement is stored.
class TAnalyzeForm : public QWidget {
    Q_OBJECT

public:
    // The text shown under each row while the row preview is on: the
    // failure's cause, what a reader of the statistics wants next to the
    // names it is grouped by.
    static inline const QString kPreviewField = data::fields::cliFaultek::BriefCase;
    static inline const QString kSaveFilter =
        QStringLiteral("Гипертекстовые файлы (*.txt)|*.txt|Файлы MS Excel (*.xls)|*.xls|Файлы данных (*.xml)|*.xml");

    // The save dialog's state: its file name and filter (as "text|mask|..."),
    // and the chosen entry, 1-based. It is shown through the dialogs.
    struct SaveDialog {
        QString fileName;
        QString filter;
        int filterIndex = 1;
    };

    TAnalyzeForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TAnalyzeForm() override;

    widgets::GroupingGrid *groupingGrid() const { return m_grid; }
    QMenu *saveMenu() const { return m_popup; }
    QAction *saveSelectionItem() const { return m_saveSelectionItem; }
    QAction *saveAllItem() const { return m_saveAllItem; }
    SaveDialog &saveDialog() { return m_saveDialog; }
    settings::FormStorage *storage() const { return m_storage; }
    QSize sizeHint() const override { return {900, 560}; }
    // The menu the last right click opened, or nullptr.
    QMenu *shownMenu() const;

    // The handlers.
    static void groupingGridDrawCell(QString &text);
    bool groupingGridDrawBackground(QPainter &painter, const QRect &rect);
    void groupingGridMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos,
                             const QPoint &globalPos);
    void saveSelectionClicked();
    void saveAllClicked();
    void SaveGridToFile(bool allRows);

private:
    void setUpGrid();

    data::TDM &m_dm;
    ui::Dialogs &m_dialogs;
    widgets::GroupingGrid *m_grid = nullptr;
    QMenu *m_popup = nullptr;
    QAction *m_saveSelectionItem = nullptr;
    QAction *m_saveAllItem = nullptr;
    QAction *m_separator = nullptr;
    QAction *m_expandAll = nullptr;
    QAction *m_collapseAll = nullptr;
    SaveDialog m_saveDialog;
    settings::FormStorage *m_storage = nullptr;
};
