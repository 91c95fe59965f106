// RTF read back as plain text by unrtf and by LibreOffice.

#include "exportfixture.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

using namespace exporttest;

namespace {

// Every text of the sample sheet (a tab or line break inside a cell is free to
// come out as any white space).
void expectAllTexts(const QString& converted)
{
    QString flat = converted.simplified();
    for (const QStringList& cells : sampleTexts())
        for (const QString& c : cells)
            for (const QString& word : c.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
                EXPECT_TRUE(flat.contains(word)) << "missing: " << word.toStdString() << "\nin: " << flat.toStdString();
}

}  // namespace

TEST(RtfExport, TableWithUnicodeEscapes)
{
    QTemporaryDir dir;
    const QByteArray bytes = readFile(saveTo(dir, "sheet.rtf", Format::Rtf, sampleSheet()));
    EXPECT_TRUE(bytes.startsWith("{\\rtf1\\ansi"));
    EXPECT_TRUE(bytes.trimmed().endsWith("}"));
    // ASCII only: "Д" is U+0414
    for (char c : bytes)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "byte outside ASCII";
    EXPECT_TRUE(bytes.contains("\\u1044\\'3f")) << bytes.left(600).toStdString();
    EXPECT_EQ(bytes.count("\\row"), 5);
    EXPECT_EQ(bytes.count("\\trowd"), 5);
    // column widths in twips: 80 px, then 200 px more
    EXPECT_TRUE(bytes.contains("\\cellx1200"));
    EXPECT_TRUE(bytes.contains("\\cellx4200"));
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
