#pragma once

#include <platform/db/datasource.h>

#include <QString>

#include <functional>

namespace db {
class DataSet;
class Field;
} // namespace db

namespace ui {
class Dialogs;
} // namespace ui

namespace widgets {

// Binds one editor to one field of a data source: shows the field when the
// record changes, puts the dataset into editing when the user changes the
// editor, and writes the pending text when a post is coming (or the editor
// loses focus).
class FieldLink {
public:
    FieldLink(ui::Dialogs &dialogs, std::function<void()> refresh, std::function<void()> write);
    ~FieldLink();
    FieldLink(const FieldLink &) = delete;
    FieldLink &operator=(const FieldLink &) = delete;

    void setDataSource(db::DataSource *source);
    db::DataSource *dataSource() const { return m_source.get(); }
    void setFieldName(const QString &name);
    QString fieldName() const { return m_fieldName; }

    db::DataSet *dataSet() const;
    db::Field *field() const; // nullptr while closed or unknown
    bool canModify() const;

    // Before a change by the user: puts the dataset into editing (inserting
    // when it is empty). False when the field cannot be changed.
    bool edit();
    // The same for a change the user made: an error (or a refusal by the
    // dataset's handlers) goes to the error box and the editor shows the field again.
    bool userEdit();
    // Writes a pending change when the editor loses focus; errors go to the error box.
    void writeGuarded();
    ui::Dialogs &dialogs() const { return m_dialogs; }
    bool modified() const { return m_modified; }
    void setModified(bool on) { m_modified = on; }
    // Writes a pending change now; errors reach the caller.
    void writeNow();
    void refreshNow();

private:
    void onEvent(int event, db::Field *field);

    std::function<void()> m_refresh;
    std::function<void()> m_write;
    db::SourceLink m_source; // null once the source is destroyed
    QString m_fieldName;
    bool m_modified = false;
    bool m_busy = false; // our own edit() or write is running
    ui::Dialogs &m_dialogs;
};

} // namespace widgets
