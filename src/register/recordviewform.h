#pragma once

#include <data/fields.h>

#include <frame/frame.h>

#include <QPointer>
#include <QWidget>

class QLabel;
class QMdiSubWindow;
class QPushButton;
class QScrollArea;
class QStatusBar;
namespace data {
class TDM;
}

namespace settings {
class FormStorage;
}
namespace ui {
class Dialogs;
}
namespace widgets {
class DbDateEdit;
class DbGrid;
class DbLookupCombo;
class DbNavigator;
class DbSpinEdit;
class DbText;
} // namespace widgets

// The editor of the current failure, field by field, with its parameter
// values below. While it is the active window the name list offers only the
// failure's group and the parameter list only its category; leaving it posts
// a pending edit.
class TRecordViewForm : public QWidget, public frame::FailureWindow {
    Q_OBJECT

public:
    TRecordViewForm(data::TDM &dm, ui::Dialogs &dialogs, frame::Frame &host, QWidget *parent = nullptr);
    ~TRecordViewForm() override;

    widgets::DbNavigator *failureNavigator() const { return m_failureNavigator; }
    widgets::DbNavigator *paramNavigator() const { return m_paramNavigator; }
    QPushButton *duplicateButton() const { return m_duplicateButton; }
    QScrollArea *scrollBox() const { return m_scrollBox; }
    widgets::DbText *recordNumberText() const { return m_recN; }
    widgets::DbDateEdit *ComboDateFrom() const { return m_date; }
    widgets::DbLookupCombo *reactorCombo() const { return m_reactor; }
    widgets::DbLookupCombo *ComboSystem() const { return m_system; }
    widgets::DbLookupCombo *ComboGroupNaimen() const { return m_group; }
    widgets::DbLookupCombo *ComboNaimen() const { return m_naimen; }
    widgets::DbLookupCombo *ComboExectNaimen() const { return m_exect; }
    widgets::DbLookupCombo *ComboBriefCase() const { return m_briefCase; }
    widgets::DbSpinEdit *ComboNCountFrom() const { return m_count; }
    widgets::DbLookupCombo *ComboPodpis() const { return m_podpis; }
    widgets::DbLookupCombo *ComboAction() const { return m_action; }
    widgets::DbLookupCombo *ComboDocument() const { return m_document; }
    widgets::DbGrid *paramGrid() const { return m_grid; }
    QStatusBar *statusBar() const { return m_statusBar; }
    settings::FormStorage *storage() const { return m_storage; }
    // Whether the grid grows and shrinks with the window (else the box scrolls).
    bool gridAnchoredBottom() const { return m_gridAnchoredBottom; }
    // Every lookup combo box, in the order of the form.
    QList<widgets::DbLookupCombo *> lookupCombos() const;

    // The handlers.
    void FormActivate();
    void FormDeactivate();
    void placementRestored();
    void FormResize();

    // Every editor and the parameter grid without scrolling.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *addLabel(const QString &name, const QString &text, QWidget *editor);
    widgets::DbLookupCombo *addLookup(const QString &name, data::FieldName field, int left, int top, int width);
    void fitWidths();
    void fitParamColumns();
    void FormClose();

    data::TDM &m_dm;
    ui::Dialogs &m_dialogs;
    frame::Frame &m_host;
    QWidget *m_navigatorStrip = nullptr;
    widgets::DbNavigator *m_failureNavigator = nullptr;
    QPushButton *m_duplicateButton = nullptr;
    QScrollArea *m_scrollBox = nullptr;
    QWidget *m_inner = nullptr;
    widgets::DbText *m_recN = nullptr;
    widgets::DbDateEdit *m_date = nullptr;
    widgets::DbLookupCombo *m_reactor = nullptr;
    widgets::DbLookupCombo *m_system = nullptr;
    widgets::DbLookupCombo *m_group = nullptr;
    widgets::DbLookupCombo *m_naimen = nullptr;
    widgets::DbLookupCombo *m_exect = nullptr;
    widgets::DbLookupCombo *m_briefCase = nullptr;
    widgets::DbSpinEdit *m_count = nullptr;
    widgets::DbLookupCombo *m_podpis = nullptr;
    widgets::DbLookupCombo *m_action = nullptr;
    widgets::DbLookupCombo *m_document = nullptr;
    QLabel *m_paramLabel = nullptr;
    widgets::DbNavigator *m_paramNavigator = nullptr;
    widgets::DbGrid *m_grid = nullptr;
    QStatusBar *m_statusBar = nullptr;
    settings::FormStorage *m_storage = nullptr;
    QPointer<QMdiSubWindow> m_frame;
    QList<QWidget *> m_widened; // controls kept 30 pixels short of the right edge
    bool m_gridAnchoredBottom = false;
    bool m_shown = false;
    bool m_linked = false; // the form's narrowing links are in force
};
