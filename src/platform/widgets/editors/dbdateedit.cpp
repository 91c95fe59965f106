/*
 * Edits a date field through a line edit and a popup calendar that share one write path. The link
 * calls refresh() to show the field's value and write() to store the text in the box. Typing just
 * marks the link modified and is written when the focus leaves; a calendar pick goes through
 * picked(), which fills the box and writes immediately. Dates cross between QDate and the database
 * layer as day numbers.
 */
#include "dbdateedit.h"

#include <platform/widgets/texts.h>

#include <platform/db/dataset.h>
#include <platform/db/value.h>

#include <platform/widgets/guard.h>

#include <QCalendarWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace widgets {

namespace {

QDate fromDay(int32_t day)
{
    const db::DateParts d = db::dateFromDayNumber(day);
    return QDate(d.year, d.month, d.day);
}

int32_t toDay(const QDate &d)
{
    return db::dayNumber(d.year(), d.month(), d.day());
}

} // namespace

DbDateEdit::DbDateEdit(ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
    , m_link(
          dialogs, [this] { refresh(); }, [this] { write(); })
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(m_edit, 1);
    lay->addWidget(m_button);
    m_button->setArrowType(Qt::DownArrow);
    // Clicking the button leaves the focus in the text box, so opening the calendar this way
    // causes no focus-out write.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAccessibleName(texts().editors.calendarButton);
    setFocusProxy(m_edit);
    // Through the focus proxy it is the inner line edit that gets the focus and the keys, so both
    // are watched there.
    m_edit->installEventFilter(this);

    m_calendar = new QCalendarWidget(this);
    // The popup flag makes the calendar a window of its own although it stays a child, so it can
    // reach beyond this widget and is still deleted with it.
    m_calendar->setWindowFlags(Qt::Popup);
    m_calendar->hide();
    auto pick = [this](const QDate &d) { guarded(m_link.dialogs(), [&] { picked(d); }); };
    connect(m_calendar, &QCalendarWidget::clicked, this, pick);
    connect(m_calendar, &QCalendarWidget::activated, this, pick);
    connect(m_button, &QToolButton::clicked, this, &DbDateEdit::showCalendar);
    // textEdited is sent for the user's typing and not for setText(), so refresh() can fill the
    // box without marking the link modified.
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        if (m_link.userEdit())
            m_link.setModified(true);
    });
}

void DbDateEdit::setDataField(db::DataSource *source, const QString &fieldName)
{
    m_link.setFieldName(fieldName);
    m_link.setDataSource(source);
}

bool DbDateEdit::parse(const QString &text, QDate &date)
{
    int32_t day = 0;
    // On failure date is left as the caller passed it.
    if (!db::parseDate(text.trimmed().toStdString(), db::formatSettings().shortDateFormat, day))
        return false;
    date = fromDay(day);
    return true;
}

QString DbDateEdit::format(const QDate &date)
{
    if (!date.isValid())
        return {};
    return QString::fromStdString(db::formatDate(toDay(date), db::formatSettings().shortDateFormat));
}

QDate DbDateEdit::date() const
{
    QDate d;
    return parse(m_edit->text(), d) ? d : QDate();
}

QString DbDateEdit::text() const
{
    return m_edit->text();
}

void DbDateEdit::setDate(const QDate &date)
{
    picked(date);
}

void DbDateEdit::picked(const QDate &date)
{
    // The order matters: the record must be in edit before the box changes, and the box must hold
    // the new text before the write, because write() reads the date back from it. If editing is
    // refused, refresh() puts the field's own value back and dateChanged isn't sent.
    m_calendar->hide();
    if (!m_link.edit()) {
        refresh();
        return;
    }
    // An invalid date formats to an empty text, which write() turns into a cleared field.
    m_edit->setText(format(date));
    // setText() sends no textEdited, so the change has to be marked by hand.
    m_link.setModified(true);
    m_link.writeNow();
    emit dateChanged(date);
}

void DbDateEdit::showCalendar()
{
    if (!m_link.canModify())
        return;
    const QDate d = date();
    // With an empty or unreadable text the calendar opens on today.
    m_calendar->setSelectedDate(d.isValid() ? d : QDate::currentDate());
    m_calendar->adjustSize();
    // The calendar is a top-level window, so the box's lower left corner is given in screen
    // coordinates.
    m_calendar->move(mapToGlobal(QPoint(0, height())));
    m_calendar->show();
    m_calendar->setFocus();
}

void DbDateEdit::refresh()
{
    db::Field *f = m_link.field();
    QString text;
    // A null field shows as an empty box, the counterpart of write() clearing the field for an
    // empty text.
    if (f && !f->isNull())
        text = format(fromDay(f->value().dayNumber()));
    m_edit->setText(text);
    m_edit->setReadOnly(!m_link.canModify());
    m_button->setEnabled(m_link.canModify());
}

// Stores the box's text by case: empty clears the field, an unreadable text is handed over as it
// stands, and a date is stored in the field's own type. The field is used without a test, so the
// link must have one when this runs.
void DbDateEdit::write()
{
    db::Field *f = m_link.field();
    const QString t = m_edit->text().trimmed();
    if (t.isEmpty()) {
        f->clear();
        return;
    }
    QDate d;
    if (!parse(t, d)) {
        f->setAsString(t.toStdString()); // the engine's own message for a text that is no date
        return;
    }
    if (f->dataType() == db::DataType::DateTime) {
        // keep the time of day the field had
        const double ms = f->isNull() ? 0.0 : f->value().dateTimeMs();
        // Taking the whole days off leaves the milliseconds since midnight: a field at 14:30
        // leaves 52,200,000, and the new date is stored with the same 14:30. A null field has no
        // time to keep and gets midnight.
        const double time = ms - double(f->value().dayNumber()) * db::kMsPerDay;
        f->setValue(db::Value::fromDateTime(toDay(d), f->isNull() ? 0 : int32_t(time)));
    } else {
        f->setValue(db::Value::fromDate(toDay(d)));
    }
}

bool DbDateEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusOut) {
            // Only a move to another control writes the text: when a box or
            // a popup takes the focus (another editor's error among them),
            // the text stays and is written when the user leaves it here.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_link.writeGuarded();
        } else if (event->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(event);
            if (k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier)) {
                showCalendar();
                // The key is used up here, so the line edit doesn't see Alt+Down as well.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace widgets
