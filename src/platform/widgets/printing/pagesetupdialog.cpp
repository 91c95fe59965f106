/*
 * Shows a set of print settings in widgets and gives the edited set back on request. The
 * constructor copies its argument into m_settings and fills the controls from the same argument.
 * While the user edits, only the font is written to m_settings, since no input widget holds it;
 * showFont() then has to run to bring the label and the reset button into line. settings() starts
 * from that copy and lays the state of the widgets over it, so nothing reaches the caller's own
 * settings from here.
 */
#include "pagesetupdialog.h"

#include <platform/widgets/texts.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace widgets {

namespace {

// The order here is the order in the combo box. A current size outside this list is appended by
// the constructor.
const QPageSize::PageSizeId paperSizes[] = {QPageSize::A4, QPageSize::A3, QPageSize::A5, QPageSize::Letter,
                                            QPageSize::Legal};

} // namespace

PageSetupDialog::PageSetupDialog(const PrintSettings &settings, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
{
    const PrintingTexts &t = texts().printing;
    setObjectName(QStringLiteral("PageSetupDialog"));
    setWindowTitle(t.pageSetupTitle);
    auto *layout = new QVBoxLayout(this);

    auto *paperBox = new QGroupBox(t.paper, this);
    auto *paperForm = new QFormLayout(paperBox);
    m_paper = new QComboBox(paperBox);
    for (QPageSize::PageSizeId id : paperSizes)
        m_paper->addItem(QPageSize::name(id), int(id));
    // Entries are found by their page size id. B5, for example, gives -1, is appended as a sixth
    // entry and selected as index 5, so confirming the dialog untouched keeps that paper.
    const int paperIndex = m_paper->findData(int(settings.pageSize.id()));
    if (paperIndex < 0)
        m_paper->addItem(settings.pageSize.name(), int(settings.pageSize.id()));
    m_paper->setCurrentIndex(paperIndex >= 0 ? paperIndex : m_paper->count() - 1);
    paperForm->addRow(t.paperSize, m_paper);
    // Radio buttons with the same parent exclude each other, which is why settings() needs to ask
    // only the landscape one.
    m_portrait = new QRadioButton(t.portrait, paperBox);
    m_landscape = new QRadioButton(t.landscape, paperBox);
    (settings.orientation == QPageLayout::Landscape ? m_landscape : m_portrait)->setChecked(true);
    auto *orientation = new QHBoxLayout;
    orientation->addWidget(m_portrait);
    orientation->addWidget(m_landscape);
    orientation->addStretch();
    paperForm->addRow(t.orientation, orientation);
    layout->addWidget(paperBox);

    auto *marginBox = new QGroupBox(t.marginsMm, this);
    auto *marginGrid = new QGridLayout(marginBox);
    // names, values and places share one order: left, top, right, bottom. m_margins takes it over,
    // and both settings() and the margin accessors in the header index by it, so a change here
    // must be made there too.
    const QString *const names[] = {&t.marginLeft, &t.marginTop, &t.marginRight, &t.marginBottom};
    const double values[] = {settings.marginsMm.left(), settings.marginsMm.top(), settings.marginsMm.right(),
                             settings.marginsMm.bottom()};
    // top and bottom in the first row, left and right in the second
    const int places[][2] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        auto *spin = new QDoubleSpinBox(marginBox);
        spin->setRange(0, 100);
        // The field keeps tenths of a millimetre: a finer value is rounded by setValue(), and
        // settings() returns the rounded one.
        spin->setDecimals(1);
        spin->setSingleStep(1);
        spin->setValue(values[i]);
        m_margins[i] = spin;
        auto *label = new QLabel(*names[i], marginBox);
        label->setBuddy(spin);
        // Each place takes two grid columns, one for the label and one for the field. Bottom, with
        // place {0, 1}, gets its label in column 2 and its field in column 3 of the first row.
        marginGrid->addWidget(label, places[i][0], places[i][1] * 2);
        marginGrid->addWidget(spin, places[i][0], places[i][1] * 2 + 1);
    }
    layout->addWidget(marginBox);

    auto *optionsBox = new QGroupBox(t.gridPrinting, this);
    auto *options = new QVBoxLayout(optionsBox);
    m_fit = new QCheckBox(t.fitToPageWidth, optionsBox);
    m_wrap = new QCheckBox(t.wrapLongLines, optionsBox);
    m_colour = new QCheckBox(t.colourPrinting, optionsBox);
    m_optimal = new QCheckBox(t.optimalColumnWidths, optionsBox);
    m_pageNumbers = new QCheckBox(t.pageNumbersBelow, optionsBox);
    m_fit->setChecked(settings.fitToPageWidth);
    m_wrap->setChecked(settings.wrapLines);
    m_colour->setChecked(settings.colour);
    m_optimal->setChecked(settings.optimalColumnWidths);
    m_pageNumbers->setChecked(settings.pageNumbers);
    for (QCheckBox *box : {m_fit, m_wrap, m_colour, m_optimal, m_pageNumbers})
        options->addWidget(box);
    layout->addWidget(optionsBox);

    auto *fontBox = new QGroupBox(t.printFont, this);
    auto *fontRow = new QHBoxLayout(fontBox);
    m_fontLabel = new QLabel(fontBox);
    m_fontLabel->setMinimumWidth(180);
    m_fontButton = new QPushButton(t.chooseFont, fontBox);
    m_gridFontButton = new QPushButton(t.useGridFont, fontBox);
    fontRow->addWidget(m_fontLabel, 1);
    fontRow->addWidget(m_fontButton);
    fontRow->addWidget(m_gridFontButton);
    connect(m_fontButton, &QPushButton::clicked, this, &PageSetupDialog::chooseFont);
    connect(m_gridFontButton, &QPushButton::clicked, this, [this] {
        // No font in the settings stands for the font of the grid.
        m_settings.font.reset();
        showFont();
    });
    layout->addWidget(fontBox);
    // Needs the label and both font buttons, so it runs after they are made.
    showFont();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(t.ok);
    buttons->button(QDialogButtonBox::Cancel)->setText(t.cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The default chooser, which setFontChooser() can replace. getFont() returns a font even when
    // the user cancels, so only the flag tells a choice from a cancel.
    m_fontChooser = [](QWidget *owner, const QFont &initial) -> std::optional<QFont> {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, initial, owner, texts().printing.printFont);
        return ok ? std::optional<QFont>(font) : std::nullopt;
    };
}

void PageSetupDialog::showFont()
{
    if (!m_settings.font) {
        m_fontLabel->setText(texts().printing.gridFont);
        m_gridFontButton->setEnabled(false);
        return;
    }
    const QFont &f = *m_settings.font;
    // A font sized in pixels reports a point size of -1. Its pixels are then converted at 96 to
    // the inch: 16 pixels show as 12 points.
    const double points = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / 96.0;
    // Both values go into one arg() call, so a percent sign in a family name is not taken for a
    // placeholder. Three significant digits keep a size such as 10.5 intact.
    m_fontLabel->setText(texts().printing.fontAndSize.arg(f.family(), QString::number(points, 'g', 3)));
    m_gridFontButton->setEnabled(true);
}

void PageSetupDialog::chooseFont()
{
    if (!m_fontChooser)
        return;
    // Without a font of its own the choice starts from the parent's font, or from the dialog's if
    // it has no parent.
    QFont initial = m_settings.font.value_or(parentWidget() ? parentWidget()->font() : font());
    // An empty result means cancelled and leaves the earlier font, or the lack of one, in place.
    if (std::optional<QFont> chosen = m_fontChooser(this, initial)) {
        m_settings.font = *chosen;
        showFont();
    }
}

PrintSettings PageSetupDialog::settings() const
{
    // The copy carries the font and whatever else has no control here.
    PrintSettings s = m_settings;
    s.pageSize = QPageSize(QPageSize::PageSizeId(m_paper->currentData().toInt()));
    s.orientation = m_landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
    s.marginsMm = QMarginsF(m_margins[0]->value(), m_margins[1]->value(), m_margins[2]->value(), m_margins[3]->value());
    s.fitToPageWidth = m_fit->isChecked();
    s.wrapLines = m_wrap->isChecked();
    s.colour = m_colour->isChecked();
    s.optimalColumnWidths = m_optimal->isChecked();
    s.pageNumbers = m_pageNumbers->isChecked();
    return s;
}

} // namespace widgets
