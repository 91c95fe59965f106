#pragma once

#include <platform/widgets/editors/fieldlink.h>

#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QToolButton;

namespace ui {
class Dialogs;
}

namespace widgets {

// A date picker bound to a date or date-time field: a text box in the short
// date format with a calendar drop-down. A two-digit year is read as a year
// from 1950 to 2049; an empty text is an empty date.
class DbDateEdit : public QWidget {
    Q_OBJECT

public:
    explicit DbDateEdit(ui::Dialogs &dialogs, QWidget *parent = nullptr);

    void setDataField(db::DataSource *source, const QString &fieldName);
    FieldLink &link() { return m_link; }

    QDate date() const; // invalid when the text is empty or no date
    void setDate(const QDate &date); // as the user's pick: edits the record
    QString text() const;
    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *dropDownButton() const { return m_button; }
    QCalendarWidget *calendar() const { return m_calendar; }
    void showCalendar();

    // Reads text in the short date format; false when it is no date.
    static bool parse(const QString &text, QDate &date);
    static QString format(const QDate &date);

signals:
    void dateChanged(const QDate &date);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void write();
    void picked(const QDate &date);

    FieldLink m_link;
    QLineEdit *m_edit = nullptr;
    QToolButton *m_button = nullptr;
    QCalendarWidget *m_calendar = nullptr;
};

} // namespace widgets
