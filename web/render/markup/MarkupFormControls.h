#pragma once
// Form-control elements (checkbox, radiobox, filesel, editbox, searchbox,
// hidden, combobox, textbox, button, progress): the record read from the
// element and the chain that renders its template texts one after the other
// in the kind's order before the control's writer runs.
#include <cstdint>
#include <functional>
#include <string>

#include "web/render/markup/MarkupRenderer.h"

namespace bh {

enum class FormControlKind : uint8_t {
  Checkbox, Radiobox, FileSelector, EditBox, SearchBox, Hidden, ComboBox, TextBox, Button, Progress
};

struct FormControl {
  FormControlKind kind = FormControlKind::Checkbox;
  // Texts as written in the element; rendered in place by the chain.
  std::string name, id, cls, value, checked, body;
  // The text of the variable named by the rendered name (check and radio
  // boxes), taken after the class is rendered.
  std::string lookedUp;
  // Prepared from the element and passed to the writer unchanged.
  std::string style;      // "width:..;height:..;display:none;"
  std::string accept;     // file selector
  std::string maxlength;  // edit, search and text boxes
  std::string label;      // button
  // The name, value and element text as written, before rendering.
  std::string writtenName, writtenValue, writtenBody;
  bool autoChecked = false, autofocus = false, password = false, multiple = false;
  bool submit = false, disabled = false;
};

// Reads the current element into a record; false when the name is no form
// control.
bool ReadFormControl(const MarkupRenderer& r, FormControl& control);

// Writes a control's HTML and resumes the pass (installed by the writers).
using MarkupFormControlWriter = std::function<void(const MarkupRendererPtr& self, FormControl control)>;
void SetMarkupFormControlWriter(MarkupFormControlWriter writer);

// Drops the element and renders the control's texts in order; the last
// completion hands the record to the writer (without one, nothing is
// written and the pass resumes).
void StartFormControl(const MarkupRendererPtr& self, FormControl control);

}  // namespace bh
