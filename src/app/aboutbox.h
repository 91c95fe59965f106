#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// "О программе": what the program is, its version and the running file.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);
    ~TAboutBox() override;

    // The executable the box describes; the running one unless set.
    void setExecutablePath(const QString &path) { m_executablePath = path; }
    QString executablePath() const;

    QLabel *ProgramIcon = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *Copyright = nullptr;
    QLabel *Comments = nullptr;
    QPushButton *OKButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow() const;

    QString m_executablePath;
};
