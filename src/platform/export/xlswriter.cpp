#include "formats.h"

namespace exporting::detail {

bool writeXls(const SheetSource&, QIODevice&, Failure& failure)
{
    failure.reason = QStringLiteral("формат книги Excel пока не поддерживается");
    return false;
}

}  // namespace exporting::detail
