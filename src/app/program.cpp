#include "program.h"

#include "aboutbox.h"
#include "datacontrols.h"
#include "mainform.h"
#include <reference/referencewindows.h>
#include "splashform.h"

#include <data/dm.h>
#include <frame/frame.h>
#include <platform/db/value.h>
#include <platform/settings/formstorage.h>
#include <platform/ui/application.h>
#include <platform/ui/busynotice.h>
#include <platform/ui/qtdialogs.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>

#include <cstdio>

namespace app {

// The value the data module keeps in the main window's registry store.
class MainFormValues : public data::StoredValues {
public:
    explicit MainFormValues(TMainForm &main)
        : m_main(main)
    {
    }
    QString read(const QString &name, const QString &defaultValue) override
    {
        return m_main.storage()->readString(name, defaultValue);
    }
    void write(const QString &name, const QString &value) override { m_main.storage()->writeString(name, value); }

private:
    TMainForm &m_main;
};

Program::Program(ui::Dialogs &dialogs, const QString &executablePath, std::vector<Registration> registrations)
    : m_dialogs(dialogs)
    , m_executablePath(executablePath)
    , m_registrations(std::move(registrations))
{
    if (m_registrations.empty())
        m_registrations.push_back(registerReferenceWindows);
}

Program::~Program() = default;

bool Program::start()
{
    // The standard dialogs and context menus speak the program's language.
    ui::Application::installQtTranslations(QStringLiteral("ru"));
    // Widgets need the application object, so it exists before the splash.
    m_splash = std::make_unique<TSplashForm>();
    ui::showPaintedNow(*m_splash);

    m_mainForm = std::make_unique<TMainForm>(m_dialogs);
    m_aboutBox = std::make_unique<TAboutBox>();
    m_aboutBox->setExecutablePath(m_executablePath);
    m_mainForm->setAboutBox(m_aboutBox.get());

    // painted again, should the windows made meanwhile have covered it, just
    // before the long wait of loading the data
    m_splash->raise();
    ui::showPaintedNow(*m_splash);
    const bool ready = createDataModule();

    // A failed start stores nothing, not even the splash window's place.
    if (!ready)
        m_splash->placement->setStoresPlacement(false);
    m_splash->hide();
    m_splash.reset();
    if (!ready)
        return false;
    for (const Registration &registration : m_registrations)
        registration(*m_mainForm, *m_dm);
    return true;
}

bool Program::createDataModule()
{
    m_values = std::make_unique<MainFormValues>(*m_mainForm);
    try {
        m_dm = std::make_unique<data::TDM>(m_dialogs, *m_values, m_executablePath);
        // the password is asked for only when the server wants one the files do not give; it is kept nowhere
        m_dm->setDatabase(m_database, [](const std::string &user) {
            bool given = false;
            const QString password = QInputDialog::getText(
                nullptr, QStringLiteral("Подключение к базе данных"),
                QStringLiteral("Пароль пользователя %1 базы данных:").arg(QString::fromStdString(user)),
                QLineEdit::Password, QString(), &given);
            return given ? password.toStdString() : std::string();
        });
        // the connection's state stays in view beside the commands' hints
        auto *connection = new QLabel(m_mainForm->statusBar());
        connection->setObjectName(QStringLiteral("ConnectionState"));
        connection->hide();
        m_mainForm->statusBar()->addPermanentWidget(connection);
        m_dm->setStatusHandler([connection](const QString &text) {
            connection->setText(text);
            connection->setVisible(!text.isEmpty());
        });
        // The check of the loaded register goes on while the main window
        // opens; its box comes through the message loop once it is done.
        m_dm->setIntegrityInBackground(true);
        if (m_dm->DataModuleCreate()) {
            m_events = std::make_unique<QObject>();
            m_dm->whenIntegrityChecked([events = m_events.get(), dm = m_dm.get()] {
                QMetaObject::invokeMethod(
                    events, [dm] { dm->reportIntegrity(); }, Qt::QueuedConnection);
            });
            m_mainForm->setDataModule(m_dm.get());
            // every change is refused then: the caption says why before the first try
            if (m_dm->readOnly()) {
                m_mainForm->setWindowTitle(m_mainForm->windowTitle() + QStringLiteral(" — только просмотр"));
                app::tellWhyFieldsRefuseChanges(*m_mainForm, m_dialogs);
            }
            if (m_dm->shared())
                m_mainForm->setWindowTitle(m_mainForm->windowTitle() + QStringLiteral(" — общий реестр"));
            return true;
        }
    } catch (const data::DataModuleError &e) {
        m_dialogs.notice(e.message(), QStringLiteral(">>>"));
    } catch (const std::exception &e) {
        m_dialogs.notice(QString::fromUtf8(e.what()), QStringLiteral(">>>"));
    }
    // Nothing of the main window runs now: no placement, no snapshot.
    m_mainForm->setCloseHandler({});
    m_mainForm->storage()->setStoresPlacement(false);
    m_dm.reset();
    return false;
}

namespace {

// For measuring the start as a user meets it (bench/startview.sh): with
// FAULTEK_STARTUP_TRACE set, the program tells on stderr, in milliseconds
// since the epoch, when its main window is shown, when the message loop first
// waits after that (the window answers input from then on), and when it waits
// again after each key or mouse button released (that input is answered),
// with the title of the child window then active.
class StartTrace : public QObject {
public:
    explicit StartTrace(TMainForm &main)
        : m_main(main)
    {
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_waiting.isEmpty())
                return;
            const QMdiSubWindow *active = m_main.mdiArea() ? m_main.mdiArea()->activeSubWindow() : nullptr;
            std::fprintf(stderr, "faultek-trace %s %lld %s\n", m_waiting.constData(),
                         static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                         active ? active->windowTitle().toUtf8().constData() : "");
            std::fflush(stderr);
            m_waiting.clear();
        });
        qApp->installEventFilter(this);
    }
    void shown()
    {
        std::fprintf(stderr, "faultek-trace shown %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        m_waiting = "idle";
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonRelease)
            m_waiting = "answered";
        return QObject::eventFilter(watched, event);
    }

private:
    TMainForm &m_main;
    QByteArray m_waiting;
};

} // namespace

int Program::exec()
{
    std::unique_ptr<StartTrace> trace;
    if (qEnvironmentVariableIsSet("FAULTEK_STARTUP_TRACE"))
        trace = std::make_unique<StartTrace>(*m_mainForm);
    m_mainForm->show();
    if (trace)
        trace->shown();
    return QCoreApplication::exec();
}

QString databaseOption(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--database") && i + 1 < arguments.size())
            return arguments[i + 1];
        if (arguments[i].startsWith(QLatin1String("--database=")))
            return arguments[i].mid(11);
    }
    return {};
}

int runProgram(int argc, char **argv, const std::vector<Program::Registration> &registrations)
{
    ui::Application application(argc, argv);
    // dates are shown, typed and filtered in the user's short date format
    db::formatSettings().shortDateFormat = QLocale::system().dateFormat(QLocale::ShortFormat).toStdString();
    db::formatSettings().decimalSeparator = QLocale::system().decimalPoint().at(0).toLatin1();
    ui::QtDialogs dialogs;
    ui::Application::setDialogs(&dialogs);
    int result = 1;
    try {
        Program program(dialogs, QCoreApplication::applicationFilePath(), registrations);
        program.setDatabase(databaseOption(QCoreApplication::arguments()));
        if (program.start())
            result = program.exec();
    } catch (const frame::RegistryError &e) {
        // a command or window id the program itself got wrong: no user can mend it
        qCritical("faultek: %s", e.what());
        result = 70;
    }
    ui::Application::setDialogs(nullptr);
    return result;
}

} // namespace app
