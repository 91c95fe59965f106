#pragma once

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QSize>
#include <QStaticText>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <memory>

#include <utility>

namespace widgets {

// One-line texts laid out once and drawn many times: shaping the same texts
// again on every repaint is most of a grid's cost. Forgets everything when
// the font changes or it has grown large.
class TextCache {
public:
    // The text whole when it fits width (or elide is ElideNone), else cut
    // at the elide side with "…".
    QStaticText line(const QString &text, const QFont &font, int width, Qt::TextElideMode elide);
    QStaticText line(const QString &text, const QFont &font) { return line(text, font, 0, Qt::ElideNone); }

private:
    QStaticText prepared(const QString &text);

    QHash<QString, QStaticText> m_whole;
    QHash<std::pair<QString, int>, QStaticText> m_cut; // by text and room, elided
    QFont m_font;
};

// Texts wrapped at word boundaries within a box, laid out as the style lays
// out a wrapped cell (lines past the box's height dropped, the last shown
// one and any too wide ended in "…"), kept between paints: a wrapped cell's
// layout is redone twice a paint otherwise. Forgets everything when the
// font changes or it has grown large.
class WrapCache {
public:
    struct Wrapped {
        QTextLayout layout; // laid out, lines from (0, 0)
        QPointF at; // where it is drawn, from the box's top left
    };
    std::shared_ptr<const Wrapped> text(const QString &text, const QFont &font, QSize box, Qt::Alignment alignment,
                                        Qt::LayoutDirection direction, Qt::TextElideMode elide);
    // The size a cell of the text wrapped at width wants, as measure() gives
    // it: kept, as every row fitting its text asks again.
    QSize size(const QString &text, const QFont &font, int width, const std::function<QSize()> &measure);

private:
    struct Key {
        QString text;
        int width, height, alignment, direction, elide;
        bool operator==(const Key &o) const = default;
    };
    friend size_t qHash(const Key &k, size_t seed)
    {
        return qHashMulti(seed, k.text, k.width, k.height, k.alignment, k.direction, k.elide);
    }
    void forgetOnChange(const QFont &font);

    QHash<Key, std::shared_ptr<const Wrapped>> m_texts;
    QHash<std::pair<QString, int>, QSize> m_sizes; // by text and width
    QFont m_font;
};

} // namespace widgets
