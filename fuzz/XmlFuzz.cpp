// The XML tokenizer and parser under a handler that keeps what it is given;
// the first byte picks lenient entities and the longest text.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/xml/XMLParserException.h"
#include "base/xml/XmlParser.h"
#include "core/object/PropertyMap.h"

namespace {

class Collector : public bh::XmlParser {
 protected:
  void OnProcessingInstruction(bh::PropertyMap fields) override { pis_ += fields.size(); }
  bool OnStartElement(const bh::PropertyMap& attributes, ElementForm) override {
    attributes_ += attributes.size();
    return attributes_ % 7 != 3;  // now and then skip an element's content
  }
  void OnText(std::string text) override { text_ += text.size(); }
  void OnEndElement() override { ++ends_; }

 private:
  size_t pis_ = 0;
  size_t attributes_ = 0;
  size_t text_ = 0;
  size_t ends_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Collector parser;
  parser.SetLenientEntities(data[0] & 1);
  if (data[0] & 2) parser.SetMaxTextLength(16);
  try {
    parser.Feed(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } catch (const bh::XMLParserException&) {
  }
  return 0;
}
