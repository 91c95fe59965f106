#include "splashform.h"

#include "versioninfo.h"

#include <platform/settings/formstorage.h>
#include <platform/ui/qtdialogs.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QFont pixelFont(int pixels, bool bold, bool underline = false)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

TSplashForm::TSplashForm(QWidget *parent)
    // above every other window: nothing can cover it while the data load
    // keeps the event loop from painting it again
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setFixedSize(292, 119);

    titleLabel = makeLabel(this, QStringLiteral("Label1"),
                           QStringLiteral("Учет отказов оборудования и \nтехнологических нарушений"),
                           pixelFont(16, true), QColor(0, 0, 128));
    loadingLabel =
        makeLabel(this, QStringLiteral("Label3"), QStringLiteral("Идет загрузка ..."), pixelFont(16, true), Qt::red);
    versionLabel = makeLabel(this, QStringLiteral("Label2"), QString(), pixelFont(11, false, true), QColor(0, 0, 128));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(titleLabel);
    layout->addWidget(loadingLabel);
    layout->addWidget(versionLabel);

    // the given size, or what the texts need in the system's fonts
    setFixedSize(QSize(292, 119).expandedTo(layout->totalMinimumSize()));

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    placement = new settings::FormStorage(this, settings::Store::IniFile, QStringLiteral("TSplashForm"));
    // the questions and errors of the start are read and answered in front of it
    ui::stepAsideForBoxes(*this);
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::showEvent(QShowEvent *event)
{
    versionLabel->setText(QStringLiteral("Версия ") + app::applicationVersionText());
    QWidget::showEvent(event);
}

// The single border of a window that has no frame of its own.
void TSplashForm::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so the border lies on top.
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(Qt::black);
    // A one-pixel outline covers one pixel more than the rectangle's width and height, so both
    // shrink by one; otherwise the right and bottom edges would fall outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
