// The register's reference rules, checked by the program after a load and by
// the command-line tool.

#include "dmfixture.h"
#include "toolrun.h"

#include "data/integrity.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <filesystem>
#include <future>

#include <sys/stat.h>

class IntegrityTest : public DmTest {
protected:
    // The small register with one planted fault of each kind the check knows.
    static World broken()
    {
        World w = World::small();
        w.failure(1, 2, 2, 2, 2, 2);
        w.failure(2, 9, 2, 2, 2, 2); // location 9 does not exist
        w.value(1, 1, 2, "1,5");
        w.value(2, 7, 3, "20"); // failure 7 was deleted: its value stays, by design
        // parameter 9 does not exist
        w["cliFaultekParamValue"].addRow({I(3), I(1), I(9), T("7"), I(0), T("<нет>"), T("<нет>")});
        w["cliReactor"].addRow({I(3), T("Реактор Б-дубль")}); // key 3 twice
        w["cliDocument"] = data::StateBuilder("cliDocument"); // no null record
        w["cliDocument"].addRow({I(2), T("Акт № 5"), T("ОБ-101")});
        return w;
    }
    static const QStringList &expected()
    {
        static const QStringList lines = {
            "cliReactor: ключ ID_Reactor = 3 повторяется (записей: 2)",
            "cliDocument: нет нулевой записи (ID_Document = 1, Name_Document = «<нет>»)",
            "cliFaultekParamValue: запись ID_FaultekParVal = 3 ссылается на несуществующую запись cliParam (IParam = "
            "9)",
            "cliFaultek: запись ID_Faultek = 2 ссылается на несуществующую запись cliReactor (IReactor = 9)",
        };
        return lines;
    }
    // What deleting a failure leaves: listed apart, never a violation.
    static const QString &leftBehind()
    {
        static const QString line = "cliFaultekParamValue: запись ID_FaultekParVal = 2 — значение, оставшееся от "
                                    "удалённой записи cliFaultek (IFaultek = 7)";
        return line;
    }
};

TEST_F(IntegrityTest, SoundRegisterHasNoViolations)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    w.value(1, 1, 2, "1,5");
    start(w);
    EXPECT_TRUE(dm->checkIntegrity().isEmpty()) << dm->checkIntegrity().join("\n").toStdString();
    EXPECT_TRUE(dialogs.shown().isEmpty());
    writeSnapshot(data::newSnapshotStates());
    restart();
    EXPECT_TRUE(dm->checkIntegrity().isEmpty()) << dm->checkIntegrity().join("\n").toStdString();
}

TEST_F(IntegrityTest, ProgramTellsOnceWhatItFoundAndRepairsNothing)
{
    start(broken());
    ASSERT_EQ(dialogs.shown().size(), 1);
    const ui::Box box = dialogs.shown()[0];
    EXPECT_EQ(box.kind, ui::BoxKind::Warning);
    EXPECT_TRUE(box.text.contains("нарушений: 4")) << box.text.toStdString();
    for (const QString &line : expected())
        EXPECT_TRUE(box.text.contains(line)) << line.toStdString() << "\n" << box.text.toStdString();
    EXPECT_FALSE(box.text.contains("IFaultek")) << box.text.toStdString();
    EXPECT_EQ(dm->checkIntegrity().join("\n").toStdString(), expected().join("\n").toStdString());
    QStringList left;
    dm->checkIntegrity(&left);
    EXPECT_EQ(left, QStringList {leftBehind()});
    // a filter on the failures hides nothing from the check
    dm->cliFaultek.setFilterText("IReactor = 2");
    dm->cliFaultek.setFiltered(true);
    EXPECT_EQ(dm->checkIntegrity().join("\n").toStdString(), expected().join("\n").toStdString());
    // nothing was changed: the save writes back what was read
    dm->cliFaultek.setFiltered(false);
    ASSERT_TRUE(dm->saveSnapshot());
    dialogs.clear();
    restart();
    EXPECT_EQ(dm->checkIntegrity().join("\n").toStdString(), expected().join("\n").toStdString());
    EXPECT_EQ(dialogs.shown().size(), 1);
}

TEST_F(IntegrityTest, ToolReportsEachViolationInOneLine)
{
    writeSnapshot(broken().states());
    const ToolRun bad = runTool({"check", snapshotPath()});
    EXPECT_EQ(bad.code, 1) << bad.err.toStdString();
    QStringList lines = bad.err.split('\n', Qt::SkipEmptyParts);
    QStringList expectedLines;
    for (const QString &line : expected())
        expectedLines << snapshotPath() + ": " + line;
    EXPECT_EQ(lines.join("\n").toStdString(), expectedLines.join("\n").toStdString());
    EXPECT_EQ(bad.out.split('\n', Qt::SkipEmptyParts), QStringList {snapshotPath() + ": " + leftBehind()});

    // a named pipe is refused, not read for ever
    const QString pipe = m_dir.filePath("pipe.cds");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const ToolRun piped = runTool({"check", pipe});
    EXPECT_EQ(piped.code, 1);
    EXPECT_TRUE(piped.err.contains("не обычный файл")) << piped.err.toStdString();

    QFile::remove(snapshotPath());
    ASSERT_EQ(data::writeSnapshotFile(snapshotPath(), data::newSnapshotStates()), QString());
    const ToolRun good = runTool({"check", snapshotPath()});
    EXPECT_EQ(good.code, 0) << good.err.toStdString();
    EXPECT_TRUE(good.out.contains("в порядке")) << good.out.toStdString();

    // a byte changed on the disk after the save, the date kept: the checksum tells
    const QDateTime saved = QFileInfo(snapshotPath()).lastModified();
    {
        QFile f(snapshotPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(f.size() - 1));
        const char last = f.peek(1).at(0);
        f.write(QByteArray(1, char(last ^ 0x20)));
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(saved, QFileDevice::FileModificationTime));
    }
    const ToolRun damaged = runTool({"check", snapshotPath()});
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.err.contains("контрольной суммой")) << damaged.err.toStdString();
}

// A failure deleted with values: the program says nothing at start, the tool
// lists the values and calls the file in order.
TEST_F(IntegrityTest, ValuesLeftByADeletedFailureAreNoViolation)
{
    World w = World::small();
    w.failure(1, 2, 2, 2, 2, 2);
    w.failure(2, 2, 2, 2, 2, 2);
    w.value(1, 1, 2, "1,5");
    w.value(2, 2, 3, "20");
    start(w);
    ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 2));
    dm->cliFaultek.deleteRecord();
    ASSERT_TRUE(dm->saveSnapshot());
    dialogs.clear();
    restart();
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join("\n").toStdString();
    EXPECT_TRUE(dm->checkIntegrity().isEmpty()) << dm->checkIntegrity().join("\n").toStdString();
    QStringList left;
    dm->checkIntegrity(&left);
    EXPECT_EQ(left,
              QStringList {"cliFaultekParamValue: запись ID_FaultekParVal = 2 — значение, оставшееся от "
                           "удалённой записи cliFaultek (IFaultek = 2)"});
    dm.reset(); // the tool reads the folder the program no longer holds

    const ToolRun run = runTool({"check", snapshotPath()});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    EXPECT_EQ(lines[0], snapshotPath() + ": " + left[0]);
    EXPECT_TRUE(lines[1].contains("в порядке")) << lines[1].toStdString();
}

// Every sample packet converted to XML by the tool is well-formed for a
// parser that is not ours.
TEST_F(IntegrityTest, ToolConvertsEverySamplePacketToWellFormedXml)
{
    const std::filesystem::path dir = std::filesystem::path(FAULTEK_FIXTURES_DIR) / "datapacket";
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "sample packets not found in " << dir.string();
    int converted = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const QString in = QString::fromStdString(entry.path().string());
        if (!in.endsWith(".cds") && !in.endsWith(".xml"))
            continue;
        for (const bool utf8 : {false, true}) {
            SCOPED_TRACE(in.toStdString() + (utf8 ? " --utf8" : ""));
            const QString out =
                m_dir.filePath(entry.path().filename().string().c_str()) + (utf8 ? ".utf8.xml" : ".out.xml");
            QStringList args = {"convert", in, out};
            if (utf8)
                args << "--utf8";
            const ToolRun r = runTool(args);
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The ANSI form names no encoding, as its writers do: it is read as Windows-1251.
            QXmlStreamReader xml;
            if (utf8) {
                xml.addData(f.readAll());
            } else {
                QStringDecoder cp1251("windows-1251");
                xml.addData(QString(cp1251.decode(f.readAll())));
            }
            int elements = 0;
            while (!xml.atEnd())
                if (xml.readNext() == QXmlStreamReader::StartElement)
                    ++elements;
            EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber()
                                         << " column " << xml.columnNumber();
            EXPECT_GT(elements, 3);
            ++converted;
        }
    }
    EXPECT_GT(converted, 20);
}

// Keys far apart or below zero are found like dense ones, and a key just
// beside an existing one is still missing.
TEST_F(IntegrityTest, SparseAndNegativeKeys)
{
    World w = World::small();
    w["cliReactor"].addRow({I(100000000), T("Реактор Далёкий")});
    w["cliReactor"].addRow({I(-5), T("Реактор Отрицательный")});
    w.failure(1, 100000000, 2, 2, 2, 2);
    w.failure(5000000, -5, 2, 2, 2, 2);
    w.failure(5000001, 99999999, 2, 2, 2, 2);
    w.failure(5000002, -6, 2, 2, 2, 2);
    w.value(1, 5000000, 2, "1,5");
    w.value(2, 4999999, 2, "2");
    start(w);
    QStringList left;
    EXPECT_EQ(
        dm->checkIntegrity(&left).join("\n").toStdString(),
        "cliFaultek: запись ID_Faultek = 5000001 ссылается на несуществующую запись cliReactor (IReactor = 99999999)\n"
        "cliFaultek: запись ID_Faultek = 5000002 ссылается на несуществующую запись cliReactor (IReactor = -6)");
    EXPECT_EQ(left,
              QStringList {"cliFaultekParamValue: запись ID_FaultekParVal = 2 — значение, оставшееся от "
                           "удалённой записи cliFaultek (IFaultek = 4999999)"});
}

// The program's start checks on its own thread while the main window opens;
// the result must be the register as loaded, whatever is posted meanwhile.
TEST_F(IntegrityTest, CheckInTheBackgroundReportsTheRegisterAsLoaded)
{
    writeSnapshot(broken().states());
    dm = std::make_unique<data::TDM>(dialogs, store, exePath());
    dm->setIntegrityInBackground(true);
    ASSERT_TRUE(dm->DataModuleCreate());
    dm->linkParamValuesToFailures();
    std::promise<void> over;
    dm->whenIntegrityChecked([&over] { over.set_value(); });
    // at once, before the check may be over: the wrong location is put right
    ASSERT_TRUE(locate(dm->cliFaultek, "ID_Faultek", 2));
    dm->cliFaultek.edit();
    dm->cliFaultek.fieldByName("IReactor").setAsInteger(2);
    dm->cliFaultek.post();
    over.get_future().wait();
    EXPECT_TRUE(dialogs.shown().isEmpty()) << "the box comes when the program asks for it";
    dm->reportIntegrity();
    ASSERT_EQ(dialogs.shown().size(), 1);
    const ui::Box box = dialogs.shown()[0];
    EXPECT_EQ(box.kind, ui::BoxKind::Warning);
    EXPECT_TRUE(box.text.contains("нарушений: 4")) << box.text.toStdString();
    for (const QString &line : expected())
        EXPECT_TRUE(box.text.contains(line)) << line.toStdString() << "\n" << box.text.toStdString();
    // once only, and the register itself now has one fault less
    dm->reportIntegrity();
    EXPECT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dm->checkIntegrity().size(), expected().size() - 1);
}

// A close before the program asked for the result still tells it, before the save.
TEST_F(IntegrityTest, CloseTellsWhatTheBackgroundCheckFound)
{
    writeSnapshot(broken().states());
    dm = std::make_unique<data::TDM>(dialogs, store, exePath());
    dm->setIntegrityInBackground(true);
    ASSERT_TRUE(dm->DataModuleCreate());
    ASSERT_TRUE(dm->saveSnapshot());
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].text.contains("нарушений: 4")) << dialogs.shown()[0].text.toStdString();
    // a data module destroyed while its check runs waits for it
    dialogs.clear();
    dm = std::make_unique<data::TDM>(dialogs, store, exePath());
    dm->setIntegrityInBackground(true);
    ASSERT_TRUE(dm->DataModuleCreate());
    dm.reset();
    EXPECT_TRUE(dialogs.shown().isEmpty());
}
