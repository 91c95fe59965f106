#pragma once

namespace data {

// Fills the Russian texts of the engine, the writers and the message boxes.
// Called first thing in main() of every program above the platform, before
// any other thread starts.
void installPlatformTexts();

} // namespace data
