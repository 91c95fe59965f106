#include <platform/widgets/splittergrip.h>

#include <QEvent>
#include <QObject>
#include <QPainter>
#include <QSplitter>
#include <QSplitterHandle>

namespace widgets {

namespace {

// Paints the handles it watches in place of the style's faint ones.
class GripPainter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Other objects and other events go on untouched, so dragging and hovering work as usual.
        auto *handle = qobject_cast<QSplitterHandle *>(watched);
        if (!handle || event->type() != QEvent::Paint)
            return false;
        QPainter painter(handle);
        // a vertical splitter stacks its parts: its bar runs horizontally
        paintSplitterGrip(painter, handle->rect(),
                          handle->orientation() == Qt::Vertical ? Qt::Horizontal : Qt::Vertical, *handle);
        // True stops the event here; otherwise the handle would paint itself over the grip.
        return true;
    }
};

} // namespace

void paintSplitterGrip(QPainter &painter, const QRect &rect, Qt::Orientation bar, const QWidget &widget)
{
    const QPalette &pal = widget.palette();
    painter.fillRect(rect, pal.button());
    // A light top or left edge and a dark edge opposite make the bar look raised.
    painter.setPen(pal.color(QPalette::Light));
    if (bar == Qt::Horizontal)
        painter.drawLine(rect.topLeft(), rect.topRight());
    else
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(pal.color(QPalette::Dark));
    if (bar == Qt::Horizontal)
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    else
        painter.drawLine(rect.topRight(), rect.bottomRight());
    // the grip: a short row of raised dots across the middle
    const int dots = 9;
    // Nine dots 5 pixels apart run from offset (0 - 4) * 5 = -20 to +20 around the centre.
    const int step = 5;
    const QPoint centre = rect.center();
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < dots; ++i) {
        const int offset = (i - dots / 2) * step;
        const QPoint at = bar == Qt::Horizontal ? QPoint(centre.x() + offset, centre.y() - 1)
                                                : QPoint(centre.x() - 1, centre.y() + offset);
        // A dark 2 by 2 square with one light pixel at its lower right.
        painter.fillRect(QRect(at, QSize(2, 2)), pal.color(QPalette::Dark));
        painter.fillRect(QRect(at + QPoint(1, 1), QSize(1, 1)), pal.color(QPalette::Light));
    }
}

void showSplitterGrips(QSplitter &splitter)
{
    // The splitter owns the filter, which lives as long as it does.
    auto *grips = new GripPainter(&splitter);
    // Starts at 1 because Qt keeps handle 0 hidden. Handles of parts added later are not watched.
    for (int i = 1; i < splitter.count(); ++i)
        splitter.handle(i)->installEventFilter(grips);
}

} // namespace widgets
