#pragma once

#include "engine/Reg.h"

// The manager's own key HKEY_LOCAL_MACHINE\SOFTWARE\Morvane\Qel Kestrova, created when missing
// and opened with full access. Throws CReg::CRegException.
CReg OpenProductKey();
