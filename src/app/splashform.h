#pragma once

#include <QWidget>

class QLabel;

namespace settings {
class FormStorage;
}

// Shown while the program loads; no caption and no title-bar buttons.
class TSplashForm : public QWidget {
    Q_OBJECT

public:
    explicit TSplashForm(QWidget *parent = nullptr);
    ~TSplashForm() override;

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    settings::FormStorage *FormPlacement1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
