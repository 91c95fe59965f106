#include "textcache.h"

#include <QFontMetrics>
#include <QStyle>
#include <QTextOption>

namespace widgets {

namespace {
constexpr qsizetype kMostTexts = 20000;
} // namespace

QStaticText TextCache::prepared(const QString &text)
{
    auto it = m_whole.find(text);
    if (it == m_whole.end()) {
        QStaticText st(text);
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), m_font);
        it = m_whole.insert(text, st);
    }
    return *it;
}

QStaticText TextCache::line(const QString &text, const QFont &font, int width, Qt::TextElideMode elide)
{
    if (font != m_font || m_whole.size() > kMostTexts || m_cut.size() > kMostTexts) {
        m_whole.clear();
        m_cut.clear();
        m_font = font;
    }
    const QStaticText whole = prepared(text);
    if (elide == Qt::ElideNone || whole.size().width() <= width)
        return whole;
    // cutting measures the whole text again: kept per room, as a column's
    // width rarely changes
    const std::pair<QString, int> key(text, width);
    auto it = m_cut.find(key);
    if (it == m_cut.end()) {
        QStaticText st(QFontMetrics(m_font).elidedText(text, elide, width));
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), m_font);
        it = m_cut.insert(key, st);
    }
    return *it;
}

} // namespace widgets

namespace widgets {

namespace {

constexpr qsizetype kMostWrapped = 2000;

// Lines of the box's width from the top; with lastVisible, stops at the
// last line whose next would pass maxHeight and tells which it is (-1 when
// every line fits).
void layOut(QTextLayout &layout, int width, int maxHeight, int *lastVisible)
{
    if (lastVisible)
        *lastVisible = -1;
    qreal height = 0;
    layout.beginLayout();
    for (int i = 0;; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        if (maxHeight > 0 && lastVisible && height + line.height() > maxHeight) {
            *lastVisible = layout.createLine().isValid() ? i : -1;
            break;
        }
    }
    layout.endLayout();
}

} // namespace

void WrapCache::forgetOnChange(const QFont &font)
{
    if (font != m_font || m_texts.size() > kMostWrapped || m_sizes.size() > kMostWrapped) {
        m_texts.clear();
        m_sizes.clear();
        m_font = font;
    }
}

QSize WrapCache::size(const QString &text, const QFont &font, int width, const std::function<QSize()> &measure)
{
    forgetOnChange(font);
    const std::pair<QString, int> key(text, width);
    if (auto it = m_sizes.constFind(key); it != m_sizes.cend())
        return *it;
    return *m_sizes.insert(key, measure());
}

std::shared_ptr<const WrapCache::Wrapped> WrapCache::text(const QString &text, const QFont &font, QSize box,
                                                          Qt::Alignment alignment, Qt::LayoutDirection direction,
                                                          Qt::TextElideMode elide)
{
    forgetOnChange(font);
    const Key key {text, box.width(), box.height(), int(alignment), int(direction), int(elide)};
    if (auto it = m_texts.constFind(key); it != m_texts.cend())
        return *it;

    const QRect room(QPoint(0, 0), box);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(direction);
    option.setAlignment(QStyle::visualAlignment(direction, alignment));

    // which lines show and which end in "…", where the first shown one goes
    QTextLayout probe(text, font);
    probe.setTextOption(option);
    int lastVisible = -1;
    layOut(probe, room.width(), (alignment & Qt::AlignVCenter) ? room.height() : -1, &lastVisible);
    const QRect bounds =
        QStyle::alignedRect(Qt::LayoutDirectionAuto, alignment, probe.boundingRect().size().toSize(), room);
    auto wrapped = std::make_shared<Wrapped>();
    wrapped->at = QPointF(room.x(), bounds.top());
    const QFontMetrics metrics(font);
    QString shown;
    qreal height = 0;
    const int lines = probe.lineCount();
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = probe.lineAt(i);
        height += line.height();
        if (height + bounds.top() <= room.top()) { // above the box
            wrapped->at.ry() += line.height();
            continue;
        }
        const bool tooWide = line.naturalTextWidth() > room.width();
        bool lastShown = lastVisible == i;
        if (!tooWide && i + 1 < lines) {
            // the last line shown when less than half the next would show
            const int next = int(height + probe.lineAt(i + 1).height() / 2);
            if (next + bounds.top() > room.height() + room.top())
                lastShown = true;
        }
        QString part = text.mid(line.textStart(), line.textLength());
        if (tooWide || lastShown) {
            if (lastShown) {
                if (part.endsWith(QChar::LineSeparator))
                    part.chop(1);
                part += QChar(0x2026);
            }
            shown += metrics.elidedText(part, elide, room.width());
            if (i < lines - 1 && !shown.endsWith(QChar::LineSeparator))
                shown += QChar::LineSeparator;
        } else {
            shown += part;
        }
        if (height + bounds.top() >= room.bottom() || (lastVisible >= 0 && lastVisible == i))
            break;
    }
    wrapped->layout.setText(shown);
    wrapped->layout.setFont(font);
    wrapped->layout.setTextOption(option);
    layOut(wrapped->layout, room.width(), -1, nullptr);
    return *m_texts.insert(key, std::move(wrapped));
}

} // namespace widgets
