/*
 * Creates a temporary PostgreSQL server for the tests and controls it through initdb, pg_ctl and
 * psql run as child processes. get() makes the single cluster and calls start(), which finds the
 * programs, prepares the folder, picks a port, and then creates and starts the server. The folder,
 * port, options and user settled there are used again by the later stops, starts and connection
 * strings, so those work only on a cluster that get() returned. m_running records whether the
 * destructor has a server to stop.
 */
#include "pgcluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Filled by get() when start() fails, and empty before that or after a success, so whyNot() has an
// answer only after get() returned null.
QString reason;

// The newest server's programs (Debian keeps them per major version).
QString serverBin()
{
    QDir dir(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Compares versions as numbers, since as text "9" would rank above "15". A name that is not a
    // whole number counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString bin = dir.filePath(v + QStringLiteral("/bin"));
        // A version folder may lack the server's programs; it is then passed over for the next
        // lower version.
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

// Binds to port 0, which makes the system choose a free port, and reads the choice back. The
// socket is closed again so that the server can take the port. Returns 0 on failure.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

} // namespace

PgCluster *PgCluster::get()
{
    static std::unique_ptr<PgCluster> cluster;
    static bool tried = false;
    // One attempt per program: after a failure later calls return null at once, and the first
    // reason stays in place.
    if (!tried) {
        tried = true;
        // The constructor is private, so std::make_unique could not call it. If start() fails, c
        // is destroyed here and its temporary folder goes with it.
        std::unique_ptr<PgCluster> c(new PgCluster);
        if (c->start(reason))
            cluster = std::move(c);
    }
    return cluster.get();
}

QString PgCluster::whyNot()
{
    return reason;
}

bool PgCluster::run(const QString &program, const QStringList &args, QString *output) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The "--" ends runuser's own options, so that arguments such as -D reach the program.
    if (m_asPostgres)
        p.start(QStringLiteral("runuser"),
                QStringList {QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
    else
        p.start(program, args);
    // Two minutes leave room for the 60 seconds pg_ctl may wait. The result is also false when the
    // program could not be started. The second wait lets a killed process end before p is
    // destroyed.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        if (output)
            *output = program + QStringLiteral(" did not end");
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PgCluster::start(QString &why)
{
    m_bin = serverBin();
    if (m_bin.isEmpty()) {
        why = QStringLiteral("PostgreSQL is not installed (tools/setup --tests installs it); skipping");
        return false;
    }
    if (!m_dir.isValid()) {
        why = QStringLiteral("no temporary folder for the cluster");
        return false;
    }
    if (::geteuid() == 0) {
        const passwd *pg = ::getpwnam("postgres");
        if (!pg) {
            why = QStringLiteral("running as root without a \"postgres\" user for the server; skipping");
            return false;
        }
        m_asPostgres = true;
        // Must come before initdb, which runs as "postgres" and creates the data folder inside
        // this one.
        if (::chown(QFile::encodeName(m_dir.path()).constData(), pg->pw_uid, pg->pw_gid) != 0) {
            why = QStringLiteral("cannot give the cluster's folder to \"postgres\"");
            return false;
        }
    }
    m_port = freePort();
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QString out;
    // The owner is named admin to match the default user of socketConninfo().
    if (!run(m_bin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("admin"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--auth-local=trust"),
              QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--no-sync")},
             &out)) {
        why = QStringLiteral("initdb failed: ") + out;
        return false;
    }
    // Kept in a member so that startAgain() uses the same socket folder and port, and connection
    // strings given out earlier stay valid. Without fsync, written data still survives a stop of
    // the server, though not of the machine.
    m_options = QStringLiteral("-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(m_dir.path()).arg(m_port);
    if (!run(m_bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-o"), m_options, QStringLiteral("-l"),
              m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"), QStringLiteral("-t"),
              QStringLiteral("60"), QStringLiteral("start")},
             &out)) {
        // pg_ctl's output seldom holds the cause, so the server's own log is added to the reason.
        QFile log(m_dir.filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        why = QStringLiteral("the server did not start: ") + out + QString::fromUtf8(log.readAll());
        return false;
    }
    m_running = true;
    return true;
}

// This body runs before m_dir is destroyed, and -w waits for the stop, so the folder is removed
// only after the server has let go of it.
PgCluster::~PgCluster()
{
    if (m_running)
        run(m_bin + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
}

bool PgCluster::restartAbruptly(QString *why)
{
    // A failed stop skips the start, and why then holds the words of the stop.
    return stopAbruptly(why) && startAgain(why);
}

bool PgCluster::stopAbruptly(QString *why)
{
    QString out;
    // Immediate mode skips the orderly shutdown, so the next start has to recover from the
    // write-ahead log. On failure m_running stays set and the destructor tries again.
    if (!run(m_bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
              QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
             &out)) {
        if (why)
            *why = out;
        return false;
    }
    m_running = false;
    return true;
}

bool PgCluster::startAgain(QString *why)
{
    QString out;
    const bool started =
        run(m_bin + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-o"), m_options,
             QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
             QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
            &out);
    if (!started && why)
        *why = out;
    // A failed start must not clear the flag: if the server was already running, the destructor
    // still has to stop it.
    m_running = m_running || started;
    return started;
}

std::string PgCluster::socketConninfo(const std::string &database, const std::string &user) const
{
    // A host that is a folder path makes libpq use the Unix socket there; the port is part of the
    // socket's file name.
    return "host=" + m_dir.path().toStdString() + " port=" + std::to_string(m_port) + " dbname=" + database
        + " user=" + user;
}

std::string PgCluster::tcpConninfo(const std::string &database, const std::string &user,
                                   const std::string &password) const
{
    return "host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=" + database + " user=" + user
        + " password=" + password;
}

bool PgCluster::sql(const std::string &database, const std::string &statements, QString *error) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // psql is taken from the PATH and runs as the test program's user. Statements in one -c go as
    // a single transaction unless they contain their own, so "create database" must be sent alone.
    p.start(QStringLiteral("psql"),
            {QString::fromStdString(socketConninfo(database)), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
             QStringLiteral("-q"), QStringLiteral("-c"), QString::fromStdString(statements)});
    const bool ok = p.waitForFinished(60000) && p.exitCode() == 0;
    if (error)
        *error = QString::fromUtf8(p.readAll());
    return ok;
}

std::string PgCluster::newDatabase()
{
    // Counts up from register1, so databases of one cluster never share a name. The name alone is
    // returned, ready for socketConninfo().
    const std::string name = "register" + std::to_string(++m_databases);
    sql("postgres", "create database " + name);
    return name;
}
