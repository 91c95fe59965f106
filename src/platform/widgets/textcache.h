#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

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

} // namespace widgets
