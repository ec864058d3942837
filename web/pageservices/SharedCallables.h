#pragma once
// Small operations that many page services and the site library share; the
// integer-property addition lives with the object model's small callables.
#include "core/object/SmallCallables.h"
