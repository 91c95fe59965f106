/*
 * Lays a grid out on pages and draws them for a painter, a printer or as plain text, and holds the
 * component that opens the preview. The PrintJob constructor settles what the rows depend on, in
 * this order: page geometry, font, column widths, bands of columns, title height. layoutSome then
 * places rows one after another and notes where pages start; it can stop between rows and go on
 * later. render and pageText take their rows from those page starts and read the texts again from
 * the selection. Layout and drawing therefore have to measure alike, which they do by sharing
 * Measure and rowHeight. GridPrinter keeps the settings from one job to the next and hands out
 * copies with the markers replaced.
 */
#include "gridprinter.h"

#include <platform/widgets/texts.h>

#include <platform/widgets/grids/dbgrid.h>
#include <platform/widgets/printing/pagesetupdialog.h>
#include <platform/widgets/printing/printpreview.h>

#include <platform/db/value.h>

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace widgets {

namespace {

constexpr double mm = PrintJob::UnitsPerMm;
constexpr double cellPadX = 0.8 * mm;
constexpr double cellPadY = 0.4 * mm;
constexpr double bandGap = 1.5 * mm; // between the header, the texts and the grid
constexpr double lineWidth = 0.15 * mm;
constexpr std::size_t widthSample = 1000; // rows measured for optimal widths
constexpr double minFitPoints = 4; // letters made smaller to fit the page stop there

// A font in layout units: its pixel size is its point size at 600 dots an inch,
// so texts measure the same on the screen, in a file and on paper.
QFont layoutFont(const QFont &font, double pointSize)
{
    QFont f = font;
    // 9 points give 9 * 600 / 72 = 75 pixels; 8 points give 66.67, rounded to 67. Because of this
    // rounding, letters do not shrink in exact proportion to the point size. The floor of 1 is
    // needed because Qt accepts no pixel size of zero or less.
    f.setPixelSize(std::max(1, int(std::lround(pointSize * PrintJob::UnitsPerInch / 72.0))));
    f.setStyleStrategy(QFont::ForceOutline);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false); // lines are measured by the advances of their letters
    return f;
}

double pointSizeOf(const QFont &font)
{
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    // A font set in pixels reports a point size of -1. Its pixels are then taken at 96 to the
    // inch, so 12 pixels become 9 points; a font with neither size counts as 9 points.
    return font.pixelSize() > 0 ? font.pixelSize() * 72.0 / 96.0 : 9.0;
}

} // namespace

QFont PrintSettings::defaultHeaderFooterFont()
{
    QFont f;
    f.setFamily(f.defaultFamily());
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(8);
    return f;
}

bool PrintSettings::operator==(const PrintSettings &o) const
{
    // A field added to PrintSettings needs its own term here, or settings that differ in it
    // compare equal. Page sizes are compared by their dimensions, so a different name alone makes
    // no difference.
    return fitToPageWidth == o.fitToPageWidth && wrapLines == o.wrapLines
        && optimalColumnWidths == o.optimalColumnWidths && colour == o.colour && marginsMm == o.marginsMm
        && pageSize.isEquivalentTo(o.pageSize) && orientation == o.orientation && headerFooterFont == o.headerFooterFont
        && font == o.font && pageHeader == o.pageHeader && pageFooter == o.pageFooter && beforeGrid == o.beforeGrid
        && afterGrid == o.afterGrid && pageNumbers == o.pageNumbers;
}

// The advances of the letters of one font, kept as they are asked for, and
// the greedy word wrap that both the layout and the drawing use.
class PrintJob::Measure {
public:
    explicit Measure(const QFont &font)
        : m_font(font)
        , m_metrics(font)
        , m_advances(0x10000, -1.f)
    {
        m_line = m_metrics.lineSpacing();
        m_ascent = m_metrics.ascent();
    }

    const QFont &font() const { return m_font; }
    double lineHeight() const { return m_line; }
    double ascent() const { return m_ascent; }

    double advance(QChar c) const
    {
        // The table has a slot for each 16-bit code unit, and -1 marks one not measured yet. This
        // const method writes to it, so a Measure must not be used from two threads at once.
        float &a = m_advances[c.unicode()];
        if (a < 0)
            a = float(m_metrics.horizontalAdvance(c));
        return a;
    }

    double width(QStringView s) const
    {
        double w = 0;
        for (QChar c : s)
            w += advance(c);
        return w;
    }

    // The widest run of letters that no line can break: between spaces and
    // line breaks, a hyphen staying with the part before it.
    double longestWord(QStringView s) const
    {
        double best = 0, w = 0;
        for (QChar c : s) {
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                best = std::max(best, w);
                w = 0;
            } else {
                w += advance(c);
                // A hyphen ends a piece here because wrap may break after it: "well-known" counts
                // as "well-" and "known", and the wider of the two is the result.
                if (c == u'-') {
                    best = std::max(best, w);
                    w = 0;
                }
            }
        }
        // The last word has no separator after it, so it is compared here.
        return std::max(best, w);
    }

    // Calls line(start, length) for each line of text broken to width: at
    // spaces and after hyphens where it can, inside a word that is wider
    // than the line.
    template<typename Emit>
    int wrap(QStringView text, double width, Emit &&line) const
    {
        // With letters and spaces 1 wide and a width of 8, "aaa bbb ccc" runs to the third word,
        // where w is 8 and one more letter does not fit. The last space is the break: line(0, 7)
        // is called, start becomes 8, and the closing call is line(8, 3), so the result is 2.
        int lines = 0;
        qsizetype start = 0;
        qsizetype breakEnd = -1, breakNext = -1; // the last place to break: end of the line, start of the next
        double w = 0, consumed = 0; // width of the line; of the line up to breakNext
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text[i];
            if (c == u'\n' || c == u'\r') {
                line(start, i - start);
                ++lines;
                // A carriage return followed by a line feed is one line break, not two.
                if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                    ++i;
                start = i + 1;
                w = 0;
                // A place to break found in the finished line must not be used for the next one.
                breakEnd = -1;
                continue;
            }
            const double a = advance(c);
            if (c == u' ' || c == u'\t') {
                // a space may hang past the edge
                breakEnd = i;
                // The space belongs to neither line: the old one ends before it and the new one
                // starts after it. Its width does go into consumed, so that subtracting consumed
                // leaves just the letters already read for the new line.
                breakNext = i + 1;
                w += a;
                consumed = w;
                continue;
            }
            // The test i > start lets a line take its first letter however narrow the width is,
            // and so ends the loop. A second pass is possible when the letters carried over still
            // do not fit together with this one; breakEnd is cleared by then, so that pass splits
            // the word right here.
            while (w + a > width && i > start) {
                if (breakEnd >= start && breakNext > start) {
                    line(start, breakEnd - start);
                    w -= consumed;
                    start = breakNext;
                } else {
                    line(start, i - start);
                    start = i;
                    w = 0;
                }
                breakEnd = -1;
                ++lines;
            }
            w += a;
            // Unlike a space, the hyphen stays on the old line, so the end of that line and the
            // start of the next are the same position. Before a space no break is noted, as the
            // space provides one itself.
            if (c == u'-' && i + 1 < n && text[i + 1] != u' ') {
                breakEnd = i + 1;
                breakNext = i + 1;
                consumed = w;
            }
        }
        // The rest is passed on even when it is empty, so an empty text counts as one line and a
        // text ending in a line break has an empty line after it.
        line(start, n - start);
        return lines + 1;
    }

    int lineCount(QStringView text, double width) const
    {
        return wrap(text, width, [](qsizetype, qsizetype) {});
    }

    QString elided(const QString &text, double width) const
    {
        QString one = text;
        one.replace(u'\n', u' ').replace(u'\r', u' ');
        if (this->width(one) <= width)
            return one;
        const QChar dots(0x2026);
        // Room for the dots is set aside first and letters are added while they fit. In a cell
        // narrower than the dots, the dots alone remain.
        double w = advance(dots);
        qsizetype k = 0;
        while (k < one.size() && w + advance(one[k]) <= width)
            w += advance(one[k++]);
        return one.left(k) + dots;
    }

private:
    QFont m_font;
    QFontMetricsF m_metrics;
    mutable std::vector<float> m_advances;
    double m_line = 0, m_ascent = 0;
};

PrintJob::PrintJob(DbGrid &grid, const PrintSettings &settings)
    : m_selection(grid, GridSelection::Scope::Whole)
    , m_settings(settings)
{
    m_small = std::make_unique<Measure>(layoutFont(settings.headerFooterFont, pointSizeOf(settings.headerFooterFont)));

    // The page layout gets no margins of its own and only turns the paper to its orientation. The
    // margins are taken off below, in layout units.
    const QPageLayout page(settings.pageSize, settings.orientation, QMarginsF(), QPageLayout::Millimeter);
    const QSizeF paperMm = page.fullRect(QPageLayout::Millimeter).size();
    m_paper = QSizeF(paperMm.width() * mm, paperMm.height() * mm);
    const QMarginsF &mg = settings.marginsMm;
    m_printable = QRectF(QPointF(mg.left() * mm, mg.top() * mm),
                         QPointF(m_paper.width() - mg.right() * mm, m_paper.height() - mg.bottom() * mm));
    if (m_printable.width() < 10 * mm || m_printable.height() < 10 * mm)
        m_printable = QRectF(QPointF(0, 0), m_paper); // margins that leave nothing: the whole sheet

    const double small = m_small->lineHeight();
    m_contentTop = m_printable.top() + (settings.pageHeader.isEmpty() ? 0 : small + bandGap);
    // The page footer text and the page number share one line, so either of them reserves the
    // band.
    const bool footerBand = settings.pageNumbers || !settings.pageFooter.isEmpty();
    m_contentBottom = m_printable.bottom() - (footerBand ? small + bandGap : 0);

    if (settings.colour) {
        const QPalette &p = grid.palette();
        m_text = p.color(QPalette::Text);
        m_base = p.color(QPalette::Base);
        m_titleFill = grid.titleColor();
        m_titleText = grid.horizontalHeader()->palette().color(QPalette::ButtonText);
        m_lines = p.color(QPalette::Mid);
    } else {
        m_text = Qt::black;
        m_base = Qt::white;
        m_titleFill = QColor(0xe4, 0xe4, 0xe4);
        m_titleText = Qt::black;
        m_lines = Qt::black;
    }

    // Fitting a grid wider than the page makes it smaller as a whole, letters
    // included, down to a size that is still read easily; what is still too
    // wide then gets narrower columns and wraps.
    const QFont gridFont = settings.font.value_or(grid.font());
    m_fontPoints = pointSizeOf(gridFont);
    setFont(gridFont, m_fontPoints);
    computeWidths();
    if (settings.fitToPageWidth) {
        // as large as the longest words of the columns allow (sizes are
        // whole pixels, so it may take a second step)
        for (int step = 0; step < 4; ++step) {
            // Only the narrowest acceptable widths count here. A grid whose full texts are too
            // wide but whose longest words fit keeps its letter size, and fitWidths makes it wrap
            // instead.
            const double least = std::accumulate(m_minWidths.begin(), m_minWidths.end(), 0.0);
            if (least <= m_printable.width() || m_fontPoints <= minFitPoints)
                break;
            // At 10 points, with 6000 units needed and 4800 available, this gives 10 * 0.8 * 0.995
            // = 7.96 points, which layoutFont turns into 66 pixels. The cell padding does not
            // shrink with the letters, another reason why one step may not be enough.
            m_fontPoints = std::max(minFitPoints, m_fontPoints * m_printable.width() / least * 0.995);
            setFont(gridFont, m_fontPoints);
            computeWidths();
        }
        fitWidths();
    }
    // From here on the order matters: the text blocks need the final font, and the title height
    // needs the final widths, which makeBands may still cut.
    makeBands();
    if (!settings.beforeGrid.isEmpty())
        m_beforeHeight = textBlockHeight(settings.beforeGrid) + bandGap;
    if (!settings.afterGrid.isEmpty())
        m_afterHeight = textBlockHeight(settings.afterGrid);
    m_titleHeight = titleHeight();
    // The first page starts at row 0, so m_pageStarts is never empty and its back() can be used
    // without a check.
    m_pageStarts.push_back(0);
    // Only the first page leaves room for the text before the grid; layoutSome starts the later
    // ones with the titles alone.
    m_y = m_contentTop + m_beforeHeight + m_titleHeight;
}

PrintJob::~PrintJob() = default;

std::size_t PrintJob::bodyCount() const
{
    // The grid's footer is laid out as one more body row after the records, so with 50 records it
    // has index 50 and the count is 51.
    return m_selection.recordCount() + (m_selection.hasFooter() ? 1 : 0);
}

bool PrintJob::isFooterRow(std::size_t body) const
{
    return m_selection.hasFooter() && body == m_selection.recordCount();
}

QString PrintJob::bodyText(std::size_t body, std::size_t column) const
{
    return isFooterRow(body) ? m_selection.footerText(column) : m_selection.text(body, column);
}

void PrintJob::computeWidths()
{
    const std::size_t columns = m_selection.columns().size();
    m_widths.assign(columns, 0);
    m_minWidths.assign(columns, 0);
    const double available = m_printable.width();
    // No column is made narrower than two capital W and the padding, even when all its texts are
    // short or empty.
    const double least = 2 * cellPadX + m_body->advance(u'W') * 2;
    if (m_settings.optimalColumnWidths) {
        // the widest text of a sample spread over the whole selection, so the
        // first page needs no pass over a million rows; read by record
        std::vector<double> widest(columns, 0), word(columns, 0);
        auto take = [&](std::size_t c, const QString &text) {
            widest[c] = std::max(widest[c], m_body->width(text));
            word[c] = std::max(word[c], m_body->longestWord(text));
        };
        for (std::size_t c = 0; c < columns; ++c) {
            // titles wrap between their words
            if (m_selection.hasTitles()) {
                word[c] = m_title->longestWord(m_selection.title(c));
                widest[c] = word[c];
            }
            if (m_selection.hasFooter())
                take(c, m_selection.footerText(c));
        }
        const std::size_t records = m_selection.recordCount();
        // The division rounds down: 2500 records give a step of 2 and 1250 rows read, while 1999
        // records give a step of 1 and are all read. The number of rows read thus stays below
        // twice widthSample.
        const std::size_t step = std::max<std::size_t>(1, records / widthSample);
        for (std::size_t r = 0; r < records; r += step)
            m_selection.readRecord(r, [&](std::size_t c, const db::Value *v) {
                if (v && !v->isNull())
                    take(c, displayText(*v));
            });
        for (std::size_t c = 0; c < columns; ++c) {
            // a long text wraps rather than taking the page
            m_widths[c] = std::max(least, std::min(widest[c], available / 3) + 2 * cellPadX + 1);
            // The minimum is limited to the width itself, so the sum of the minimums never exceeds
            // the sum of the widths. fitWidths depends on that.
            m_minWidths[c] = std::max(least, std::min(word[c] + 2 * cellPadX + 1, m_widths[c]));
        }
    } else {
        // Screen widths are taken at 96 pixels to the inch, so 100 pixels become 625 units. The
        // minimum equals the width, which leaves fitWidths nothing to take from single columns: it
        // scales them all alike.
        for (std::size_t c = 0; c < columns; ++c)
            m_minWidths[c] = m_widths[c] = std::max(least, m_selection.widthPixels(c) * UnitsPerInch / 96.0);
    }
}

void PrintJob::setFont(const QFont &font, double points)
{
    // Column widths and heights measured with the former font are out of date after this call, so
    // computeWidths has to follow it.
    m_body = std::make_unique<Measure>(layoutFont(font, points));
    QFont bold = font;
    bold.setBold(true);
    m_title = std::make_unique<Measure>(layoutFont(bold, points));
}

// The columns fill the printable width: a wider page widens them all alike;
// a narrower one takes first from what each column has beyond its longest
// word, so words break only when even those do not fit.
void PrintJob::fitWidths()
{
    const double available = m_printable.width();
    const double total = std::accumulate(m_widths.begin(), m_widths.end(), 0.0);
    const double least = std::accumulate(m_minWidths.begin(), m_minWidths.end(), 0.0);
    if (total <= 0)
        return;
    // One factor for all columns: it widens the full widths when they fit, and narrows the
    // minimums when not even those fit. Past this branch least < available < total holds, so the
    // division below cannot be by zero.
    if (total <= available || least >= available) {
        const double scale = available / (total <= available ? total : least);
        for (std::size_t c = 0; c < m_widths.size(); ++c)
            m_widths[c] = (total <= available ? m_widths[c] : m_minWidths[c]) * scale;
        return;
    }
    // With 4800 available, widths of 3000 and 3000 and minimums of 1000 and 2000, the share is
    // 1800 / 3000 = 0.6. The columns become 2200 and 2600, which fill the 4800 exactly.
    const double share = (available - least) / (total - least);
    for (std::size_t c = 0; c < m_widths.size(); ++c)
        m_widths[c] = m_minWidths[c] + (m_widths[c] - m_minWidths[c]) * share;
}

void PrintJob::makeBands()
{
    const std::size_t columns = m_widths.size();
    const double available = m_printable.width();
    // columns that do not fit go on further pages across
    m_bands.clear();
    Band band;
    for (std::size_t c = 0; c < columns; ++c) {
        // A band takes its first column whatever its width, so a very wide column cannot lead to
        // an empty band. The half unit of tolerance keeps columns that fitWidths scaled to the
        // page from spilling over through rounding. With 4800 available, three columns of 2000
        // make two bands, of 4000 and 2000.
        if (band.last > band.first && band.width + m_widths[c] > available + 0.5) {
            m_bands.push_back(band);
            band = Band {c, c, 0};
        }
        band.last = c + 1;
        band.width += m_widths[c];
    }
    // This last band is added even when there are no columns, so m_bands is never empty and page
    // numbers can be divided by its size.
    m_bands.push_back(band);
    // a column wider than the page is cut at its edge
    for (Band &b : m_bands)
        if (b.last == b.first + 1 && m_widths[b.first] > available)
            m_widths[b.first] = available, b.width = available;
}

double PrintJob::titleHeight() const
{
    if (!m_selection.hasTitles())
        return 0;
    int lines = 1;
    if (m_settings.wrapLines)
        for (std::size_t c = 0; c < m_widths.size(); ++c)
            lines = std::max(lines, m_title->lineCount(m_selection.title(c), m_widths[c] - 2 * cellPadX));
    return lines * m_title->lineHeight() + 2 * cellPadY;
}

double PrintJob::rowHeight(std::size_t body) const
{
    int lines = 1;
    if (!m_settings.wrapLines)
        return m_body->lineHeight() + 2 * cellPadY;
    // Adding up the widths is the quick test, and only texts that fail it or contain a line feed
    // are wrapped to count their lines. The inner width has to match the one in drawCell, or the
    // text would not fit the height given here.
    auto measure = [&](std::size_t c, const QString &text) {
        const double inner = m_widths[c] - 2 * cellPadX;
        if ((text.size() > 1 && m_body->width(text) > inner) || text.contains(u'\n'))
            lines = std::max(lines, m_body->lineCount(text, inner));
    };
    if (isFooterRow(body)) {
        for (std::size_t c = 0; c < m_widths.size(); ++c)
            measure(c, m_selection.footerText(c));
    } else {
        m_selection.readRecord(body, [&](std::size_t c, const db::Value *v) {
            if (v && !v->isNull())
                measure(c, displayText(*v));
        });
    }
    return lines * m_body->lineHeight() + 2 * cellPadY;
}

double PrintJob::textBlockHeight(const QString &text) const
{
    return m_body->lineCount(text, m_printable.width()) * m_body->lineHeight();
}

int PrintJob::knownPages() const
{
    // The page being filled is not counted until the layout is complete. With starts at 0, 40 and
    // 80 and two bands, 4 pages are known while rows are still being placed, and 6 when all are
    // done.
    const std::size_t down = m_complete ? m_pageStarts.size() : m_pageStarts.size() - 1;
    return int(std::max<std::size_t>(down, m_complete ? 1 : 0) * m_bands.size());
}

void PrintJob::placeAfterText()
{
    if (m_afterHeight > 0) {
        const double top = m_y + bandGap;
        // The text moves to a page of its own only if the current page already has rows; otherwise
        // a new page would leave an empty one behind. The new page starts at bodyCount(), so its
        // range of rows is empty and render draws no titles on it.
        if (top + m_afterHeight > m_contentBottom && m_next > m_pageStarts.back()) {
            m_pageStarts.push_back(bodyCount()); // a page with the text alone
            m_afterY = m_contentTop;
        } else {
            m_afterY = top;
        }
    }
    m_complete = true;
}

bool PrintJob::layoutSome(std::chrono::milliseconds budget, std::size_t pagesDown)
{
    if (m_complete)
        return true;
    QElapsedTimer clock;
    clock.start();
    const std::size_t count = bodyCount();
    while (m_next < count) {
        const double h = rowHeight(m_next);
        // A row that is too tall for any page is still placed when it is the first on its page;
        // without this the loop would open new pages forever. render cuts such a row at the
        // bottom.
        const bool pageEmpty = m_next == m_pageStarts.back();
        if (m_y + h > m_contentBottom && !pageEmpty) {
            m_pageStarts.push_back(m_next);
            m_y = m_contentTop + m_titleHeight;
            // The last entry is the page just opened, so more than pagesDown entries mean that
            // pagesDown pages are finished. The row that did not fit is not placed yet, and the
            // next call begins with it.
            if (m_pageStarts.size() > pagesDown)
                return false;
            continue;
        }
        m_y += h;
        ++m_next;
        // The clock is read once in 64 rows, so a call may run past its budget by that many rows.
        // m_next and m_y are already up to date here, which lets the next call go on from this
        // point.
        if ((m_next & 63) == 0 && clock.elapsed() >= budget.count())
            return false;
    }
    placeAfterText();
    return true;
}

void PrintJob::layoutUntil(int page)
{
    // Pages are counted across first: with two bands, page 5 lies in the third row of pages, so
    // down is 2. The loop waits for the start of the page below, because only that fixes the last
    // row of this one.
    const std::size_t down = std::size_t(std::max(page, 0)) / m_bands.size();
    while (!m_complete && m_pageStarts.size() <= down + 1)
        layoutSome(std::chrono::milliseconds(50), down + 2);
}

void PrintJob::layoutAll()
{
    while (!layoutSome(std::chrono::milliseconds(1000))) {
    }
}

std::pair<std::size_t, std::size_t> PrintJob::pageRows(int page) const
{
    const std::size_t down = std::size_t(page) / m_bands.size();
    // A page below the last known start gets an empty range, not an error.
    if (down >= m_pageStarts.size())
        return {bodyCount(), bodyCount()};
    const std::size_t first = m_pageStarts[down];
    // The end of a page is the start of the next one. On the last page known so far it is the end
    // of the body when the layout is complete, and until then the rows placed up to now.
    const std::size_t last =
        down + 1 < m_pageStarts.size() ? m_pageStarts[down + 1] : (m_complete ? bodyCount() : m_next);
    return {first, last};
}

void PrintJob::drawCell(QPainter &painter, const Measure &measure, const QString &text, const QRectF &rect,
                        Qt::Alignment align) const
{
    const double inner = rect.width() - 2 * cellPadX;
    // drawText takes the baseline, so the ascent is added to the top of the line.
    double y = rect.top() + cellPadY + measure.ascent();
    auto put = [&](const QString &line) {
        double x = rect.left() + cellPadX;
        if (align & Qt::AlignRight)
            x = rect.right() - cellPadX - measure.width(line);
        painter.drawText(QPointF(x, y), line);
        y += measure.lineHeight();
    };
    if (!m_settings.wrapLines) {
        put(measure.elided(text, inner));
        return;
    }
    measure.wrap(text, inner, [&](qsizetype start, qsizetype length) {
        // Lines that would start below the cell are left out. y advances only in put, so once one
        // line is left out the rest are too.
        if (y - measure.ascent() < rect.bottom())
            put(text.mid(start, length));
    });
}

void PrintJob::drawRow(QPainter &painter, const Band &band, double y, double height, const Measure &measure,
                       const std::function<QString(std::size_t)> &textOf, const QColor &fill, bool title) const
{
    double x = m_printable.left();
    painter.setFont(measure.font());
    for (std::size_t c = band.first; c < band.last; ++c) {
        const QRectF cell(x, y, m_widths[c], height);
        // White cells are not filled, as the page is taken to be white already.
        if (fill != QColor(Qt::white))
            painter.fillRect(cell, fill);
        const Qt::Alignment align =
            m_selection.alignment(c) == exporting::Alignment::Right && !title ? Qt::AlignRight : Qt::AlignLeft;
        drawCell(painter, measure, textOf(c), cell, align);
        x += m_widths[c];
    }
}

void PrintJob::drawTextBlock(QPainter &painter, const QString &text, const QRectF &rect) const
{
    painter.setFont(m_body->font());
    double y = rect.top() + m_body->ascent();
    m_body->wrap(text, rect.width(), [&](qsizetype start, qsizetype length) {
        if (y - m_body->ascent() < rect.bottom())
            painter.drawText(QPointF(rect.left(), y), text.mid(start, length));
        y += m_body->lineHeight();
    });
}

void PrintJob::render(QPainter &painter, int page) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Pages run across the bands before they go down the rows: with two bands, pages 0 and 1 show
    // the same rows with different columns, and page 2 starts the next rows.
    const std::size_t down = std::size_t(page) / m_bands.size();
    const Band &band = m_bands[std::size_t(page) % m_bands.size()];
    const auto [first, last] = pageRows(page);
    painter.setPen(m_text);

    // page header and footer
    painter.setFont(m_small->font());
    if (!m_settings.pageHeader.isEmpty())
        painter.drawText(QPointF(m_printable.left(), m_printable.top() + m_small->ascent()), m_settings.pageHeader);
    const double footY = m_printable.bottom() - m_small->lineHeight() + m_small->ascent();
    if (!m_settings.pageFooter.isEmpty())
        painter.drawText(QPointF(m_printable.left(), footY), m_settings.pageFooter);
    if (m_settings.pageNumbers) {
        const PrintingTexts &t = texts().printing;
        // The total is printed only when the layout is complete, because knownPages still grows
        // until then.
        const QString number = m_complete ? t.pageOfPages.arg(page + 1).arg(knownPages()) : t.pageAlone.arg(page + 1);
        painter.drawText(QPointF(m_printable.right() - m_small->width(number), footY), number);
    }

    double y = m_contentTop;
    // The test is on the row of pages and not on the band, so the text appears on each page across
    // the top, in the place that the layout reserved for it.
    if (down == 0 && m_beforeHeight > 0) {
        drawTextBlock(painter, m_settings.beforeGrid,
                      QRectF(m_printable.left(), y, m_printable.width(), m_contentBottom - y));
        y += m_beforeHeight;
    }
    const bool rows = first < last;
    const double gridTop = y;
    if (rows && m_titleHeight > 0) {
        painter.setPen(m_titleText);
        drawRow(
            painter, band, y, m_titleHeight, *m_title, [this](std::size_t c) { return m_selection.title(c); },
            m_titleFill, true);
        y += m_titleHeight;
    }
    std::vector<double> lines;
    lines.push_back(y);
    painter.setPen(m_text);
    for (std::size_t b = first; b < last; ++b) {
        double h = rowHeight(b);
        // y adds up the same heights in the same order as m_y did in layoutSome, so this holds
        // just for a row that was too tall when it stood first on its page. The clip keeps its
        // letters out of the page footer.
        const bool cut = y + h > m_contentBottom;
        if (cut) {
            painter.save();
            h = m_contentBottom - y;
            painter.setClipRect(QRectF(m_printable.left(), y, band.width, h));
        }
        drawRow(
            painter, band, y, h, *m_body, [this, b](std::size_t c) { return bodyText(b, c); },
            m_settings.colour ? m_base : QColor(Qt::white), false);
        if (cut)
            painter.restore();
        y += h;
        lines.push_back(y);
    }
    // Fills would cover the lines, so these are drawn last, and the vertical ones end at y, the
    // bottom of the last row drawn.
    if (rows) {
        // the grid's lines over the cells
        QPen pen(m_lines, lineWidth);
        painter.setPen(pen);
        const double left = m_printable.left();
        const double right = left + band.width;
        painter.drawLine(QPointF(left, gridTop), QPointF(right, gridTop));
        for (double ly : lines)
            painter.drawLine(QPointF(left, ly), QPointF(right, ly));
        double x = left;
        painter.drawLine(QPointF(x, gridTop), QPointF(x, y));
        for (std::size_t c = band.first; c < band.last; ++c) {
            x += m_widths[c];
            painter.drawLine(QPointF(x, gridTop), QPointF(x, y));
        }
        painter.setPen(m_text);
    }
    // While rows are still being placed, the last known page may not be the last one, so the
    // closing text waits for m_complete. m_afterY stays at -1 when there is no such text.
    const bool lastDown = m_complete && down + 1 == m_pageStarts.size();
    if (lastDown && m_afterY >= 0)
        drawTextBlock(painter, m_settings.afterGrid,
                      QRectF(m_printable.left(), m_afterY, m_printable.width(), m_contentBottom - m_afterY));
    painter.restore();
}

QString PrintJob::pageText(int page) const
{
    // Page 0 is allowed even before any page is finished, and then gives the rows placed so far.
    if (page < 0 || page >= std::max(1, knownPages()))
        return {};
    const std::size_t down = std::size_t(page) / m_bands.size();
    const Band &band = m_bands[std::size_t(page) % m_bands.size()];
    const auto [first, last] = pageRows(page);
    QStringList lines;
    if (!m_settings.pageHeader.isEmpty())
        lines << m_settings.pageHeader;
    if (down == 0 && !m_settings.beforeGrid.isEmpty())
        lines << m_settings.beforeGrid;
    auto row = [&](const std::function<QString(std::size_t)> &textOf) {
        QStringList cells;
        for (std::size_t c = band.first; c < band.last; ++c)
            cells << textOf(c);
        lines << cells.join(u'\t');
    };
    if (first < last && m_selection.hasTitles())
        row([this](std::size_t c) { return m_selection.title(c); });
    for (std::size_t b = first; b < last; ++b)
        row([this, b](std::size_t c) { return bodyText(b, c); });
    if (m_complete && down + 1 == m_pageStarts.size() && !m_settings.afterGrid.isEmpty())
        lines << m_settings.afterGrid;
    if (!m_settings.pageFooter.isEmpty())
        lines << m_settings.pageFooter;
    return lines.join(u'\n');
}

void PrintJob::print(QPrinter &printer, int from, int to)
{
    layoutAll();
    // The layout has its own margins and counts from the corner of the paper, so the printer must
    // not shift the origin by margins of its own. These settings come before the painter starts,
    // as they have to hold for the first page.
    printer.setFullPage(true);
    printer.setPageLayout(
        QPageLayout(m_settings.pageSize, m_settings.orientation, QMarginsF(), QPageLayout::Millimeter));
    printer.setColorMode(m_settings.colour ? QPrinter::Color : QPrinter::GrayScale);
    const int pages = knownPages();
    // Missing or reversed bounds mean the whole job, which is also what the default arguments
    // give.
    if (from <= 0 || to <= 0 || from > to) {
        from = 1;
        to = pages;
    }
    to = std::min(to, pages);
    QPainter painter(&printer);
    if (!painter.isActive())
        return;
    // A printer with 1200 dots an inch gets a scale of 2, one with 300 a scale of 0.5.
    const double scale = printer.resolution() / UnitsPerInch;
    for (int p = from; p <= to; ++p) {
        // The painter begins on a first page, so a new one is asked for only between pages.
        if (p > from)
            printer.newPage();
        // scale multiplies the current transformation, so without save and restore the second page
        // would be scaled twice.
        painter.save();
        painter.scale(scale, scale);
        render(painter, p - 1);
        painter.restore();
    }
    painter.end();
}

// ---------------------------------------------------------------- the component

GridPrinter::GridPrinter(QObject *parent)
    : QObject(parent)
{
}

GridPrinter::~GridPrinter()
{
    // The window was created with a reference to this printer, so it must not outlive it.
    // m_preview is a QPointer and is null if the window is already gone.
    if (m_preview)
        delete m_preview.data();
}

void GridPrinter::setGrid(DbGrid *grid)
{
    // The printer does not own the grid. The QPointer becomes null when the grid is destroyed, and
    // preview then returns nullptr.
    m_grid = grid;
}
PrintPreviewWindow *GridPrinter::previewWindow() const
{
    return m_preview;
}

void GridPrinter::setSubstitution(const QString &marker, const QString &replacement)
{
    for (auto &s : m_substitutions)
        if (s.first == marker) {
            s.second = replacement;
            return;
        }
    m_substitutions.append({marker, replacement});
}

QString GridPrinter::substitute(const QString &text) const
{
    // Markers are replaced one after another in the order they were registered, so a replacement
    // that contains a later marker is itself changed: with A to B and then B to C, the text A ends
    // up as C.
    QString out = text;
    for (const auto &[marker, replacement] : m_substitutions)
        out.replace(marker, replacement);
    return out;
}

PrintSettings GridPrinter::jobSettings() const
{
    // The work is done on a copy, so m_settings keeps its markers and the next job gets the
    // replacements valid at that time.
    PrintSettings s = m_settings;
    for (QString *text : {&s.pageHeader, &s.pageFooter, &s.beforeGrid, &s.afterGrid})
        *text = substitute(*text);
    return s;
}

PrintPreviewWindow *GridPrinter::preview(QWidget *parent)
{
    if (!m_grid)
        return nullptr;
    if (m_preview)
        m_preview->close();
    m_preview = new PrintPreviewWindow(*this, *m_grid, parent);
    // over the middle of the window it was opened from, whole on its screen
    if (QWidget *over = parent ? parent->window() : nullptr) {
        const QRect screen = over->screen()->availableGeometry();
        // On a screen of 1920 by 1080 the window gets at most 1904 by 1032, which leaves some room
        // for its frame.
        QSize size = m_preview->size().boundedTo(screen.size() - QSize(16, 48));
        m_preview->resize(size);
        QRect place(QPoint(), size);
        place.moveCenter(over->frameGeometry().center());
        // std::clamp needs an upper bound that is not below the lower one; the inner std::max
        // ensures that for a window that is large for its screen.
        place.moveLeft(std::clamp(place.left(), screen.left(), std::max(screen.left(), screen.right() - size.width())));
        place.moveTop(
            std::clamp(place.top(), screen.top() + 24, std::max(screen.top() + 24, screen.bottom() - size.height())));
        m_preview->move(place.topLeft());
    }
    m_preview->show();
    return m_preview;
}

bool GridPrinter::pageSetup(QWidget *parent)
{
    PageSetupDialog dialog(m_settings, parent);
    dialog.setFontChooser(m_fontChooser);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The settings change only here, so cancelling the dialog leaves them as they were.
    m_settings = dialog.settings();
    return true;
}

} // namespace widgets
