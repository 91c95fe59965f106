/*
 * Shows the recorded versions of one row as a two-level tree: a bold line for each version, with
 * the changed fields and their old and new values below it. The command asks its callback for a
 * dataset, the row's key is read from that dataset, and the dialog loads the versions while it is
 * being constructed. The helpers turn stored field names and values into the words the user knows,
 * using the dataset's lookup fields. A store failure during loading leaves the constructor as an
 * exception and is reported by the caller.
 */
#include "historyform.h"

#include "data/changerecorder.h"
#include "data/dm.h"
#include "data/history.h"
#include "data/store.h"

#include "platform/db/dataset.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/waitcursor.h"

#include <QAction>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace history {

namespace {

// The lookup field the table's windows show in place of a key column (a
// parameter's name for its number), if any.
const db::Field *lookupFor(const db::DataSet &ds, const std::string &field)
{
    // A match needs a lookup dataset, this very field as its key and a label that isn't empty.
    // keyFields is compared as a whole string, so a lookup over several key fields doesn't match a
    // single one of them.
    for (const auto &f : ds.fields())
        if (f->kind() == db::FieldKind::Lookup && f->declaration().lookupDataSet && f->declaration().keyFields == field
            && !f->displayLabel().empty())
            return f.get();
    return nullptr;
}

// A field's title as the table's windows show it, else its name.
QString titleOf(const db::DataSet &ds, const std::string &field)
{
    // The lookup's label wins over the field's own, and the bare field name is the last resort,
    // also for a field the dataset no longer has.
    if (const db::Field *lookup = lookupFor(ds, field))
        return QString::fromStdString(lookup->displayLabel());
    if (const db::Field *f = ds.findField(field); f && !f->displayLabel().empty())
        return QString::fromStdString(f->displayLabel());
    return QString::fromStdString(field);
}

// A key's value as the windows show it: the name it stands for (with the
// number, which the name may have changed since), else the number.
QString shownValue(const db::DataSet &ds, const std::string &field, const QString &value)
{
    // Only a value that reads as a whole number and has a lookup is translated. Any other text is
    // returned as it was recorded.
    const db::Field *lookup = lookupFor(ds, field);
    bool number = false;
    const qlonglong key = value.toLongLong(&number);
    if (!lookup || !number)
        return value;
    const db::FieldSpec &declared = lookup->declaration();
    const db::Value name =
        declared.lookupDataSet->lookup(declared.lookupKeyFields, {db::Value::fromInt(key)}, declared.lookupResultField);
    // The row the key points to may be gone or have no name; the number alone is then shown.
    if (name.isNull() || name.isUnassigned())
        return value;
    // Both parts go in with one arg call, so a percent sign inside the name isn't taken for a
    // mark. A name Pump with key 7 gives "Pump (7)".
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(name.toText()), value);
}

QString actionText(const data::RowVersion &v)
{
    switch (v.kind) {
    case data::ChangeKind::Insert: return v.detail ? QStringLiteral("Добавлен параметр") : QStringLiteral("Добавление");
    case data::ChangeKind::Edit: return v.detail ? QStringLiteral("Изменён параметр") : QStringLiteral("Изменение");
    case data::ChangeKind::Delete: return v.detail ? QStringLiteral("Удалён параметр") : QStringLiteral("Удаление");
    }
    // Reached only by a kind outside the three above; the version's line then has an empty action.
    return {};
}

std::optional<int64_t> currentKey(db::DataSet &ds)
{
    // Field values may be read only when the dataset is open and stands on a row, so these tests
    // come first.
    if (!ds.active() || ds.isEmpty() || ds.currentRow() == db::kNoRow)
        return std::nullopt;
    // The key is the first field, in the dataset's field order, that has ID_ anywhere in its name
    // and isn't null.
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
    // The dialog is shown without blocking and nobody keeps a pointer to it, so it deletes itself
    // when closed.
    setAttribute(Qt::WA_DeleteOnClose);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("Heading"));
    m_heading->setWordWrap(true);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("Tree"));
    m_tree->setColumnCount(3);
    m_tree->setHeaderLabels({QStringLiteral("Поле"), QStringLiteral("Было"), QStringLiteral("Стало")});
    m_tree->setAlternatingRowColors(true);
    m_tree->setUniformRowHeights(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_tree, 1);
    layout->addWidget(buttons);

    std::vector<data::RowVersion> versions;
    {
        // The inner block ends the wait cursor as soon as the versions are read. If rowVersions
        // throws, the cursor is restored too, and the widgets made so far go with their parent.
        ui::WaitCursor wait;
        versions = dm.rowVersions(table, key);
    }
    // A version names its table by position, so this list must be in the same order the positions
    // were taken from.
    const std::vector<db::DataSet *> tables = dm.dataSetsInComponentOrder();
    const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
    for (const data::RowVersion &v : versions) {
        auto *item = new QTreeWidgetItem(m_tree);
        QString action = actionText(v);
        // A detail row's number is added to tell apart several parameters changed under the same
        // record.
        if (v.detail && v.key)
            action += QStringLiteral(" (запись %1)").arg(*v.key);
        // one line a version: when, what, who and where
        QString line = QStringLiteral("%1 — %2 — пользователь %3, компьютер %4")
                           .arg(QDateTime::fromMSecsSinceEpoch(v.timeMs).toString(format), action, v.user, v.host);
        if (!v.role.isEmpty())
            line += QStringLiteral(", роль в базе данных %1").arg(v.role);
        item->setText(0, line);
        // The exact time in milliseconds is kept as data, because the text shows it only to the
        // second.
        item->setData(0, Qt::UserRole, QVariant::fromValue(qlonglong(v.timeMs)));
        // Works only for an item already in the tree, which passing m_tree to its constructor has
        // ensured.
        item->setFirstColumnSpanned(true);
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
        // A position past the end falls back to the table the dialog was opened for. With 5
        // datasets, position 4 is the last one taken from the list and 5 gives the fallback.
        const db::DataSet *ds = v.table < tables.size() ? tables[v.table] : &table;
        const std::string owner = v.detail ? data::ownerColumnOf(ds->name()) : std::string();
        for (const data::FieldChange &f : v.fields) {
            // values the program computes from others (names, positions) are not changes of their own
            if (const db::Field *df = ds->findField(f.field); df && df->kind() != db::FieldKind::Data)
                continue;
            // a detail row's own number is in its line, and the row it belongs to is this one
            if (v.detail && (f.field == owner || f.field.find("ID_") != std::string::npos))
                continue;
            auto *field = new QTreeWidgetItem(item);
            field->setText(0, titleOf(*ds, f.field));
            // A null is shown as an empty cell and isn't looked up.
            field->setText(1, f.nullBefore ? QString() : shownValue(*ds, f.field, f.before));
            field->setText(2, f.nullAfter ? QString() : shownValue(*ds, f.field, f.after));
        }
        // Opened before the columns are measured below, since the tree sizes them by the rows it
        // has laid out.
        item->setExpanded(true);
    }
    m_versions = int(versions.size());
    m_heading->setText(versions.empty() ? QStringLiteral("%1: изменений не записано.").arg(rowTitle)
                                        : QStringLiteral("%1: версий %2.").arg(rowTitle).arg(versions.size()));
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    // a little air between a long old value and the new one beside it
    for (int c = 0; c < 3; ++c) {
        m_tree->resizeColumnToContents(c);
        m_tree->setColumnWidth(c, m_tree->columnWidth(c) + 12);
    }
    // The field column gets at least 220 pixels. Contents of 150 become 162 with the margin and
    // are raised to 220, while 300 becomes 312 and stays.
    m_tree->setColumnWidth(0, std::max(m_tree->columnWidth(0), 220));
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
    THistoryForm *form = nullptr;
    // When the constructor throws, the language frees the half-made dialog, so there is nothing to
    // delete in the handler.
    try {
        form = new THistoryForm(dm, table, *key, title, parent);
    } catch (const data::StoreError &e) {
        // a shared register's history is on the server, which may be out of reach
        dialogs.error(QString::fromUtf8(e.what()));
        return;
    }
    form->show();
    form->raise();
    form->activateWindow();
}

// The window owns the action and is also the connection's context, so both end with it. The data
// module and the dialogs are captured by reference and must outlive the window.
QAction *addHistoryAction(QWidget *window, data::TDM &dm, ui::Dialogs &dialogs, std::function<db::DataSet *()> which)
{
    auto *action = new QAction(QStringLiteral("История изменений"), window);
    action->setObjectName(QStringLiteral("HistoryAction"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // The shortcut works while the focus is in this window or its children, so several open
    // windows can each have their own Ctrl+H.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The dataset is asked for at each trigger, not when the action is made, so the command
    // follows the grid in use. A null answer does nothing.
    QObject::connect(action, &QAction::triggered, window, [&dm, &dialogs, window, which = std::move(which)] {
        if (db::DataSet *ds = which())
            showRowHistory(dm, *ds, dialogs, window);
    });
    window->addAction(action);
    return action;
}

} // namespace history
