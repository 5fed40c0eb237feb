// The PC character set lives with the system services (it is also the boundary to Linux names).
#pragma once

#include "system/cp437.h"
