// RSS and Atom feeds as a feed download delivers them.
#include <cstdint>
#include <string>

#include "base/xml/FeedReader.h"
#include "core/object/PropertyMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bh::ParseFeed(std::string(reinterpret_cast<const char*>(data), size), bh::PropertyMap());
  return 0;
}
