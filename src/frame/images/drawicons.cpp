// Draws the program's pictures into PNG files (16 and 32 pixels).
// Not part of the build; run it once after changing a picture:
//   g++ -std=c++20 -fPIC drawicons.cpp $(pkg-config --cflags --libs Qt6Gui) -o drawicons
//   QT_QPA_PLATFORM=offscreen ./drawicons <this folder>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>

namespace {

// Colours shared by several pictures; changing one here alters every picture that uses it.
const QColor ink(40, 40, 60);
const QColor blue(40, 90, 190);
const QColor paper(255, 255, 250);
const QColor yellow(240, 200, 80);
const QColor green(40, 150, 60);
const QColor red(200, 40, 40);

using Draw = std::function<void(QPainter &)>;

// Callers pass edges at .5 because a pen 1 wide is centred on its line: an edge at 1.5 covers
// exactly 1 to 2, one whole pixel at size 16. The ink pen and paper brush stay set afterwards, and
// several pictures go on drawing with them.
void sheet(QPainter &p, QRectF r)
{
    p.setPen(QPen(ink, 1));
    p.setBrush(paper);
    p.drawRect(r);
}

// The height is split into rows + 1 equal bands, the top one being the shaded header. For "table",
// 11 / 4 = 2.75, so the lines fall at 5.25, 8 and 10.75, and the first of them is the header's
// lower edge.
void grid(QPainter &p, QRectF r, int rows, int cols)
{
    sheet(p, r);
    p.setBrush(QColor(150, 180, 230));
    p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() / (rows + 1)));
    for (int i = 1; i <= rows; ++i) {
        const qreal y = r.top() + i * r.height() / (rows + 1);
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    // Starts at 1 and stops before cols because the sheet already has its outer edges; 2 columns
    // need one line.
    for (int j = 1; j < cols; ++j) {
        const qreal x = r.left() + j * r.width() / cols;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    }
}

void folder(QPainter &p, bool open)
{
    p.setPen(QPen(QColor(130, 90, 20), 1));
    p.setBrush(yellow.darker(110));
    // The tab goes first so that the body, which starts 1 lower, covers its bottom edge.
    p.drawRect(QRectF(1.5, 3.5, 5, 2));
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    if (open) {
        p.setBrush(yellow.lighter(115));
        // The front flap shares the body's bottom edge at 13.5 and leans to the right past its
        // side, which makes the folder look open.
        QPolygonF lid {{1.5, 13.5}, {4.5, 7.5}, {15.5, 7.5}, {14.5, 13.5}};
        p.drawPolygon(lid);
    }
}

// Draws one or two triangles, with an optional bar at the side they point to. The bar and the
// double form share the same space (a left bar covers 3 to 5, the first of two triangles 3 to 8),
// so pictures() never asks for both.
void arrow(QPainter &p, bool left, bool bar, bool twice)
{
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    // x is the left edge of a triangle 5 wide, whichever way it points.
    auto tri = [&](qreal x) {
        QPolygonF t = left ? QPolygonF {{x + 5, 3}, {x + 5, 13}, {x, 8}} : QPolygonF {{x, 3}, {x, 13}, {x + 5, 8}};
        p.drawPolygon(t);
    };
    if (twice) {
        tri(3);
        tri(8);
    } else {
        // The start leaves a gap of 1 to the bar: pointing left, the bar ends at 5 and the
        // triangle starts at 6; pointing right, the triangle ends at 10 and the bar starts at 11.
        tri(left ? 6 : 5);
    }
    if (bar)
        p.drawRect(left ? QRectF(3, 3, 2, 10) : QRectF(11, 3, 2, 10));
}

// x and y are the centre of the lens. The handle starts 2.5 right and down, about 3.5 along the
// diagonal and so on the rim, and runs to 6 right and down, which must still fit the tile.
void magnifier(QPainter &p, qreal x, qreal y)
{
    p.setPen(QPen(ink, 2));
    p.setBrush(QColor(200, 230, 255));
    p.drawEllipse(QPointF(x, y), 3.5, 3.5);
    p.drawLine(QPointF(x + 2.5, y + 2.5), QPointF(x + 6, y + 6));
}

void funnel(QPainter &p, QColor c)
{
    p.setPen(QPen(ink, 1));
    p.setBrush(c);
    p.drawPolygon(QPolygonF {{1.5, 2.5}, {14.5, 2.5}, {9.5, 8.5}, {9.5, 14.5}, {6.5, 12.5}, {6.5, 8.5}});
}

// Later rectangles cover earlier ones, so the list runs from the back window to the front one. The
// strip 2 high at the top is the title bar.
void windows(QPainter &p, const QList<QRectF> &rects)
{
    for (const QRectF &r : rects) {
        p.setPen(QPen(ink, 1));
        p.setBrush(paper);
        p.drawRect(r);
        p.setBrush(blue);
        p.drawRect(QRectF(r.left(), r.top(), r.width(), 2));
    }
}

// Maps the base name of each output file to its drawing code. The keys are spelled like the names
// table of ImageList, which loads the pictures by those names. A drawing works in a square of 16
// by 16 units, whatever the pixel size, and gets a fresh painter, so pen and brush carry over only
// within one picture.
const std::map<QString, Draw> &pictures()
{
    static const std::map<QString, Draw> all {
        {"table", [](QPainter &p) { grid(p, QRectF(1.5, 2.5, 13, 11), 3, 2); }},
        {"folder", [](QPainter &p) { folder(p, false); }},
        {"folderopen", [](QPainter &p) { folder(p, true); }},
        {"manager",
         [](QPainter &p) {
             p.setPen(QPen(ink, 1));
             // The connecting lines go first so that the root box hides the top of the trunk.
             p.drawLine(QPointF(3.5, 4), QPointF(3.5, 12.5));
             p.drawLine(QPointF(3.5, 8.5), QPointF(7, 8.5));
             p.drawLine(QPointF(3.5, 12.5), QPointF(7, 12.5));
             p.setBrush(yellow);
             p.drawRect(QRectF(1.5, 1.5, 5, 3));
             p.setBrush(paper);
             p.drawRect(QRectF(7.5, 6.5, 7, 4));
             p.drawRect(QRectF(7.5, 11, 7, 3.5));
         }},
        {"form",
         [](QPainter &p) {
             sheet(p, QRectF(1.5, 1.5, 13, 13));
             p.setPen(QPen(ink, 1));
             // Four rows 3 apart: the labels lie at 4.5, 7.5, 10.5 and 13.5, each at half the
             // height of its field. The last field ends at 14.5, on the sheet's own edge.
             for (int i = 0; i < 4; ++i) {
                 p.drawLine(QPointF(3, 4.5 + 3 * i), QPointF(6, 4.5 + 3 * i));
                 p.setBrush(Qt::white);
                 p.drawRect(QRectF(7.5, 3.5 + 3 * i, 5, 2));
             }
         }},
        {"cut",
         [](QPainter &p) {
             p.setPen(QPen(ink, 1.2));
             // The blades cross at x = 8, so each one runs to the ring on the opposite side.
             p.drawLine(QPointF(4, 1), QPointF(10.5, 10));
             p.drawLine(QPointF(12, 1), QPointF(5.5, 10));
             p.setBrush(Qt::NoBrush);
             p.setPen(QPen(red, 1.5));
             p.drawEllipse(QPointF(4.5, 12), 2.5, 2.5);
             p.drawEllipse(QPointF(11.5, 12), 2.5, 2.5);
         }},
        {"copy",
         [](QPainter &p) {
             sheet(p, QRectF(1.5, 1.5, 8, 10));
             // The second sheet hides a corner of the first; the text lines then use the pen it
             // left set.
             sheet(p, QRectF(6.5, 4.5, 8, 10));
             p.drawLine(QPointF(8, 8.5), QPointF(13, 8.5));
             p.drawLine(QPointF(8, 11.5), QPointF(13, 11.5));
         }},
        {"paste",
         [](QPainter &p) {
             p.setPen(QPen(QColor(110, 70, 20), 1));
             p.setBrush(QColor(200, 150, 80));
             p.drawRect(QRectF(1.5, 2.5, 10, 12));
             p.setBrush(QColor(160, 160, 160));
             p.drawRect(QRectF(4.5, 1.5, 4, 3));
             sheet(p, QRectF(7.5, 6.5, 7, 8));
         }},
        {"selectall",
         [](QPainter &p) {
             grid(p, QRectF(1.5, 1.5, 13, 13), 3, 2);
             p.setPen(Qt::NoPen);
             // An alpha of 110 out of 255 lets the grid lines show through the selection, which
             // starts just below the header's edge at 4.75.
             p.setBrush(QColor(40, 90, 190, 110));
             p.drawRect(QRectF(2, 5, 12, 9));
         }},
        {"filter", [](QPainter &p) { funnel(p, QColor(90, 170, 240)); }},
        {"filter2",
         [](QPainter &p) {
             funnel(p, QColor(240, 170, 60));
             // The green plus is drawn over the funnel and marks the difference from "filter".
             p.setPen(QPen(green, 2));
             p.drawLine(QPointF(12, 10), QPointF(12, 15.5));
             p.drawLine(QPointF(9.5, 12.8), QPointF(15, 12.8));
         }},
        {"locate", [](QPainter &p) { magnifier(p, 6, 6); }},
        {"columns",
         [](QPainter &p) {
             sheet(p, QRectF(1.5, 1.5, 13, 13));
             p.setPen(Qt::NoPen);
             p.setBrush(blue);
             p.drawRect(QRectF(3, 3, 3, 10));
             p.setBrush(QColor(150, 180, 230));
             p.drawRect(QRectF(7, 3, 3, 10));
             p.setBrush(green);
             p.drawRect(QRectF(11, 3, 2, 10));
         }},
        {"preview",
         [](QPainter &p) {
             sheet(p, QRectF(1.5, 1.5, 10, 13));
             p.drawLine(QPointF(3, 4.5), QPointF(10, 4.5));
             p.drawLine(QPointF(3, 6.5), QPointF(10, 6.5));
             // The lens comes last because it has to cover the right part of the second text line.
             magnifier(p, 9, 9);
         }},
        {"print",
         [](QPainter &p) {
             // Back to front: the sheet going in, the body, then the sheet coming out over the
             // body.
             sheet(p, QRectF(4.5, 1.5, 7, 5));
             p.setBrush(QColor(170, 170, 180));
             p.drawRect(QRectF(1.5, 6.5, 13, 6));
             sheet(p, QRectF(4.5, 10.5, 7, 4));
             p.setPen(Qt::NoPen);
             p.setBrush(green);
             p.drawRect(QRectF(11.5, 8, 2, 1.5));
         }},
        {"analyze",
         [](QPainter &p) {
             p.setPen(QPen(ink, 1));
             p.drawLine(QPointF(1.5, 1), QPointF(1.5, 14.5));
             p.drawLine(QPointF(1.5, 14.5), QPointF(15, 14.5));
             p.setBrush(blue);
             // In each bar top and height add up to 14.5, the base line: 8.5 + 6, 4.5 + 10, 10.5 +
             // 4. Keep that sum when changing a bar.
             p.drawRect(QRectF(3.5, 8.5, 3, 6));
             p.setBrush(green);
             p.drawRect(QRectF(7.5, 4.5, 3, 10));
             p.setBrush(red);
             p.drawRect(QRectF(11.5, 10.5, 3, 4));
         }},
        {"help",
         [](QPainter &p) {
             p.setPen(QPen(blue.darker(120), 1));
             p.setBrush(blue);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             QFont f("Sans");
             // The size is in the picture's units, so the painter's scale makes it 22 pixels in
             // the large file. The shape of the glyph depends on the fonts of the machine that
             // runs this.
             f.setPixelSize(11);
             f.setBold(true);
             p.setFont(f);
             p.setPen(Qt::white);
             p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, "?");
         }},
        {"about",
         [](QPainter &p) {
             p.setPen(QPen(green.darker(120), 1));
             p.setBrush(green);
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             // The letter is built from two rectangles and needs no font. Both span 7 to 9, around
             // the disc's centre at 8.
             p.drawRect(QRectF(7, 7, 2, 5));
             p.drawRect(QRectF(7, 4, 2, 2));
         }},
        {"saveas",
         [](QPainter &p) {
             p.setPen(QPen(ink, 1));
             p.setBrush(blue);
             p.drawRect(QRectF(1.5, 1.5, 13, 13));
             p.setBrush(Qt::white);
             p.drawRect(QRectF(3.5, 1.5, 9, 5));
             p.setBrush(QColor(200, 200, 210));
             p.drawRect(QRectF(4.5, 9.5, 7, 5));
         }},
        {"pagesetup",
         [](QPainter &p) {
             sheet(p, QRectF(2.5, 1.5, 10, 13));
             p.setPen(QPen(QColor(120, 120, 120), 1, Qt::DotLine));
             // The dotted margin lies 2 inside the sheet on all four sides. Its fill is the paper
             // brush left by sheet(), so only the dots show.
             p.drawRect(QRectF(4.5, 3.5, 6, 9));
         }},
        {"exit",
         [](QPainter &p) {
             p.setPen(QPen(ink, 1));
             p.setBrush(QColor(150, 100, 60));
             p.drawRect(QRectF(3.5, 1.5, 8, 13));
             p.setBrush(QColor(240, 240, 240));
             p.drawRect(QRectF(5.5, 3.5, 6, 11));
             p.setPen(QPen(red, 2));
             // The shaft and both strokes of the head meet at (15, 8), beyond the door's edge at
             // 11.5.
             p.drawLine(QPointF(9, 8), QPointF(15, 8));
             p.drawLine(QPointF(13, 6), QPointF(15, 8));
             p.drawLine(QPointF(13, 10), QPointF(15, 8));
         }},
        {"first", [](QPainter &p) { arrow(p, true, true, false); }},
        {"prior", [](QPainter &p) { arrow(p, true, false, false); }},
        {"next", [](QPainter &p) { arrow(p, false, false, false); }},
        {"last", [](QPainter &p) { arrow(p, false, true, false); }},
        {"priorpage", [](QPainter &p) { arrow(p, true, false, true); }},
        {"nextpage", [](QPainter &p) { arrow(p, false, false, true); }},
        {"insert",
         [](QPainter &p) {
             p.setPen(Qt::NoPen);
             p.setBrush(green);
             // Both bars are 13 long and 3 thick and cross at (8.5, 8.5). The "delete" picture
             // repeats the horizontal one, so the two signs line up.
             p.drawRect(QRectF(7, 2, 3, 13));
             p.drawRect(QRectF(2, 7, 13, 3));
         }},
        {"delete",
         [](QPainter &p) {
             p.setPen(Qt::NoPen);
             p.setBrush(red);
             p.drawRect(QRectF(2, 7, 13, 3));
         }},
        {"edit",
         [](QPainter &p) {
             p.setPen(QPen(ink, 1));
             p.setBrush(yellow);
             p.drawPolygon(QPolygonF {{2, 14}, {3, 10}, {11, 2}, {14, 5}, {6, 13}});
             p.setBrush(red);
             // The two lower points of the red end lie on the long edges of the yellow shape: 9.5
             // + 3.5 = 13 like 3 + 10, and 12.5 + 6.5 = 19 like 14 + 5. Move them together.
             p.drawPolygon(QPolygonF {{11, 2}, {14, 5}, {12.5, 6.5}, {9.5, 3.5}});
         }},
        {"post",
         [](QPainter &p) {
             p.setPen(QPen(green, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.drawPolyline(QPolygonF {{2, 8}, {6, 12}, {14, 3}});
         }},
        {"cancel",
         [](QPainter &p) {
             p.setPen(QPen(red, 2.5, Qt::SolidLine, Qt::RoundCap));
             p.drawLine(QPointF(3, 3), QPointF(13, 13));
             p.drawLine(QPointF(13, 3), QPointF(3, 13));
         }},
        {"bookmark",
         [](QPainter &p) {
             p.setPen(QPen(ink, 1));
             p.setBrush(red);
             // The notch at x = 8 is midway between the sides at 4.5 and 11.5.
             p.drawPolygon(QPolygonF {{4.5, 1.5}, {11.5, 1.5}, {11.5, 14.5}, {8, 11}, {4.5, 14.5}});
         }},
        {"gotobookmark",
         [](QPainter &p) {
             p.setPen(QPen(ink, 1));
             p.setBrush(red);
             // A ribbon 6 wide instead of 7 and moved to the left, which frees 9 to 15 for the
             // arrow.
             p.drawPolygon(QPolygonF {{1.5, 1.5}, {7.5, 1.5}, {7.5, 14.5}, {4.5, 11.5}, {1.5, 14.5}});
             p.setPen(Qt::NoPen);
             p.setBrush(blue);
             p.drawPolygon(QPolygonF {{9, 4}, {9, 12}, {15, 8}});
         }},
        {"font",
         [](QPainter &p) {
             QFont f("Serif");
             f.setPixelSize(15);
             f.setBold(true);
             p.setFont(f);
             p.setPen(ink);
             p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, "A");
         }},
        {"color",
         [](QPainter &p) {
             QFont f("Serif");
             f.setPixelSize(12);
             f.setBold(true);
             p.setFont(f);
             p.setPen(ink);
             // The text box runs from -1 to 12 and so ends where the colour bar begins.
             p.drawText(QRectF(0, -1, 16, 13), Qt::AlignCenter, "A");
             p.setPen(Qt::NoPen);
             p.setBrush(red);
             p.drawRect(QRectF(1, 12, 14, 3));
         }},
        {"cascade",
         [](QPainter &p) {
             windows(p, {QRectF(1.5, 1.5, 8, 7), QRectF(4.5, 4.5, 8, 7), QRectF(7.5, 7.5, 7, 7)});
         }},
        {"tilehorizontal",
         [](QPainter &p) {
             // Two windows 6 high with a gap of 1, one above the other; "tilevertical" puts them
             // side by side.
             windows(p, {QRectF(1.5, 1.5, 13, 6), QRectF(1.5, 8.5, 13, 6)});
         }},
        {"tilevertical",
         [](QPainter &p) {
             windows(p, {QRectF(1.5, 1.5, 6, 13), QRectF(8.5, 1.5, 6, 13)});
         }},
        {"minimizeall",
         [](QPainter &p) {
             windows(p, {QRectF(1.5, 1.5, 13, 8)});
             p.setPen(Qt::NoPen);
             p.setBrush(ink);
             p.drawRect(QRectF(2, 12, 5, 2));
             p.drawRect(QRectF(9, 12, 5, 2));
         }},
        {"arrangeall",
         [](QPainter &p) {
             p.setPen(QPen(ink, 1));
             p.setBrush(paper);
             // Boxes start at 0.5, 5.5 and 10.5 and are 4.5 wide, which leaves 0.5 between them.
             for (int i = 0; i < 3; ++i)
                 p.drawRect(QRectF(0.5 + 5 * i, 10.5, 4.5, 4));
         }},
        {"program",
         [](QPainter &p) {
             // the program's own picture: a register sheet on a blue tile,
             // with the orbits of an atom for the plant's reactors
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(30, 80, 160));
             p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
             p.setPen(QPen(QColor(20, 40, 90), 0.6));
             p.setBrush(paper);
             p.drawRect(QRectF(2.5, 2, 8.5, 11));
             p.setPen(QPen(QColor(120, 140, 180), 0.7));
             for (qreal y : {4.5, 6.5, 8.5, 10.5})
                 p.drawLine(QPointF(3.8, y), QPointF(9.8, y));
             p.setPen(QPen(QColor(240, 150, 30), 0.9));
             p.setBrush(Qt::NoBrush);
             // Centre of the atom. The orbits reach 3.8 from it, to 15.0, and so stay inside the
             // tile, which ends at 15.5.
             const QPointF c(11.2, 11.2);
             for (int angle : {0, 60, 120}) {
                 // Each orbit turns about c on its own. Without save and restore the shifts and
                 // turns would add up, and the later orbits would land elsewhere. Three angles are
                 // enough, as an ellipse turned by 180 degrees is the same again.
                 p.save();
                 p.translate(c);
                 p.rotate(angle);
                 p.drawEllipse(QPointF(0, 0), 3.8, 1.5);
                 p.restore();
             }
             p.setPen(Qt::NoPen);
             p.setBrush(QColor(200, 40, 40));
             p.drawEllipse(c, 1.0, 1.0);
         }},
        {"charts",
         [](QPainter &p) {
             // falling bars under a rising cumulative line
             p.setPen(QPen(ink, 1));
             p.drawLine(QPointF(1.5, 1), QPointF(1.5, 14.5));
             p.drawLine(QPointF(1.5, 14.5), QPointF(15, 14.5));
             p.setBrush(blue);
             p.drawRect(QRectF(3, 5.5, 3, 9));
             p.setBrush(QColor(110, 150, 220));
             p.drawRect(QRectF(7, 9.5, 3, 5));
             p.setBrush(QColor(170, 195, 235));
             p.drawRect(QRectF(11, 11.5, 3, 3));
             p.setPen(QPen(red, 1.4));
             p.setBrush(Qt::NoBrush);
             // The points stand over the middles of the bars (3 + 1.5 = 4.5, then 8.5 and 12.5). y
             // grows downwards, so 6, 3, 1.8 is a rising line.
             p.drawPolyline(QPolygonF({QPointF(4.5, 6), QPointF(8.5, 3), QPointF(12.5, 1.8)}));
         }},
    };
    return all;
}

} // namespace

// Renders every picture twice from the same drawing code, into the folder given as first argument
// or else the current one. The application object must exist before a picture draws text.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    for (const auto &[name, draw] : pictures()) {
        for (int size : {16, 32}) {
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined contents, so the background has to be cleared first.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // At 16 pixels the lines already fit the pixel grid and smoothing would only blur
            // them; the 32 pixel version is smoothed.
            painter.setRenderHint(QPainter::Antialiasing, size > 16);
            // Size 32 gives a factor of 2: an edge at 1.5 moves to 3 and its pen becomes 2 pixels
            // wide.
            painter.scale(size / 16.0, size / 16.0);
            draw(painter);
            // Painting has to be finished before the image is written.
            painter.end();
            // The "@2x" suffix is the one ImageList adds for its 32 pixel file.
            image.save(out.filePath(size == 16 ? name + ".png" : name + "@2x.png"));
        }
    }
    return 0;
}
