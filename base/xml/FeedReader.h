#pragma once
// Reads an RSS (0.9x, 2.0) or Atom document into plain Values without
// interpreting its elements: one map per item ("item" or "entry") and one for
// the feed ("channel" or "feed"), each holding its direct children under
// their lower-cased names as element maps (Int32 key 0: the name as written,
// attributes by name, Int32 key 1: the trimmed text). Deeper markup is
// skipped. Atom maps also carry "feedfmt" = "atom".
#include <cstdint>
#include <string>

#include "base/xml/XmlParser.h"
#include "core/object/PropertyMap.h"
#include "core/object/Value.h"

namespace bh {

// The content (any charset the transport or the XML declaration names) read
// into a list of the item maps in document order followed by the feed map;
// or, on failure, a string Value with the reason:
//   "XML header not closed"
//   "Unsupported character encoding: \"<charset>\""
//   "Character encoding error"
//   "Error parsing feed XML: code <c> @ pos <p> line <l> col <c>"
//   "No RSS feed found in content"
// Of the transport properties only "charset" is read; it overrides the
// document's own declaration.
Value ParseFeed(std::string content, PropertyMap transport);

class FeedReader : public XmlParser {
 public:
  enum class State : uint32_t {
    Done = 0,
    SeekingRoot = 1000,
    InRss = 1010,        // inside "rss", and after its "channel" ended
    InFeed = 1100,       // inside "channel" or the Atom "feed"
    InItem = 1200,
    InItemElement = 1220,
    InFeedElement = 1520,
  };

  FeedReader();

  State CurrentState() const noexcept { return state_; }
  // The items followed by the feed map.
  ValueList TakeResult();

 protected:
  void OnProcessingInstruction(PropertyMap) override {}
  bool OnStartElement(const PropertyMap& attributes, ElementForm form) override;
  void OnText(std::string text) override;
  void OnEndElement() override;

 private:
  State state_ = State::SeekingRoot;
  bool atom_ = false;
  std::string itemElement_;
  std::string feedElement_;
  PropertyMap item_;
  PropertyMap feed_;
  ValueList items_;
};

}  // namespace bh
