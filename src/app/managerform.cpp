#include "managerform.h"

#include "mainform.h"

#include <frame/imagelist.h>
#include <platform/settings/formstorage.h>

#include <QEvent>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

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
    setWindowIcon(main.ImageList1().icon(frame::ImageList::Manager));
    resize(260, 300);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setIconSize(QSize(16, 16));

    const frame::ImageList &images = main.ImageList1();
    auto *failures = new QTreeWidgetItem(TreeView1, {failuresText});
    failures->setIcon(0, images.icon(frame::ImageList::Table));
    auto *references = new QTreeWidgetItem(TreeView1, {referencesText});
    references->setIcon(0, images.icon(frame::ImageList::Folder));
    references->setData(0, FolderRole, true);
    for (const char *text : {"Расположения", "Категории", "Параметры в категориях", "Группы наименований",
                             "Параметры", "Размерности", "Документы"}) {
        auto *item = new QTreeWidgetItem(references, {QString::fromUtf8(text)});
        item->setIcon(0, images.icon(frame::ImageList::Table));
    }
    TreeView1->collapseAll();

    connect(TreeView1, &QTreeWidget::currentItemChanged, this, &TManagerForm::showFolderState);
    // A double-click anywhere in the tree, also on its empty part, acts on the
    // selected item.
    TreeView1->viewport()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TreeView1);

    FormStorage1 = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TManagerForm"));
}

TManagerForm::~TManagerForm() = default;

void TManagerForm::showFolderState(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    const frame::ImageList &images = m_main.ImageList1();
    if (previous && previous->data(0, FolderRole).toBool())
        previous->setIcon(0, images.icon(frame::ImageList::Folder));
    if (current && current->data(0, FolderRole).toBool())
        current->setIcon(0, images.icon(frame::ImageList::FolderOpen));
}

bool TManagerForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TreeView1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The tree still expands or collapses the item afterwards.
        TreeView1DblClick();
    }
    return QWidget::eventFilter(watched, event);
}

void TManagerForm::TreeView1DblClick()
{
    QTreeWidgetItem *item = TreeView1->currentItem();
    if (!item || !item->isSelected())
        return;
    const QString text = item->text(0);
    if (text == failuresText)
        m_main.OpenChildWindow(frame::win::TFaultekViewForm);
    const QTreeWidgetItem *parent = item->parent();
    const bool underReferences = parent && parent->text(0) == referencesText;
    const struct {
        const char *text;
        frame::WindowId window;
    } pairs[] = {
        {"Расположения", frame::win::TReactorForm}, {"Категории", frame::win::TSystemForm},
        {"Группы наименований", frame::win::TGroupNaimenForm}, {"Параметры", frame::win::TParam},
        {"Размерности", frame::win::TDimention}, {"Параметры в категориях", frame::win::TSystemParamForm},
        {"Документы", frame::win::TDocumentForm},
    };
    for (const auto &pair : pairs) {
        if (text == QString::fromUtf8(pair.text) && underReferences)
            m_main.OpenChildWindow(pair.window);
    }
}
