// The snapshot survives a save killed or failing at any step, damage on the
// disk, a second copy of the program and hostile files in its place.

#include "dmfixture.h"

#include "data/snapshotfile.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Step {
    data::SaveStep step;
    QString file;
};

} // namespace

class DurabilityTest : public DmTest {
protected:
    // A register saved once by the program (with its checksum), and a change
    // in memory that the next save must carry: a new location.
    void startWithChange()
    {
        dm.reset();
        QDir(dataDir()).removeRecursively();
        QDir().mkpath(dataDir());
        World w = World::small();
        w.failure(1, 2, 2, 2, 2, 2);
        w.value(1, 1, 2, "1,5");
        ASSERT_EQ(data::writeSnapshotFile(snapshotPath(), w.states()), QString());
        old = readSnapshot();
        dialogs.clear();
        restart();
        addLocation();
    }
    void addLocation()
    {
        dialogs.answerYes();
        dm->cliReactor.insert();
        dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор Новый");
        dm->cliReactor.post();
        dialogs.clear();
    }
    bool hasNewLocation() { return dm->cliReactor.locate("Name_Reactor", {T("Реактор Новый")}); }

    // Every step of one save, in order, from a save run in a child process.
    std::vector<Step> stepsOfASave()
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            dm->setSaveStepHook([&](data::SaveStep step, const QString &file) {
                const QByteArray line = QByteArray::number(int(step)) + ' ' + file.toUtf8() + '\n';
                (void)!::write(fds[1], line.constData(), size_t(line.size()));
                return 0;
            });
            dm->saveSnapshot();
            ::_exit(0);
        }
        ::close(fds[1]);
        QByteArray all;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            all.append(buf, n);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::vector<Step> steps;
        for (const QByteArray &line : all.split('\n'))
            if (!line.isEmpty())
                steps.push_back({data::SaveStep(line.left(line.indexOf(' ')).toInt()),
                                 QString::fromUtf8(line.mid(line.indexOf(' ') + 1))});
        return steps;
    }

    // A start that asks one question, answered Yes; its text.
    QString startAnsweringOnce()
    {
        dialogs.clear();
        dialogs.answerYes();
        dm = std::make_unique<data::TDM>(dialogs, store, exePath());
        EXPECT_TRUE(dm->DataModuleCreate());
        EXPECT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown().value(0).kind, ui::BoxKind::Question);
        return dialogs.shown().value(0).text;
    }

    QByteArray old;
};

// The save run in a child process killed just before each of its steps in
// turn (so after the one before), then a normal start on what it left.
TEST_F(DurabilityTest, SaveKilledAtEveryStepLeavesTheOldOrTheNewData)
{
    startWithChange();
    const std::vector<Step> steps = stepsOfASave();
    ASSERT_GT(steps.size(), 20u);
    std::cout << "kill before step | file | next start\n";
    for (size_t k = 0; k <= steps.size(); ++k) {
        SCOPED_TRACE("killed before step " + std::to_string(k));
        startWithChange();
        dm.reset(); // the child runs alone on the folder, as the program would
        const pid_t child = ::fork();
        if (child == 0) {
            dm = std::make_unique<data::TDM>(dialogs, store, exePath());
            if (!dm->DataModuleCreate())
                ::_exit(2);
            addLocation();
            dm->setSaveStepHook(killBeforeSaveStep(k));
            dm->saveSnapshot();
            ::_exit(k == steps.size() ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (k < steps.size()) {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        dialogs.clear();
        dialogs.answerYes(); // only for the offer of a complete new file
        dm = std::make_unique<data::TDM>(dialogs, store, exePath());
        ASSERT_TRUE(dm->DataModuleCreate());
        const bool asked = !dialogs.shown().isEmpty();
        if (asked) {
            ASSERT_EQ(dialogs.shown().size(), 1);
            EXPECT_TRUE(dialogs.shown()[0].text.contains("\"faultek.bin.new\""))
                << dialogs.shown()[0].text.toStdString();
        }
        const bool fresh = hasNewLocation();
        std::cout << k << " " << (k < steps.size() ? data::saveStepName(steps[k].step) : "(finished)") << " | "
                  << (k < steps.size() ? QFileInfo(steps[k].file).fileName().toStdString() : "") << " | "
                  << (asked ? "offers faultek.bin.new, Yes: " : "") << (fresh ? "new data" : "old data") << "\n";
        // asked only with the new file complete, and then it is the new data
        EXPECT_TRUE(!asked || fresh);
        // the data is what was saved before, until the new file is renamed into place
        if (!fresh) {
            EXPECT_EQ(readSnapshot(), old);
        }
        dialogs.clear();
        // and the next save goes through on what the kill left
        dm->linkParamValuesToFailures();
        addLocation();
        ASSERT_TRUE(dm->saveSnapshot());
        restart();
        EXPECT_TRUE(hasNewLocation());
        EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(" | ").toStdString();
    }
}

TEST_F(DurabilityTest, InjectedErrorAtEveryStepTellsTheCauseAndLosesNothing)
{
    startWithChange();
    const std::vector<Step> steps = stepsOfASave();
    const std::pair<int, const char *> errors[] = {{EIO, "ошибка ввода-вывода"}, {ENOSPC, "нет места на диске"}};
    for (const auto &[errnum, words] : errors) {
        for (size_t k = 0; k < steps.size(); ++k) {
            SCOPED_TRACE(std::string(words) + " at step " + std::to_string(k) + " " + data::saveStepName(steps[k].step)
                         + " " + steps[k].file.toStdString());
            startWithChange();
            dialogs.clear();
            size_t n = 0;
            dm->setSaveStepHook([&, e = errnum](data::SaveStep, const QString &) { return n++ == k ? e : 0; });
            dialogs.answerNo(); // not closing without the save, if asked
            const bool closed = dm->saveSnapshot();
            ASSERT_FALSE(dialogs.shown().isEmpty());
            const ui::Box box = dialogs.shown()[0];
            EXPECT_EQ(box.kind, ui::BoxKind::Error);
            EXPECT_TRUE(box.text.contains(QString::fromUtf8(words))) << box.text.toStdString();
            EXPECT_FALSE(box.text.contains("Unknown")) << box.text.toStdString();
            if (!closed) {
                // the old snapshot stands, the change is still in memory and a later save keeps it
                EXPECT_EQ(store.values.value("HDD_Save_Base"), "False");
                EXPECT_EQ(readSnapshot(), old);
                dm->setSaveStepHook({});
                dialogs.clear();
                ASSERT_TRUE(dm->saveSnapshot());
            } else {
                EXPECT_TRUE(box.text.startsWith("Данные сохранены")) << box.text.toStdString();
                dialogs.clear(); // the unused answer
            }
            EXPECT_EQ(store.values.value("HDD_Save_Base"), "True");
            dialogs.clear();
            restart();
            EXPECT_TRUE(hasNewLocation());
            EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(" | ").toStdString();
        }
    }
}

TEST_F(DurabilityTest, FlippedByteIsCaughtAndTheBackupOffered)
{
    startWithChange();
    ASSERT_TRUE(dm->saveSnapshot()); // the first save becomes a dated backup
    dm.reset();
    QByteArray bytes = readSnapshot();
    // one bit of a text: the file still reads, only the checksum sees it
    const qsizetype at = bytes.indexOf(QByteArray("\xD0\xE5\xE0\xEA\xF2\xEE\xF0 \xCD\xEE\xE2", 11)); // "Реактор Нов"
    ASSERT_GT(at, 0);
    bytes[at + 8] = char(bytes[at + 8] ^ 0x01);
    const QDateTime saved = QFileInfo(snapshotPath()).lastModified();
    auto damage = [&] {
        QFile f(snapshotPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(saved, QFileDevice::FileModificationTime)); // damage keeps the date
    };
    damage();
    const QString copy = copyOfSnapshot();
    ASSERT_FALSE(copy.isEmpty());
    const QString q = startAnsweringOnce();
    EXPECT_TRUE(q.contains("повреждён") && q.contains("контрольной суммой")) << q.toStdString();
    // the newest copy is the compressed backup the save kept of this very snapshot
    EXPECT_TRUE(q.contains("Открыть резервную копию \"" + QFileInfo(copy).fileName() + "\"")) << q.toStdString();
    EXPECT_TRUE(q.contains(QDateTime::currentDateTime().toString("dd.MM.yyyy"))) << q.toStdString();
    EXPECT_TRUE(hasNewLocation()); // the snapshot as it was saved
    EXPECT_EQ(allRows(dm->cliFaultek), 1);
    // restored in place: the snapshot is sound again
    EXPECT_EQ(data::checkChecksum(snapshotPath()), data::ChecksumVerdict::Matches);
    EXPECT_EQ(readSnapshot(), restoredBytes(copy));

    // Without that copy the backup of the register before the change is offered.
    dm.reset();
    damage();
    removeCopiesOfSnapshot();
    const QString earlier = startAnsweringOnce();
    EXPECT_TRUE(earlier.contains("Открыть резервную копию \"faultek.bin.")) << earlier.toStdString();
    EXPECT_FALSE(hasNewLocation()); // the backup: the register before the change
    EXPECT_EQ(allRows(dm->cliFaultek), 1);

    // Declined with no backup at all: asked whether to open it as it is; No ends the start.
    dm.reset();
    damage();
    for (const QString &name : QDir(dataDir()).entryList({"*.bak", "*.bak.sum"}, QDir::Files))
        QFile::remove(dataDir() + name);
    dialogs.clear();
    dialogs.answerNo();
    dm = std::make_unique<data::TDM>(dialogs, store, exePath());
    EXPECT_FALSE(dm->DataModuleCreate());
    ASSERT_EQ(dialogs.shown().size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.shown()[0].text.endsWith("Открыть этот файл как есть?"));
}

TEST_F(DurabilityTest, MissingOrRefusedSnapshotOffersTheNewestCompleteCopy)
{
    startWithChange();
    ASSERT_TRUE(dm->saveSnapshot());
    dm.reset();
    struct Case {
        const char *what;
        std::function<void()> damage;
        const char *problem;
        const char *offer;
    };
    const QString path = snapshotPath();
    const Case cases[] = {
        {"missing", [&] { QFile::remove(path); }, "не найден", "Открыть резервную копию \"faultek.bin."},
        {"truncated",
         [&] {
             QFile f(path);
             f.open(QIODevice::ReadWrite);
             f.resize(f.size() - 9);
         },
         "Невозможно считать", "Открыть резервную копию"},
        {"a folder in its place",
         [&] {
             QFile::remove(path);
             QDir().mkdir(path);
         },
         "не обычный файл", "Открыть резервную копию"},
        // last: the new file is then another name of the dated backup
        {"only the new file is left",
         [&] {
             // (the restores before left the register before the change under
             // its dated name only: the oldest backup)
             removeCopiesOfSnapshot();
             QFile::remove(path);
             QFile::remove(path + ".bak");
             const QStringList left = QDir(dataDir()).entryList({"faultek.bin.*-*.bak"}, QDir::Files, QDir::Time);
             ASSERT_FALSE(left.isEmpty());
             ASSERT_EQ(::link(QFile::encodeName(dataDir() + left.last()).constData(),
                              QFile::encodeName(path + ".new").constData()),
                       0);
         },
         "не найден", "Открыть полностью записанный новый файл \"faultek.bin.new\""},
    };
    const QByteArray saved = readSnapshot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path).removeRecursively();
        QFile::remove(path);
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(saved);
        }
        // a dated backup and a ".bak" link of the register before the change
        c.damage();
        const QString q = startAnsweringOnce();
        EXPECT_TRUE(q.contains(c.problem)) << q.toStdString();
        EXPECT_TRUE(q.contains(c.offer)) << q.toStdString();
        EXPECT_EQ(allRows(dm->cliFaultek), 1);
        dm.reset();
    }
}

TEST_F(DurabilityTest, HostileFilesInPlaceOfTheSnapshot)
{
    QDir().mkpath(dataDir());
    // a named pipe must not hang the start
    ASSERT_EQ(::mkfifo(QFile::encodeName(snapshotPath()).constData(), 0600), 0);
    dm = std::make_unique<data::TDM>(dialogs, store, exePath());
    try {
        dm->DataModuleCreate();
        FAIL() << "started on a pipe";
    } catch (const data::DataModuleError &e) {
        EXPECT_TRUE(e.message().contains("не обычный файл")) << e.message().toStdString();
    }
    dm.reset();
    QFile::remove(snapshotPath());
    // a length of 2 GB in a tiny file is refused before anything is allocated
    std::string huge("\xF0\xFF\xFF\x7F", 4);
    huge += std::string(16, 'x');
    writeBytes(huge);
    dm = std::make_unique<data::TDM>(dialogs, store, exePath());
    EXPECT_FALSE(dm->DataModuleCreate());
    EXPECT_EQ(dialogs.texts(), QStringList {"Невозможно считать локальную копию данных!"});
}

TEST_F(DurabilityTest, SecondCopyOnTheSameFolderRefusesToStart)
{
    startWithChange();
    auto refusal = [&]() -> QString {
        data::TDM second(dialogs, store, exePath());
        try {
            second.DataModuleCreate();
        } catch (const data::DataModuleError &e) {
            return e.message();
        }
        return {};
    };
    // in this process
    QString message = refusal();
    EXPECT_TRUE(message.contains("уже открыт другой копией программы")) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::number(QCoreApplication::applicationPid()))) << message.toStdString();
    // in another process, which holds it until it ends
    dm.reset();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        data::TDM holder(dialogs, store, exePath());
        const char ok = holder.DataModuleCreate() ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    message = refusal();
    EXPECT_TRUE(message.contains("процесс " + QString::number(child))) << message.toStdString();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // the lock of a copy that died is taken over
    restart();
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(DurabilityTest, BackupGenerationsKeepTheNewestGoodOne)
{
    startWithChange();
    auto dated = [&] {
        QStringList out;
        for (const QString &name : QDir(dataDir()).entryList({"faultek.bin.*.bak"}, QDir::Files, QDir::Time))
            out << name;
        return out;
    };
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(dm->saveSnapshot());
    EXPECT_EQ(dated().size(), data::kBackupGenerations) << dated().join(" ").toStdString();
    EXPECT_TRUE(QFile::exists(snapshotPath() + ".bak"));
    EXPECT_TRUE(QFile::exists(snapshotPath() + ".sum"));
    // Five saves of a register whose file no longer matches a checksum: their
    // backups are not known good, so the newest good one stays besides them.
    // (Each save's compressed backup of its own snapshot loses its checksum too.)
    for (int i = 0; i < data::kBackupGenerations; ++i) {
        QFile::remove(snapshotPath() + ".sum");
        ASSERT_TRUE(dm->saveSnapshot());
        const QString copy = copyOfSnapshot();
        ASSERT_FALSE(copy.isEmpty());
        QFile::remove(data::checksumPath(copy));
    }
    const QStringList after = dated();
    EXPECT_EQ(after.size(), data::kBackupGenerations + 1) << after.join(" ").toStdString();
    EXPECT_EQ(data::checkChecksum(dataDir() + after.last()), data::ChecksumVerdict::Matches);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// The states are made while the file is written: one that cannot be made
// ends the save with the old file in place, nothing left beside it, and its
// error passed on; states made in turn give the same file as states at hand.
TEST_F(DurabilityTest, StatesMadeDuringTheWrite)
{
    startWithChange();
    dm.reset();
    const std::vector<std::string> states = {"first", std::string(300000, 'x'), "third"};
    auto entries = [&] { return QDir(dataDir()).entryList(QDir::Files | QDir::Hidden); };
    const QStringList before = entries();
    EXPECT_THROW(data::saveSnapshotFile(snapshotPath(), 3,
                                        [&](int k) {
                                            if (k == 2)
                                                throw std::runtime_error("cannot");
                                            return states[size_t(k)];
                                        }),
                 std::runtime_error);
    EXPECT_EQ(readSnapshot(), old);
    EXPECT_EQ(entries(), before);

    ASSERT_TRUE(data::saveSnapshotFile(snapshotPath(), 3, [&](int k) { return states[size_t(k)]; }).saved);
    const QByteArray made = readSnapshot();
    EXPECT_EQ(data::checkChecksum(snapshotPath()), data::ChecksumVerdict::Matches);
    ASSERT_EQ(data::writeSnapshotFile(snapshotPath(), states), QString());
    EXPECT_EQ(readSnapshot(), made);
    EXPECT_EQ(data::checkChecksum(snapshotPath()), data::ChecksumVerdict::Matches);
}
