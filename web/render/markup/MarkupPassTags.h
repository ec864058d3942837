#pragma once
// The tags that the render pass handles itself: conditions, inline styles,
// block tags, custom tags, and the tags it hands to the element writers.
#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// A condition pair of an if tag: name and expected value, as written.
struct ConditionPair {
  std::string key;
  std::string value;
};

// A parsed tag: its attributes in written order, the first being the name
// and the main value.
struct MarkupTag {
  std::vector<ConditionPair> pairs;  // key and value, in written order
  PropertyMap attributes;            // the same; a later duplicate key wins
  std::string name;                  // as written
  std::string lowerName;
  std::string mainValue;
  bool closing = false;
  bool selfClosing = false;

  std::string Attribute(std::string_view key) const { return attributes.GetByName(key).GetString(); }
};

// Parses the text between "[" and "]"; false for an empty tag.
bool ParseMarkupTag(std::string_view inner, MarkupTag& tag);

// "]" has completed the tag in `tag_buffer`: parse and dispatch it.
void CompleteMarkupTag(const MarkupRendererPtr& self);

// Starts the evaluation of the condition in `condition` (posted).
void StartCondition(const MarkupRendererPtr& self, std::vector<ConditionPair> pairs, bool allRequired);
// One pair's truth, given the rendered name and value and the answer.
struct ConditionOperators {
  std::string name;
  std::string value;
  bool negate = false;
  bool valueEmpty = false;
  bool prefix = false;
};
ConditionOperators ReadConditionOperators(std::string name, std::string value);
bool ConditionHolds(const ConditionOperators& ops, const Value& answer);

}  // namespace bh
