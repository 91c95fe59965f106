// Plain text and CSV, read back by splitting and by Python's csv module.

#include "exportfixture.h"

#include <QJsonArray>

using namespace exporttest;

namespace {

// The UTF-8 byte order mark. Tests either prefix it to the expected bytes or skip it with mid(3),
// so it has to stay three bytes long.
const QByteArray bom("\xEF\xBB\xBF");

} // namespace

TEST(TextExport, LinesOfTabSeparatedCellsJoinedByCrLf)
{
    const QByteArray bytes = written(Format::Text, sampleSheet());
    ASSERT_TRUE(bytes.startsWith(bom));
    // CR LF stands between lines and not after the last one, so the split below gives exactly one
    // entry per row and no empty one at the end.
    EXPECT_FALSE(bytes.endsWith("\n"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n");
    const auto expected = sampleTexts();
    ASSERT_EQ(lines.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QStringList cells = expected[i];
        // a tab or line break inside a cell would break the layout: it becomes a space
        for (QString &c : cells)
            c.replace('\n', ' ').replace('\t', ' ');
        EXPECT_EQ(lines[qsizetype(i)].split('\t'), cells) << "line " << i;
    }
}

TEST(TextExport, TwoRowsOfThreeColumnsWithTitles)
{
    VectorSheet sheet({{"А"}, {"Б"}, {"В"}},
                      {row(RowKind::Title, {text("А"), text("Б"), text("В")}),
                       row(RowKind::Data, {text("1"), text("2"), text("3")}),
                       row(RowKind::Data, {text("4"), Cell {}, text("6")})});
    // The missing middle cell of the last row still keeps its place: "4\t\t6" in text, and a
    // quoted empty field in CSV.
    EXPECT_EQ(written(Format::Text, sheet), bom + QByteArray("А\tБ\tВ\r\n1\t2\t3\r\n4\t\t6"));
    EXPECT_EQ(written(Format::Csv, sheet),
              bom + QByteArray("\"А\";\"Б\";\"В\"\r\n\"1\";\"2\";\"3\"\r\n\"4\";\"\";\"6\""));
}

TEST(TextExport, CrLfInsideACellBecomesOneSpace)
{
    // The pair counts as a single break. Replacing CR and LF one by one would give "x  y" with two
    // spaces.
    VectorSheet sheet({{"А"}, {"Б"}}, {row(RowKind::Data, {text("x\r\ny"), text("z")})});
    EXPECT_EQ(written(Format::Text, sheet), bom + QByteArray("x y\tz"));
}

TEST(TextExport, EmptySheetGivesAnEmptyFile)
{
    const VectorSheet empty({{"А"}}, {});
    const VectorSheet nothing({}, {});
    for (Format format : {Format::Text, Format::Csv}) {
        // An export without rows carries not even the byte order mark, whether or not the sheet
        // has columns.
        EXPECT_TRUE(written(format, empty).isEmpty());
        EXPECT_TRUE(written(format, nothing).isEmpty());
        QTemporaryDir dir;
        const QString path = saveTo(dir, "empty", format, empty);
        // The file is still created, with a size of zero, so an empty export differs from a failed
        // one.
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(QFileInfo(path).size(), 0);
    }
}

TEST(TextExport, LoneSurrogateBecomesReplacementCharacter)
{
    // 0xD800 is the first half of a surrogate pair, and the "b" after it is no second half. It
    // must come out as U+FFFD (EF BF BD), while the complete pair of the emoji becomes its four
    // UTF-8 bytes. The expected literal is split before "b" because a hex escape would otherwise
    // take that letter as another digit.
    QString broken = "a";
    broken.append(QChar(0xD800));
    broken.append("b");
    VectorSheet sheet({{"А"}}, {row(RowKind::Data, {text(broken + QString::fromUtf8("😀"))})});
    EXPECT_EQ(written(Format::Text, sheet),
              bom
                  + QByteArray("a\xEF\xBF\xBD"
                               "b\xF0\x9F\x98\x80"));
}

TEST(CsvExport, EveryCellQuotedWithInnerQuotesDoubled)
{
    const QByteArray bytes = written(Format::Csv, sampleSheet());
    ASSERT_TRUE(bytes.startsWith(bom));
    EXPECT_TRUE(bytes.mid(3).startsWith("\"Дата\";\"Название\";\"Количество\";\"Примечание\"\r\n"));
    EXPECT_TRUE(bytes.contains("\"Насос \"\"ЦН-1\"\"; резерв\""));
    // Empty cells of the last row are quoted too, and no line break follows them.
    EXPECT_TRUE(bytes.endsWith("\"\";\"\";\"9,5\";\"\""));
}

TEST(CsvExport, ReadBackByPythonCsv)
{
    const auto py = python();
    SKIP_WITHOUT(py, "python3");
    QTemporaryDir dir;
    const QString path = saveTo(dir, "sheet.csv", Format::Csv, sampleSheet());
    // The utf-8-sig codec drops the byte order mark, which would otherwise stick to the first
    // cell; newline='' leaves line breaks inside quoted cells as they are.
    const auto doc = pythonJson(*py, R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    print(json.dumps(list(csv.reader(f, delimiter=';'))))
)",
                                path);
    ASSERT_TRUE(doc);
    const QJsonArray rows = doc->array();
    const auto expected = sampleTexts();
    ASSERT_EQ(rows.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QStringList cells;
        for (const auto &v : rows[qsizetype(i)].toArray())
            cells << v.toString();
        // Cells are compared unchanged, for quoting lets CSV keep the tabs and line breaks that
        // plain text turns into spaces.
        EXPECT_EQ(cells, expected[i]) << "row " << i;
    }
}

// Cells far longer than the write buffer, with surrogate pairs, quotes and
// CR LF falling on every offset of its chunks, come out exactly as Qt's own
// UTF-8 encoder gives them.
TEST(TextExport, LongCellsCrossTheBufferIntact)
{
    QString cell;
    // The length counts UTF-16 units, so an emoji adds two.
    const QString pieces[] = {"Ж", "😀", "\"", "\r\n", "a", "€", "ё;"};
    for (int i = 0; cell.size() < 900000; ++i)
        cell += pieces[(i * 7 + i / 5) % 7];
    VectorSheet sheet({{"А"}, {"Б"}}, {row(RowKind::Data, {text(cell), text("конец")})});

    QString plain = cell;
    plain.replace("\r\n", " ");
    EXPECT_EQ(written(Format::Text, sheet), bom + (plain + "\tконец").toUtf8());
    // CSV keeps the CR LF pairs and only doubles the quotes, unlike the plain text above.
    QString quoted = cell;
    quoted.replace("\"", "\"\"");
    EXPECT_EQ(written(Format::Csv, sheet), bom + ("\"" + quoted + "\";\"конец\"").toUtf8());
}
