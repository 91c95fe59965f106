#pragma once

#include <QString>

// The temporary folder that stands in for the user's configuration folder.
QString testConfigDir();
