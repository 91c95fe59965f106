#pragma once

class QWidget;

namespace db {
class DataSource;
} // namespace db

namespace widgets {

class DbGridBase;

// The data source behind a data-aware control of this kit, found from the
// control or any widget inside it (a grid's cell editor, a date picker's
// text box); nullptr for any other widget. The dataset commands act on it.
db::DataSource *boundDataSource(const QWidget *widget);

// The grid a widget is or lies in; nullptr when none.
DbGridBase *gridOf(const QWidget *widget);

} // namespace widgets
