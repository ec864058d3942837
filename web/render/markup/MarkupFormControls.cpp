#include "web/render/markup/MarkupFormControls.h"

#include <memory>
#include <vector>

#include "base/text/NumberText.h"
#include "base/text/Utf8.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/AttributeSanitizers.h"

namespace bh {

namespace {

constexpr size_t kMaxCaption = 64;

MarkupFormControlWriter& Writer() {
  static MarkupFormControlWriter writer;
  return writer;
}

// One step of the chain: a text to render, or the look-up of the variable
// named by the rendered name.
enum class Step : uint8_t { Name, Id, Class, Value, Checked, Body, LookUp };

std::vector<Step> OrderOf(FormControlKind kind) {
  switch (kind) {
    case FormControlKind::Checkbox:
    case FormControlKind::Radiobox:
      return {Step::Name, Step::Id, Step::Class, Step::LookUp, Step::Checked, Step::Value};
    case FormControlKind::EditBox:
    case FormControlKind::SearchBox: return {Step::Name, Step::Id, Step::Class, Step::Value};
    case FormControlKind::Hidden: return {Step::Name, Step::Id, Step::Value};
    case FormControlKind::ComboBox: return {Step::Name, Step::Id, Step::Class, Step::Body, Step::Value};
    case FormControlKind::TextBox: return {Step::Name, Step::Id, Step::Class, Step::Body};
    default: return {Step::Name, Step::Id, Step::Class};
  }
}

std::string& Field(FormControl& c, Step step) {
  switch (step) {
    case Step::Name: return c.name;
    case Step::Id: return c.id;
    case Step::Class: return c.cls;
    case Step::Value: return c.value;
    case Step::Checked: return c.checked;
    case Step::Body: return c.body;
    case Step::LookUp: return c.lookedUp;
  }
  return c.name;
}

std::string Attr(const MarkupRenderer& r, std::string_view key) { return r.element_attrs.GetByName(key).GetString(); }

// A size: letters, digits, '_', '%' and '.', "em" added after a bare number.
std::string SizeDeclaration(std::string_view property, const std::string& value) {
  if (value.empty()) return {};
  std::string size = SanitizeMarkupSize(value);
  if (!size.empty() && size.back() >= '0' && size.back() <= '9') size += "em";
  return std::string(property) + ":" + size + ";";
}

std::string Caption(std::string_view text) {
  std::string caption = SanitizeControlChars(MarkupTrim(text), LineBreaks::Replace, 4);
  if (caption.size() > kMaxCaption) caption.resize(kMaxCaption);
  return caption;
}

// Present, and not the text "0": written without a value it is on.
bool PresentAndNotZero(const MarkupRenderer& r, std::string_view key) {
  const Value* v = r.element_attrs.FindByName(key);
  return v && !(v->Type() == ValueType::String && v->GetString() == "0");
}

struct Chain {
  FormControl control;
  std::vector<Step> order;
  size_t next = 0;
};

void RunStep(const MarkupRendererPtr& self, std::shared_ptr<Chain> chain);

void Finish(const MarkupRendererPtr& self, std::shared_ptr<Chain> chain) {
  if (const MarkupFormControlWriter& writer = Writer()) {
    writer(self, std::move(chain->control));
  } else {
    RenderMarkup(self);
  }
}

void RunStep(const MarkupRendererPtr& self, std::shared_ptr<Chain> chain) {
  MarkupRenderer& r = *self;
  if (chain->next >= chain->order.size()) {
    Finish(self, std::move(chain));
    return;
  }
  const Step step = chain->order[chain->next++];
  PendingHandle handle;
  if (step == Step::LookUp) {
    handle = r.callbacks.GetValue(chain->control.name, [self, chain](Value answer) {
      self->Answered();
      chain->control.lookedUp = answer.GetString();
      RunStep(self, chain);
    });
  } else {
    handle = ExpandMarkupTemplate(Field(chain->control, step), r.callbacks, [self, chain, step](std::string text) {
      self->Answered();
      Field(chain->control, step) = std::move(text);
      RunStep(self, chain);
    });
  }
  r.Await(std::move(handle));
}

}  // namespace

bool ReadFormControl(const MarkupRenderer& r, FormControl& c) {
  static constexpr std::pair<std::string_view, FormControlKind> kKinds[] = {
      {"checkbox", FormControlKind::Checkbox}, {"radiobox", FormControlKind::Radiobox},
      {"filesel", FormControlKind::FileSelector}, {"editbox", FormControlKind::EditBox},
      {"searchbox", FormControlKind::SearchBox}, {"hidden", FormControlKind::Hidden},
      {"combobox", FormControlKind::ComboBox}, {"textbox", FormControlKind::TextBox},
      {"button", FormControlKind::Button}, {"progress", FormControlKind::Progress}};
  bool found = false;
  for (const auto& [name, kind] : kKinds) {
    if (r.element_name == name) {
      c.kind = kind;
      found = true;
    }
  }
  if (!found) return false;
  c.name = Attr(r, "name");
  c.id = Attr(r, "id");
  c.cls = Attr(r, "class");
  c.value = Attr(r, "value");
  c.checked = Attr(r, "checked");
  if (c.checked == "auto") {
    c.autoChecked = true;
    c.checked.clear();
  }
  c.maxlength = Attr(r, "maxlength");
  c.autofocus = ParseUInt(Attr(r, "autofocus")) != 0;
  c.password = ParseUInt(Attr(r, "password")) != 0;
  c.multiple = r.element_attrs.GetByName("multisel").IsTrue();
  c.submit = PresentAndNotZero(r, "submit");
  c.disabled = PresentAndNotZero(r, "disabled");
  if (c.kind != FormControlKind::Checkbox && c.kind != FormControlKind::Radiobox && c.kind != FormControlKind::Hidden) {
    c.style = SizeDeclaration("width", Attr(r, "width")) + SizeDeclaration("height", Attr(r, "height"));
    if (r.element_attrs.FindByName("hide") || Attr(r, "show") == "0") c.style += "display:none;";
  }
  c.writtenName = c.name;
  c.writtenValue = c.value;
  switch (c.kind) {
    case FormControlKind::FileSelector: {
      const std::string accept = MarkupTrim(Attr(r, "accept"));
      if (!accept.empty()) c.accept = SanitizeMarkupAcceptList(accept);  // none stays none
      break;
    }
    case FormControlKind::ComboBox:
    case FormControlKind::TextBox:
      c.body = r.element_text;
      c.writtenBody = c.body;
      break;
    case FormControlKind::Progress: c.body = Caption(r.element_text); break;
    case FormControlKind::Button: {
      for (std::string_view source : {Attr(r, "button"), Attr(r, "label"), r.element_text}) {
        c.label = Caption(source);
        if (!c.label.empty()) break;
      }
      if (c.label.empty()) c.label = c.submit ? "Submit" : " ";
      break;
    }
    default: break;
  }
  return true;
}

void SetMarkupFormControlWriter(MarkupFormControlWriter writer) { Writer() = std::move(writer); }

void StartFormControl(const MarkupRendererPtr& self, FormControl control) {
  DropMarkupElement(*self);
  auto chain = std::make_shared<Chain>();
  chain->order = OrderOf(control.kind);
  chain->control = std::move(control);
  RunStep(self, std::move(chain));
}

}  // namespace bh
