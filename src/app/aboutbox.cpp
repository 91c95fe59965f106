/*
 * Builds a dialog of fixed size once, and fills in its version and path texts anew at each show.
 * The constructor sets the unchanging texts and leaves Version and Comments empty; showEvent has
 * FormShow fill them from the executable's version record. A path given to setExecutablePath
 * therefore appears at the next show, not in a box already open.
 */
#include "aboutbox.h"

#include "versioninfo.h"

#include <frame/imagelist.h>

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    // A size in pixels does not grow with the screen's font DPI, so the texts keep their
    // proportion to the fixed window below.
    QFont font;
    font.setPixelSize(11);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setFixedSize(298, 239);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);

    ProgramIcon = new QLabel(panel);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setFixedSize(32, 32);
    ProgramIcon->setPixmap(frame::ImageList().icon(frame::ImageList::Program).pixmap(32, 32));

    ProductName =
        new QLabel(QStringLiteral("Подсистема учета технологических \nнарушений и отказов оборудования"), panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    Version = new QLabel(panel);
    Version->setObjectName(QStringLiteral("Version"));
    Copyright = new QLabel(QStringLiteral("Служба эксплуатации, отдел надежности оборудования"), panel);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Copyright->setWordWrap(true);
    Comments = new QLabel(panel);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setWordWrap(true);
    Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets the user select the file's path and copy it.
    Comments->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *top = new QHBoxLayout;
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    top->addWidget(ProductName, 1);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->addLayout(top);
    panelLayout->addWidget(Version);
    panelLayout->addWidget(Copyright);
    panelLayout->addWidget(Comments, 1);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(panel, 1);
    layout->addWidget(OKButton, 0, Qt::AlignHCenter);
}

TAboutBox::~TAboutBox() = default;

QString TAboutBox::executablePath() const
{
    // The fallback is worked out at each call and never stored, so an empty path always means the
    // running program.
    return m_executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : m_executablePath;
}

void TAboutBox::showEvent(QShowEvent *event)
{
    FormShow();
    // The box is centred again at each show, so a place it was dragged to is not kept. With an
    // available area of 1920 by 1040 at the origin the centres are (959, 519) and (148, 119),
    // which puts the box at (811, 400). Without a primary screen it stays where it is.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
    OKButton->setFocus();
}

void TAboutBox::FormShow() const
{
    const QString path = executablePath();
    const std::optional<app::VersionInfo> info = app::readVersionRecord(path);
    // A file without a version record gives an empty description; versionText still gets the empty
    // optional and supplies the version part of the line.
    const QString description = info ? info->firstTranslationString(QStringLiteral("FileDescription")) : QString();
    Version->setText(QStringLiteral("Версия ") + app::versionText(info) + QLatin1Char(' ') + description);
    Comments->setText(QStringLiteral("Файл  ") + QDir::toNativeSeparators(path));
}
