// An Excel 97-2003 workbook: BIFF8 records in the "Workbook" stream of a
// compound file. Texts go through the shared string table, numbers as
// numbers, dates as numbers with a date format; a sheet holds 65,536 rows and
// further rows go on further sheets, each starting with the title row again.
//
// Rows stream straight to the file: the sheets' sectors are written first and
// the workbook globals (string table, formats, sheet list), known only at the
// end, after them; the stream's sector chain puts the globals first. For that
// the globals must fill whole sectors: an unused string pads the string table.

#include "compoundfile.h"
#include "formats.h"
#include "texts.h"

#include <QHashFunctions>
#include <QTemporaryFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

namespace exporting::detail {

namespace {

constexpr std::size_t maxRecordData = 8224;
constexpr std::size_t rowsPerSheet = 65536;
constexpr std::size_t maxColumns = 256;
constexpr qsizetype maxTextChars = 32767;
constexpr std::uint16_t defaultXf = 15;

enum Record : std::uint16_t {
    BOF = 0x0809,
    EOF_ = 0x000A,
    CODEPAGE = 0x0042,
    WINDOW1 = 0x003D,
    DATE1904 = 0x0022,
    FONT = 0x0031,
    FORMAT = 0x041E,
    XF = 0x00E0,
    STYLE = 0x0293,
    BOUNDSHEET = 0x0085,
    SST = 0x00FC,
    CONTINUE = 0x003C,
    EXTSST = 0x00FF,
    DEFCOLWIDTH = 0x0055,
    COLINFO = 0x007D,
    DIMENSIONS = 0x0200,
    LABELSST = 0x00FD,
    NUMBER = 0x0203,
    BOOLERR = 0x0205,
    WINDOW2 = 0x023E,
    MERGECELLS = 0x00E5,
    PANE = 0x0041,
};

bool hasLineBreak(QStringView s)
{
    for (QChar c : s)
        if (c == u'\n' || c == u'\r')
            return true;
    return false;
}

bool isWide(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() > 0xFF)
            return true;
    return false;
}

// Records built in memory: the globals are small but for the string table.
struct Bytes {
    QByteArray b;
    void u8(unsigned v) { b.append(char(v & 0xFF)); }
    void u16(unsigned v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void record(std::uint16_t type, const Bytes &data)
    {
        u16(type);
        u16(std::uint16_t(data.b.size()));
        b.append(data.b);
    }
    // Latin-1 when every character fits, else UTF-16; the one-byte or two-byte length first.
    void unicode(QStringView s, bool shortLength)
    {
        const bool wide = isWide(s);
        if (shortLength)
            u8(unsigned(s.size()));
        else
            u16(unsigned(s.size()));
        u8(wide ? 1 : 0);
        for (QChar c : s) {
            if (wide)
                u16(c.unicode());
            else
                u8(c.unicode());
        }
    }
};

// The shared string table, built as the rows go: the SST record and its
// CONTINUE records, a string's header never split, a split string's rest
// starting with its flags byte again.
class SharedStrings {
public:
    SharedStrings()
    {
        m_blob.reserve(1 << 16);
        startRecord(SST);
        append32(0); // references, set at the end
        append32(0); // unique strings, set at the end
        m_recordData = 8;
    }

    // A cell's string: its index in the table and whether it breaks lines.
    struct Ref {
        std::uint32_t index = 0;
        bool lines = false;
    };

    // Another cell with a string already looked up.
    void countReference() { ++m_references; }

    // A quick hash of the text's units, eight bytes a step: the table is
    // looked up once a text cell, so the hash's speed is the writer's.
    static std::size_t hashOf(QStringView text)
    {
        const char *p = reinterpret_cast<const char *>(text.utf16());
        std::size_t n = std::size_t(text.size()) * 2;
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
        const auto mix = [&h](std::uint64_t w) {
            h = (h ^ w) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        };
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            mix(w);
        }
        if (n > 0) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, n);
            mix(w);
        }
        h ^= h >> 29;
        h *= 0xC4CEB9FE1A85EC53ull;
        return std::size_t(h ^ (h >> 32));
    }

    // The slot a text of this hash is looked for first, fetched ahead of
    // its look-up so that the cells of a row wait for memory together.
    void prefetch(std::size_t hash) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[hash & (m_slots.size() - 1)]);
    }

    // The units of the text in the slot a text of this hash is looked for first.
    void prefetchUnits(std::size_t hash) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(m_slots[hash & (m_slots.size() - 1)].units);
    }

    Ref reference(const QString &text) { return reference(text, hashOf(text)); }
    Ref reference(const QString &text, std::size_t hash)
    {
        ++m_references;
        if (const Slot *known = find(text, hash))
            return known->ref;
        Ref ref {0, hasLineBreak(text)};
        if (ref.lines || text.size() > maxTextChars) {
            // a workbook breaks lines at LF alone and holds at most 32,767 characters a cell
            QString stored = text;
            stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar(u'\r'), QChar(u'\n'));
            stored.truncate(maxTextChars);
            const std::size_t storedHash = hashOf(stored);
            if (const Slot *known = find(stored, storedHash)) {
                ref.index = known->ref.index;
            } else {
                ref.index = add(stored);
                insert(stored, storedHash, ref);
            }
        } else {
            ref.index = add(text);
        }
        insert(text, hash, ref);
        return ref;
    }

    // Bytes that adding a string of `chars` Latin-1 characters would take.
    std::size_t costOf(std::size_t chars) const
    {
        std::size_t room = maxRecordData - m_recordData;
        std::size_t cost = 0;
        if (room < 4) {
            cost += 4;
            room = maxRecordData;
        }
        cost += 3;
        room -= 3;
        if (chars <= room)
            return cost + chars;
        return cost + chars + 4 + 1; // the rest in a CONTINUE record starting with the flags byte
    }

    // Appends a string to the table; its index.
    std::uint32_t add(QStringView text)
    {
        const bool wide = isWide(text);
        const std::size_t unit = wide ? 2 : 1;
        if (maxRecordData - m_recordData < 3 + unit)
            startRecord(CONTINUE);
        m_starts.push_back({std::uint32_t(m_blob.size()), std::uint32_t(m_recordStart)});
        append16(std::uint16_t(text.size()));
        m_blob.push_back(char(wide ? 1 : 0));
        m_recordData += 3;
        for (QChar c : text) {
            if (maxRecordData - m_recordData < unit) {
                startRecord(CONTINUE);
                m_blob.push_back(char(wide ? 1 : 0));
                m_recordData = 1;
            }
            m_blob.push_back(char(c.unicode() & 0xFF));
            if (wide)
                m_blob.push_back(char(c.unicode() >> 8));
            m_recordData += unit;
        }
        return std::uint32_t(m_starts.size() - 1);
    }

    // Closes the last record and fills in the counts.
    const std::vector<char> &finish()
    {
        patch16(m_recordStart + 2, std::uint16_t(m_recordData));
        patch32(4, m_references);
        patch32(8, std::uint32_t(m_starts.size()));
        return m_blob;
    }

    std::size_t size() const { return m_blob.size(); }
    std::size_t uniqueCount() const { return m_starts.size(); }
    // Offset of string `i` and of the header of the record it starts in.
    std::pair<std::uint32_t, std::uint32_t> start(std::size_t i) const { return m_starts[i]; }

private:
    // Where each text stands: open addressing over slots that hold the
    // text's hash, where its units are and its string, so a look-up reads
    // the slot and, when the hash matches, the units; the keys keep the
    // units alive (a copy of their own, whatever the cell's text refers to).
    struct Slot {
        std::size_t hash = 0;
        const char16_t *units = nullptr;
        qsizetype size = -1; // -1 for a free slot
        Ref ref;
    };
    const Slot *find(QStringView text, std::size_t hash) const
    {
        if (m_slots.empty())
            return nullptr;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot &slot = m_slots[i];
            if (slot.size < 0)
                return nullptr;
            if (slot.hash == hash && slot.size == text.size()
                && std::memcmp(slot.units, text.utf16(), std::size_t(slot.size) * 2) == 0)
                return &slot;
        }
    }
    void insert(const QString &text, std::size_t hash, Ref ref)
    {
        if (2 * (m_keys.size() + 1) > m_slots.size()) {
            std::vector<Slot> old(std::max<std::size_t>(1024, 2 * m_slots.size()));
            old.swap(m_slots);
            for (const Slot &slot : old)
                if (slot.size >= 0)
                    place(slot);
        }
        m_keys.push_back(QString(text.constData(), text.size()));
        const QString &key = m_keys.back();
        place({hash, reinterpret_cast<const char16_t *>(key.constData()), key.size(), ref});
    }
    void place(const Slot &slot)
    {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = slot.hash & mask;
        while (m_slots[i].size >= 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }

    void startRecord(std::uint16_t type)
    {
        if (!m_blob.empty())
            patch16(m_recordStart + 2, std::uint16_t(m_recordData));
        m_recordStart = m_blob.size();
        append16(type);
        append16(0);
        m_recordData = 0;
    }
    void append16(std::uint16_t v)
    {
        m_blob.push_back(char(v & 0xFF));
        m_blob.push_back(char(v >> 8));
    }
    void append32(std::uint32_t v)
    {
        append16(std::uint16_t(v & 0xFFFF));
        append16(std::uint16_t(v >> 16));
    }
    void patch16(std::size_t at, std::uint16_t v)
    {
        m_blob[at] = char(v & 0xFF);
        m_blob[at + 1] = char(v >> 8);
    }
    void patch32(std::size_t at, std::uint32_t v)
    {
        patch16(at, std::uint16_t(v & 0xFFFF));
        patch16(at + 2, std::uint16_t(v >> 16));
    }

    std::vector<Slot> m_slots;
    std::vector<QString> m_keys;
    std::vector<char> m_blob;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_starts;
    std::size_t m_recordStart = 0;
    std::size_t m_recordData = 0;
    std::uint32_t m_references = 0;
};

// Number formats and the cell formats (XF records) the cells use, made as needed.
class Styles {
public:
    static constexpr std::uint16_t general = 0;
    std::uint16_t date()
    {
        if (!m_date)
            m_date = custom(QStringLiteral("DD.MM.YYYY"));
        return m_date;
    }
    std::uint16_t dateTime(bool seconds)
    {
        std::uint16_t &format = m_dateTime[seconds ? 1 : 0];
        if (!format)
            format = custom(seconds ? QStringLiteral("DD.MM.YYYY hh:mm:ss") : QStringLiteral("DD.MM.YYYY hh:mm"));
        return format;
    }
    std::uint16_t decimals(int digits)
    {
        if (digits < 0)
            return general;
        if (digits == 0)
            return 1; // built in: "0"
        if (digits == 2)
            return 2; // built in: "0.00"
        digits = std::min(digits, 15);
        std::uint16_t &format = m_decimals[std::size_t(digits)];
        if (!format)
            format = custom(QStringLiteral("0.") + QString(digits, u'0'));
        return format;
    }

    // The XF of a cell; a handful exist, so a look through them is quick.
    std::uint16_t xf(bool bold, std::uint16_t format, bool wrap)
    {
        if (!bold && format == general && !wrap)
            return defaultXf;
        const std::uint32_t key = std::uint32_t(format) << 2 | (bold ? 2u : 0u) | (wrap ? 1u : 0u);
        for (std::size_t i = 0; i < m_xfs.size(); ++i)
            if (m_xfs[i] == key)
                return std::uint16_t(defaultXf + 1 + i);
        m_xfs.push_back(key);
        return std::uint16_t(defaultXf + m_xfs.size());
    }

    void write(Bytes &out) const
    {
        // fonts 0 to 3 regular; there is no font 4, so the fifth record is font 5, the bold one
        for (int i = 0; i < 5; ++i)
            out.record(FONT, font(i == 4));
        for (const auto &[index, code] : m_formats) {
            Bytes f;
            f.u16(index);
            f.unicode(code, false);
            out.record(FORMAT, f);
        }
        for (int i = 0; i < 15; ++i)
            out.record(XF, xfRecord(true, false, general, false));
        out.record(XF, xfRecord(false, false, general, false));
        for (std::uint32_t key : m_xfs)
            out.record(XF, xfRecord(false, key & 2, std::uint16_t(key >> 2), key & 1));
        Bytes style;
        style.u16(0x8000); // built-in style, XF 0
        style.u8(0); // "Normal"
        style.u8(0xFF);
        out.record(STYLE, style);
    }

private:
    std::uint16_t custom(const QString &code)
    {
        for (const auto &[index, existing] : m_formats)
            if (existing == code)
                return index;
        const std::uint16_t index = std::uint16_t(164 + m_formats.size()); // the first number free for own formats
        m_formats.emplace_back(index, code);
        return index;
    }

    static Bytes font(bool bold)
    {
        Bytes f;
        f.u16(200); // 10 points, in twentieths
        f.u16(bold ? 1 : 0); // older readers take bold from this bit, newer from the weight
        f.u16(0x7FFF); // automatic colour
        f.u16(bold ? 700 : 400);
        f.u16(0); // no super- or subscript
        f.u8(0); // no underline
        f.u8(2); // swiss family
        f.u8(204); // Cyrillic character set
        f.u8(0);
        f.unicode(u"Arial", true);
        return f;
    }

    static Bytes xfRecord(bool style, bool bold, std::uint16_t format, bool wrap)
    {
        Bytes x;
        x.u16(bold ? 5 : 0);
        x.u16(format);
        x.u16(style ? 0xFFF5 : 0x0001); // locked; a style XF has no parent, a cell XF has XF 0
        x.u8(0x20 | (wrap ? 0x08 : 0)); // general alignment, bottom, wrapped on demand
        x.u8(0); // no rotation
        x.u8(0); // no indent
        x.u8(style ? 0 : 0xFC); // a cell XF sets every attribute itself
        x.u32(0); // no borders
        x.u32(0); // no fill
        x.u16(0x20C0); // automatic pattern colours
        return x;
    }

    std::vector<std::pair<std::uint16_t, QString>> m_formats;
    std::vector<std::uint32_t> m_xfs; // format << 2 | bold << 1 | wrap, from XF 16 on
    std::uint16_t m_date = 0, m_dateTime[2] = {}, m_decimals[16] = {};
};

void record(ByteSink &out, std::uint16_t type, std::uint16_t size)
{
    out.le16(type);
    out.le16(size);
}

// The IEEE double at p, little-endian; the end of it.
char *number(char *p, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int k = 0; k < 8; ++k)
        *p++ = char((bits >> (8 * k)) & 0xFF);
    return p;
}

// Days since 30 December 1899, as a workbook counts them (with its
// 29 February 1900 that never was); none before 1 January 1900.
std::optional<double> serialOf(const Cell &cell)
{
    if (!cell.dateTime.isValid())
        return std::nullopt;
    static const qint64 epoch = QDate(1899, 12, 30).toJulianDay();
    qint64 days = cell.dateTime.date().toJulianDay() - epoch;
    if (days < 61) {
        if (days < 2)
            return std::nullopt;
        --days;
    }
    double value = double(days);
    if (cell.kind == CellKind::DateTime)
        value += cell.dateTime.time().msecsSinceStartOfDay() / 86400000.0;
    return value;
}

struct SheetPlan {
    std::size_t firstRow = 0; // in the source
    std::size_t rows = 0; // from the source, the repeated title row not counted
    bool repeatTitle = false;
    bool startsWithTitle = false;
    QString name;
    std::uint64_t offset = 0; // of its BOF in the sheets' part of the stream
    std::uint64_t dimensions = 0; // of its DIMENSIONS record data, likewise
    std::uint16_t columns = 0;
    std::uint32_t writtenRows = 0;
};

QString sheetName(const QString &title, std::size_t index, std::size_t count)
{
    QString base = title;
    for (QChar bad : {u'[', u']', u':', u'*', u'?', u'/', u'\\'})
        base.replace(bad, u' ');
    base = base.simplified();
    while (base.startsWith(u'\''))
        base.remove(0, 1);
    if (base.isEmpty())
        return texts().sheetName.arg(index + 1);
    if (count == 1)
        return base.left(31);
    const QString suffix = QStringLiteral(" %1").arg(index + 1);
    return base.left(31 - suffix.size()).trimmed() + suffix;
}

std::vector<SheetPlan> planSheets(const SheetSource &sheet, bool hasTitle)
{
    std::vector<SheetPlan> plans;
    const std::size_t total = sheet.rowCount();
    std::size_t next = 0;
    do {
        SheetPlan p;
        p.firstRow = next;
        p.repeatTitle = hasTitle && next > 0;
        p.startsWithTitle = hasTitle;
        p.rows = std::min(total - next, rowsPerSheet - (p.repeatTitle ? 1 : 0));
        next += p.rows;
        plans.push_back(p);
    } while (next < total);
    for (std::size_t i = 0; i < plans.size(); ++i)
        plans[i].name = sheetName(sheet.title(), i, plans.size());
    return plans;
}

class WorkbookWriter {
public:
    WorkbookWriter(const SheetSource &sheet, ByteSink &out)
        : m_sheet(sheet)
        , m_out(out)
    {
    }

    // The sheets, starting at the sink's current position (after the header).
    void writeSheets()
    {
        m_start = m_out.position();
        if (m_sheet.rowCount() > 0)
            m_sheet.fillRow(0, m_title);
        m_plans = planSheets(m_sheet, m_sheet.rowCount() > 0 && m_title.kind == RowKind::Title);
        for (SheetPlan &plan : m_plans) {
            if (m_out.failed())
                return;
            writeSheet(plan);
        }
    }

    // The globals, which must come first in the stream, padded to whole sectors.
    QByteArray globals()
    {
        Bytes head;
        Bytes bof;
        bof.u16(0x0600); // BIFF8
        bof.u16(0x0005); // workbook globals
        bof.u16(0x0DBB);
        bof.u16(0x07CC);
        bof.u32(0);
        bof.u32(0x00000006);
        head.record(BOF, bof);
        Bytes codepage;
        codepage.u16(1200); // texts are UTF-16
        head.record(CODEPAGE, codepage);
        Bytes window;
        for (unsigned v : {0x0168u, 0x001Eu, 0x3A5Cu, 0x2328u, 0x0038u, 0u, 0u, 1u, 0x0258u})
            window.u16(v);
        head.record(WINDOW1, window);
        Bytes date1904;
        date1904.u16(0);
        head.record(DATE1904, date1904);
        m_styles.write(head);

        std::size_t sheetList = 0;
        for (const SheetPlan &p : m_plans)
            sheetList += 4 + 8 + std::size_t(p.name.size()) * (isWide(p.name) ? 2 : 1);
        const std::size_t sstAt = std::size_t(head.b.size()) + sheetList;
        const auto extSstSize = [](std::size_t unique) {
            const std::size_t perSet = std::max<std::size_t>(unique / 128 + 1, 8);
            return 4 + 2 + 8 * ((unique + perSet - 1) / perSet);
        };
        const auto globalsSize = [&](std::size_t padCost, std::size_t unique) {
            return sstAt + m_strings.size() + padCost + extSstSize(unique) + 4;
        };
        if (globalsSize(0, m_strings.uniqueCount()) % sectorSize != 0) {
            for (std::size_t chars = 0;; ++chars) {
                if (globalsSize(m_strings.costOf(chars), m_strings.uniqueCount() + 1) % sectorSize == 0) {
                    m_strings.add(QString(qsizetype(chars), u' ')); // no cell refers to it
                    break;
                }
            }
        }
        const std::vector<char> &sst = m_strings.finish();
        const std::size_t size = sstAt + sst.size() + extSstSize(m_strings.uniqueCount()) + 4;

        for (const SheetPlan &p : m_plans) {
            Bytes entry;
            entry.u32(std::uint32_t(size + p.offset));
            entry.u8(0); // visible
            entry.u8(0); // worksheet
            entry.unicode(p.name, true);
            head.record(BOUNDSHEET, entry);
        }
        head.b.append(sst.data(), qsizetype(sst.size()));
        Bytes ext;
        const std::size_t unique = m_strings.uniqueCount();
        const std::size_t perSet = std::max<std::size_t>(unique / 128 + 1, 8);
        ext.u16(unsigned(perSet));
        for (std::size_t i = 0; i < unique; i += perSet) {
            const auto [at, recordAt] = m_strings.start(i);
            ext.u32(std::uint32_t(sstAt + at));
            ext.u16(at - recordAt);
            ext.u16(0);
        }
        head.record(EXTSST, ext);
        head.record(EOF_, {});
        Q_ASSERT(std::size_t(head.b.size()) == size && size % sectorSize == 0);
        return head.b;
    }

    const std::vector<SheetPlan> &plans() const { return m_plans; }
    std::uint64_t start() const { return m_start; }

private:
    void writeSheet(SheetPlan &plan)
    {
        plan.offset = m_out.position() - m_start;
        record(m_out, BOF, 16);
        m_out.le16(0x0600);
        m_out.le16(0x0010); // worksheet
        m_out.le16(0x0DBB);
        m_out.le16(0x07CC);
        m_out.le32(0);
        m_out.le32(0x00000006);

        const auto &columns = m_sheet.columns();
        record(m_out, DEFCOLWIDTH, 2);
        m_out.le16(8);
        for (std::size_t c = 0; c < std::min(columns.size(), maxColumns); ++c) {
            record(m_out, COLINFO, 12);
            m_out.le16(std::uint16_t(c));
            m_out.le16(std::uint16_t(c));
            // in 1/256 of the width of a digit, about 7 pixels in the default font
            m_out.le16(std::uint16_t(std::clamp(columns[c].widthPixels * 256 / 7, 256, 65280)));
            m_out.le16(defaultXf);
            m_out.le16(0);
            m_out.le16(0);
        }
        plan.dimensions = m_out.position() - m_start + 4;
        record(m_out, DIMENSIONS, 14);
        m_out.le32(0);
        m_out.le32(0);
        m_out.le16(0);
        m_out.le16(0);
        m_out.le16(0);

        m_merged.clear();
        std::uint32_t r = 0;
        if (plan.repeatTitle)
            writeRow(plan, r++, m_title);
        for (std::size_t i = 0; i < plan.rows && !m_out.failed(); ++i) {
            m_sheet.fillRow(plan.firstRow + i, m_row);
            writeRow(plan, r++, m_row);
        }
        plan.writtenRows = r;

        // a sheet that starts with the title row keeps it in sight while scrolling
        const bool frozen = plan.startsWithTitle;
        record(m_out, WINDOW2, 18);
        // grid, headers, zeros shown; the first sheet selected and on screen
        m_out.le16((&plan == &m_plans.front() ? 0x06B6 : 0x00B6) | (frozen ? 0x0108 : 0));
        m_out.le16(0);
        m_out.le16(0);
        m_out.le16(64); // default grid line colour
        m_out.le16(0);
        m_out.le16(0);
        m_out.le16(0);
        m_out.le32(0);
        if (frozen) {
            record(m_out, PANE, 10);
            m_out.le16(0); // no columns frozen
            m_out.le16(1); // one row frozen
            m_out.le16(1); // the lower pane shows row 2 first
            m_out.le16(0);
            m_out.le16(2); // the lower pane is the active one
        }
        // group rows span the sheet's width, up to 1,026 areas a record
        const std::uint16_t lastColumn = std::uint16_t(std::min(m_sheet.columns().size(), maxColumns) - 1);
        for (std::size_t i = 0; i < m_merged.size(); i += 1026) {
            const std::size_t count = std::min<std::size_t>(1026, m_merged.size() - i);
            record(m_out, MERGECELLS, std::uint16_t(2 + 8 * count));
            m_out.le16(std::uint16_t(count));
            for (std::size_t k = i; k < i + count; ++k) {
                m_out.le16(m_merged[k]);
                m_out.le16(m_merged[k]);
                m_out.le16(0);
                m_out.le16(lastColumn);
            }
        }
        record(m_out, EOF_, 0);
    }

    // NOLINTNEXTLINE(readability-function-cognitive-complexity): one workbook row: each cell type in its record, written in the order the format wants
    void writeRow(SheetPlan &plan, std::uint32_t r, const Row &row)
    {
        const bool bold = row.kind != RowKind::Data;
        if (row.kind == RowKind::Group && m_sheet.columns().size() > 1 && spansRow(row))
            m_merged.push_back(std::uint16_t(r));
        const std::size_t n = std::min(cellCount(row, m_sheet.columns().size()), maxColumns);
        plan.columns = std::max(plan.columns, std::uint16_t(n));
        if (m_last.size() < n) {
            m_last.resize(n);
            m_hashes.resize(n);
        }
        // the texts to look up fetched, hashed, their slots fetched and the
        // units those slots point to, stage by stage, so the row's cells
        // wait for memory together rather than one after another
        for (std::size_t c = 0; c < n; ++c)
            __builtin_prefetch(cellAt(row, c).text.constData());
        for (std::size_t c = 0; c < n; ++c) {
            const Cell &cell = cellAt(row, c);
            const bool lookUp = cell.kind == CellKind::Text && !cell.text.isEmpty() && m_last[c].text != cell.text;
            m_hashes[c] = {lookUp, lookUp ? SharedStrings::hashOf(cell.text) : 0};
            if (lookUp)
                m_strings.prefetch(m_hashes[c].second);
        }
        for (std::size_t c = 0; c < n; ++c)
            if (m_hashes[c].first)
                m_strings.prefetchUnits(m_hashes[c].second);
        for (std::size_t c = 0; c < n; ++c) {
            const Cell &cell = cellAt(row, c);
            // a cell record in one piece: its header, row, column and XF, then its own bytes
            const auto at = [&](std::uint16_t type, std::uint16_t size, std::uint16_t xf) {
                char *p = m_out.room(4 + size);
                for (std::uint16_t v : {type, size, std::uint16_t(r), std::uint16_t(c), xf}) {
                    *p++ = char(v & 0xFF);
                    *p++ = char(v >> 8);
                }
                return p;
            };
            switch (cell.kind) {
            case CellKind::Number:
                if (!std::isfinite(cell.number))
                    break;
                m_out.advance(
                    number(at(NUMBER, 14, m_styles.xf(bold, m_styles.decimals(cell.decimals), false)), cell.number));
                continue;
            case CellKind::Boolean: {
                char *p = at(BOOLERR, 8, m_styles.xf(bold, Styles::general, false));
                *p++ = cell.number != 0 ? 1 : 0;
                *p++ = 0;
                m_out.advance(p);
                continue;
            }
            case CellKind::Date:
            case CellKind::DateTime:
                if (const auto serial = serialOf(cell)) {
                    // a date and time at midnight shows as the grid shows it: the date alone
                    const QTime time = cell.dateTime.time();
                    const bool dateOnly = cell.kind == CellKind::Date || time.msecsSinceStartOfDay() == 0;
                    const std::uint16_t format = dateOnly ? m_styles.date() : m_styles.dateTime(time.second() != 0);
                    m_out.advance(number(at(NUMBER, 14, m_styles.xf(bold, format, false)), *serial));
                    continue;
                }
                break;
            case CellKind::Empty:
            case CellKind::Text: break;
            }
            if (cell.text.isEmpty())
                continue;
            // rows of a sorted or grouped grid often repeat the text above them
            LastText &last = m_last[c];
            if (last.text == cell.text)
                m_strings.countReference();
            else
                last = {cell.text,
                        m_hashes[c].first ? m_strings.reference(cell.text, m_hashes[c].second)
                                          : m_strings.reference(cell.text)};
            char *p = at(LABELSST, 10, m_styles.xf(bold, Styles::general, last.ref.lines));
            for (int k = 0; k < 4; ++k)
                *p++ = char((last.ref.index >> (8 * k)) & 0xFF);
            m_out.advance(p);
        }
    }

    struct LastText {
        QString text;
        SharedStrings::Ref ref;
    };

    const SheetSource &m_sheet;
    ByteSink &m_out;
    std::uint64_t m_start = 0;
    std::vector<SheetPlan> m_plans;
    Row m_title, m_row;
    std::vector<std::uint16_t> m_merged; // the current sheet's rows of group texts that span it
    std::vector<LastText> m_last; // per column, the last text and its string index
    std::vector<std::pair<bool, std::size_t>> m_hashes; // per column, the hash of the row's text, when looked up
    SharedStrings m_strings;
    Styles m_styles;
};

bool deviceFailed(QIODevice &device, Failure &failure)
{
    failure.errorNumber = errno;
    failure.deviceError = device.errorString();
    return false;
}

bool writeSeekable(const SheetSource &sheet, QIODevice &out, Failure &failure)
{
    const qint64 base = out.pos();
    ByteSink sink(out);
    const auto sinkFailed = [&] {
        failure.errorNumber = sink.errorNumber();
        failure.deviceError = sink.deviceError();
        return false;
    };
    sink.write(QByteArray(sectorSize, '\0')); // the header, written last

    WorkbookWriter workbook(sheet, sink);
    workbook.writeSheets();
    if (sink.failed())
        return sinkFailed();
    const QByteArray globals = workbook.globals();
    std::uint64_t sheetBytes = sink.position() - workbook.start();
    // a stream shorter than 4096 bytes would belong in the mini stream
    while (globals.size() + sheetBytes < 4096) {
        sink.put(0);
        ++sheetBytes;
    }
    const std::uint64_t sheetSectors = (sheetBytes + sectorSize - 1) / sectorSize;
    for (std::uint64_t i = sheetBytes; i < sheetSectors * sectorSize; ++i)
        sink.put(0);
    sink.write(globals);
    const std::uint32_t globalSectors = std::uint32_t(globals.size() / sectorSize);
    const std::uint32_t used = std::uint32_t(sheetSectors) + globalSectors;
    const QByteArray header =
        writeCompoundTail(sink, used, {{std::uint32_t(sheetSectors), globalSectors}, {0, std::uint32_t(sheetSectors)}},
                          globals.size() + sheetBytes, u"Workbook");
    if (!sink.flush())
        return sinkFailed();

    // the sheets' extents and the header, now known
    const qint64 end = out.pos();
    const qint64 sheetsAt = base + qint64(sectorSize);
    for (const SheetPlan &p : workbook.plans()) {
        Bytes d;
        d.u32(0);
        d.u32(p.writtenRows);
        d.u16(0);
        d.u16(p.columns);
        errno = 0;
        if (!out.seek(sheetsAt + qint64(p.dimensions)) || out.write(d.b) != d.b.size())
            return deviceFailed(out, failure);
    }
    errno = 0;
    if (!out.seek(base) || out.write(header) != header.size() || !out.seek(end))
        return deviceFailed(out, failure);
    return true;
}

} // namespace

bool writeXls(const SheetSource &sheet, QIODevice &out, Failure &failure)
{
    if (!out.isSequential())
        return writeSeekable(sheet, out, failure);
    // a device that cannot seek gets the finished file from a temporary one
    QTemporaryFile spool;
    if (!spool.open())
        return deviceFailed(spool, failure);
    if (!writeSeekable(sheet, spool, failure) || !spool.seek(0))
        return false;
    ByteSink sink(out);
    QByteArray chunk(1 << 16, '\0');
    for (qint64 n; (n = spool.read(chunk.data(), chunk.size())) > 0;)
        sink.write(chunk.constData(), std::size_t(n));
    if (sink.flush())
        return true;
    failure.errorNumber = sink.errorNumber();
    failure.deviceError = sink.deviceError();
    return false;
}

} // namespace exporting::detail
