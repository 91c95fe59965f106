#pragma once

#include "mainform.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QListWidget;

// The font dialog of the font command: family, style, the sizes 6 to 12
// points only, and the effects (colour, underline, strikeout).
class TFontDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFontDialog(const TMainForm::FontChoice &initial, QWidget *parent = nullptr);

    TMainForm::FontChoice choice() const;
    QStringList sizes() const;
    static constexpr int minimumSize = 6;
    static constexpr int maximumSize = 12;

private:
    void updateSample();

    QFontComboBox *m_family = nullptr;
    QComboBox *m_style = nullptr;
    QListWidget *m_size = nullptr;
    QCheckBox *m_underline = nullptr;
    QCheckBox *m_strikeOut = nullptr;
    QComboBox *m_color = nullptr;
    QLabel *m_sample = nullptr;
};

std::optional<TMainForm::FontChoice> runFontDialog(QWidget *parent, const TMainForm::FontChoice &initial);
std::optional<QColor> runColorDialog(QWidget *parent, const QColor &initial);
