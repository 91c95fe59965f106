#include "guarded.h"

#include "dialogs.h"
#include "texts.h"

#include <platform/db/errors.h>

#include <exception>

namespace ui {

void reportCurrentException(Dialogs &dialogs)
{
    try {
        throw;
    } catch (const db::Abort &) {
        // The silent exception: whoever threw it has already said what it wanted.
    } catch (const std::exception &e) {
        dialogs.error(QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.error(texts().unknownError);
    }
}

bool runGuarded(Dialogs &dialogs, const std::function<void()> &code)
{
    try {
        code();
        return true;
    } catch (...) {
        reportCurrentException(dialogs);
        return false;
    }
}

} // namespace ui
