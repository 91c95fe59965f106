// The bytes each writer puts out for a fixed sheet, recorded before the
// writers were made faster: a change here is a change of the files users
// get, never a matter of speed. The sheet mixes every kind of text the
// writers treat apart (ASCII, Latin-1, Cyrillic, CJK, pairs and lone
// surrogates, U+FFFE, control characters, each format's specials, line
// breaks of every kind, texts longer than a buffer or a workbook cell),
// every cell kind, group rows at several levels and footers, and has more
// rows than a workbook sheet holds.

#include "exportfixture.h"

#include <QCryptographicHash>

using namespace exporttest;

namespace {

// A small deterministic generator, so the sheet is the same on every machine.
struct Mixer {
    std::uint64_t state;
    std::uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return std::uint32_t(state >> 33);
    }
};

QString pieceOf(Mixer &mix)
{
    static const char16_t *const pieces[] = {
        u"насос", u"Ёлка", u"ёж",   u"ЦН-1",   u"a",      u"Z",      u"42", u" ", u"  ", u"\"",
        u"\"\"",  u";",    u"&",    u"<",      u">",      u"\\",     u"{",  u"}", u"\t", u"\n",
        u"\r",    u"\r\n", u"\n\r", u"é",      u"ÿ",      u"ß",      u"№",  u"—", u"€",  u"中文",
        u"\x01",  u"\x1f", u"\x7f", u"\xfffe", u"\xffff", u"\xfffd", u"%",  u"'", u"=",  u"Ω",
    };
    const std::uint32_t pick = mix.next() % 48;
    if (pick < std::size(pieces))
        return QString::fromUtf16(pieces[pick]);
    switch (pick) {
    case 40: return QString::fromUtf16(u"\U0001F600"); // a pair
    case 41: return QString(QChar(0xD83D)); // a lone high half
    case 42: return QString(QChar(0xDE00)); // a lone low half
    case 43: return QString::number(mix.next());
    case 44: return QString(QChar(char16_t(0x400 + mix.next() % 0x60)));
    case 45: return QString(QChar(char16_t(0x20 + mix.next() % 0x5f)));
    case 46: return QString(QChar(char16_t(0xA0 + mix.next() % 0x60)));
    default: return QString(QChar(char16_t(0x3000 + mix.next() % 0x1000)));
    }
}

QString textOf(Mixer &mix)
{
    QString s;
    const std::uint32_t pieces = mix.next() % 9;
    for (std::uint32_t i = 0; i < pieces; ++i)
        s += pieceOf(mix);
    return s;
}

Cell cellOf(Mixer &mix)
{
    Cell cell;
    switch (mix.next() % 10) {
    case 0: return cell;
    case 1:
        cell.kind = CellKind::Number;
        cell.number = double(int(mix.next() % 200001) - 100000) / 100.0;
        cell.decimals = int(mix.next() % 3) - 1;
        cell.text = QString::number(cell.number, 'f', 2).replace(u'.', u',');
        return cell;
    case 2:
        cell.kind = CellKind::Date;
        cell.dateTime = QDateTime(QDate(1950, 1, 1).addDays(mix.next() % 40000), QTime(0, 0), Qt::UTC);
        cell.text = cell.dateTime.date().toString(u"dd.MM.yyyy");
        return cell;
    case 3: {
        // one draw after the other: the order of a call's arguments is the compiler's
        const std::uint32_t second = mix.next();
        const std::uint32_t day = mix.next();
        cell.kind = CellKind::DateTime;
        cell.dateTime =
            QDateTime(QDate(1990, 1, 1).addDays(day % 20000), QTime(0, 0).addSecs(int(second % 86400)), Qt::UTC);
        cell.text = cell.dateTime.toString(u"dd.MM.yyyy HH:mm:ss");
        return cell;
    }
    case 4:
        cell.kind = CellKind::Boolean;
        cell.number = mix.next() % 2;
        cell.text = cell.number != 0 ? QStringLiteral("Да") : QStringLiteral("Нет");
        return cell;
    default: cell = Cell::fromText(textOf(mix)); return cell;
    }
}

VectorSheet fixedSheet()
{
    Mixer mix {20240501};
    std::vector<Column> columns;
    for (int c = 0; c < 7; ++c)
        columns.push_back(
            {QStringLiteral("Столбец «%1» & <%2>").arg(c).arg(textOf(mix)), 40 + 30 * c, Alignment(c % 3)});
    std::vector<Row> rows;
    std::vector<Cell> titles;
    for (const Column &column : columns)
        titles.push_back(Cell::fromText(column.title));
    rows.push_back(row(RowKind::Title, titles));
    for (int r = 0; r < 70000; ++r) {
        const std::uint32_t kind = mix.next() % 100;
        if (kind < 3) {
            // a group row: its text alone, or cells of its own
            std::vector<Cell> cells {Cell::fromText(QStringLiteral("Группа ") + textOf(mix))};
            if (kind == 2)
                for (int c = 1; c < 4; ++c)
                    cells.push_back(cellOf(mix));
            rows.push_back(row(RowKind::Group, std::move(cells), int(mix.next() % 4)));
            continue;
        }
        std::vector<Cell> cells;
        // now and then fewer or more cells than columns
        const std::size_t n = kind == 3 ? 3 : kind == 4 ? 9 : columns.size();
        for (std::size_t c = 0; c < n; ++c)
            cells.push_back(cellOf(mix));
        rows.push_back(row(kind == 5 ? RowKind::Footer : RowKind::Data, std::move(cells)));
    }
    // texts longer than a write buffer and than a workbook cell holds
    QString longText;
    while (longText.size() < (1 << 20) + 77)
        longText += pieceOf(mix);
    rows.push_back(row(RowKind::Data, {Cell::fromText(longText), Cell::fromText(longText.left(40000))}));
    rows.push_back(row(RowKind::Footer, {Cell {}, Cell::fromText(QStringLiteral("Итого: 70000"))}));
    return VectorSheet(std::move(columns), std::move(rows), QStringLiteral("Лист & «проверка» <1>"));
}

} // namespace

TEST(WriterBytes, EachFormatWritesTheBytesItAlwaysHas)
{
    const VectorSheet sheet = fixedSheet();
    const struct {
        Format format;
        const char *name;
        qsizetype size;
        const char *sha256;
    } expected[] = {
        {Format::Text, "text", 6449017, "a1fafd07aa47bcc62e04715170570dc6272a2a56aa25176967bef01974dc4bf4"},
        {Format::Csv, "csv", 7553127, "0c363845addced4c95a884064beffb7930a40f9e93186bc20301b698ece39924"},
        {Format::Html, "html", 15032880, "699cd4c3373ed031dc10f32773a36996429738d5cf18c9c8abd4ed47184cb07f"},
        {Format::Rtf, "rtf", 52433313, "347c5e928b9493b6632c37366a6fd70b5641b7e48cb69e1d670ad95faa89bcd3"},
        {Format::Xls, "xls", 9347072, "9a93253c82b872ee83c8719e7aa791a4c70b7d321ccc1a7d94abcfa15e940458"},
        {Format::Xml, "xml", 20863886, "c68a21448fb5fd03cbdfc77aa16853df5dc7e2dc28f4f0d7d7b1b7a014f31e1c"},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.name);
        const QByteArray bytes = written(e.format, sheet);
        const QByteArray sum = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        EXPECT_EQ(bytes.size(), e.size);
        EXPECT_EQ(sum, QByteArray(e.sha256));
    }
}
