/*
 * Small helpers for windows built around grids: finding a control's register grid, making headings
 * and navigators, and a bar that resizes the panel above it. The bar notes pointer and panel
 * height on a press and works out each new height from those two, so rounding or clamping does not
 * add up during a drag.
 */
#include <platform/widgets/panes.h>

#include <platform/widgets/editors/databound.h>
#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/splittergrip.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace widgets {

DbGrid *registerGridOf(const QWidget *control)
{
    // The cast also gives nullptr when the grid found is of another class.
    return control ? qobject_cast<DbGrid *>(gridOf(control)) : nullptr;
}

QLabel *makeHeading(const QString &text, const QString &name, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setItalic(true);
    // Setting these even to false marks them as set, so they are not inherited from a parent's
    // font.
    font.setUnderline(false);
    font.setStrikeOut(false);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    return label;
}

DbNavigator *makeNavigator(ui::Dialogs &dialogs, db::DataSource *source, const QString &name, QWidget *parent,
                           const NavButtons &buttons)
{
    auto *navigator = new DbNavigator(dialogs, parent);
    navigator->setObjectName(name);
    if (!buttons.empty()) {
        QList<DbNavigator::Button> order;
        for (const auto &b : buttons)
            order << b.first;
        navigator->setButtons(order);
        for (const auto &b : buttons)
            navigator->setHint(b.first, b.second);
    }
    navigator->setDataSource(source);
    return navigator;
}

PanelSplitter::PanelSplitter(QWidget *panel, QWidget *parent)
    : QWidget(parent)
    , m_panel(panel)
{
    setFixedHeight(7);
    setCursor(Qt::SplitVCursor);
}

void PanelSplitter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintSplitterGrip(painter, rect(), Qt::Horizontal, *this);
}

void PanelSplitter::mousePressEvent(QMouseEvent *event)
{
    // Global coordinates, because the bar moves with the panel during the drag and local ones
    // would shift with it.
    m_startY = event->globalPosition().toPoint().y();
    m_startHeight = m_panel->height();
}

void PanelSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const int wanted = m_startHeight + event->globalPosition().toPoint().y() - m_startY;
    const int room = parentWidget()->height() - height() - 40;
    // In a parent 400 high, room is 400 - 7 - 40 = 353, so a wanted 500 becomes 353. The inner
    // qMax keeps the upper bound from falling below 30 in a very low parent.
    m_panel->setFixedHeight(qBound(30, wanted, qMax(30, room)));
}

} // namespace widgets
