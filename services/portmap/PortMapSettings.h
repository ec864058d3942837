#pragma once
// The port-mapping log's two settings: how much detail it accepts and how
// many lines it keeps. Defined in the settings schema by start-up hooks of
// the settings-definition key, after the settings objects exist.
#include <cstdint>
#include "services/ServiceIds.h"

namespace bh {


// Writes both definitions (again: equal ones replace them).
void DefinePortMapSettings();

}  // namespace bh
