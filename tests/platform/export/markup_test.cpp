// HTML read back by Python's html.parser, XML by Qt's stream reader.

#include "exportfixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QXmlStreamReader>

using namespace exporttest;

namespace {

// Rows of the page's table: the row's class and, per cell, its tag, text
// (<br> as a line break), class and column span.
const char *htmlReader = R"(
import html.parser, json, sys
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.cell, self.charset, self.title, self.intitle = [], None, None, '', False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'meta' and 'charset' in a: self.charset = a['charset']
        elif tag == 'title': self.intitle = True
        elif tag == 'tr': self.rows.append({'class': a.get('class', ''), 'cells': []})
        elif tag in ('td', 'th'):
            self.cell = {'tag': tag, 'text': '', 'class': a.get('class', ''), 'colspan': a.get('colspan', '1')}
            self.rows[-1]['cells'].append(self.cell)
        elif tag == 'br' and self.cell is not None: self.cell['text'] += '\n'
    def handle_endtag(self, tag):
        if tag in ('td', 'th'): self.cell = None
        if tag == 'title': self.intitle = False
    def handle_data(self, data):
        if self.cell is not None: self.cell['text'] += data
        elif self.intitle: self.title += data
p = P()
p.feed(open(sys.argv[1], encoding='utf-8-sig').read())
p.close()
print(json.dumps({'charset': p.charset, 'title': p.title, 'rows': p.rows}))
)";

// Both indexes count from 0 and the title row is included, so row 1 is the first data row.
QJsonObject cellOf(const QJsonArray &rows, int row, int cell)
{
    return rows[row].toObject()["cells"].toArray()[cell].toObject();
}

} // namespace

// The page goes through htmlReader and comes back as JSON, which is compared with sampleTexts
// first for its texts and then for the tags, classes and spans that carry the layout.
TEST(HtmlExport, OneTableReadBackByAParser)
{
    // No module is named because the script imports from the standard library only.
    const auto py = python();
    SKIP_WITHOUT(py, "python3");
    QTemporaryDir dir;
    const QString path = saveTo(dir, "sheet.htm", Format::Html, sampleSheet());
    const auto doc = pythonJson(*py, htmlReader, path);
    ASSERT_TRUE(doc);
    const QJsonObject page = doc->object();
    EXPECT_EQ(page["charset"].toString().toLower(), "utf-8");
    EXPECT_EQ(page["title"].toString(), "Анализ");
    const QJsonArray rows = page["rows"].toArray();
    const auto expected = sampleTexts();
    // Fatal, because the loop and the checks after it index the rows by number.
    ASSERT_EQ(rows.size(), qsizetype(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QStringList texts;
        for (const auto &c : rows[qsizetype(i)].toObject()["cells"].toArray())
            texts << c.toObject()["text"].toString();
        // Whole lists are compared, so a missing or extra cell fails as well as a wrong text. The
        // line break in the first data row must have been written as <br> or as a plain line feed
        // to come back as one.
        EXPECT_EQ(texts, expected[i]) << "row " << i;
    }
    // the title row as header cells, numbers right-aligned, the group row across the table
    EXPECT_EQ(cellOf(rows, 0, 0)["tag"].toString(), "th");
    EXPECT_EQ(cellOf(rows, 1, 0)["tag"].toString(), "td");
    // Column 2 is "Количество", where the cell holds 12,5; the text cell beside it must have no
    // class at all.
    EXPECT_EQ(cellOf(rows, 1, 2)["class"].toString(), "r");
    EXPECT_EQ(cellOf(rows, 1, 1)["class"].toString(), "");
    EXPECT_EQ(rows[3].toObject()["class"].toString(), "group");
    EXPECT_EQ(cellOf(rows, 3, 0)["colspan"].toString(), "4");
    EXPECT_EQ(rows[4].toObject()["class"].toString(), "footer");
}

// With no columns and no rows the page must still be complete. Plain searches in the bytes are
// enough, so this test runs without python too.
TEST(HtmlExport, EmptySheetIsAPageWithAnEmptyTable)
{
    QTemporaryDir dir;
    const QString path = saveTo(dir, "empty.htm", Format::Html, VectorSheet({}, {}));
    const QByteArray bytes = readFile(path);
    EXPECT_TRUE(bytes.contains("<table"));
    EXPECT_TRUE(bytes.contains("</table>"));
    EXPECT_TRUE(bytes.contains("</html>"));
}

namespace {

// The type and value come from attributes, the text from the element's content. An attribute that
// is not there reads as an empty string.
struct XmlCell {
    QString type, value, text;
};
struct XmlRow {
    QString kind, level;
    std::vector<XmlCell> cells;
};
struct XmlSheet {
    QString title;
    QStringList columns;
    std::vector<XmlRow> rows;
    // Empty when the document was well formed; tests check it before they trust the rows.
    QString error;
};

// Walks the start tags in document order and goes by element name alone, without checking the
// nesting. A cell is added to the row begun last, so a row has to come before its cells.
XmlSheet readXml(const QByteArray &bytes)
{
    XmlSheet sheet;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == u"sheet")
            sheet.title = a.value("title").toString();
        else if (xml.name() == u"column")
            sheet.columns << a.value("title").toString();
        else if (xml.name() == u"row")
            sheet.rows.push_back({a.value("kind").toString(), a.value("level").toString(), {}});
        else if (xml.name() == u"cell") {
            XmlCell cell {a.value("type").toString(), a.value("value").toString(), {}};
            // Moves the reader on to the cell's end tag; an element inside the cell would be
            // raised as an error.
            cell.text = xml.readElementText();
            sheet.rows.back().cells.push_back(cell);
        }
    }
    // A parse error also ends the loop, so it is looked for here; what was read before it stays in
    // the sheet.
    if (xml.hasError())
        sheet.error = xml.errorString();
    return sheet;
}

} // namespace

TEST(XmlExport, ColumnsAndRowsReadBackByAnXmlParser)
{
    QTemporaryDir dir;
    const QString path = saveTo(dir, "sheet.xml", Format::Xml, sampleSheet());
    const QByteArray bytes = readFile(path);
    // The declaration must be the very first bytes, with no byte order mark before it.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const XmlSheet sheet = readXml(bytes);
    ASSERT_TRUE(sheet.error.isEmpty()) << sheet.error.toStdString();
    EXPECT_EQ(sheet.title, "Анализ");
    EXPECT_EQ(sheet.columns, QStringList({"Дата", "Название", "Количество", "Примечание"}));
    const auto expected = sampleTexts();
    ASSERT_EQ(sheet.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QStringList texts;
        for (const auto &c : sheet.rows[i].cells)
            texts << c.text;
        EXPECT_EQ(texts, expected[i]) << "row " << i;
    }
    EXPECT_EQ(sheet.rows[0].kind, "title");
    EXPECT_EQ(sheet.rows[1].kind, "data");
    EXPECT_EQ(sheet.rows[3].kind, "group");
    EXPECT_EQ(sheet.rows[3].level, "1");
    EXPECT_EQ(sheet.rows[4].kind, "footer");
    const auto &cells = sheet.rows[1].cells;
    // The value is in a form free of locale while the text stays as shown: "2024-03-05" beside
    // "05.03.2024", and "12.5" beside "12,5". A text cell has no type.
    EXPECT_EQ(cells[0].type, "date");
    EXPECT_EQ(cells[0].value, "2024-03-05");
    EXPECT_EQ(cells[2].type, "number");
    EXPECT_EQ(cells[2].value, "12.5");
    EXPECT_EQ(cells[1].type, "");
}

TEST(XmlExport, AwkwardCharactersStayWellFormed)
{
    // The literal is split because "\x01c" would be read as a single hex escape. A bare CR in XML
    // is read back as a line feed, and "]]>" may not stand unescaped in text, so both need
    // escaping by the writer.
    const QString tricky = QString("a\rb\x01"
                                   "c")
        + QChar(0xFFFE) + "]]>\"'&";
    // The titles are read from attributes, where a quote could end the value early and a bare tab
    // would come back as a space.
    VectorSheet sheet({{"\"<title>\"\t"}}, {row(RowKind::Data, {text(tricky)})}, "x\"y");
    QTemporaryDir dir;
    const XmlSheet read = readXml(readFile(saveTo(dir, "t.xml", Format::Xml, sheet)));
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    EXPECT_EQ(read.title, "x\"y");
    EXPECT_EQ(read.columns, QStringList {"\"<title>\"\t"});
    // a control character cannot be written in XML 1.0: it becomes U+FFFD; CR survives
    EXPECT_EQ(read.rows.at(0).cells.at(0).text, QString("a\rb") + QChar(0xFFFD) + "c" + QChar(0xFFFD) + "]]>\"'&");
}

TEST(XmlExport, LongCellsCrossTheBufferIntact)
{
    QString cell;
    const QString pieces[] = {"Ж", "😀", "&", "\r\n", "<a>", "€", "\t"};
    // As i * 7 drops out modulo 7, the index is i / 5 % 7: each piece is added five times running,
    // "Ж" for i from 0 to 4, the emoji from 5 to 9, and "Ж" again from 35. The characters take one
    // to four bytes in UTF-8, so a buffer's end may fall inside a character or an escape.
    for (int i = 0; cell.size() < 900000; ++i)
        cell += pieces[(i * 7 + i / 5) % 7];
    QTemporaryDir dir;
    const XmlSheet read = readXml(
        readFile(saveTo(dir, "long.xml", Format::Xml, VectorSheet({{"А"}}, {row(RowKind::Data, {text(cell)})}))));
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    // Compared inside EXPECT_TRUE so that a failure does not print both texts of some 900000
    // characters.
    EXPECT_TRUE(read.rows.at(0).cells.at(0).text == cell);
}
