/*
 * Builds a small window with a two-level tree of tables and opens the chosen one through the main
 * window. The constructor fills the tree and wires it: a change of the current item swaps the
 * folder icon, and a double-click caught on the tree's viewport leads to tableTreeDoubleClicked.
 * Items carry no window id, so that method recognises them by their shown text, and a caption
 * changed in one place must be changed in the other.
 */
#include "managerform.h"

#include "mainform.h"

#include <frame/imagelist.h>
#include <platform/settings/formstorage.h>

#include <QEvent>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The constructor and tableTreeDoubleClicked share these two texts, as an item's caption and as
// the key it is recognised by.
const QString referencesText = QStringLiteral("Справочники");
const QString failuresText = QStringLiteral("Таблица отказов");

enum { FolderRole = Qt::UserRole + 1 };

} // namespace

TManagerForm::TManagerForm(TMainForm &main, QWidget *parent)
    : QWidget(parent)
    , m_main(main)
{
    setObjectName(QStringLiteral("ManagerForm"));
    setWindowTitle(QStringLiteral("Таблицы"));
    setWindowIcon(main.pictures().icon(frame::ImageList::Manager));
    resize(260, 300);

    tableTree = new QTreeWidget(this);
    tableTree->setObjectName(QStringLiteral("TreeView1"));
    tableTree->setHeaderHidden(true);
    tableTree->setColumnCount(1);
    tableTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableTree->setIconSize(QSize(16, 16));

    const frame::ImageList &images = main.pictures();
    auto *failures = new QTreeWidgetItem(tableTree, {failuresText});
    failures->setIcon(0, images.icon(frame::ImageList::Table));
    auto *references = new QTreeWidgetItem(tableTree, {referencesText});
    references->setIcon(0, images.icon(frame::ImageList::Folder));
    // Only this item carries the mark; for the others data() gives an invalid variant, which reads
    // as false.
    references->setData(0, FolderRole, true);
    for (const char *text : {"Расположения", "Категории", "Параметры в категориях", "Группы наименований", "Параметры",
                             "Размерности", "Документы"}) {
        auto *item = new QTreeWidgetItem(references, {QString::fromUtf8(text)});
        item->setIcon(0, images.icon(frame::ImageList::Table));
    }
    tableTree->collapseAll();

    connect(tableTree, &QTreeWidget::currentItemChanged, this, &TManagerForm::showFolderState);
    // A double-click anywhere in the tree, also on its empty part, acts on the
    // selected item.
    tableTree->viewport()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableTree);

    storage = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TManagerForm"));
}

TManagerForm::~TManagerForm() = default;

// The open folder icon follows the current item, not whether the branch is expanded.
void TManagerForm::showFolderState(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    const frame::ImageList &images = m_main.pictures();
    // previous is null at the first change, and current is null when no item remains current, so
    // each is tested before use.
    if (previous && previous->data(0, FolderRole).toBool())
        previous->setIcon(0, images.icon(frame::ImageList::Folder));
    if (current && current->data(0, FolderRole).toBool())
        current->setIcon(0, images.icon(frame::ImageList::FolderOpen));
}

bool TManagerForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tableTree->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The tree still expands or collapses the item afterwards.
        tableTreeDoubleClicked();
    }
    return QWidget::eventFilter(watched, event);
}

void TManagerForm::tableTreeDoubleClicked()
{
    QTreeWidgetItem *item = tableTree->currentItem();
    // The current item need not be selected; without a selection the double-click opens nothing.
    if (!item || !item->isSelected())
        return;
    const QString text = item->text(0);
    if (text == failuresText)
        m_main.OpenChildWindow(frame::win::TFaultekViewForm);
    const QTreeWidgetItem *parent = item->parent();
    // The failures item is top-level and has no parent, so it matches none of the pairs although
    // the code runs on to them.
    const bool underReferences = parent && parent->text(0) == referencesText;
    const struct {
        const char *text;
        frame::WindowId window;
    } pairs[] = {
        {"Расположения", frame::win::TReactorForm},
        {"Категории", frame::win::TSystemForm},
        {"Группы наименований", frame::win::TGroupNaimenForm},
        {"Параметры", frame::win::TParam},
        {"Размерности", frame::win::TDimention},
        {"Параметры в категориях", frame::win::TSystemParamForm},
        {"Документы", frame::win::TDocumentForm},
    };
    for (const auto &pair : pairs) {
        // Whole texts are compared, so "Параметры" does not also open the window of "Параметры в
        // категориях".
        if (text == QString::fromUtf8(pair.text) && underReferences)
            m_main.OpenChildWindow(pair.window);
    }
}
