#pragma once
// How a template rendering reaches its data. Every rendering gets a copy of
// its starter's set; copies call the same operations, so a variable stored
// by a nested rendering is seen by the enclosing one. Main thread only.
//
// The budget is shared by every copy made from one top-level rendering and
// bounds the total work of that rendering, whatever its nesting.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"
#include "files/jobs/CancelHandle.h"

namespace bh {

using TemplateValueCompletion = std::function<void(Value)>;
using TemplateTextCompletion = std::function<void(std::string)>;

// What one top-level rendering may spend in total: nested renderings started
// and bytes produced. Each byte is charged once, where it is produced (text
// of a template, a value written, a page's content); a nested rendering's
// finished output joins its parent's without a second charge. Past either
// limit nested parts render as empty text; a rendering that ran out of
// output keeps `outputOverrun` set so that its starter can answer with an
// error instead of a cut page.
// Room for the largest page version (100 MB) shown whole: its content, the
// page body that wraps it and the layout that holds the body, or the two
// versions of a difference view with their markup.
inline constexpr uint64_t kMaxRenderOutputBytes = 1ull << 30;

// The output bound of budgets made from now on; tests lower it to reach it
// cheaply. Main thread.
inline uint64_t& RenderOutputLimit() {
  static uint64_t limit = kMaxRenderOutputBytes;
  return limit;
}

struct RenderBudget {
  static constexpr uint32_t kMaxRenderings = 20000;

  uint32_t renderingsLeft = kMaxRenderings;
  uint64_t outputBytesLeft = RenderOutputLimit();
  bool outputOverrun = false;

  bool Exhausted() const { return renderingsLeft == 0 || outputBytesLeft == 0; }
  // Charges `bytes`; false (and nothing charged beyond the rest) when they
  // do not fit.
  bool ChargeOutput(uint64_t bytes) {
    if (bytes > outputBytesLeft) {
      outputBytesLeft = 0;
      outputOverrun = true;
      return false;
    }
    outputBytesLeft -= bytes;
    return true;
  }
};

struct CallbackSet {
  // Stores a value under a name; synchronous.
  std::function<void(std::string_view, Value)> SetVariable;
  // Looks a name up; the completion runs exactly once (possibly inside the
  // call, then the returned cancel is empty), with Empty when unknown.
  std::function<CancelCallable(std::string_view, TemplateValueCompletion)> GetValue;
  // The text of a named template, empty when there is none. The view stays
  // valid until the caller's current step ends; callers copy what they keep.
  std::function<std::string_view(std::string_view)> GetTemplate;
  InterfacePtr<IObj> owner;
  uint32_t inclusionCounter = 0;
  uint32_t nestingDepth = 0;
  // Markup source elements open around this rendering; each one doubles the
  // requests a value look-up makes, so their nesting is kept small.
  uint32_t sourceDepth = 0;
  std::shared_ptr<RenderBudget> budget;
};

// A named entry of `map`: segments separated by ':' descend into maps, and a
// segment "name[i]" takes element i of a list of Values (an index that is
// empty or holds anything but decimal digits reads as 0). A missing key, a
// step into something that is not a map or list, or an index past the end
// give the shared empty Value.
const Value& GetValueByPath(const PropertyMap& map, std::string_view path);

}  // namespace bh
