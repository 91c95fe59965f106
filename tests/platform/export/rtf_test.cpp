// RTF read back as plain text by unrtf and by LibreOffice.

#include "exportfixture.h"

#include <QBuffer>
#include <QDir>
#include <QUrl>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace exporttest;

namespace {

// Every text of the sample sheet (a tab or line break inside a cell is free to
// come out as any white space).
void expectAllTexts(const QString &converted)
{
    QString flat = converted.simplified();
    for (const QStringList &cells : sampleTexts())
        for (const QString &c : cells)
            for (const QString &word : c.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                EXPECT_TRUE(flat.contains(word)) << "missing: " << word.toStdString() << "\nin: " << flat.toStdString();
}

// The right edges (\\cellxN) of the cells of the first row definition, in twips.
std::vector<int> cellEdges(const QByteArray &rtf)
{
    const qsizetype start = rtf.indexOf("\\trowd");
    const qsizetype end = rtf.indexOf("\\pard", start);
    std::vector<int> edges;
    static const QRegularExpression edge("\\\\cellx(\\d+)");
    for (const QRegularExpressionMatch &m : edge.globalMatch(QString::fromLatin1(rtf.mid(start, end - start))))
        edges.push_back(m.captured(1).toInt());
    return edges;
}

// A sheet of one row whose cells hold the given texts, each column 20 pixels wide on screen.
VectorSheet oneRow(const QStringList &texts)
{
    std::vector<Column> columns;
    std::vector<Cell> cells;
    for (const QString &t : texts) {
        columns.push_back({"Т", 20, Alignment::Left});
        cells.push_back(text(t));
    }
    return VectorSheet(std::move(columns), {row(RowKind::Data, cells)});
}

} // namespace

TEST(RtfExport, TableWithUnicodeEscapesAndTheirWindows1251Bytes)
{
    QTemporaryDir dir;
    const QByteArray bytes = readFile(saveTo(dir, "sheet.rtf", Format::Rtf, sampleSheet()));
    EXPECT_TRUE(bytes.startsWith("{\\rtf1\\ansi\\ansicpg1251"));
    EXPECT_TRUE(bytes.trimmed().endsWith("}"));
    for (char c : bytes)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "byte outside ASCII";
    // each letter as \\uN and, for a reader without Unicode, its own byte of the
    // declared code page: "Д" is U+0414 and 0xC4, "Ё" U+0401 and 0xA8, "ё" U+0451 and 0xB8
    EXPECT_TRUE(bytes.contains("\\u1044\\'c4")) << bytes.left(600).toStdString();
    EXPECT_TRUE(bytes.contains("\\u1025\\'a8"));
    EXPECT_TRUE(bytes.contains("\\u1105\\'b8"));
    EXPECT_FALSE(bytes.contains("\\'3f"));
    EXPECT_EQ(bytes.count("\\row"), 5);
    EXPECT_EQ(bytes.count("\\trowd"), 5);
}

TEST(RtfExport, CharacterOutsideTheCodePageFallsBackToAQuestionMark)
{
    // "€" has a Windows-1251 byte (0x88); "ǅ" and the note symbol have none
    const QByteArray bytes = written(Format::Rtf, oneRow({QString::fromUtf8("€ ǅ 𝄞")}));
    EXPECT_TRUE(bytes.contains("\\u8364\\'88"));
    EXPECT_TRUE(bytes.contains("\\u453\\'3f"));
    // a character past U+FFFF goes as its two halves, each with its "?"
    EXPECT_TRUE(bytes.contains("\\u-10188\\'3f\\u-8930\\'3f"));
}

// Columns are sized from their texts in the document's font, not from the
// screen: a column is never narrower than its longest word, a short text
// keeps a narrow column, and a long text wraps at a third of the page.
TEST(RtfExport, ColumnsAreSizedFromTheirTextsInTheDocumentFont)
{
    const QString longWord = QString::fromUtf8("Трансформаторный");
    const QString sentence = QString::fromUtf8("очень длинный текст примечания ").repeated(12);
    WriteOptions options;
    // six points a letter, nine for a bold one
    options.textWidth = [](QStringView t, bool bold) { return t.size() * (bold ? 9.0 : 6.0); };
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeSheet(Format::Rtf, oneRow({longWord, "1", sentence}), buffer, nullptr, options));
    const std::vector<int> edges = cellEdges(buffer.data());
    ASSERT_EQ(edges.size(), 3u);
    const int first = edges[0], second = edges[1] - edges[0], third = edges[2] - edges[1];
    EXPECT_GE(first, longWord.size() * 6 * 20) << "the longest word must fit its cell";
    EXPECT_LT(first, longWord.size() * 6 * 20 + 400);
    EXPECT_LT(second, 400) << "a short text keeps its column narrow";
    const int portraitText = 11906 - 2 * 567;
    EXPECT_NEAR(third, portraitText / 3, 300) << "a long text wraps at a third of the page";
    EXPECT_FALSE(buffer.data().contains("\\landscape"));
}

TEST(RtfExport, TableWiderThanThePageGoesLandscapeAndKeepsEveryWordWhole)
{
    QStringList words;
    // six columns of 18 letters: wider than a portrait page, narrower than a landscape one
    for (int i = 0; i < 6; ++i)
        words << QString::fromUtf8("Сверхдлинноеслово%1").arg(i);
    WriteOptions options;
    options.textWidth = [](QStringView t, bool) { return t.size() * 6.0; };
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeSheet(Format::Rtf, oneRow(words), buffer, nullptr, options));
    EXPECT_TRUE(buffer.data().contains("\\landscape"));
    const std::vector<int> edges = cellEdges(buffer.data());
    ASSERT_EQ(edges.size(), 6u);
    int left = 0;
    for (int e : edges) {
        EXPECT_GE(e - left, words[0].size() * 6 * 20);
        left = e;
    }
    EXPECT_LE(edges.back(), 16838 - 2 * 567);
}

// A reader that knows no Unicode skips the \\uN escapes and reads the bytes
// after them in the declared code page: the Cyrillic is still there.
TEST(RtfExport, ReaderWithoutUnicodeReadsTheCodePageBytes)
{
    const QString unrtf = QStandardPaths::findExecutable("unrtf");
    SKIP_WITHOUT(!unrtf.isEmpty(), "unrtf");
    QTemporaryDir dir;
    QByteArray bytes = written(Format::Rtf, sampleSheet());
    bytes = QString::fromLatin1(bytes).remove(QRegularExpression("\\\\u-?\\d+")).toLatin1();
    const QString path = dir.filePath("no-unicode.rtf");
    writeFile(path, bytes);
    const auto output = run(unrtf, {"--html", path});
    ASSERT_TRUE(output);
    QString text = QString::fromUtf8(*output);
    QRegularExpression reference("&#(\\d+);");
    for (auto m = reference.match(text); m.hasMatch(); m = reference.match(text))
        text.replace(m.capturedStart(), m.capturedLength(), QChar(m.captured(1).toInt()));
    for (const char *word : {"Название", "Насос", "Ёлка", "ёж", "Примечание"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("?"));
}

// LibreOffice lays the document out: no word of a cell is broken across lines.
TEST(RtfExport, LibreOfficeBreaksNoWordInsideACell)
{
    const auto soffice = libreOffice();
    SKIP_WITHOUT(soffice, "LibreOffice (soffice)");
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    SKIP_WITHOUT(!pdftotext.isEmpty(), "pdftotext (poppler-utils)");
    QTemporaryDir dir;
    const QStringList texts {QString::fromUtf8("Трансформаторный"), QString::fromUtf8("Электродвигатель насоса"),
                             QString::fromUtf8("Кавитация"), QString::fromUtf8("Переключение")};
    // the screen gives each column 20 pixels, far too narrow for these words
    const QString path = saveTo(dir, "words.rtf", Format::Rtf, oneRow(texts));
    const QString profile = QUrl::fromLocalFile(dir.filePath("profile")).toString();
    ASSERT_TRUE(
        run(*soffice,
            {"-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf", "--outdir", dir.path(), path}));
    const auto words = run(pdftotext, {dir.filePath("words.pdf"), "-"});
    ASSERT_TRUE(words);
    const QStringList found = QString::fromUtf8(*words).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    for (const QString &t : texts)
        for (const QString &w : t.split(' '))
            EXPECT_TRUE(found.contains(w)) << "broken: " << w.toStdString() << " in " << found.join('|').toStdString();
}

TEST(RtfExport, ReadBackByUnrtf)
{
    const QString unrtf = QStandardPaths::findExecutable("unrtf");
    SKIP_WITHOUT(!unrtf.isEmpty(), "unrtf");
    QTemporaryDir dir;
    const QString path = saveTo(dir, "sheet.rtf", Format::Rtf, sampleSheet());
    // its plain text output knows no Unicode; its HTML output gives character references
    const auto output = run(unrtf, {"--html", path});
    ASSERT_TRUE(output);
    QString text = QString::fromUtf8(*output);
    text.replace(QRegularExpression("<[^>]*>"), " ");
    QRegularExpression reference("&#(\\d+);");
    for (auto m = reference.match(text); m.hasMatch(); m = reference.match(text))
        text.replace(m.capturedStart(), m.capturedLength(), QChar(m.captured(1).toInt()));
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
    expectAllTexts(text);
}

TEST(RtfExport, ReadBackByLibreOfficeWriter)
{
    const auto soffice = libreOffice();
    SKIP_WITHOUT(soffice, "LibreOffice (soffice)");
    QTemporaryDir dir;
    const QString path = saveTo(dir, "sheet.rtf", Format::Rtf, sampleSheet());
    expectAllTexts(convertWithLibreOffice(*soffice, dir, path, "txt:Text (encoded):UTF8", "txt"));
}
