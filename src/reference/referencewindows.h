/*
 * Declares seven reference windows as Qt widgets in two shapes. Five are plain windows over a
 * single grid, each exposing its navigator, grid and form storage as public pointers. The other
 * two derive from MasterDetailForm, which holds two grids and receives a Link naming the datasets,
 * sources and orders it works with. Activation and deactivation reach that base through
 * frame::ChildActivation, since its detail dataset is shared and may stay linked only while the
 * window is active.
 */
#pragma once

#include <frame/frame.h>
#include <platform/db/dataset.h>

#include <QWidget>

#include <memory>
#include <string>

// Forward declarations are enough here because the classes hold only pointers and references to
// these types. Code that uses the public members must include the full headers itself.
class QLabel;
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
class DbGrid;
class DbNavigator;
class FieldListGrid;
} // namespace widgets

// Registers the seven reference table windows with the main window.
void registerReferenceWindows(frame::Frame &main, data::TDM &dm);

// The rows a master-detail window returns to, kept for the whole run.
struct RememberedRows {
    db::Bookmark master;
    db::Bookmark detail;
};

// "Таблица \"Расположения\"": the locations, whose grid font is kept.
class TReactorForm : public QWidget {
    Q_OBJECT

public:
    TReactorForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TReactorForm() override;

    widgets::DbNavigator *navigator = nullptr;
    widgets::FieldListGrid *reactorGrid = nullptr;
    settings::FormStorage *storage = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void placementRestored();

    QColor m_storedFontColor;
    bool m_shown = false;
};

// Same three public members as TReactorForm, but without a show handler or stored font colour.
class TSystemForm : public QWidget {
    Q_OBJECT

public:
    TSystemForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TSystemForm() override;

    widgets::DbNavigator *navigator = nullptr;
    widgets::FieldListGrid *grid = nullptr;
    settings::FormStorage *storage = nullptr;
};

// Uses a plain DbGrid where TSystemForm has a FieldListGrid, so code written for one grid member
// may not fit the other.
class TParam : public QWidget {
    Q_OBJECT

public:
    TParam(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TParam() override;

    widgets::DbNavigator *navigator = nullptr;
    widgets::DbGrid *grid = nullptr;
    settings::FormStorage *storage = nullptr;
};

class TDimention : public QWidget {
    Q_OBJECT

public:
    TDimention(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TDimention() override;

    widgets::DbNavigator *navigator = nullptr;
    widgets::FieldListGrid *grid = nullptr;
    settings::FormStorage *storage = nullptr;
};

class TDocumentForm : public QWidget {
    Q_OBJECT

public:
    TDocumentForm(data::TDM &dm, ui::Dialogs &dialogs, QWidget *parent = nullptr);
    ~TDocumentForm() override;

    widgets::DbNavigator *navigator = nullptr;
    widgets::DbGrid *grid = nullptr;
    settings::FormStorage *storage = nullptr;
};

// A master table above, the rows of its current row below. The detail
// dataset is shared: linked to the master while the window is active.
class MasterDetailForm : public QWidget, public frame::ChildActivation {
    Q_OBJECT

public:
    // Everything that differs between the master-detail windows in data terms. The pointers are
    // not owned, so the datasets and sources must outlive the window. Two orders are kept because
    // the detail dataset is used both linked and unlinked.
    struct Link {
        db::DataSet *detail;
        db::DataSource *detailSource;
        db::DataSource *masterSource;
        std::string linkedOrder;
        std::string masterFields;
        std::string unlinkedOrder;
    };

    ~MasterDetailForm() override;

    QWidget *masterPanel = nullptr;
    QWidget *splitter = nullptr;
    QLabel *masterHeading = nullptr;
    QLabel *detailHeading = nullptr;
    widgets::DbGrid *masterGrid = nullptr;
    widgets::DbGrid *detailGrid = nullptr;
    widgets::DbNavigator *masterNavigator = nullptr;
    widgets::DbNavigator *detailNavigator = nullptr;
    settings::FormStorage *storage = nullptr;

    void FormActivate() override;
    void FormDeactivate() override;

protected:
    // Protected, so a window is created only through a derived class that supplies its own Link.
    MasterDetailForm(const Link &link, ui::Dialogs &dialogs, std::shared_ptr<RememberedRows> remembered,
                     QWidget *parent);
    // Builds the window; the master navigator sits inside the panel or below it.
    void build(const QString &upperHeading, const QString &lowerHeading, bool navigatorInPanel);
    void closeEvent(QCloseEvent *event) override;

private:
    // Held by reference: the dialogs object must outlive the window.
    ui::Dialogs &m_dialogs;
    Link m_link;
    // Shared ownership lets the remembered rows survive the destruction of one window and be
    // handed to the next.
    std::shared_ptr<RememberedRows> m_remembered;
};

// Adds no members or overrides; its behaviour comes from the base and the arguments its
// constructor passes on.
class TSystemParamForm : public MasterDetailForm {
    Q_OBJECT

public:
    TSystemParamForm(data::TDM &dm, ui::Dialogs &dialogs, std::shared_ptr<RememberedRows> remembered,
                     QWidget *parent = nullptr);
    ~TSystemParamForm() override;
};

class TGroupNaimenForm : public MasterDetailForm {
    Q_OBJECT

public:
    TGroupNaimenForm(data::TDM &dm, ui::Dialogs &dialogs, std::shared_ptr<RememberedRows> remembered,
                     QWidget *parent = nullptr);
    ~TGroupNaimenForm() override;
};
