#pragma once

#include <platform/widgets/printing/gridprinter.h>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace widgets {

// The page setup of the print component: paper, margins, fit to page
// width, wrapping of long lines, colour, optimal column widths and the print
// font, and page numbers in the footer. settings() gives what the user set; the caller writes it back on OK.
class PageSetupDialog : public QDialog {
    Q_OBJECT

public:
    explicit PageSetupDialog(const PrintSettings &settings, QWidget *parent = nullptr);

    PrintSettings settings() const;
    void setFontChooser(GridPrinter::FontChooser chooser) { m_fontChooser = std::move(chooser); }

    QDoubleSpinBox *marginTop() const { return m_margins[1]; }
    QDoubleSpinBox *marginBottom() const { return m_margins[3]; }
    QDoubleSpinBox *marginLeft() const { return m_margins[0]; }
    QDoubleSpinBox *marginRight() const { return m_margins[2]; }
    QCheckBox *fitToPageWidth() const { return m_fit; }
    QCheckBox *wrapLines() const { return m_wrap; }
    QCheckBox *colour() const { return m_colour; }
    QCheckBox *optimalWidths() const { return m_optimal; }
    QCheckBox *pageNumbers() const { return m_pageNumbers; }
    QComboBox *paper() const { return m_paper; }
    QRadioButton *landscape() const { return m_landscape; }
    QPushButton *fontButton() const { return m_fontButton; }
    QPushButton *gridFontButton() const { return m_gridFontButton; }
    QLabel *fontLabel() const { return m_fontLabel; }

private:
    void chooseFont();
    void showFont();

    PrintSettings m_settings;
    QComboBox *m_paper = nullptr;
    QRadioButton *m_portrait = nullptr;
    QRadioButton *m_landscape = nullptr;
    QDoubleSpinBox *m_margins[4] = {};
    QCheckBox *m_fit = nullptr;
    QCheckBox *m_wrap = nullptr;
    QCheckBox *m_colour = nullptr;
    QCheckBox *m_optimal = nullptr;
    QCheckBox *m_pageNumbers = nullptr;
    QLabel *m_fontLabel = nullptr;
    QPushButton *m_fontButton = nullptr;
    QPushButton *m_gridFontButton = nullptr;
    GridPrinter::FontChooser m_fontChooser;
};

} // namespace widgets
