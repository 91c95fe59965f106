#pragma once

#include <common/qtenvironment.h>
