/*
 * Paints a header section in two steps, the frame over the whole section and then the label, whose
 * text has been cut at the right beforehand. The paint and shownText() share sectionOption(),
 * labelRect() and the same elision, so what shownText() returns is what gets drawn.
 */
#include "titleheader.h"

#include <QPainter>
#include <QStyleOptionHeader>

namespace widgets {

TitleHeader::TitleHeader(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
    setTextElideMode(Qt::ElideRight);
}

QString TitleHeader::shownText(int logicalIndex, const QRect &rect) const
{
    const QStyleOptionHeader opt = sectionOption(logicalIndex, rect);
    return fontMetrics().elidedText(opt.text, Qt::ElideRight, labelRect(opt, logicalIndex).width());
}

int TitleHeader::reservedSpace(int) const
{
    return 0;
}

QStyleOptionHeader TitleHeader::sectionOption(int logicalIndex, const QRect &rect) const
{
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    // a sort marker, if any, is the subclass's, drawn in its own place
    opt.sortIndicator = QStyleOptionHeader::None;
    return opt;
}

QRect TitleHeader::labelRect(const QStyleOptionHeader &option, int logicalIndex) const
{
    QRect r = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    // Only the right edge moves: a label 100 pixels wide with 15 reserved is left with 85, and the
    // text is cut to that.
    r.setRight(r.right() - reservedSpace(logicalIndex));
    return r;
}

void TitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // A rectangle without width or height has nothing to draw.
    if (!rect.isValid())
        return;
    const QStyleOptionHeader opt = sectionOption(logicalIndex, rect);
    painter->save();
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    QStyleOptionHeader label = opt;
    label.rect = labelRect(opt, logicalIndex);
    label.text = fontMetrics().elidedText(opt.text, Qt::ElideRight, label.rect.width());
    style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    painter->restore();
}

} // namespace widgets
