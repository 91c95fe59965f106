/*
 * Builds the cells, rows and sample sheet of the export tests, writes sheets to memory or to a
 * temporary folder, and hands the files to outside programs that read them back. A test saves a
 * sheet with saveTo, finds a reader with python or libreOffice, and passes the path to pythonJson
 * or convertWithLibreOffice, which both start their program through run. When a program fails, run
 * adds the failure to the test and still returns, so the caller has to check the result.
 */
#include "exportfixture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace exporttest {

Cell text(const QString &s)
{
    return Cell::fromText(s);
}

// The value and its shown text are given apart and not compared here: 12.5 goes with "12,5", and
// the caller keeps the two in step.
Cell number(double value, const QString &shown, int decimals)
{
    Cell c;
    c.kind = CellKind::Number;
    c.number = value;
    c.text = shown;
    c.decimals = decimals;
    return c;
}

Cell date(int y, int m, int d)
{
    Cell c;
    c.kind = CellKind::Date;
    c.dateTime = QDateTime(QDate(y, m, d), QTime(0, 0));
    // Made from the value just set, so the two cannot differ: 2024, 3, 5 is shown as "05.03.2024".
    c.text = c.dateTime.date().toString(u"dd.MM.yyyy");
    return c;
}

Cell dateTime(int y, int m, int d, int h, int min, int s)
{
    Cell c;
    c.kind = CellKind::DateTime;
    c.dateTime = QDateTime(QDate(y, m, d), QTime(h, min, s));
    c.text = c.dateTime.toString(u"dd.MM.yyyy HH:mm:ss");
    return c;
}

Row row(RowKind kind, std::vector<Cell> cells, int level)
{
    Row r;
    r.kind = kind;
    r.level = level;
    r.cells = std::move(cells);
    return r;
}

VectorSheet sampleSheet()
{
    std::vector<Column> columns {{"Дата", 80, Alignment::Left},
                                 {"Название", 200, Alignment::Left},
                                 {"Количество", 60, Alignment::Right},
                                 {"Примечание", 150, Alignment::Left}};
    std::vector<Row> rows;
    rows.push_back(row(RowKind::Title, {text("Дата"), text("Название"), text("Количество"), text("Примечание")}));
    rows.push_back(row(RowKind::Data,
                       {date(2024, 3, 5), text("Насос \"ЦН-1\"; резерв"), number(12.5, "12,5", 1),
                        text("строка 1\nстрока 2\tпосле табуляции")}));
    rows.push_back(row(RowKind::Data, {Cell {}, text("Ёлка & <ёж>"), number(-3, "-3", 0), Cell {}}));
    // One cell in a sheet of four columns; the HTML test expects it to span all four.
    rows.push_back(row(RowKind::Group, {text("Реактор: Р-1, Колич 2")}, 1));
    rows.push_back(row(RowKind::Footer, {Cell {}, Cell {}, number(9.5, "9,5", 1), Cell {}}));
    return VectorSheet(std::move(columns), std::move(rows), "Анализ");
}

// Kept in step with sampleSheet by hand: the same rows in the same order, with "" for an empty
// cell, since the tests compare whole rows by index.
std::vector<QStringList> sampleTexts()
{
    return {{"Дата", "Название", "Количество", "Примечание"},
            {"05.03.2024", "Насос \"ЦН-1\"; резерв", "12,5", "строка 1\nстрока 2\tпосле табуляции"},
            {"", "Ёлка & <ёж>", "-3", ""},
            {"Реактор: Р-1, Колич 2"},
            {"", "", "9,5", ""}};
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a caller notices it only by checking the
    // content.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray written(Format format, const SheetSource &sheet)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    EXPECT_TRUE(writeSheet(format, sheet, buffer, &error)) << error.toStdString();
    return bytes;
}

QString saveTo(const QTemporaryDir &dir, const QString &name, Format format, const SheetSource &sheet)
{
    const QString path = dir.filePath(name);
    QString error;
    EXPECT_TRUE(saveSheet(format, sheet, path, &error)) << error.toStdString();
    return path;
}

std::optional<QByteArray> run(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    // The exit status and code mean something only once the process has ended, so both waits come
    // first; timeoutMs limits the second wait alone. A program that succeeds but prints nothing
    // gives an empty array, not nullopt.
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << " failed:\n"
                      << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

std::optional<QString> python(const QString &module)
{
    QStringList candidates;
    const QString onPath = QStandardPaths::findExecutable("python3");
    if (!onPath.isEmpty())
        candidates << onPath;
    candidates << "/usr/bin/python3";
    for (const QString &candidate : candidates) {
        if (!QFile::exists(candidate))
            continue;
        QProcess p;
        // The import is tried for real, with "pass" when no module is asked for. It does not go
        // through run, which would fail the test for a python that merely lacks the module.
        p.start(candidate, {"-c", module.isEmpty() ? QString("pass") : "import " + module});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> libreOffice()
{
    const QString soffice = QStandardPaths::findExecutable("soffice");
    return soffice.isEmpty() ? std::nullopt : std::optional<QString>(soffice);
}

QString convertWithLibreOffice(const QString &soffice, const QTemporaryDir &dir, const QString &path,
                               const QString &filter, const QString &extension)
{
    const QString profile = QUrl::fromLocalFile(dir.filePath("profile")).toString();
    if (!run(soffice,
             {"-env:UserInstallation=" + profile, "--headless", "--convert-to", filter, "--outdir", dir.path(), path}))
        return {};
    // The converted file keeps the base name and changes the extension: "sheet.rtf" becomes
    // "sheet.txt". A missing file reads as empty, so the check below catches that too.
    const QString converted = dir.filePath(QFileInfo(path).completeBaseName() + "." + extension);
    const QString text = QString::fromUtf8(readFile(converted));
    EXPECT_FALSE(text.isEmpty()) << "LibreOffice wrote nothing to " << converted.toStdString();
    return text;
}

std::optional<QJsonDocument> pythonJson(const QString &interpreter, const char *script, const QString &file)
{
    // With -c the script itself takes no argument place, so the file is sys.argv[1].
    const auto output = run(interpreter, {"-c", QString::fromUtf8(script), file});
    if (!output)
        return std::nullopt;
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(*output, &error);
    if (error.error != QJsonParseError::NoError) {
        ADD_FAILURE() << "reader output is not JSON: " << output->left(500).toStdString();
        return std::nullopt;
    }
    return doc;
}

} // namespace exporttest
