#pragma once
// The page engine: opens one page of a site for whoever renders templates
// or markup, and reports exactly one outcome, never inside the call and
// never after the returned handle ran. The opening checks the address,
// reads the protection of the page, of a new sub-page and of the root,
// the visitor's levels, the page's settings and current version, asks the
// rights (view, disabled pages, feed, edit, create, log, history), looks
// for the visitor's home page, reads the version to show and renders its
// markup with the page's template variables.
//
// The callbacks' owner is the visitor's session (two owner links below
// its site). Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/Value.h"
#include "web/render/templates/CallbackSet.h"

namespace bh {

struct PageOpenOutcome {
  std::function<void()> onDenied;         // the visitor may not view the page
  std::function<void()> onVersionDenied;  // nor this older version
  std::function<void()> onNotFound;       // no such page (or hidden)
  std::function<void()> onError;          // unusable address or unreadable page
  std::function<void(std::string html, ValueList collected)> onRendered;
};

// `target` is a page address as a request target: the path percent-encoded
// (it is decoded once here) and an optional query whose "v" picks a version.
[[nodiscard]] CancelCallable OpenPage(std::string_view target, const CallbackSet& callbacks, PageOpenOutcome outcome);

// Where the built-in default text of a template page comes from: the text
// of the built-in file whose id is the hash of its name, or nothing. Until
// one is installed there are none.
using BuiltInTextSource = std::function<std::optional<std::string>(uint32_t id)>;
void SetBuiltInPageTextSource(BuiltInTextSource source);

// The name of a template page's built-in first version:
// "sites/standard/" + the segments joined by "/" + "/0_page/1.txt".
std::string BuiltInPageTextName(const std::vector<std::string>& segments);
// The built-in first version of the template page `segments`, or nothing.
std::optional<std::string> LoadBuiltInPageText(const std::vector<std::string>& segments);

}  // namespace bh
