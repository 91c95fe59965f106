/*
 * Lets the user pick a font with its effects and colour, or a colour alone, and hands back an
 * empty optional when the user cancels. The dialog keeps no copy of the selection: its widgets are
 * the only state, filled from the initial choice by the constructor. Changes in them lead to
 * updateSample(), which reads them back through choice(). The accepted result comes from the same
 * choice(), so the sample and the returned value agree.
 */
#include "fontdialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The names are UTF-8 bytes and need QString::fromUtf8 when shown. The values carry no alpha byte;
// QColor(QRgb) ignores alpha and makes each colour opaque.
const struct {
    const char *name;
    QRgb rgb;
} colors[] = {
    {"Черный", 0x000000},      {"Бордовый", 0x800000},   {"Зеленый", 0x008000},      {"Оливковый", 0x808000},
    {"Темно-синий", 0x000080}, {"Фиолетовый", 0x800080}, {"Сине-зеленый", 0x008080}, {"Серый", 0x808080},
    {"Серебряный", 0xc0c0c0},  {"Красный", 0xff0000},    {"Лимонный", 0x00ff00},     {"Желтый", 0xffff00},
    {"Синий", 0x0000ff},       {"Сиреневый", 0xff00ff},  {"Голубой", 0x00ffff},      {"Белый", 0xffffff},
};

// Pixel sizes shown as points at the usual 96 dots per inch.
int pointsOf(const QFont &font)
{
    // Qt returns -1 here for a font whose size was set in pixels, so only a positive value is
    // used.
    if (font.pointSize() > 0)
        return font.pointSize();
    // For example, 11 pixels give 8.25 and are shown as 8 points.
    return qRound(font.pixelSize() * 72.0 / 96.0);
}

} // namespace

TFontDialog::TFontDialog(const TMainForm::FontChoice &initial, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FontDialog"));
    setWindowTitle(QStringLiteral("Шрифт"));

    m_family = new QFontComboBox(this);
    m_family->setObjectName(QStringLiteral("Family"));
    m_family->setCurrentFont(initial.font);
    m_style = new QComboBox(this);
    m_style->setObjectName(QStringLiteral("Style"));
    m_style->addItems({QStringLiteral("Обычный"), QStringLiteral("Курсив"), QStringLiteral("Жирный"),
                       QStringLiteral("Жирный курсив")});
    // Bold counts 2 and italic 1, which matches the order of the items above: bold italic is index
    // 3. choice() decodes the index the same way, so reordering the items breaks both.
    m_style->setCurrentIndex((initial.font.bold() ? 2 : 0) + (initial.font.italic() ? 1 : 0));
    m_size = new QListWidget(this);
    m_size->setObjectName(QStringLiteral("Size"));
    for (int size = minimumSize; size <= maximumSize; ++size)
        m_size->addItem(QString::number(size));
    // A size outside the list is moved to its nearest end: 14 points become 12, which is row 6.
    const int points = qBound(minimumSize, pointsOf(initial.font), maximumSize);
    m_size->setCurrentRow(points - minimumSize);
    m_size->setMaximumHeight(120);

    auto *effects = new QGroupBox(QStringLiteral("Эффекты"), this);
    m_underline = new QCheckBox(QStringLiteral("Подчеркнутый"), effects);
    m_underline->setChecked(initial.font.underline());
    m_strikeOut = new QCheckBox(QStringLiteral("Зачеркнутый"), effects);
    m_strikeOut->setChecked(initial.font.strikeOut());
    m_color = new QComboBox(effects);
    m_color->setObjectName(QStringLiteral("Color"));
    for (const auto &c : colors) {
        QPixmap swatch(16, 12);
        swatch.fill(QColor(c.rgb));
        m_color->addItem(QIcon(swatch), QString::fromUtf8(c.name), QColor(c.rgb));
    }
    // A colour outside the table gets an entry of its own, named by its hex code, so that
    // accepting the dialog unchanged keeps it. With 16 table entries the added one has index 16.
    int colorIndex = m_color->findData(initial.color);
    if (colorIndex < 0) {
        m_color->addItem(initial.color.name(), initial.color);
        colorIndex = m_color->count() - 1;
    }
    m_color->setCurrentIndex(colorIndex);
    auto *effectsLayout = new QVBoxLayout(effects);
    effectsLayout->addWidget(m_underline);
    effectsLayout->addWidget(m_strikeOut);
    effectsLayout->addWidget(new QLabel(QStringLiteral("Цвет:"), effects));
    effectsLayout->addWidget(m_color);

    m_sample = new QLabel(QStringLiteral("АаБбВв AaBbYy"), this);
    m_sample->setObjectName(QStringLiteral("Sample"));
    m_sample->setMinimumHeight(40);
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setFrameShape(QFrame::StyledPanel);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Шрифт:"), m_family);
    form->addRow(QStringLiteral("Начертание:"), m_style);
    form->addRow(QStringLiteral("Размер:"), m_size);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addWidget(effects);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_sample);
    layout->addWidget(buttons);

    // Connected only after the controls are filled, so the initial values do not start updates
    // while m_sample is still null. That is why the first update is called by hand below.
    connect(m_family, &QFontComboBox::currentFontChanged, this, &TFontDialog::updateSample);
    connect(m_style, &QComboBox::currentIndexChanged, this, &TFontDialog::updateSample);
    connect(m_size, &QListWidget::currentRowChanged, this, &TFontDialog::updateSample);
    connect(m_underline, &QCheckBox::toggled, this, &TFontDialog::updateSample);
    connect(m_strikeOut, &QCheckBox::toggled, this, &TFontDialog::updateSample);
    connect(m_color, &QComboBox::currentIndexChanged, this, &TFontDialog::updateSample);
    updateSample();
}

QStringList TFontDialog::sizes() const
{
    QStringList result;
    for (int i = 0; i < m_size->count(); ++i)
        result.append(m_size->item(i)->text());
    return result;
}

TMainForm::FontChoice TFontDialog::choice() const
{
    // Only the family is taken from the combo box; size, style and effects come from the other
    // controls.
    QFont font(m_family->currentFont().family());
    // With no current row the index is -1, and qMax turns that into the smallest size. Row 4 gives
    // 10 points.
    font.setPointSize(minimumSize + qMax(0, m_size->currentRow()));
    // Odd indexes (1 and 3) are italic, and indexes from 2 up are bold.
    font.setItalic(m_style->currentIndex() % 2 == 1);
    font.setBold(m_style->currentIndex() >= 2);
    font.setUnderline(m_underline->isChecked());
    font.setStrikeOut(m_strikeOut->isChecked());
    return {font, m_color->currentData().value<QColor>()};
}

void TFontDialog::updateSample()
{
    const TMainForm::FontChoice c = choice();
    m_sample->setFont(c.font);
    QPalette palette = m_sample->palette();
    // WindowText is the palette role a QLabel draws its text with.
    palette.setColor(QPalette::WindowText, c.color);
    m_sample->setPalette(palette);
}

std::optional<TMainForm::FontChoice> runFontDialog(QWidget *parent, const TMainForm::FontChoice &initial)
{
    TFontDialog dialog(initial, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}

std::optional<QColor> runColorDialog(QWidget *parent, const QColor &initial)
{
    const QColor color = QColorDialog::getColor(initial, parent, QStringLiteral("Цвет"));
    // QColorDialog reports a cancel as an invalid colour.
    if (!color.isValid())
        return std::nullopt;
    return color;
}
