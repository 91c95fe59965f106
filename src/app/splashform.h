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

    QLabel *titleLabel = nullptr;
    QLabel *versionLabel = nullptr;
    QLabel *loadingLabel = nullptr;
    settings::FormStorage *placement = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
