/*
 * Declares the basic filter window, which collects conditions on failures and applies them to the
 * data module as record and parameter expressions. The editors are reachable in two ways: by entry
 * number through m_editors, for loops, and by typed pointers for callers. matchMode and entryTexts
 * read the window's state, expressions combines them, and ApplyFilterExecute puts the result in
 * force. The editors depend on the private record, so the destructor must delete them before the
 * members go.
 */
#pragma once

#include "filterbuilders.h"

#include <QWidget>

#include <array>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
namespace data {
class TDM;
}

namespace db {
class DataSet;
class DataSource;
} // namespace db
namespace settings {
class FormStorage;
}
namespace ui {
class ActionUpdater;
class Dialogs;
} // namespace ui
namespace widgets {
class DbDateEdit;
class DbLookupCombo;
class DbSpinEdit;
} // namespace widgets

// "Фильтр": one editor per filterable property of a failure; applying turns
// the filled ones into the record and parameter expressions.
class TFilterForm : public QWidget {
    Q_OBJECT

public:
    // Both references are kept for the window's whole life, so the data module and the dialogs
    // must outlive it.
    TFilterForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TFilterForm() override;

    // The pointers returned here and below belong to the window and are valid only as long as it
    // exists.
    widgets::DbLookupCombo *ComboReactor() const { return m_comboReactor; }
    widgets::DbLookupCombo *ComboSystem() const { return m_comboSystem; }
    widgets::DbDateEdit *ComboDateFrom() const { return m_comboDateFrom; }
    widgets::DbDateEdit *ComboDateTo() const { return m_comboDateTo; }
    widgets::DbLookupCombo *ComboGroupNaimen() const { return m_comboGroupNaimen; }
    widgets::DbLookupCombo *ComboNaimen() const { return m_comboNaimen; }
    widgets::DbLookupCombo *ComboExectNaimen() const { return m_comboExectNaimen; }
    widgets::DbLookupCombo *ComboBriefCase() const { return m_comboBriefCase; }
    widgets::DbSpinEdit *ComboNCountFrom() const { return m_comboNCountFrom; }
    widgets::DbSpinEdit *ComboNCountTo() const { return m_comboNCountTo; }
    widgets::DbLookupCombo *ComboAction() const { return m_comboAction; }
    widgets::DbLookupCombo *ComboDocument() const { return m_comboDocument; }
    widgets::DbLookupCombo *ComboPodpis() const { return m_comboPodpis; }
    widgets::DbLookupCombo *ComboParam() const { return m_comboParam; }
    // A plain line edit, unlike its neighbours: setting its text does not touch the private
    // record.
    QLineEdit *ComboValue() const { return m_comboValue; }
    widgets::DbLookupCombo *ComboDimention() const { return m_comboDimention; }

    QToolButton *sbBeginPart() const { return m_sbBeginPart; }
    QToolButton *sbMiddlePart() const { return m_sbMiddlePart; }
    QToolButton *sbExectPart() const { return m_sbExectPart; }
    QAction *ClearAll() const { return m_clearAll; }
    QAction *BeginPart() const { return m_beginPart; }
    QAction *MiddlePart() const { return m_middlePart; }
    QAction *ExectPart() const { return m_exectPart; }
    QAction *CancelFilter() const { return m_cancelFilter; }
    QAction *ApplyFilter() const { return m_applyFilter; }
    QAction *CloseFilter() const { return m_closeFilter; }
    QPushButton *ApplyButton() const { return m_applyButton; }
    QPushButton *CloseButton() const { return m_closeButton; }
    settings::FormStorage *storage() const { return m_storage; }
    // The label shown for an editor of the condition table.
    QString labelOf(int entry) const;

    selection::MatchMode matchMode() const;
    // The 16 editors' texts in condition order.
    selection::BasicEntryTexts entryTexts() const;
    // Only computes the two texts from the present state of the editors; nothing is applied.
    selection::FilterExpressions expressions() const;

    // These three let exceptions through to a direct caller; the guard is added only where the
    // actions are connected.
    void ApplyFilterExecute();
    void ClearAllExecute();
    void CancelFilterExecute();
    // Runs the enabling of the window's commands now.
    void updateActions();

private:
    // The body must already have its vertical layout, to which the editor grid is added.
    void createEditors(QWidget *body);
    void createStoredValues();
    // The field is named as in the private record, for example "ComboReactor"; an empty text
    // clears it.
    void setEntryValue(const char *field, const QString &text);

    data::TDM &m_dm;
    ui::Dialogs &m_dialogs;
    // The editors show and keep their texts in one record of this private
    // dataset; nothing of it is shared with the data module.
    std::unique_ptr<db::DataSet> m_entries;
    // Declared after m_entries, and so destroyed before the dataset it points to.
    std::unique_ptr<db::DataSource> m_entrySource;
    // The number under which the failure source knows this window's listener; the destructor needs
    // it to remove the listener.
    int m_filterListener = 0;

    // Parent of the editors and buttons, deleted explicitly by the destructor.
    QWidget *m_body = nullptr;
    // Indexed by BasicEntry and filled in createEditors. The typed pointers below point to these
    // same widgets and own nothing.
    std::array<QWidget *, selection::BasicEntryCount> m_editors {};
    std::array<QLabel *, selection::BasicEntryCount> m_labels {};
    widgets::DbLookupCombo *m_comboReactor = nullptr;
    widgets::DbLookupCombo *m_comboSystem = nullptr;
    widgets::DbDateEdit *m_comboDateFrom = nullptr;
    widgets::DbDateEdit *m_comboDateTo = nullptr;
    widgets::DbLookupCombo *m_comboGroupNaimen = nullptr;
    widgets::DbLookupCombo *m_comboNaimen = nullptr;
    widgets::DbLookupCombo *m_comboExectNaimen = nullptr;
    widgets::DbLookupCombo *m_comboBriefCase = nullptr;
    widgets::DbSpinEdit *m_comboNCountFrom = nullptr;
    widgets::DbSpinEdit *m_comboNCountTo = nullptr;
    widgets::DbLookupCombo *m_comboAction = nullptr;
    widgets::DbLookupCombo *m_comboDocument = nullptr;
    widgets::DbLookupCombo *m_comboPodpis = nullptr;
    widgets::DbLookupCombo *m_comboParam = nullptr;
    QLineEdit *m_comboValue = nullptr;
    widgets::DbLookupCombo *m_comboDimention = nullptr;

    QToolButton *m_sbClearAll = nullptr;
    QToolButton *m_sbBeginPart = nullptr;
    QToolButton *m_sbMiddlePart = nullptr;
    QToolButton *m_sbExectPart = nullptr;
    QToolButton *m_sbCancelFilter = nullptr;
    QPushButton *m_applyButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QAction *m_clearAll = nullptr;
    QAction *m_beginPart = nullptr;
    QAction *m_middlePart = nullptr;
    QAction *m_exectPart = nullptr;
    QAction *m_cancelFilter = nullptr;
    QAction *m_applyFilter = nullptr;
    QAction *m_closeFilter = nullptr;
    ui::ActionUpdater *m_updater = nullptr;
    // Its callbacks hold pointers to the editors, so it is deleted before m_body.
    settings::FormStorage *m_storage = nullptr;
};
