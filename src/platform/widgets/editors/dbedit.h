#pragma once

#include <platform/widgets/editors/fieldlink.h>

#include <QLabel>
#include <QLineEdit>

namespace ui {
class Dialogs;
}

namespace widgets {

// A line edit bound to a field; its length is limited to the field's size.
class DbEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DbEdit(ui::Dialogs &dialogs, QWidget *parent = nullptr);

    void setDataField(db::DataSource *source, const QString &fieldName);
    FieldLink &link() { return m_link; }

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void refresh();
    FieldLink m_link;
};

// A read-only text that shows a field of the current record.
class DbText : public QLabel {
    Q_OBJECT

public:
    explicit DbText(ui::Dialogs &dialogs, QWidget *parent = nullptr);

    void setDataField(db::DataSource *source, const QString &fieldName);
    // Sizes itself to the text, as a label without a fixed width.
    void setAutoSize(bool on) { m_autoSize = on; }

private:
    void refresh();
    FieldLink m_link;
    bool m_autoSize = true;
};

} // namespace widgets
