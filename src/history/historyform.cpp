#include "historyform.h"

#include "data/dm.h"
#include "data/history.h"

#include "platform/db/dataset.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/waitcursor.h"

#include <QAction>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace history {

namespace {

// A field's title as the table's windows show it, else its name.
QString titleOf(const db::DataSet &ds, const std::string &field)
{
    if (const db::Field *f = ds.findField(field); f && !f->displayLabel().empty())
        return QString::fromStdString(f->displayLabel());
    return QString::fromStdString(field);
}

QString actionText(const data::RowVersion &v)
{
    switch (v.kind) {
    case data::ChangeKind::Insert: return v.detail ? QStringLiteral("Добавлен параметр") : QStringLiteral("Добавление");
    case data::ChangeKind::Edit: return v.detail ? QStringLiteral("Изменён параметр") : QStringLiteral("Изменение");
    case data::ChangeKind::Delete: return v.detail ? QStringLiteral("Удалён параметр") : QStringLiteral("Удаление");
    }
    return {};
}

std::optional<int64_t> currentKey(db::DataSet &ds)
{
    if (!ds.active() || ds.isEmpty() || ds.currentRow() == db::kNoRow)
        return std::nullopt;
    for (const auto &f : ds.fields())
        if (f->fieldName().find("ID_") != std::string::npos && !f->isNull())
            return f->asInteger();
    return std::nullopt;
}

} // namespace

THistoryForm::THistoryForm(data::TDM &dm, const db::DataSet &table, int64_t key, const QString &rowTitle,
                           QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("История изменений"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("Heading"));
    m_heading->setWordWrap(true);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("Tree"));
    m_tree->setColumnCount(4);
    m_tree->setHeaderLabels({QStringLiteral("Время / поле"), QStringLiteral("Пользователь / было"),
                             QStringLiteral("Компьютер / стало"), QStringLiteral("Действие")});
    m_tree->setAlternatingRowColors(true);
    m_tree->setUniformRowHeights(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_tree, 1);
    layout->addWidget(buttons);

    std::vector<data::RowVersion> versions;
    {
        ui::WaitCursor wait;
        versions = dm.rowVersions(table, key);
    }
    const std::vector<db::DataSet *> tables = dm.dataSetsInComponentOrder();
    const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    for (const data::RowVersion &v : versions) {
        auto *item = new QTreeWidgetItem(m_tree);
        item->setText(0, QDateTime::fromMSecsSinceEpoch(v.timeMs).toString(format));
        item->setText(1, v.user);
        item->setText(2, v.host);
        QString action = actionText(v);
        if (v.detail && v.key)
            action += QStringLiteral(" (запись %1)").arg(*v.key);
        item->setText(3, action);
        QFont bold = item->font(0);
        bold.setBold(true);
        for (int c = 0; c < 4; ++c)
            item->setFont(c, bold);
        const db::DataSet *ds = v.table < tables.size() ? tables[v.table] : &table;
        for (const data::FieldChange &f : v.fields) {
            auto *field = new QTreeWidgetItem(item);
            field->setText(0, titleOf(*ds, f.field));
            field->setText(1, f.nullBefore ? QString() : f.before);
            field->setText(2, f.nullAfter ? QString() : f.after);
        }
        item->setExpanded(true);
    }
    m_versions = int(versions.size());
    m_heading->setText(versions.empty()
                           ? QStringLiteral("%1: изменений не записано.").arg(rowTitle)
                           : QStringLiteral("%1: версий %2.").arg(rowTitle).arg(versions.size()));
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < 4; ++c)
        m_tree->resizeColumnToContents(c);
    resize(760, 480);
}

void showRowHistory(data::TDM &dm, db::DataSet &table, ui::Dialogs &dialogs, QWidget *parent)
{
    const std::optional<int64_t> key = currentKey(table);
    if (!key) {
        dialogs.notice(QStringLiteral("Нет текущей записи, историю которой можно показать."));
        return;
    }
    const QString title = QStringLiteral("Запись %1").arg(*key);
    auto *form = new THistoryForm(dm, table, *key, title, parent);
    form->show();
    form->raise();
    form->activateWindow();
}

QAction *addHistoryAction(QWidget *window, data::TDM &dm, ui::Dialogs &dialogs, std::function<db::DataSet *()> which)
{
    auto *action = new QAction(QStringLiteral("История изменений"), window);
    action->setObjectName(QStringLiteral("HistoryAction"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(action, &QAction::triggered, window, [&dm, &dialogs, window, which = std::move(which)] {
        if (db::DataSet *ds = which())
            showRowHistory(dm, *ds, dialogs, window);
    });
    window->addAction(action);
    return action;
}

} // namespace history
