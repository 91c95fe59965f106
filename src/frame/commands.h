#pragma once

#include <QString>

#include <cstring>
#include <span>

namespace frame {

// The name of a command of the main window's command list. Made only from the
// constants below (or, in tests, from a name on purpose), so a misspelt
// command is a compile error; a name that is no command fails when it is used.
class CommandId {
public:
    constexpr explicit CommandId(const char *name)
        : m_name(name)
    {
    }
    constexpr const char *name() const { return m_name; }
    QString toString() const { return QString::fromLatin1(m_name); }
    friend bool operator==(CommandId a, CommandId b) { return std::strcmp(a.m_name, b.m_name) == 0; }

private:
    const char *m_name;
};

// A place that holds commands: a menu, the menu bar, the tool bar or a
// context menu; its name is the object name of the widget built for it.
class ContainerId {
public:
    constexpr explicit ContainerId(const char *name)
        : m_name(name)
    {
    }
    constexpr const char *name() const { return m_name; }
    QString toString() const { return QString::fromLatin1(m_name); }
    friend bool operator==(ContainerId a, ContainerId b) { return std::strcmp(a.m_name, b.m_name) == 0; }

private:
    const char *m_name;
};

// A child window class of the registry, by its class name without namespace
// ("TReactorForm"). The frame knows a window by the id it was made under.
// Ids keep their name by address: make them from string literals.
class WindowId {
public:
    constexpr explicit WindowId(const char *className)
        : m_name(className)
    {
    }
    constexpr const char *name() const { return m_name; }
    QString toString() const { return QString::fromLatin1(m_name); }
    friend bool operator==(WindowId a, WindowId b) { return std::strcmp(a.m_name, b.m_name) == 0; }

private:
    const char *m_name;
};

namespace cmd {
inline constexpr CommandId FileOpen1 {"FileOpen1"};
inline constexpr CommandId FileSaveAs1 {"FileSaveAs1"};
inline constexpr CommandId PrinterSetupAction {"PrinterSetupAction"};
inline constexpr CommandId PrintAction {"PrintAction"};
inline constexpr CommandId FileExit1 {"FileExit1"};
inline constexpr CommandId OpenHelp {"OpenHelp"};
inline constexpr CommandId EditCut1 {"EditCut1"};
inline constexpr CommandId EditCopy1 {"EditCopy1"};
inline constexpr CommandId EditPaste1 {"EditPaste1"};
inline constexpr CommandId SelectAll {"SelectAll"};
inline constexpr CommandId LocateAction {"LocateAction"};
inline constexpr CommandId FaultekFormShowAction {"FaultekFormShowAction"};
inline constexpr CommandId CheckColumnAction {"CheckColumnAction"};
inline constexpr CommandId PreviewAction {"PreviewAction"};
inline constexpr CommandId StatusBarAction {"StatusBarAction"};
inline constexpr CommandId OpenFaultek {"OpenFaultek"};
inline constexpr CommandId OpenManager {"OpenManager"};
inline constexpr CommandId OpenReactor {"OpenReactor"};
inline constexpr CommandId OpenSystem {"OpenSystem"};
inline constexpr CommandId OpenSystemParam {"OpenSystemParam"};
inline constexpr CommandId OpenGroupNaimen {"OpenGroupNaimen"};
inline constexpr CommandId OpenParam {"OpenParam"};
inline constexpr CommandId OpenDimention {"OpenDimention"};
inline constexpr CommandId OpenDocument {"OpenDocument"};
inline constexpr CommandId OpenAnalyze {"OpenAnalyze"};
inline constexpr CommandId OpenCharts {"OpenCharts"};
inline constexpr CommandId FilterApply {"FilterApply"};
inline constexpr CommandId Filter2Apply {"Filter2Apply"};
inline constexpr CommandId DoubleData {"DoubleData"};
inline constexpr CommandId DataSetFirst1 {"DataSetFirst1"};
inline constexpr CommandId DataSetPrior1 {"DataSetPrior1"};
inline constexpr CommandId DataSetNext1 {"DataSetNext1"};
inline constexpr CommandId DataSetLast1 {"DataSetLast1"};
inline constexpr CommandId DataSetInsert1 {"DataSetInsert1"};
inline constexpr CommandId DataSetDelete1 {"DataSetDelete1"};
inline constexpr CommandId DataSetEdit1 {"DataSetEdit1"};
inline constexpr CommandId DataSetPost1 {"DataSetPost1"};
inline constexpr CommandId DataSetCancel1 {"DataSetCancel1"};
inline constexpr CommandId FontEdit1 {"FontEdit1"};
inline constexpr CommandId ColorSelect1 {"ColorSelect1"};
inline constexpr CommandId WindowCascade1 {"WindowCascade1"};
inline constexpr CommandId WindowTileHorizontal1 {"WindowTileHorizontal1"};
inline constexpr CommandId WindowTileVertical1 {"WindowTileVertical1"};
inline constexpr CommandId WindowMinimizeAll1 {"WindowMinimizeAll1"};
inline constexpr CommandId WindowArrangeAll1 {"WindowArrangeAll1"};
inline constexpr CommandId HelpAbout1 {"HelpAbout1"};
} // namespace cmd

namespace place {
inline constexpr ContainerId MenuBar {"MainMenu1"};
inline constexpr ContainerId FileMenu {"FileMenu"};
inline constexpr ContainerId OpenMenu {"OpenMenu"};
inline constexpr ContainerId ReferencesMenu {"ReferencesMenu"};
inline constexpr ContainerId EditMenu {"EditMenu"};
inline constexpr ContainerId ViewMenu {"ViewMenu"};
inline constexpr ContainerId DataMenu {"DataMenu"};
inline constexpr ContainerId RecordMenu {"RecordMenu"};
inline constexpr ContainerId ServiceMenu {"ServiceMenu"};
inline constexpr ContainerId WindowMenu {"WindowMenu"};
inline constexpr ContainerId HelpMenu {"HelpMenu"};
inline constexpr ContainerId ToolBar {"ToolBar2"};
inline constexpr ContainerId SharedPopup {"PopupMenu1"};
} // namespace place

// Every command of the program's table, in its order.
std::span<const CommandId> commandIds();

namespace win {
inline constexpr WindowId TManagerForm {"TManagerForm"};
inline constexpr WindowId TFaultekViewForm {"TFaultekViewForm"};
inline constexpr WindowId TRecordViewForm {"TRecordViewForm"};
inline constexpr WindowId TCheckColumnForm {"TCheckColumnForm"};
inline constexpr WindowId TAnalyzeForm {"TAnalyzeForm"};
inline constexpr WindowId TChartsForm {"TChartsForm"};
inline constexpr WindowId TReactorForm {"TReactorForm"};
inline constexpr WindowId TSystemForm {"TSystemForm"};
inline constexpr WindowId TSystemParamForm {"TSystemParamForm"};
inline constexpr WindowId TGroupNaimenForm {"TGroupNaimenForm"};
inline constexpr WindowId TParam {"TParam"};
inline constexpr WindowId TDimention {"TDimention"};
inline constexpr WindowId TDocumentForm {"TDocumentForm"};
inline constexpr WindowId TFilterForm {"TFilterForm"};
inline constexpr WindowId TFilterForm2 {"TFilterForm2"};
inline constexpr WindowId TSearchForm {"TSearchForm"};
} // namespace win

} // namespace frame
