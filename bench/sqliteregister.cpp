/*
 * Copies four client datasets into SQLite tables through copyTable, with the first named column of
 * each as its primary key.
 */
#include "sqliteregister.h"

#include "sqliteutil.h"

#include <data/dm.h>

namespace bench {

void copyRegister(sqlite3 *db, data::TDM &dm)
{
    exec(db, "BEGIN");
    copyTable(db, dm.cliReactor, "reactor", {"ID_Reactor", "Name_Reactor"}, true);
    copyTable(db, dm.cliParam, "param", {"ID_Param", "Name_Param", "IDimention"}, true);
    copyTable(db, dm.cliFaultek, "faultek",
              {"ID_Faultek", "NDate", "IReactor", "ISystem", "IGroupNaimen", "INaimen", "ExectNaimen", "BriefCase",
               "NCount", "Action", "IDocument", "Podpis"},
              true);
    copyTable(db, dm.cliFaultekParamValue, "parval", {"ID_FaultekParVal", "IFaultek", "IParam", "Value"}, true);
    exec(db, "COMMIT");
    // Built once the rows are in, so the index is filled in one go instead of being updated on
    // every insert.
    exec(db, "CREATE INDEX parval_cover ON parval(IFaultek, IParam, Value)");
}

} // namespace bench
