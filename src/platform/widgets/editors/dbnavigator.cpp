/*
 * Offers a row of tool buttons that move through and change the dataset behind a data source. The
 * source's events lead to updateButtons(), which enables each button by what enabledByState()
 * reads from the dataset. A click passes through click(), which tests that state again, lets run()
 * act on the dataset, updates the buttons and then sends clicked. The navigator holds a single
 * bookmark, which is dropped when its source is changed or goes away.
 */
#include "dbnavigator.h"

#include <platform/widgets/texts.h>

#include <platform/db/datasource.h>
#include <platform/db/errors.h>
#include <platform/ui/dialogs.h>

#include <platform/widgets/guard.h>

#include <QHBoxLayout>
#include <QMetaEnum>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace widgets {

namespace {

using B = DbNavigator::Button;

// These buttons repeat while held down; the others act once for each press.
bool isMove(B b)
{
    return b == B::First || b == B::PriorPage || b == B::Prior || b == B::Next || b == B::NextPage || b == B::Last;
}

// Small pictures of our own, drawn so that no icon theme is needed.
QIcon makeIcon(B b, const QColor &color)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.6));
    // Shapes are filled with the pen's colour unless a case below takes the brush away.
    p.setBrush(color);
    // A triangle pointing left with its tip at x and its base at x + 5: left(6) spans 6 to 11,
    // clear of the bar at 4.
    auto left = [&](qreal x) {
        QPainterPath t;
        t.moveTo(x + 5, 3);
        t.lineTo(x, 8);
        t.lineTo(x + 5, 13);
        t.closeSubpath();
        p.drawPath(t);
    };
    // The mirror image, with its tip at x + 5: right(5) ends at 10, just short of the bar at 12.
    auto right = [&](qreal x) {
        QPainterPath t;
        t.moveTo(x, 3);
        t.lineTo(x + 5, 8);
        t.lineTo(x, 13);
        t.closeSubpath();
        p.drawPath(t);
    };
    switch (b) {
    case B::First:
        p.drawLine(QPointF(4, 3), QPointF(4, 13));
        left(6);
        break;
    case B::PriorPage:
        left(2);
        left(8);
        break;
    case B::Prior: left(5); break;
    case B::Next: right(6); break;
    case B::NextPage:
        right(3);
        right(9);
        break;
    case B::Last:
        right(5);
        p.drawLine(QPointF(12, 3), QPointF(12, 13));
        break;
    case B::Insert:
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case B::Delete: p.drawLine(QPointF(3, 8), QPointF(13, 8)); break;
    case B::Edit:
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
        p.drawLine(QPointF(3, 13), QPointF(5, 13));
        break;
    case B::Post:
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{3, 8}, {7, 12}, {13, 4}}));
        break;
    case B::Cancel:
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case B::Refresh:
        p.setBrush(Qt::NoBrush);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 30 and sweeping 300 degrees leaves a gap of 60 on the right.
        p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 300 * 16);
        break;
    case B::SaveBookmark:
    case B::RestoreBookmark: {
        // Both bookmark buttons share one shape: hollow for saving, filled for restoring.
        if (b == B::SaveBookmark)
            p.setBrush(Qt::NoBrush);
        QPainterPath m;
        m.moveTo(4, 2);
        m.lineTo(12, 2);
        m.lineTo(12, 14);
        m.lineTo(8, 10);
        m.lineTo(4, 14);
        m.closeSubpath();
        p.drawPath(m);
        break;
    }
    }
    return QIcon(pm);
}

QString buttonName(B b)
{
    // Uses the enum's key as text, so each button can be found by its object name, such as
    // PriorPage.
    return QString::fromLatin1(QMetaEnum::fromType<B>().valueToKey(int(b)));
}

} // namespace

DbNavigator::DbNavigator(ui::Dialogs &dialogs, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_dialogs(dialogs)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch goes in first and setButtons() inserts in front of it, which keeps the buttons
    // packed at the start of the row.
    m_layout->addStretch();
    setButtons({B::First, B::PriorPage, B::Prior, B::Next, B::NextPage, B::Last, B::Insert, B::Delete, B::Cancel,
                B::SaveBookmark, B::RestoreBookmark});
}

DbNavigator::~DbNavigator()
{
    // The listener captures this, so it is removed before the members it uses are destroyed.
    unlisten();
}

QString DbNavigator::defaultHint(Button b)
{
    const EditorTexts &t = texts().editors;
    switch (b) {
    case B::First: return t.firstRow;
    case B::PriorPage: return t.priorPage;
    case B::Prior: return t.priorRow;
    case B::Next: return t.nextRow;
    case B::NextPage: return t.nextPage;
    case B::Last: return t.lastRow;
    case B::Insert: return t.insertRow;
    case B::Delete: return t.deleteRow;
    case B::Edit: return t.editRow;
    case B::Post: return t.postRow;
    case B::Cancel: return t.cancelInput;
    case B::Refresh: return t.refreshData;
    case B::SaveBookmark: return t.saveBookmark;
    case B::RestoreBookmark: return t.restoreBookmark;
    }
    return {};
}

void DbNavigator::setDataSource(db::DataSource *source)
{
    // A bookmark marks a place in the old source's dataset and means nothing in the new one.
    m_hasBookmark = false;
    listen(source);
    updateButtons();
}

db::DataSet *DbNavigator::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

void DbNavigator::listen(db::DataSource *source)
{
    m_source.reset(source, db::DataSource::Listener([this](db::DataEvent e, db::Field *) {
                       // These two events leave the buttons as they are; any other event has their
                       // state worked out again.
                       if (e != db::DataEvent::UpdateRecord && e != db::DataEvent::RecordChanged)
                           updateButtons();
                   }));
    m_source.onSourceGone([this] {
        // Without its source the navigator has no dataset, so the bookmark is given up and the
        // update disables the buttons.
        m_hasBookmark = false;
        updateButtons();
    });
}

void DbNavigator::unlisten()
{
    m_source.reset();
}

void DbNavigator::setButtons(const QList<Button> &buttons)
{
    // Deleted buttons leave the layout by themselves, so just the stretch remains and inserting
    // can start at 0 again.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_order = buttons;
    const QColor color = palette().color(QPalette::ButtonText);
    int at = 0;
    for (Button b : buttons) {
        // A button named twice is made once, at its first place; at isn't raised for the second,
        // so the positions stay without gaps.
        if (m_buttons.contains(b))
            continue;
        auto *tb = new QToolButton(this);
        tb->setObjectName(buttonName(b));
        tb->setAutoRaise(true);
        // A click leaves the focus in the editor the user is working in.
        tb->setFocusPolicy(Qt::NoFocus);
        tb->setIcon(makeIcon(b, color));
        // a button of pictures only is named by its hint, for screen readers too
        const QString h = hint(b);
        tb->setToolTip(h);
        tb->setStatusTip(h);
        tb->setAccessibleName(h);
        if (isMove(b)) {
            // After half a second a held button steps ten times a second, until updateButtons()
            // finds that it can go no further.
            tb->setAutoRepeat(true);
            tb->setAutoRepeatDelay(500);
            tb->setAutoRepeatInterval(100);
        }
        connect(tb, &QToolButton::clicked, this, [this, b] { guarded(m_dialogs, [&] { click(b); }); });
        m_layout->insertWidget(at++, tb);
        m_buttons.insert(b, tb);
    }
    updateButtons();
}

QToolButton *DbNavigator::button(Button b) const
{
    return m_buttons.value(b, nullptr);
}

void DbNavigator::setHint(Button b, const QString &hint)
{
    // Kept even when the button isn't shown, so a later setButtons() picks it up.
    m_hints.insert(b, hint);
    if (QToolButton *tb = button(b)) {
        tb->setToolTip(hint);
        tb->setStatusTip(hint);
        tb->setAccessibleName(hint);
    }
}

QString DbNavigator::hint(Button b) const
{
    // Tests for an entry rather than for a text, so a hint set to empty hides the default one.
    return m_hints.contains(b) ? m_hints.value(b) : defaultHint(b);
}

// Decides from the dataset's present state whether a button may act; without an active dataset
// none may. Both updateButtons() and click() rely on it, so what is shown and what is allowed
// can't drift apart.
bool DbNavigator::enabledByState(Button b) const
{
    db::DataSet *ds = dataSet();
    const bool active = ds && ds->active();
    if (!active)
        return false;
    const bool canModify = !ds->readOnly();
    switch (b) {
    case B::First:
    case B::PriorPage:
    // Record numbers count from 1. A page button needs just one row in its direction: on row 2 of
    // 50, PriorPage is still enabled.
    case B::Prior: return ds->recNo() > 1;
    case B::Next:
    case B::NextPage:
    case B::Last: return ds->recNo() < ds->recordCount();
    case B::Insert: return canModify;
    // Deleting needs a row, while Insert above also works in an empty dataset.
    case B::Delete: return canModify && !ds->isEmpty();
    case B::Edit: return canModify && !ds->isEditing();
    case B::Post:
    // Posting and cancelling need an edit in progress, the opposite of Edit.
    case B::Cancel: return canModify && ds->isEditing();
    case B::Refresh: return true;
    case B::SaveBookmark: return !ds->isEmpty();
    case B::RestoreBookmark: return m_hasBookmark;
    }
    return false;
}

void DbNavigator::updateButtons()
{
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
        const bool on = enabledByState(it.key());
        it.value()->setEnabled(on);
        // a held button that can move no further stops repeating
        if (!on)
            it.value()->setDown(false);
    }
}

void DbNavigator::click(Button b)
{
    // Checked again because the dataset may have changed since the buttons were last updated.
    if (!enabledByState(b))
        return;
    run(b);
    // Saving or dropping a bookmark changes m_hasBookmark without any dataset event, so the update
    // is made here too. An exception from run() skips both this and the signal.
    updateButtons();
    emit clicked(b);
}

// Uses the dataset without a null test; click() has already made sure through enabledByState()
// that there is an active one.
void DbNavigator::run(Button b)
{
    db::DataSet *ds = dataSet();
    switch (b) {
    case B::First: ds->first(); break;
    case B::PriorPage: ds->moveBy(-kPageSize); break;
    case B::Prior: ds->prior(); break;
    case B::Next: ds->next(); break;
    case B::NextPage: ds->moveBy(kPageSize); break;
    case B::Last: ds->last(); break;
    case B::Insert: ds->insert(); break;
    case B::Delete: {
        // Any answer but Ok leaves the record alone. The return ends run() alone, so click() still
        // sends clicked.
        if (m_confirmDelete) {
            ui::Dialogs &d = m_dialogs;
            if (d.ask(ui::deleteRecordQuestion(), ui::Button::Ok | ui::Button::Cancel, ui::Button::Ok)
                != ui::Button::Ok)
                return;
        }
        ds->deleteRecord();
        break;
    }
    case B::Edit: ds->edit(); break;
    case B::Post: ds->post(); break;
    case B::Cancel: ds->cancel(); break;
    case B::Refresh: ds->resync(); break;
    case B::SaveBookmark:
        m_bookmark = ds->bookmark();
        // A null bookmark counts as none, which keeps RestoreBookmark disabled.
        m_hasBookmark = !m_bookmark.isNull();
        break;
    case B::RestoreBookmark: {
        // There are two ways to find the bookmark lost: the dataset declares it invalid, or the
        // jump itself fails. Other kinds of exception are passed on to the caller.
        bool gone = !ds->bookmarkValid(m_bookmark);
        if (!gone) {
            try {
                ds->gotoBookmark(m_bookmark);
            } catch (const db::DataSetError &) {
                gone = true; // no longer among the visible rows
            }
        }
        if (gone) {
            // Forgetting the lost bookmark lets the update in click() disable the button, so the
            // user isn't offered the same failing jump again.
            m_hasBookmark = false;
            m_bookmark = {};
        }
        break;
    }
    }
}

} // namespace widgets
