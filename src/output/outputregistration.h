#pragma once

namespace data {
class TDM;
}

namespace frame {
class Frame;
}

namespace output {

// Gives the frame's output commands their behaviour: PreviewAction (its
// enabling rule also sets its caption and hint), PrintAction,
// PrinterSetupAction and FileSaveAs1, and names the two entries of the
// shared context menu (ppmPreview, ppmSaveSelection). The commands live as
// long as the frame, as an OutputCommands child named "OutputCommands".
// Called once, after the data module exists.
void registerOutputCommands(frame::Frame &frame, data::TDM &dm);

} // namespace output
