#include "web/render/markup/MarkupElementChains.h"

#include <map>
#include <memory>
#include <vector>

#include "base/text/TextCutting.h"
#include "files/path/SafeFileName.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/AttributeSanitizers.h"

namespace bh {

namespace {

std::map<std::string, MarkupChainWriter, std::less<>>& Writers() {
  static std::map<std::string, MarkupChainWriter, std::less<>> writers;
  return writers;
}

enum class Field : uint8_t { Target, Id, Class, New, BasePath };
struct Op {
  enum Kind : uint8_t { Render, LookUpTarget, AskUrlNew } kind = Render;
  Field field = Field::Target;
  std::string text;  // Render: the text as written
};

struct Chain {
  MarkupElementRecord record;
  std::vector<Op> ops;
  size_t next = 0;
};

std::string& FieldOf(MarkupElementRecord& r, Field f) {
  switch (f) {
    case Field::Target: return r.target;
    case Field::Id: return r.id;
    case Field::Class: return r.cls;
    case Field::New: return r.newText;
    case Field::BasePath: return r.basePath;
  }
  return r.target;
}

void Finish(const MarkupRendererPtr& self, std::shared_ptr<Chain> chain) {
  MarkupElementRecord& record = chain->record;
  if (record.name == "url") {
    if (!record.id.empty()) record.id = MakeIdentifier(record.id);
    if (!record.cls.empty()) record.cls = SanitizeMarkupName(record.cls);
    record.changed = record.target != record.raw;
  }
  auto it = Writers().find(record.name);
  if (it != Writers().end()) {
    it->second(self, std::move(record));
  } else {
    DropMarkupElement(*self);
    RenderMarkup(self);
  }
}

void RunOp(const MarkupRendererPtr& self, std::shared_ptr<Chain> chain) {
  MarkupRenderer& r = *self;
  if (chain->next >= chain->ops.size()) {
    Finish(self, std::move(chain));
    return;
  }
  const Op& op = chain->ops[chain->next++];
  PendingHandle handle;
  switch (op.kind) {
    case Op::Render: {
      const Field field = op.field;
      handle = ExpandMarkupTemplate(op.text, r.callbacks, [self, chain, field](std::string text) {
        self->Answered();
        FieldOf(chain->record, field) = std::move(text);
        RunOp(self, chain);
      });
      break;
    }
    case Op::LookUpTarget:
    case Op::AskUrlNew: {
      const bool urlNew = op.kind == Op::AskUrlNew;
      const std::string name = urlNew ? std::string("set_url_new") : chain->record.target;
      handle = r.callbacks.GetValue(name, [self, chain, urlNew](Value answer) {
        self->Answered();
        (urlNew ? chain->record.urlNew : chain->record.value) = std::move(answer);
        RunOp(self, chain);
      });
      break;
    }
  }
  r.Await(std::move(handle));
}

std::string Attr(const MarkupRenderer& r, std::string_view key) { return r.element_attrs.GetByName(key).GetString(); }

Op Render(Field field, std::string text) { return {Op::Render, field, std::move(text)}; }

}  // namespace

void SetMarkupChainWriter(std::string_view name, MarkupChainWriter writer) {
  if (writer) {
    Writers().insert_or_assign(std::string(name), std::move(writer));
  } else {
    Writers().erase(std::string(name));
  }
}

bool StartElementChain(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  const std::string& n = r.element_name;
  auto chain = std::make_shared<Chain>();
  chain->record.name = n;
  std::vector<Op>& ops = chain->ops;
  if (n == "img") {
    std::string source = r.element_text.empty() ? Attr(r, "img") : r.element_text;
    ops = {Render(Field::Target, std::move(source)), Render(Field::Id, Attr(r, "id")),
           Render(Field::Class, Attr(r, "class")), Op{Op::AskUrlNew, Field::Target, {}}};
  } else if (n == "video" || n == "audio") {
    std::string source = r.element_text.empty() ? Attr(r, n) : r.element_text;
    ops = {Render(Field::Id, Attr(r, "id")), Render(Field::Class, Attr(r, "class")),
           Render(Field::Target, std::move(source))};
  } else if (n == "graph") {
    const std::string graph = Attr(r, "graph");
    if (graph.empty()) {
      DropMarkupElement(r);
      return true;
    }
    ops = {Render(Field::Target, graph), Render(Field::Id, Attr(r, "id")), Render(Field::Class, Attr(r, "class")),
           Op{Op::LookUpTarget, Field::Target, {}}, Op{Op::AskUrlNew, Field::Target, {}}};
  } else if (n == "tags") {
    ops = {Render(Field::BasePath, Attr(r, "base_path")), Render(Field::Target, MarkupTrim(r.element_text))};
  } else if (n == "url") {
    chain->record.raw = MarkupTrim(r.element_text);
    ops = {Render(Field::Target, chain->record.raw), Render(Field::New, Attr(r, "new")),
           Render(Field::Id, Attr(r, "id")), Render(Field::Class, Attr(r, "class")),
           Op{Op::AskUrlNew, Field::Target, {}}};
  } else {
    return false;
  }
  RunOp(self, std::move(chain));
  return true;
}

}  // namespace bh
