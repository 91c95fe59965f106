/*
 * Paints the small button pictures in code and puts them on tool buttons. The public icon
 * functions each pass a painting routine to drawn(), which runs it once per size on a shared 16 by
 * 16 coordinate grid, so a shape is described once for both sizes. The letter, dots and cross
 * helpers are shared between the pictures and set their own pen or brush, so they do not depend on
 * what was painted before them. showPictureOnly() then ties an icon to an action and its button.
 */
#include "pictures.h"

#include <QAction>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>

#include <functional>

namespace selection {

namespace {

const QColor ink(40, 40, 60);
const QColor red(200, 40, 40);

// The picture at 16 and 32 pixels, drawn on a 16 by 16 grid.
QIcon drawn(const std::function<void(QPainter &)> &draw)
{
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        // A new pixmap has undefined contents, so it is cleared before painting.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        // Smoothing is left to the 32 pixel picture; at 16 pixels the edges stay hard.
        p.setRenderHint(QPainter::Antialiasing, size > 16);
        // At 32 pixels the factor is 2, so a pen 2 units wide covers 4 pixels and the 11 unit
        // letter becomes 22 pixels high.
        p.scale(size / 16.0, size / 16.0);
        draw(p);
        // Painting has to end before the pixmap is copied into the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void letter(QPainter &p, const QRectF &r)
{
    QFont f(QStringLiteral("Sans"));
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("А"));
}

// The centres are 2.5 units apart: x = 9.5 puts the dots at 9.5 and 12.
void dots(QPainter &p, qreal x)
{
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    for (int i = 0; i < 2; ++i)
        p.drawEllipse(QPointF(x + 2.5 * i, 12.5), 0.9, 0.9);
}

void cross(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(red, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

} // namespace

QIcon matchModeIcon(MatchMode mode)
{
    return drawn([mode](QPainter &p) {
        switch (mode) {
        case MatchMode::BeginPart:
            letter(p, QRectF(0, 1, 9, 14));
            dots(p, 9.5);
            break;
        case MatchMode::MiddlePart:
            dots(p, 0.8);
            letter(p, QRectF(3.5, 1, 9, 14));
            dots(p, 12.2);
            break;
        case MatchMode::ExectPart:
            p.setPen(QPen(ink, 1));
            p.setBrush(Qt::NoBrush);
            // The half-unit corners centre the one-unit pen on whole pixels, which keeps the frame
            // sharp at 16 pixels.
            p.drawRect(QRectF(2.5, 1.5, 11, 13));
            letter(p, QRectF(2.5, 1.5, 11, 13));
            break;
        }
    });
}

QIcon clearAllIcon()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(255, 255, 250));
        p.drawRect(QRectF(2.5, 1.5, 10, 13));
        p.setPen(QPen(QColor(150, 150, 170), 1));
        for (qreal y : {4.5, 7.5, 10.5})
            p.drawLine(QPointF(4.5, y), QPointF(10.5, y));
        // Drawn last so that it lies over the corner of the page.
        cross(p, QRectF(8, 8, 6, 6));
    });
}

QIcon cancelFilterIcon()
{
    return drawn([](QPainter &p) {
        QPainterPath funnel;
        funnel.moveTo(1.5, 2.5);
        funnel.lineTo(12.5, 2.5);
        funnel.lineTo(8.5, 7.5);
        funnel.lineTo(8.5, 13.5);
        funnel.lineTo(5.5, 11.5);
        funnel.lineTo(5.5, 7.5);
        funnel.closeSubpath();
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(40, 90, 190));
        p.drawPath(funnel);
        cross(p, QRectF(9.5, 9.5, 5, 5));
    });
}

void showPictureOnly(QToolButton &button, QAction &action, const QIcon &icon)
{
    // the button takes the picture from its action whenever the action changes
    action.setIcon(icon);
    button.setDefaultAction(&action);
    button.setIconSize(QSize(16, 16));
    button.setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The name is copied once, so the action's tooltip has to be set before this call; a later
    // change of the tooltip does not reach it.
    button.setAccessibleName(action.toolTip());
}

} // namespace selection
