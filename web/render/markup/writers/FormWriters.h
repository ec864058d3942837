#pragma once
// The HTML of the form controls, once their texts are rendered.
#include "web/render/markup/MarkupFormControls.h"

namespace bh {

void WriteFormControl(const MarkupRendererPtr& self, FormControl control);

}  // namespace bh
