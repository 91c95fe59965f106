#pragma once

#include <QHash>
#include <QList>
#include <QWidget>

#include <platform/db/dataset.h>

class QHBoxLayout;
class QToolButton;

namespace db {
class DataSource;
} // namespace db

namespace ui {
class Dialogs;
} // namespace ui

namespace widgets {

// A row of tool buttons that move and edit the dataset of a data source.
// Buttons are enabled by the dataset's state; the move buttons repeat while
// held down (after 500 ms, then every 100 ms).
class DbNavigator : public QWidget {
    Q_OBJECT

public:
    enum class Button {
        First,
        PriorPage,
        Prior,
        Next,
        NextPage,
        Last,
        Insert,
        Delete,
        Edit,
        Post,
        Cancel,
        Refresh,
        SaveBookmark,
        RestoreBookmark,
    };
    Q_ENUM(Button)

    static constexpr int kPageSize = 10;

    explicit DbNavigator(ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~DbNavigator() override;

    void setDataSource(db::DataSource *source);
    db::DataSource *dataSource() const { return m_source.get(); }
    db::DataSet *dataSet() const;

    // The buttons shown, left to right. The default is the row of a reference
    // window: first, page back, prior, next, page on, last, insert, delete,
    // cancel, save bookmark, restore bookmark.
    void setButtons(const QList<Button> &buttons);
    QList<Button> buttons() const { return m_order; }
    QToolButton *button(Button b) const; // nullptr when not shown

    void setHint(Button b, const QString &hint);
    QString hint(Button b) const;
    static QString defaultHint(Button b);

    // The boxes the delete question goes through; nullptr: the application's.
    void setConfirmDelete(bool on) { m_confirmDelete = on; }
    bool confirmDelete() const { return m_confirmDelete; }

    // Runs a button as a click would, if it is enabled; errors reach the caller.
    void click(Button b);
    bool hasBookmark() const { return m_hasBookmark; }
    void updateButtons();

signals:
    void clicked(widgets::DbNavigator::Button button); // after the action ran

private:
    void run(Button b);
    bool enabledByState(Button b) const;
    void listen(db::DataSource *source);
    void unlisten();

    db::SourceLink m_source; // null once the source is destroyed
    QHBoxLayout *m_layout = nullptr;
    QList<Button> m_order;
    QHash<Button, QToolButton *> m_buttons;
    QHash<Button, QString> m_hints;
    ui::Dialogs &m_dialogs;
    bool m_confirmDelete = true;
    bool m_hasBookmark = false;
    db::Bookmark m_bookmark;
};

} // namespace widgets
