// What the start trusts: every copy of the snapshot it loads or offers is
// checked against its own checksum, a lock file that holds nobody does not
// block it, its causes are the real ones, and the register lives where it
// can be written.

#include "dmfixture.h"

#include "data/snapshotfile.h"

#include <common/isolation.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray kLocationA("\xD0\xE5\xE0\xEA\xF2\xEE\xF0 \xC0", 9); // "Реактор А" as stored

// One bit of a text the file holds changed in place, as damage on the disk
// or an in-place write would; the file's date kept or moved on.
void flipBit(const QString &file, bool keepDate)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << file.toStdString();
    QByteArray bytes = f.readAll();
    const QDateTime saved = QFileInfo(file).lastModified();
    if (data::isCompressedCopy(file)) {
        // a compressed backup: one bit of its packed data
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    } else {
        const qsizetype at = bytes.indexOf(kLocationA);
        ASSERT_GT(at, 0) << file.toStdString();
        bytes[at + 8] = char(bytes[at + 8] ^ 0x01); // "А" becomes "Б"
    }
    f.seek(0);
    f.write(bytes);
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(keepDate ? saved : saved.addSecs(90), QFileDevice::FileModificationTime));
}

void copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
}

void setDate(const QString &file, const QDateTime &when)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

using testenv::asPlainUser;
using testenv::ChildResult;
using testenv::inChild;
using testenv::makeReadOnly;
using testenv::ownMounts;

class StartChecksTest : public DmTest {
protected:
    // A register saved twice by the program: the first save became the dated
    // backup and "faultek.bin.bak", the second (with a new location) the snapshot.
    void twoSaves()
    {
        dm.reset();
        QDir(dataDir()).removeRecursively();
        QDir().mkpath(dataDir());
        World w = World::small();
        w.failure(1, 2, 2, 2, 2, 2);
        ASSERT_EQ(data::writeSnapshotFile(snapshotPath(), w.states()), QString());
        dialogs.clear();
        restart();
        addLocation();
        ASSERT_TRUE(dm->saveSnapshot());
        dm.reset();
        ASSERT_TRUE(QFile::exists(bak()));
        ASSERT_FALSE(dated().isEmpty());
        dialogs.clear();
    }
    void addLocation()
    {
        dialogs.answerYes();
        dm->cliReactor.insert();
        dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор Новый");
        dm->cliReactor.post();
        dialogs.clear();
    }
    QString bak() const { return snapshotPath() + ".bak"; }
    QString fresh() const { return snapshotPath() + ".new"; }
    QString dated() const
    {
        const QStringList names = QDir(dataDir()).entryList({"faultek.bin.*-*.bak"}, QDir::Files);
        return names.isEmpty() ? QString() : dataDir() + names.first();
    }

    // A start with the answers given; what it said, and whether it started.
    struct Start {
        bool started = false;
        QString error; // a DataModuleError
        QStringList texts;
    };
    Start startWith(std::initializer_list<ui::Button> answers = {})
    {
        dm.reset();
        dialogs.clear();
        dialogs.enqueue(answers);
        Start s;
        dm = std::make_unique<data::TDM>(dialogs, store, exePath());
        try {
            s.started = dm->DataModuleCreate();
        } catch (const data::DataModuleError &e) {
            s.error = e.message();
        }
        s.texts = dialogs.texts();
        if (!s.started)
            dm.reset();
        return s;
    }
    // The loaded location names are those saved: no damaged copy was taken.
    bool loadedIsSound()
    {
        return dm && countNamed(dm->cliReactor, "Реактор А") == 1 && countNamed(dm->cliReactor, "Реактор Б") == 1;
    }
    static int countNamed(db::DataSet &ds, const char *name)
    {
        db::DataSet all;
        all.cloneCursor(ds, true);
        int n = 0;
        for (int pos = 0; pos < all.recordCount(); ++pos)
            n += all.valueAt(pos, all.fieldByName("Name_Reactor")).toText() == name;
        return n;
    }
    QStringList entries() const
    {
        return QDir(dataDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
};

// A bit flipped in each kind of copy, its date kept or moved on: the damaged
// copy is named and never loaded or offered.
TEST_F(StartChecksTest, FlippedBitInEveryKindOfCopyIsCaught)
{
    struct Case {
        const char *what;
        // prepares the folder after twoSaves() and flips the bit; gives the damaged file's name
        std::function<QString(bool keepDate)> damage;
        std::initializer_list<ui::Button> answers;
        bool starts; // the start goes on (on a sound copy)
        const char *offered; // the copy offered instead, if any
    };
    const Case cases[] = {
        {"the snapshot",
         [&](bool keep) {
             flipBit(snapshotPath(), keep);
             return QStringLiteral("faultek.bin");
         },
         {ui::Button::Yes},
         true,
         "faultek.bin.bak"},
        // a save cut before its rename: the new file is newer than the snapshot
        {"the new file beside a sound snapshot",
         [&](bool keep) {
             copyFile(snapshotPath(), fresh());
             copyFile(data::checksumPath(snapshotPath()), data::checksumPath(fresh()));
             setDate(fresh(), QDateTime::currentDateTime().addSecs(60));
             flipBit(fresh(), keep);
             return QStringLiteral("faultek.bin.new");
         },
         {},
         true,
         nullptr},
        {"the new file with the snapshot missing",
         [&](bool keep) {
             copyFile(snapshotPath(), fresh());
             copyFile(data::checksumPath(snapshotPath()), data::checksumPath(fresh()));
             QFile::remove(snapshotPath());
             flipBit(fresh(), keep);
             return QStringLiteral("faultek.bin.new");
         },
         {ui::Button::Yes},
         true,
         "faultek.bin.bak"},
        // ".bak" a copy of its own (as where hard links cannot be made)
        {"faultek.bin.bak",
         [&](bool keep) {
             QFile::remove(snapshotPath());
             copyFile(dated(), bak());
             flipBit(bak(), keep);
             return QStringLiteral("faultek.bin.bak");
         },
         {ui::Button::Yes},
         true,
         "faultek.bin.20"},
        {"faultek.bin.bak, another name of the dated backup, without a checksum of its own",
         [&](bool keep) {
             QFile::remove(snapshotPath());
             QFile::remove(data::checksumPath(bak()));
             flipBit(bak(), keep);
             return QStringLiteral("faultek.bin.bak");
         },
         {},
         false,
         nullptr},
        {"the dated backup",
         [&](bool keep) {
             QFile::remove(snapshotPath());
             QFile::remove(bak());
             QFile::remove(data::checksumPath(bak()));
             flipBit(dated(), keep);
             return QFileInfo(dated()).fileName();
         },
         {},
         false,
         nullptr},
    };
    for (const Case &c : cases) {
        for (const bool keepDate : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (keepDate ? ", date kept" : ", date changed"));
            twoSaves();
            // Without the compressed backup the last save kept of its own
            // snapshot: ".bak" and the dated backup (compressed too) are the
            // register before it, as the cases say.
            ASSERT_FALSE(copyOfSnapshot().isEmpty());
            removeCopiesOfSnapshot();
            const QString damaged = c.damage(keepDate);
            const Start s = startWith(c.answers);
            const QString said = s.texts.join(" | ") + " | " + s.error;
            EXPECT_EQ(s.started, c.starts) << said.toStdString();
            if (s.started) {
                EXPECT_TRUE(loadedIsSound()) << said.toStdString();
            }
            if (c.offered) {
                ASSERT_EQ(s.texts.size(), 1) << said.toStdString();
                EXPECT_TRUE(s.texts[0].contains(QStringLiteral("резервную копию \"") + c.offered))
                    << said.toStdString();
            }
            if (QString(c.what) == "the new file beside a sound snapshot") {
                // passed over silently: the sound snapshot is what the last good save left
                EXPECT_TRUE(s.texts.isEmpty()) << said.toStdString();
                EXPECT_TRUE(dm && dm->cliReactor.locate("Name_Reactor", {T("Реактор Новый")}));
            } else if (damaged == "faultek.bin") {
                EXPECT_TRUE(said.contains("повреждён") && said.contains("контрольной суммой")) << said.toStdString();
            } else {
                EXPECT_TRUE(said.contains("\"" + damaged + "\" (не совпадает с контрольной суммой)"))
                    << said.toStdString();
            }
        }
    }
}

// The checksum is of the bytes, not the date: a copy moved to another date
// with its bytes intact is sound, one with other bytes and the old date is not.
TEST_F(StartChecksTest, VerdictFollowsTheBytesWhateverTheDate)
{
    twoSaves();
    for (const QString &file : {snapshotPath(), bak(), dated()}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(data::checkChecksum(file), data::ChecksumVerdict::Matches);
        setDate(file, QDateTime::currentDateTime().addDays(-3));
        EXPECT_EQ(data::checkChecksum(file), data::ChecksumVerdict::Matches);
    }
    // a copy elsewhere has no checksum: nothing to compare with
    copyFile(snapshotPath(), m_dir.path() + "/copy.bin");
    EXPECT_EQ(data::checkChecksum(m_dir.path() + "/copy.bin"), data::ChecksumVerdict::None);
    EXPECT_EQ(data::snapshotNameOf("faultek.bin.20250101-101010.bak"), "faultek.bin");
    EXPECT_EQ(data::snapshotNameOf("faultek.bin.20250101-101010-3.bak"), "faultek.bin");
    EXPECT_EQ(data::snapshotNameOf("faultek.bin.bak"), "faultek.bin");
    EXPECT_EQ(data::snapshotNameOf("faultek.bin.new"), "faultek.bin");
    EXPECT_EQ(data::snapshotNameOf("faultek.bin"), "faultek.bin");
}

// A save killed before each of its steps, then a start and a good save: every
// copy is in place with its checksum and nothing temporary is left.
TEST_F(StartChecksTest, InterruptedSaveThenAGoodSaveLeavesEveryCopyInPlace)
{
    twoSaves();
    restart();
    size_t steps = 0;
    {
        const ChildResult counted = inChild([&] {
            size_t n = 0;
            addLocation();
            dm->setSaveStepHook([&](data::SaveStep, const QString &) {
                ++n;
                return 0;
            });
            dm->saveSnapshot();
            return QString::number(n);
        });
        steps = counted.text.toULong();
    }
    ASSERT_GT(steps, 20u);
    for (size_t k = 0; k < steps; ++k) {
        SCOPED_TRACE("killed before step " + std::to_string(k));
        twoSaves();
        const pid_t child = ::fork();
        if (child == 0) {
            dm = std::make_unique<data::TDM>(dialogs, store, exePath());
            if (!dm->DataModuleCreate())
                ::_exit(2);
            addLocation();
            dm->setSaveStepHook(killBeforeSaveStep(k));
            dm->saveSnapshot();
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        dialogs.clear();
        dialogs.answerYes(); // only for the offer of a complete new file
        dm = std::make_unique<data::TDM>(dialogs, store, exePath());
        ASSERT_TRUE(dm->DataModuleCreate()) << dialogs.texts().join(" | ").toStdString();
        dialogs.clear();
        dm->linkParamValuesToFailures();
        const QByteArray before = readSnapshot();
        ASSERT_TRUE(dm->saveSnapshot()) << dialogs.texts().join(" | ").toStdString();
        EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.texts().join(" | ").toStdString();
        // the register the good save replaced is its ".bak", sound
        EXPECT_EQ(restoredBytes(bak()), before);
        for (const QString &file : {snapshotPath(), bak(), dated()})
            EXPECT_EQ(data::checkChecksum(file), data::ChecksumVerdict::Matches) << file.toStdString();
        for (const QString &name : entries()) {
            EXPECT_FALSE(name.endsWith(".tmp") || name.endsWith(".new") || name.contains(".new.")
                         || name.endsWith(".sum.new"))
                << name.toStdString() << " left in " << entries().join(" ").toStdString();
        }
        dm.reset();
    }
}

// A lock file that holds no running copy does not keep the program off; what
// cannot be taken over is named with exactly what to remove.
TEST_F(StartChecksTest, LockFileThatHoldsNobody)
{
    const QString lock = dataDir() + "faultek.lock";
    struct Case {
        const char *what;
        std::function<void()> make;
        const char *notice; // the start goes on and says this
        const char *advice; // or it ends and says this
    };
    const Case cases[] = {
        {"empty",
         [&] {
             QFile f(lock);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         "был пуст", nullptr},
        {"garbage",
         [&] {
             QFile f(lock);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("\x01\x02garbage\xFF");
         },
         "был испорчен", nullptr},
        {"half a line",
         [&] {
             QFile f(lock);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("12");
         },
         "был испорчен", nullptr},
        {"an empty folder", [&] { ASSERT_TRUE(QDir().mkdir(lock)); }, "был пустой папкой", nullptr},
        {"a folder with a file in it",
         [&] {
             ASSERT_TRUE(QDir().mkdir(lock));
             QFile f(lock + "/note.txt");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         nullptr, "удалите \"%1\" и запустите программу снова"},
        {"a link", [&] { ASSERT_TRUE(QFile::link("/nonexistent", lock)); }, nullptr,
         "удалите \"%1\" и запустите программу снова"},
        {"a copy on another computer",
         [&] {
             QFile f(lock);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("4242\nfaultek\nother-workstation\n");
         },
         nullptr, "Если та копия уже не работает, удалите файл \"%1\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        twoSaves();
        c.make();
        const Start s = startWith();
        const QString said = s.texts.join(" | ") + " | " + s.error;
        EXPECT_FALSE(said.contains("уже занята")) << said.toStdString();
        if (c.notice) {
            ASSERT_TRUE(s.started) << said.toStdString();
            ASSERT_EQ(s.texts.size(), 1) << said.toStdString();
            EXPECT_TRUE(s.texts[0].contains(c.notice)) << said.toStdString();
            // it holds this copy now, and keeps a second one off
            QFile f(lock);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
            data::TDM second(dialogs, store, exePath());
            EXPECT_THROW(second.DataModuleCreate(), data::DataModuleError);
            dm.reset();
            EXPECT_FALSE(QFileInfo::exists(lock));
        } else {
            EXPECT_FALSE(s.started);
            EXPECT_TRUE(s.error.contains(QString::fromUtf8(c.advice).arg(QDir::toNativeSeparators(lock))))
                << said.toStdString();
        }
        QFile::remove(lock);
        QDir(lock).removeRecursively();
    }
}

// Another user's lock file cannot be rewritten, but it still tells whether
// its copy runs; one that nobody holds is removed and taken over.
TEST_F(StartChecksTest, AnotherUsersLockFile)
{
    const QString lock = dataDir() + "faultek.lock";
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "its copy runs" : "its copy ended");
        twoSaves();
        const ChildResult r = inChild([&] {
            if (!testenv::giveToPlainUser(m_dir.path()))
                return QStringLiteral("unavailable: cannot give the folder to a plain user");
            // written by a user of its own (root here), readable by all
            QFile f(lock);
            if (!f.open(QIODevice::WriteOnly)
                || f.write("4242\nfaultek\n" + QSysInfo::machineHostName().toUtf8() + "\n") <= 0)
                return QStringLiteral("cannot write the lock file");
            f.close();
            ::chmod(QFile::encodeName(lock).constData(), 0644);
            const int holder = ::open(QFile::encodeName(lock).constData(), O_RDONLY);
            if (running && ::flock(holder, LOCK_EX) != 0)
                return QStringLiteral("cannot hold the lock file");
            if (!testenv::becomePlainUser())
                return QStringLiteral("unavailable: cannot become a plain user");
            const Start s = startWith();
            return QString::number(s.started) + "|" + s.texts.join(" | ") + "|" + s.error;
        });
        if (r.status == 77)
            GTEST_SKIP() << r.text.toStdString();
        ASSERT_EQ(r.status, 0) << r.text.toStdString();
        if (running) {
            EXPECT_TRUE(r.text.startsWith("0|")) << r.text.toStdString();
            EXPECT_TRUE(r.text.contains("уже открыт другой копией программы (процесс 4242")) << r.text.toStdString();
        } else {
            EXPECT_EQ(r.text, "1||") << r.text.toStdString();
        }
        EXPECT_FALSE(r.text.contains("нет прав")) << r.text.toStdString();
    }
}

TEST_F(StartChecksTest, UnreadableSnapshotSaysSo)
{
    twoSaves();
    // no copy to offer either: the cause is the last word
    for (const QString &file : QDir(dataDir()).entryList({"*.bak", "*.bak.sum"}, QDir::Files))
        QFile::remove(dataDir() + file);
    const ChildResult r = inChild([&] {
        if (!asPlainUser(m_dir.path()))
            return QStringLiteral("unavailable: cannot become a plain user");
        if (::chmod(QFile::encodeName(snapshotPath()).constData(), 0200) != 0)
            return QStringLiteral("chmod failed");
        const Start s = startWith();
        return QString::number(s.started) + "|" + s.texts.join(" | ") + "|" + s.error;
    });
    if (r.status == 77)
        GTEST_SKIP() << r.text.toStdString();
    ASSERT_EQ(r.status, 0) << r.text.toStdString();
    EXPECT_TRUE(r.text.startsWith("0|")) << r.text.toStdString();
    EXPECT_TRUE(r.text.contains("нет прав на чтение")) << r.text.toStdString();
    EXPECT_FALSE(r.text.contains("на запись")) << r.text.toStdString();
}

// On a read-only file system the register may be viewed: every change is
// refused with a message and the close writes nothing.
TEST_F(StartChecksTest, ReadOnlyFileSystemOffersToView)
{
    twoSaves();
    // a change posted after the last save, in the journal only (the program ended without its close)
    restart();
    dialogs.answerYes();
    dm->cliReactor.insert();
    dm->cliReactor.fieldByName("Name_Reactor").setAsString("Реактор Журнал");
    dm->cliReactor.post();
    dm.reset();
    dialogs.clear();
    const QByteArray saved = readSnapshot();
    const QStringList before = entries();
    const ChildResult r = inChild([&] {
        if (!ownMounts() || !makeReadOnly(dataDir()))
            return QStringLiteral("unavailable: no mount namespace here");
        store.values.remove("HDD_Save_Base");
        QStringList out;
        const Start declined = startWith({ui::Button::No});
        out << QString::number(declined.started) + ":" + declined.texts.join(" | ").replace('\n', ' ') + declined.error;
        const Start s = startWith({ui::Button::Yes});
        out << QString::number(s.started) + ":" + QString::number(dm && dm->readOnly()) + ":"
                + QString::number(dm && dm->cliReactor.locate("Name_Reactor", {T("Реактор Журнал")}));
        if (!s.started)
            return out.join("\n");
        QStringList refused;
        auto attempt = [&](const char *what, const std::function<void()> &change) {
            try {
                change();
                refused << QString(what) + " allowed";
            } catch (const db::DataSetError &e) {
                refused << QString(what) + ": " + QString::fromUtf8(e.what()).replace('\n', ' ');
            }
        };
        dialogs.clear();
        attempt("insert", [&] { dm->cliReactor.insert(); });
        attempt("edit", [&] { dm->cliFaultek.edit(); });
        attempt("delete", [&] {
            dm->cliDocument.last();
            dm->cliDocument.deleteRecord();
        });
        out << refused.join("\n");
        out << "save:" + QString::number(dm->saveSnapshot()) + ":" + dialogs.texts().join(" | ") + ":"
                + store.values.value("HDD_Save_Base", "unset");
        return out.join("\n");
    });
    if (r.status == 77)
        GTEST_SKIP() << r.text.toStdString();
    ASSERT_EQ(r.status, 0) << r.text.toStdString();
    const QStringList lines = r.text.split('\n');
    ASSERT_GE(lines.size(), 6) << r.text.toStdString();
    EXPECT_TRUE(lines[0].startsWith("0:") && lines[0].contains("только для чтения")
                && lines[0].contains("Открыть реестр только для просмотра?"))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], "1:1:1"); // started, for viewing, with the journaled change
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(lines[i].contains("Реестр открыт только для просмотра")) << lines[i].toStdString();
    EXPECT_EQ(lines[5], "save:1::unset");
    EXPECT_EQ(readSnapshot(), saved);
    EXPECT_EQ(entries(), before);
}

TEST_F(StartChecksTest, FullDiskIsTheCause)
{
    twoSaves();
    const QByteArray saved = readSnapshot();
    const ChildResult r = inChild([&] {
        if (!ownMounts())
            return QStringLiteral("unavailable: no mount namespace here");
        const QByteArray folder = QFile::encodeName(dataDir());
        if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=1m") != 0)
            return QStringLiteral("unavailable: cannot mount a small file system");
        {
            QFile f(snapshotPath());
            if (!f.open(QIODevice::WriteOnly) || f.write(saved) != saved.size())
                return QStringLiteral("cannot write the snapshot");
        }
        {
            // the rest of the disk taken
            QFile filler(dataDir() + "filler");
            if (!filler.open(QIODevice::WriteOnly))
                return QStringLiteral("cannot fill");
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const Start s = startWith();
        return QString::number(s.started) + "|" + s.texts.join(" | ") + "|" + s.error;
    });
    if (r.status == 77)
        GTEST_SKIP() << r.text.toStdString();
    ASSERT_EQ(r.status, 0) << r.text.toStdString();
    EXPECT_TRUE(r.text.startsWith("0|")) << r.text.toStdString();
    EXPECT_TRUE(r.text.contains("нет места на диске")) << r.text.toStdString();
    EXPECT_FALSE(r.text.contains("другой копией")) << r.text.toStdString();
}

// Where the register lives: "Data" beside the executable when it is there or
// can be made there, else the user's data folder, told on the first start there.
TEST_F(StartChecksTest, DataFolderChoice)
{
    const QString exeFolder = m_dir.path() + "/bin";
    const QString user = m_dir.path() + "/home/share/faultek";
    ASSERT_TRUE(QDir().mkpath(exeFolder));
    // a writable folder: Data is made beside the executable
    data::DataFolder f = data::findDataFolder(exeFolder, user);
    EXPECT_EQ(f.path, exeFolder + "/Data/");
    EXPECT_TRUE(f.created);
    EXPECT_FALSE(f.user);
    f = data::findDataFolder(exeFolder, user);
    EXPECT_FALSE(f.created);
    EXPECT_FALSE(QFileInfo::exists(user));

    const QString installed = m_dir.path() + "/usr/bin";
    const QString kept = m_dir.path() + "/opt/bin";
    ASSERT_TRUE(QDir().mkpath(installed));
    ASSERT_TRUE(QDir().mkpath(kept + "/Data"));
    const QByteArray register_ = QByteArray::fromStdString(db::joinCumulativeBlocks(data::newSnapshotStates()));
    {
        QFile s(kept + "/Data/faultek.bin");
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(register_);
    }
    const ChildResult r = inChild([&] {
        if (!ownMounts() || !makeReadOnly(installed) || !makeReadOnly(kept))
            return QStringLiteral("unavailable: no mount namespace here");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/home/share"));
        QStringList out;
        auto start = [&](const QString &exe, std::initializer_list<ui::Button> answers) {
            dm.reset();
            dialogs.clear();
            dialogs.enqueue(answers);
            dm = std::make_unique<data::TDM>(dialogs, store, exe);
            QString error;
            bool started = false;
            try {
                started = dm->DataModuleCreate();
            } catch (const data::DataModuleError &e) {
                error = e.message();
            }
            out << QString::number(started) + "|" + dm->dataDir() + "|" + dialogs.texts().join(" / ").replace('\n', ' ')
                    + "|" + QString(error).replace('\n', ' ');
        };
        const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/";
        out << userFolder;
        // installed where it cannot write: the first start says where, and
        // how a register is made there
        start(installed + "/faultek", {});
        QFile s(userFolder + "faultek.bin");
        if (!s.open(QIODevice::WriteOnly) || s.write(register_) != register_.size())
            return QStringLiteral("cannot write to the user's folder");
        s.close();
        // then it starts there without a word
        start(installed + "/faultek", {});
        // a Data folder beside it is used as it is (here on a read-only disk)
        start(kept + "/faultek", {ui::Button::Yes});
        return out.join("\n");
    });
    if (r.status == 77)
        GTEST_SKIP() << r.text.toStdString();
    ASSERT_EQ(r.status, 0) << r.text.toStdString();
    const QStringList lines = r.text.split('\n');
    ASSERT_EQ(lines.size(), 4) << r.text.toStdString();
    const QString userFolder = lines[0];
    EXPECT_TRUE(userFolder.startsWith(m_dir.path() + "/home/share/")) << userFolder.toStdString();
    const QStringList first = lines[1].split('|');
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first[0], "0");
    EXPECT_EQ(first[1], userFolder);
    EXPECT_TRUE(first[2].contains("закрыта для записи") && first[2].contains(QDir::toNativeSeparators(userFolder)))
        << first[2].toStdString();
    EXPECT_TRUE(first[3].contains("faultek-data new \"" + QDir::toNativeSeparators(userFolder) + "faultek.bin\""))
        << first[3].toStdString();
    EXPECT_EQ(lines[2], "1|" + userFolder + "||");
    const QStringList third = lines[3].split('|');
    ASSERT_EQ(third.size(), 4);
    EXPECT_EQ(third[0], "1");
    EXPECT_EQ(third[1], kept + "/Data/");
    EXPECT_TRUE(third[2].contains("только для чтения")) << third[2].toStdString();
}
