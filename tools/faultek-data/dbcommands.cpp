// faultek-data db: a shared register on a PostgreSQL server. The connection
// comes from --database (a libpq connection string or URI, or
// "service=NAME"), else from libpq's own environment (PGHOST, PGDATABASE,
// PGSERVICE, ...). Passwords come from ~/.pgpass, the service file or a
// prompt on the terminal; the tool never stores one.

#include "data/pgconnection.h"
#include "data/pgregister.h"
#include "data/snapshot.h"
#include "data/snapshotfile.h"
#include "data/model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

// The returned list holds broken rules, which stop a push and fail a check; leftBehind receives
// notes that check prints without failing.
std::vector<std::string> snapshotIntegrity(const std::vector<std::string> &states,
                                           std::vector<std::string> &leftBehind);

namespace {

// Asked on the terminal with the echo off; no terminal, no password.
std::string askPassword(const std::string &user)
{
    FILE *tty = std::fopen("/dev/tty", "r+");
    if (!tty)
        return {};
    std::fprintf(tty, "Пароль пользователя %s: ", user.c_str());
    // The prompt ends without a newline, so it is pushed out here; C also requires a flush between
    // writing to and reading from the same stream.
    std::fflush(tty);
    termios old {};
    const int fd = fileno(tty);
    // When the settings cannot be read, echo is left as it is and nothing is restored later.
    const bool terminal = tcgetattr(fd, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed before the echo went off.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string password;
    // c is an int so that EOF differs from every byte. Bytes are appended unchanged, which keeps
    // multi-byte characters whole, and the newline is not stored.
    for (int c = std::fgetc(tty); c != EOF && c != '\n'; c = std::fgetc(tty))
        password += char(c);
    if (terminal)
        tcsetattr(fd, TCSAFLUSH, &old);
    std::fprintf(tty, "\n");
    std::fclose(tty);
    return password;
}

// file stays empty for init and check, conninfo when no --database was given.
struct DbArgs {
    std::string command;
    std::string file;
    std::string conninfo;
};

// The option may stand anywhere among the words, and the last one wins. For example, push
// --database=service=reg a.bin gives command "push", file "a.bin" and conninfo "service=reg". Bad
// usage is thrown as invalid_argument, which cmdDb() turns into exit code 2.
DbArgs parse(const std::vector<std::string> &args)
{
    DbArgs a;
    std::vector<std::string> plain;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--database") {
            if (i + 1 >= args.size())
                throw std::invalid_argument("после --database нужна строка подключения");
            // The increment consumes the value, so it is never taken for a command or file, even
            // if it starts with dashes.
            a.conninfo = args[++i];
        } else if (args[i].rfind("--database=", 0) == 0) {
            // 11 is the length of "--database=", so only the text after the equals sign is kept.
            a.conninfo = args[i].substr(11);
        } else {
            plain.push_back(args[i]);
        }
    }
    if (plain.empty())
        throw std::invalid_argument("нужна команда: init, push, pull или check");
    a.command = plain[0];
    const bool wantsFile = a.command == "push" || a.command == "pull";
    // The count includes the command itself: push with its file makes 2, check alone makes 1. An
    // unknown command with no further words passes here and is rejected at the end of cmdDb().
    if (plain.size() != (wantsFile ? 2u : 1u))
        throw std::invalid_argument(wantsFile ? "команде «" + a.command + "» нужен файл снимка"
                                              : "команде «" + a.command + "» файл не нужен");
    if (wantsFile)
        a.file = plain[1];
    return a;
}

std::vector<std::string> readSnapshot(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("не удаётся открыть файл снимка «" + path + "»");
    try {
        // The block count comes from the table list, so the reader follows it when tables are
        // added. Only SnapshotReadError is reworded below; other exceptions pass through.
        return data::readCumulativeBlocks(file, int(data::tableNames().size()));
    } catch (const data::SnapshotReadError &) {
        throw std::runtime_error("«" + path + "» — не файл снимка или он повреждён");
    }
}

// Notes go to standard output and problems to standard error; only problems make the exit code 1.
int report(const std::vector<std::string> &problems, const std::vector<std::string> &notes, const std::string &where)
{
    for (const std::string &n : notes)
        std::cout << where << ": " << n << "\n";
    for (const std::string &p : problems)
        std::cerr << where << ": " << p << "\n";
    return problems.empty() ? 0 : 1;
}

} // namespace

// Returns 0 on success, 1 when the register breaks its rules and 2 for wrong usage. File errors
// leave as runtime_error for the caller to handle.
int cmdDb(const std::vector<std::string> &args)
{
    DbArgs a;
    try {
        a = parse(args);
    } catch (const std::invalid_argument &e) {
        std::cerr << "faultek-data db: " << e.what() << "\n";
        return 2;
    }
    data::pg::Connection db(a.conninfo, askPassword);
    if (a.command == "init") {
        const int before = data::pg::initSchema(db);
        const int now = data::pg::programSchemaVersion();
        // The version found before the call equals the program's own, so there was nothing to
        // upgrade.
        if (before == now)
            std::cout << "схема базы данных уже в версии " << now << "\n";
        else
            std::cout << "схема базы данных: версия " << before << " -> " << now
                      << "; роли faultek_reader (только чтение) и faultek_writer\n";
        return 0;
    }
    if (a.command == "push") {
        const std::vector<std::string> states = readSnapshot(a.file);
        // a register with broken rules would break the database's references
        std::vector<std::string> left;
        // Runs before pushStates(), so a refused snapshot sends no rows to the database.
        const std::vector<std::string> problems = snapshotIntegrity(states, left);
        if (!problems.empty()) {
            std::cerr << "faultek-data db push: снимок нарушает правила регистра, он не перенесён:\n";
            return report(problems, {}, a.file);
        }
        const std::vector<size_t> rows = data::pg::pushStates(db, states);
        size_t total = 0;
        for (size_t n : rows)
            total += n;
        // The failures figure is the last row count, so it depends on the failures table being
        // last in the order of the states.
        std::cout << "перенесено записей: " << total << " (отказов " << rows.back() << ")\n";
        return 0;
    }
    if (a.command == "pull") {
        const std::vector<std::string> states = data::pg::pullStates(db);
        const QString path = QString::fromStdString(a.file);
        // absolutePath() resolves a bare file name against the working folder, and mkpath() also
        // succeeds when the folder exists. The states are already pulled, so a failed pull creates
        // no folder.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw std::runtime_error("не удаётся создать папку для «" + a.file + "»");
        // An empty string means the file was written; otherwise it carries the error text.
        const QString error = data::writeSnapshotFile(path, states);
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
        std::cout << "снимок записан: " << a.file << "\n";
        return 0;
    }
    if (a.command == "check") {
        const std::vector<std::string> states = data::pg::pullStates(db);
        std::vector<std::string> left;
        // The same rules as for push, applied to what the database holds now; here the notes are
        // printed too.
        const std::vector<std::string> problems = snapshotIntegrity(states, left);
        const int rc = report(problems, left, "база данных");
        if (rc == 0)
            std::cout << "база данных: регистр в порядке (схема " << data::pg::programSchemaVersion() << ")\n";
        return rc;
    }
    std::cerr << "faultek-data db: неизвестная команда «" << a.command << "»: нужна init, push, pull или check\n";
    return 2;
}
