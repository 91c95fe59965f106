#include "textcache.h"

#include <QFontMetrics>

namespace widgets {

namespace {
constexpr qsizetype kMostTexts = 20000;
} // namespace

// Lays the text out with m_font, so line() must have set the font before calling.
QStaticText TextCache::prepared(const QString &text)
{
    auto it = m_whole.find(text);
    if (it == m_whole.end()) {
        QStaticText st(text);
        // Without this, text that looks like markup would be detected and drawn as rich text.
        st.setTextFormat(Qt::PlainText);
        st.prepare(QTransform(), m_font);
        it = m_whole.insert(text, st);
    }
    return *it;
}

QStaticText TextCache::line(const QString &text, const QFont &font, int width, Qt::TextElideMode elide)
{
    // The size is checked before adding, so a map can hold 20001 entries until the next call
    // empties both.
    if (font != m_font || m_whole.size() > kMostTexts || m_cut.size() > kMostTexts) {
        m_whole.clear();
        m_cut.clear();
        m_font = font;
    }
    // The whole text is prepared even if it ends up cut, as its width decides that.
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
