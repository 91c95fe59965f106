// The workbook read back by python3-xlrd (values, types, sheets, and no
// warnings) and converted by LibreOffice Calc.

#include "exportfixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace exporttest;

namespace {

// Prints what xlrd reads: per sheet its name, size and the cells of every row
// ("full") or of the first two and the last row; and whatever xlrd warned.
const char *xlrdReader = R"(
import io, json, sys, xlrd
log = io.StringIO()
book = xlrd.open_workbook(sys.argv[1], logfile=log)
out = {'log': log.getvalue(), 'sheets': []}
full = len(sys.argv) < 3
for sh in book.sheets():
    def cell(r, c):
        x = sh.cell(r, c)
        v = x.value
        if x.ctype == xlrd.XL_CELL_DATE:
            v = list(xlrd.xldate_as_tuple(v, book.datemode))
        return {'type': x.ctype, 'value': v}
    rows = range(sh.nrows) if full else sorted({r for r in (0, 1, sh.nrows - 1) if 0 <= r < sh.nrows})
    out['sheets'].append({'name': sh.name, 'nrows': sh.nrows, 'ncols': sh.ncols,
                          'rows': {str(r): [cell(r, c) for c in range(sh.row_len(r))] for r in rows}})
print(json.dumps(out))
)";

// The numbers are xlrd's own cell type codes, which the reader script passes on unchanged as
// "type"; they cannot be renumbered here.
enum CellType { EmptyCell = 0, TextCell = 1, NumberCell = 2, DateCell = 3, BooleanCell = 4 };

// Wraps the JSON printed by the reader script. Sheets are an array in workbook order, but the rows
// of a sheet are an object keyed by row number, because a short reading leaves most rows out.
struct Book {
    QJsonObject json;
    QJsonArray sheets() const { return json["sheets"].toArray(); }
    QJsonObject sheet(int i) const { return sheets()[i].toObject(); }
    // All three indexes count from zero. The result holds "type" and "value", where the value of a
    // date is an array of year, month, day, hour, minute and second.
    QJsonObject cell(int s, int r, int c) const
    {
        return sheet(s)["rows"].toObject()[QString::number(r)].toArray()[c].toObject();
    }
};

// Keeps a missing tool apart from a bad workbook. Without Python and xlrd the result is nullopt
// and READ_BOOK skips the test; when the script fails, the result is a Book with empty JSON and
// READ_BOOK fails the test.
std::optional<Book> readBook(const QString &path, bool full = true)
{
    const auto py = python("xlrd");
    if (!py)
        return std::nullopt;
    QStringList args {"-c", QString::fromUtf8(xlrdReader), path};
    // The script only counts its arguments: a further one after the path, whatever its text,
    // limits the output to the first two rows and the last.
    if (!full)
        args << "ends";
    const auto output = run(*py, args, 600000);
    if (!output)
        return Book {};
    Book book {QJsonDocument::fromJson(*output).object()};
    // A warning marks the test as failed but the book is still returned, so the cell checks run as
    // well and show what else differs.
    EXPECT_EQ(book.json["log"].toString(), "") << "xlrd warned";
    return book;
}

// A macro and not a function, because a failed ASSERT returns only from the function it stands in,
// and here that must be the test itself. It declares the variable in the calling scope, so two
// books in one block need two names. The optional third argument goes to readBook as `full`.
#define READ_BOOK(book, path, ...)                                                                                     \
    const auto book = readBook(path, ##__VA_ARGS__);                                                                   \
    SKIP_WITHOUT(book, "python3-xlrd");                                                                                \
    ASSERT_FALSE(book->json.isEmpty())

// Rows with a number, a date and a text each, the title row first.
class Numbered final : public SheetSource {
public:
    // With title set to false, row 0 is a data row like the others, and the sheet has no title row
    // to repeat.
    explicit Numbered(std::size_t rows, bool title = true)
        : m_rows(rows)
        , m_title(title)
    {
    }
    const std::vector<Column> &columns() const override { return m_columns; }
    std::size_t rowCount() const override { return m_rows; }
    QString title() const override { return "Отказы"; }
    // Each row is computed from its index alone, so sheets of nearly 200,000 rows need no stored
    // cells and a test can work out any expected value. The title takes index 0, so the first data
    // row of a titled sheet holds the number 1.
    void fillRow(std::size_t index, Row &row) const override
    {
        if (m_title && index == 0) {
            row = exporttest::row(RowKind::Title, {text("Номер"), text("Дата"), text("Текст")});
            return;
        }
        row.kind = RowKind::Data;
        row.cells.resize(3);
        row.cells[0] = number(double(index), QString::number(index), 0);
        // Days stop at 28, so every combination is a valid date in any month. Index 65535 gives
        // 2015, month 4, day 16.
        row.cells[1] = date(2000 + int(index % 20), 1 + int(index % 12), 1 + int(index % 28));
        // Indexes divisible by three give a text of their own, and the others repeat after 1000
        // numbers, so the string table meets both new and known strings.
        row.cells[2] = text(index % 3 ? QString("строка %1").arg(index % 1000) : QString("row \"%1\"").arg(index));
    }

private:
    std::vector<Column> m_columns {{"Номер", 50}, {"Дата", 80}, {"Текст", 120}};
    std::size_t m_rows;
    bool m_title;
};

} // namespace

TEST(XlsExport, CellValuesAndTypes)
{
    QTemporaryDir dir;
    const QString path = saveTo(dir, "sheet.xls", Format::Xls, sampleSheet());
    READ_BOOK(book, path);
    ASSERT_EQ(book->sheets().size(), 1);
    EXPECT_EQ(book->sheet(0)["name"].toString(), "Анализ");
    EXPECT_EQ(book->sheet(0)["nrows"].toInt(), 5);
    EXPECT_EQ(book->sheet(0)["ncols"].toInt(), 4);
    const auto expected = sampleTexts();
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(book->cell(0, 0, c)["type"].toInt(), TextCell);
        EXPECT_EQ(book->cell(0, 0, c)["value"].toString(), expected[0][c]);
    }
    EXPECT_EQ(book->cell(0, 1, 0)["type"].toInt(), DateCell);
    // A date without a time reads back with zeros for hour, minute and second.
    EXPECT_EQ(book->cell(0, 1, 0)["value"].toArray(), QJsonArray({2024, 3, 5, 0, 0, 0}));
    EXPECT_EQ(book->cell(0, 1, 1)["value"].toString(), "Насос \"ЦН-1\"; резерв");
    EXPECT_EQ(book->cell(0, 1, 2)["type"].toInt(), NumberCell);
    EXPECT_EQ(book->cell(0, 1, 2)["value"].toDouble(), 12.5);
    // Inside a workbook cell both the line break and the tab survive; only plain text export
    // replaces them.
    EXPECT_EQ(book->cell(0, 1, 3)["value"].toString(), "строка 1\nстрока 2\tпосле табуляции");
    EXPECT_EQ(book->cell(0, 2, 0)["type"].toInt(), EmptyCell);
    EXPECT_EQ(book->cell(0, 2, 1)["value"].toString(), "Ёлка & <ёж>");
    EXPECT_EQ(book->cell(0, 2, 2)["value"].toDouble(), -3);
    EXPECT_EQ(book->cell(0, 3, 0)["value"].toString(), "Реактор: Р-1, Колич 2");
    EXPECT_EQ(book->cell(0, 4, 2)["value"].toDouble(), 9.5);
}

// Formatting as xlrd reads it: bold title, group and footer rows, the group
// row merged across the sheet, number formats with the grid's decimals, and
// column widths from the columns' pixels.
TEST(XlsExport, Formatting)
{
    const auto py = python("xlrd");
    SKIP_WITHOUT(py, "python3-xlrd");
    QTemporaryDir dir;
    const QString path = saveTo(dir, "sheet.xls", Format::Xls, sampleSheet());
    // xlrd loads fonts, formats and merged ranges only with formatting_info=True, so this test has
    // its own script instead of using readBook. For the group row, boldness is taken from column
    // 0, where the merged cell has its text; the other rows use column 2.
    const auto doc = pythonJson(*py, R"(
import io, json, sys, xlrd
log = io.StringIO()
book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=log)
sh = book.sheet_by_index(0)
def xf(r, c): return book.xf_list[sh.cell_xf_index(r, c)]
print(json.dumps({'log': log.getvalue(), 'merged': sh.merged_cells,
    'bold': [int(book.font_list[xf(r, 0 if r == 3 else 2).font_index].bold) for r in range(5)],
    'formats': [book.format_map[xf(1, c).format_key].format_str for c in (0, 2)],
    'widths': [sh.colinfo_map[c].width for c in range(4)],
    'frozen': [sh.panes_are_frozen, sh.horz_split_pos, sh.vert_split_pos]}))
)",
                                path);
    ASSERT_TRUE(doc);
    const QJsonObject o = doc->object();
    SCOPED_TRACE(doc->toJson(QJsonDocument::Compact).toStdString());
    EXPECT_EQ(o["log"].toString(), "");
    // one merged range; built by hand, for clang reads a braced array in a braced array as a copy
    QJsonArray merged;
    // xlrd gives a range as first row, end row, first column, end column, with the ends exclusive:
    // row 3 alone, columns 0 to 3.
    merged.append(QJsonArray({3, 4, 0, 4}));
    EXPECT_EQ(o["merged"].toArray(), merged);
    // Rows 0, 3 and 4 are the title, the group and the footer; the two data rows between them stay
    // plain.
    EXPECT_EQ(o["bold"].toArray(), QJsonArray({1, 0, 0, 1, 1}));
    EXPECT_EQ(o["formats"].toArray(), QJsonArray({"DD.MM.YYYY", "0.0"}));
    const QJsonArray widths = o["widths"].toArray();
    EXPECT_GT(widths[1].toInt(), widths[0].toInt()); // 200 pixels against 80
    // xlrd gives widths in 1/256 of a character. 80 * 256 / 7 is 2925 in whole numbers and about
    // 2925.7 exactly, so the tolerance of one accepts rounding either way.
    EXPECT_NEAR(widths[0].toInt(), 80 * 256 / 7, 1);
    // the title row stays in sight
    EXPECT_EQ(o["frozen"].toArray(), QJsonArray({1, 1, 0}));
}

TEST(XlsExport, DateTimesBooleansAndEdgeDates)
{
    Cell yes;
    yes.kind = CellKind::Boolean;
    yes.number = 1;
    yes.text = "Да";
    Cell early = date(1899, 12, 31); // before the workbook's first day: kept as text
    VectorSheet sheet(
        {{"А"}, {"Б"}, {"В"}, {"Г"}, {"Д"}},
        {row(RowKind::Data,
             {dateTime(2023, 12, 31, 23, 59, 58), yes, early, date(1900, 3, 1), number(1e300, "1e300")})});
    QTemporaryDir dir;
    READ_BOOK(book, saveTo(dir, "t.xls", Format::Xls, sheet));
    EXPECT_EQ(book->cell(0, 0, 0)["type"].toInt(), DateCell);
    EXPECT_EQ(book->cell(0, 0, 0)["value"].toArray(), QJsonArray({2023, 12, 31, 23, 59, 58}));
    EXPECT_EQ(book->cell(0, 0, 1)["type"].toInt(), BooleanCell);
    EXPECT_EQ(book->cell(0, 0, 2)["type"].toInt(), TextCell);
    // The cell falls back to the date's display text, so the reader sees the same day as in the
    // grid, though no longer as a date.
    EXPECT_EQ(book->cell(0, 0, 2)["value"].toString(), "31.12.1899");
    // The workbook's calendar counts a 29 February 1900 that never was, and xlrd refuses day
    // numbers before 1 March 1900 as ambiguous. This is therefore the earliest date it can
    // confirm.
    EXPECT_EQ(book->cell(0, 0, 3)["value"].toArray(), QJsonArray({1900, 3, 1, 0, 0, 0}));
    EXPECT_EQ(book->cell(0, 0, 4)["value"].toDouble(), 1e300);
}

// Line breaks become LF alone, texts past the workbook's 32,767 characters a
// cell are cut there, and repeated texts, in a column or not, read back alike.
TEST(XlsExport, LineBreaksLongTextsAndRepeats)
{
    // At two bytes a character, even the cut text is far larger than one workbook record, so it
    // also has to continue over several. The last row sets the long text beside one already cut to
    // 32,767 characters, and both must read alike.
    const QString long_ = QString(40000, u'ы');
    VectorSheet sheet(
        {{"А"}, {"Б"}},
        {row(RowKind::Data, {text("x\r\ny"), text("x\ny")}), row(RowKind::Data, {text("x\r\ny"), text("x\r\ny")}),
         row(RowKind::Data, {text(long_), text("x\ry")}), row(RowKind::Data, {text(long_), text(long_.left(32767))})});
    QTemporaryDir dir;
    READ_BOOK(book, saveTo(dir, "t.xls", Format::Xls, sheet));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(book->cell(0, r, c)["value"].toString(), "x\ny") << r << c;
    EXPECT_EQ(book->cell(0, 2, 1)["value"].toString(), "x\ny");
    EXPECT_EQ(book->cell(0, 2, 0)["value"].toString(), long_.left(32767));
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(book->cell(0, 3, c)["value"].toString(), long_.left(32767));
}

// Enough strings, and long ones, that the string table continues over many
// records, with Latin-1 and Cyrillic strings split across record boundaries.
TEST(XlsExport, LongSharedStringTable)
{
    std::vector<Row> rows;
    std::vector<QString> texts;
    for (int i = 0; i < 6000; ++i) {
        QString t = i % 2 ? QString("Строка номер %1").arg(i) : QString("latin %1").arg(i);
        // Rows 7, 1007 and so on up to 5007 get between 9007 and 14007 more characters. Each such
        // string alone is longer than a record's 8224 bytes and must be split.
        if (i % 1000 == 7)
            t += QString(9000 + i, i % 2 ? u'ж' : u'x');
        texts.push_back(t);
        // The second column repeats an earlier string, as row 5 repeats text 2, so it tests
        // references to shared entries. The text has to be in the list before this line, because
        // row 0 refers to itself.
        rows.push_back(row(RowKind::Data, {text(t), text(texts[std::size_t(i / 2)])}));
    }
    VectorSheet sheet({{"А"}, {"Б"}}, std::move(rows));
    QTemporaryDir dir;
    READ_BOOK(book, saveTo(dir, "t.xls", Format::Xls, sheet));
    ASSERT_EQ(book->sheet(0)["nrows"].toInt(), 6000);
    for (int i = 0; i < 6000; ++i) {
        // ASSERT ends the test at the first wrong row; a shifted string table would otherwise
        // report thousands of mismatches.
        ASSERT_EQ(book->cell(0, i, 0)["value"].toString(), texts[std::size_t(i)]) << "row " << i;
        ASSERT_EQ(book->cell(0, i, 1)["value"].toString(), texts[std::size_t(i / 2)]) << "row " << i;
    }
}

TEST(XlsExport, FurtherSheetsPast65536RowsRepeatTheTitle)
{
    // A sheet holds 65536 rows and one of them is the repeated title, which leaves 65535 for data.
    // The ten rows left over go to the fourth sheet, which has 11 rows with its title.
    const std::size_t rows = 1 + 65535 * 3 + 10; // the title and four sheets' worth of data
    QTemporaryDir dir;
    // The header of a compound file has room for 109 sector tables, each with 128 entries for
    // sectors of 512 bytes, which covers 7,143,424 bytes. The file has to be larger than that, or
    // the extra list of tables would go untested; keep this in mind when changing the row count.
    const QString path = saveTo(dir, "big.xls", Format::Xls, Numbered(rows));
    // more sector tables than the compound file's header can list itself
    EXPECT_GT(QFileInfo(path).size(), 109LL * 128 * 512);
    // The short reading gives rows 0, 1 and the last of each sheet, so the checks below may ask
    // for no others.
    READ_BOOK(book, path, false);
    ASSERT_EQ(book->sheets().size(), 4);
    const int sizes[] = {65536, 65536, 65536, 11};
    std::size_t firstData = 1;
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(book->sheet(s)["name"].toString(), QString("Отказы %1").arg(s + 1));
        EXPECT_EQ(book->sheet(s)["nrows"].toInt(), sizes[s]);
        EXPECT_EQ(book->cell(s, 0, 0)["value"].toString(), "Номер");
        EXPECT_EQ(book->cell(s, 0, 2)["value"].toString(), "Текст");
        EXPECT_EQ(book->cell(s, 1, 0)["value"].toDouble(), double(firstData));
        const int last = sizes[s] - 1;
        // Row 0 is the title, hence the minus one. The first sheet ends with number 65535, the
        // second starts at 65536 and ends at 131070, and the fourth runs from 196606 to 196615.
        const std::size_t lastIndex = firstData + std::size_t(last) - 1;
        EXPECT_EQ(book->cell(s, last, 0)["value"].toDouble(), double(lastIndex));
        EXPECT_EQ(book->cell(s, last, 1)["type"].toInt(), DateCell);
        EXPECT_EQ(book->cell(s, last, 1)["value"].toArray()[0].toInt(), 2000 + int(lastIndex % 20));
        firstData += std::size_t(sizes[s]) - 1;
    }
}

TEST(XlsExport, SheetsWithoutTitleRowsAndEmptySheets)
{
    QTemporaryDir dir;
    {
        // exactly one sheet's worth, then one row more: the title and that row on a second sheet
        READ_BOOK(full, saveTo(dir, "full.xls", Format::Xls, Numbered(65536)), false);
        ASSERT_EQ(full->sheets().size(), 1);
        // A single sheet carries the plain title; the numbers after the name appear only when the
        // rows spread over several sheets.
        EXPECT_EQ(full->sheet(0)["name"].toString(), "Отказы");
        READ_BOOK(over, saveTo(dir, "over.xls", Format::Xls, Numbered(65537)), false);
        ASSERT_EQ(over->sheets().size(), 2);
        EXPECT_EQ(over->sheet(1)["nrows"].toInt(), 2);
        EXPECT_EQ(over->cell(1, 0, 0)["value"].toString(), "Номер");
        EXPECT_EQ(over->cell(1, 1, 0)["value"].toDouble(), 65536.0);
    }
    {
        // Without a title row nothing is repeated, so the second sheet holds just the one row left
        // over. Its number is 65536 because counting starts at 0 here.
        READ_BOOK(book, saveTo(dir, "plain.xls", Format::Xls, Numbered(65537, false)), false);
        ASSERT_EQ(book->sheets().size(), 2);
        EXPECT_EQ(book->sheet(1)["nrows"].toInt(), 1);
        EXPECT_EQ(book->cell(1, 0, 0)["value"].toDouble(), 65536.0);
    }
    {
        // A source without columns, rows or title still gives a workbook with one sheet, under a
        // default name.
        READ_BOOK(book, saveTo(dir, "empty.xls", Format::Xls, VectorSheet({}, {})));
        ASSERT_EQ(book->sheets().size(), 1);
        EXPECT_EQ(book->sheet(0)["name"].toString(), "Sheet1");
        EXPECT_EQ(book->sheet(0)["nrows"].toInt(), 0);
    }
}

// Every size of string table pads the globals to whole sectors in its own way.
TEST(XlsExport, ManySizesOfStringTable)
{
    const auto py = python("xlrd");
    SKIP_WITHOUT(py, "python3-xlrd");
    QTemporaryDir dir;
    // One Python process reads all sixty files, printing a line for each in the order of the
    // arguments, which is the order of `expected`.
    QStringList args {"-c", R"(
import io, sys, xlrd
for path in sys.argv[1:]:
    log = io.StringIO()
    book = xlrd.open_workbook(path, logfile=log)
    print(book.sheet_by_index(0).nrows, repr(log.getvalue()))
)"};
    QStringList expected;
    // Both the strings and the title grow with n. For n = 2 there are 14 rows, "c0", "cc1", "ccc2"
    // and so on, under a title of two letters. Titles reach 59 letters, past the 31 that a sheet
    // name may have, and xlrd must still open the file without a warning.
    for (int n = 0; n < 60; ++n) {
        std::vector<Row> rows;
        for (int i = 0; i < n * 7; ++i)
            rows.push_back(row(RowKind::Data, {text(QString(i % 50 + 1, QChar(u'a' + n % 26)) + QString::number(i))}));
        VectorSheet sheet({{"А"}}, std::move(rows), QString(n, u'Я'));
        const QString path = saveTo(dir, QString("n%1.xls").arg(n), Format::Xls, sheet);
        EXPECT_EQ(QFileInfo(path).size() % 512, 0);
        args << path;
        // An empty log prints as two single quotes, so n = 2 expects "14 ''"; any warning text
        // would break the match.
        expected << QString("%1 ''").arg(n * 7);
    }
    const auto output = run(*py, args);
    ASSERT_TRUE(output);
    EXPECT_EQ(QString::fromUtf8(*output).trimmed().split('\n'), expected);
}

TEST(XlsExport, WritesToADeviceThatCannotSeek)
{
    // a sequential device gets the same bytes as a file
    class Pipe final : public QIODevice {
    public:
        QByteArray bytes;
        // QIODevice refuses to seek on a sequential device, so the writer cannot go back to fill
        // in sizes or offsets and has to send every byte in its final order.
        bool isSequential() const override { return true; }

    protected:
        qint64 readData(char *, qint64) override { return -1; }
        // Takes each block whole, so `bytes` ends up as the exact stream that was sent.
        qint64 writeData(const char *data, qint64 len) override
        {
            bytes.append(data, len);
            return len;
        }
    } pipe;
    pipe.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeSheet(Format::Xls, sampleSheet(), pipe));
    const QByteArray direct = written(Format::Xls, sampleSheet());
    EXPECT_EQ(pipe.bytes, direct);
    // The eight bytes are the signature that opens every compound file.
    EXPECT_TRUE(direct.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"));
}

TEST(XlsExport, ConvertedByLibreOfficeCalc)
{
    const auto soffice = libreOffice();
    SKIP_WITHOUT(soffice, "LibreOffice (soffice)");
    QTemporaryDir dir;
    const QString path = saveTo(dir, "sheet.xls", Format::Xls, sampleSheet());
    // CSV: ";" between fields, text in quotes, UTF-8
    const QString csv =
        convertWithLibreOffice(*soffice, dir, path, "csv:Text - txt - csv (StarCalc):59,34,76,1", "csv");
    // Stops here when the conversion gave nothing, since the checks below would only repeat that
    // failure.
    ASSERT_FALSE(csv.isEmpty());
    EXPECT_TRUE(csv.startsWith("\"Дата\";\"Название\";\"Количество\";\"Примечание\"")) << csv.toStdString();
    // the date as a date, the number as a number (its decimal point is LibreOffice's locale's)
    EXPECT_TRUE(csv.contains(QRegularExpression("\n05\\.03\\.2024;\"Насос \"\"ЦН-1\"\"; резерв\";12[.,]5;")))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains("Ёлка & <ёж>")) << csv.toStdString();
}

// A date and time column whose values carry no time of day (as the failure
// dates do) shows dates alone, as the grid shows them; one with a time keeps it.
TEST(XlsExport, DateTimesAtMidnightShowAsDatesAlone)
{
    const auto py = python("xlrd");
    SKIP_WITHOUT(py, "python3-xlrd");
    VectorSheet sheet({{"Дата"}, {"Создано"}},
                      {row(RowKind::Data, {dateTime(2005, 1, 1, 0, 0, 0), dateTime(2005, 1, 1, 10, 30, 0)}),
                       row(RowKind::Data, {dateTime(2024, 2, 29, 0, 0, 0), dateTime(2024, 2, 29, 8, 15, 5)})});
    QTemporaryDir dir;
    const QString path = saveTo(dir, "dates.xls", Format::Xls, sheet);
    // The format is looked up cell by cell, through the cell's formatting record to its format
    // string, so it shows what each value is displayed with and not just a setting of the column.
    const auto doc = pythonJson(*py, R"(
import io, json, sys, xlrd
log = io.StringIO()
book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=log)
sh = book.sheet_by_index(0)
def fmt(r, c): return book.format_map[book.xf_list[sh.cell_xf_index(r, c)].format_key].format_str
print(json.dumps({'log': log.getvalue(),
    'formats': [[fmt(r, c) for c in range(2)] for r in range(2)],
    'types': [[sh.cell_type(r, c) for c in range(2)] for r in range(2)],
    'values': [list(xlrd.xldate_as_tuple(sh.cell_value(r, 0), book.datemode)) for r in range(2)]}))
)",
                                path);
    ASSERT_TRUE(doc);
    const QJsonObject o = doc->object();
    SCOPED_TRACE(doc->toJson(QJsonDocument::Compact).toStdString());
    EXPECT_EQ(o["log"].toString(), "");
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(o["formats"].toArray()[r].toArray()[0].toString(), "DD.MM.YYYY") << r;
        // Fourteen characters reach as far as "hh:", enough to prove that the time is shown
        // without fixing how minutes and seconds are written.
        EXPECT_EQ(o["formats"].toArray()[r].toArray()[1].toString().left(14), "DD.MM.YYYY hh:") << r;
        EXPECT_EQ(o["types"].toArray()[r].toArray(), QJsonArray({3, 3})) << "dates stay dates";
    }
    EXPECT_EQ(o["values"].toArray()[0].toArray(), QJsonArray({2005, 1, 1, 0, 0, 0}));
}
