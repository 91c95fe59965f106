#include "formats.h"

namespace exporting::detail {

void writeRtf(const SheetSource&, ByteSink&) {}

}  // namespace exporting::detail
