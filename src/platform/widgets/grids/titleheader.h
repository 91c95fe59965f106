#pragma once

#include <QHeaderView>

class QStyleOptionHeader;

namespace widgets {

// Column titles that are never cut at both ends: a title too long for its
// section ends in "…". A subclass may keep room at a section's right for
// what it draws there (a sort marker).
class TitleHeader : public QHeaderView {
public:
    explicit TitleHeader(Qt::Orientation orientation, QWidget *parent = nullptr);

    // The title as drawn in a section of the given rectangle.
    QString shownText(int logicalIndex, const QRect &rect) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    // Pixels kept free at the section's right; none by default.
    virtual int reservedSpace(int logicalIndex) const;

private:
    QStyleOptionHeader sectionOption(int logicalIndex, const QRect &rect) const;
    QRect labelRect(const QStyleOptionHeader &option, int logicalIndex) const;
};

} // namespace widgets
