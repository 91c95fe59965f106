#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

// A throwaway PostgreSQL cluster of the tests' own: initdb and pg_ctl in a
// temporary folder, listening on a Unix socket there and on a free port of
// 127.0.0.1, stopped when the test program ends. As root the server runs as
// the "postgres" user, since the server refuses root. Local connections are
// trusted; TCP connections need a password (SCRAM).
class PgCluster {
public:
    // The one cluster of this test program, started on first use; nullptr
    // when PostgreSQL is not installed or does not start (see whyNot()).
    static PgCluster *get();
    static QString whyNot();
    ~PgCluster();

    // A new empty database; its connection string over the Unix socket as the
    // cluster's owner.
    std::string newDatabase();
    std::string socketConninfo(const std::string &database, const std::string &user = "admin") const;
    std::string tcpConninfo(const std::string &database, const std::string &user, const std::string &password) const;
    // Stops the server at once, as a crash would (pg_ctl stop -m immediate),
    // and starts it again on the same place; false when it does not come back.
    bool restartAbruptly(QString *why = nullptr);
    // The two halves of it: the server stopped at once, and started again.
    bool stopAbruptly(QString *why = nullptr);
    bool startAgain(QString *why = nullptr);
    // Runs SQL in a database as the owner; false (with the server's words in
    // error) when it fails.
    bool sql(const std::string &database, const std::string &statements, QString *error = nullptr) const;

private:
    PgCluster() = default;
    bool start(QString &why);
    bool run(const QString &program, const QStringList &args, QString *output = nullptr) const;

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_options;
    int m_port = 0;
    bool m_asPostgres = false;
    bool m_running = false;
    int m_databases = 0;
};

// Skips the test when there is no cluster.
#define REQUIRE_PG_CLUSTER()                                                                                           \
    PgCluster *cluster = PgCluster::get();                                                                             \
    if (!cluster)                                                                                                      \
    GTEST_SKIP() << PgCluster::whyNot().toStdString()
