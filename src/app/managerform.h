#pragma once

#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;
class TMainForm;

namespace settings {
class FormStorage;
}

// "Таблицы": a tree of the program's tables; double-clicking opens one.
class TManagerForm : public QWidget {
    Q_OBJECT

public:
    explicit TManagerForm(TMainForm &main, QWidget *parent = nullptr);
    ~TManagerForm() override;

    QTreeWidget *tableTree = nullptr;
    settings::FormStorage *storage = nullptr;

    // Opens what the selected item names (never the item under the pointer).
    void tableTreeDoubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFolderState(QTreeWidgetItem *current, QTreeWidgetItem *previous);

    TMainForm &m_main;
};
