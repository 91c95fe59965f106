#pragma once

// The words the widget libraries show of their own, read from real widgets
// in a fixed order: the preview, the page setup dialog, the navigator, the
// editors' and grids' accessible names, the grouping grid's menus and group
// rows, and the message boxes' buttons. A test compares them with the texts
// it expects: the libraries' defaults below the program, the program's
// Russian texts above it.
#include <QString>

#include <map>
#include <string>

namespace testenv {

// where the text is shown -> the text
using ShownTexts = std::map<std::string, QString>;

ShownTexts previewTexts();
ShownTexts pageSetupTexts();
ShownTexts navigatorTexts();
ShownTexts gridAndEditorTexts();
ShownTexts groupingGridTexts();
ShownTexts messageBoxTexts();

// Each expected text shown where expected, and nothing shown that is not expected.
void expectShown(const ShownTexts &shown, const ShownTexts &expected);

} // namespace testenv
