#pragma once
// The chains of the elements whose texts may hold template values (img,
// video, audio, graph, tags, and url with its target as content): each text
// is rendered in the element's order, a graph's variable and the page's
// "set_url_new" are looked up where the element needs them, and the record
// goes to the element's writer. The element stays in place for the writer,
// which drops it before it resumes the pass.
#include <functional>
#include <string>
#include <string_view>

#include "web/render/markup/MarkupRenderer.h"

namespace bh {

struct MarkupElementRecord {
  std::string name;      // the element name
  std::string target;    // img, video, audio: the source; url: the target; graph: the variable name; tags: the text
  std::string raw;       // the target as written
  std::string id;        // url: made an identifier
  std::string cls;       // url: sanitised as a name
  std::string newText;   // url: the rendered "new"
  std::string basePath;  // tags: the rendered "base_path"
  bool changed = false;  // url: rendering changed the target
  Value value;           // graph: the variable's value
  Value urlNew;          // img, graph, url: the page's "set_url_new"
};

using MarkupChainWriter = std::function<void(const MarkupRendererPtr& self, MarkupElementRecord record)>;
void SetMarkupChainWriter(std::string_view name, MarkupChainWriter writer);

// True when `name` is one of the chained elements; then the chain has
// started (or the element was dropped for lack of a required text).
bool StartElementChain(const MarkupRendererPtr& self);

}  // namespace bh
