#pragma once

#include <platform/widgets/editors/fieldlink.h>

#include <QSpinBox>

namespace ui {
class Dialogs;
}

namespace widgets {

// An integer spin edit bound to a field; step 1 by default.
class DbSpinEdit : public QSpinBox {
    Q_OBJECT

public:
    explicit DbSpinEdit(ui::Dialogs &dialogs, QWidget *parent = nullptr);

    void setDataField(db::DataSource *source, const QString &fieldName);
    FieldLink &link() { return m_link; }

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void refresh();
    FieldLink m_link;
    bool m_refreshing = false;
};

} // namespace widgets
