#pragma once

namespace data {
class TDM;
}

namespace failures {

// Makes a new failure dated today with the descriptive fields of the current
// one and one empty parameter row per parameter of it. Each row is posted on
// its own: a No to an insert question stops there, keeping what was posted.
void DoubleDataExecute(data::TDM &dm);

} // namespace failures
