// Values read from a stream; what was read writes and reads back the same.
// Values are compared by their written bytes, as a NaN equals nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text/ValueToDebugText.h"
#include "core/object/PropertyMap.h"
#include "files/stream/IStrm.h"
#include "files/stream/MemoryReadStream.h"
#include "files/stream/MemoryStream.h"
#include "files/stream/ValueStream.h"

namespace {

std::string Written(const bh::Value& value) {
  bh::MemoryStream medium;
  bh::ValueWriter writer(medium);
  writer.WriteValue(value);
  return medium.Buffer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool asMap = data[0] & 1;
  bh::MemoryReadStream input(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  bh::ValueReader reader(input);
  bh::Value value;
  try {
    value = asMap ? bh::Value(reader.ReadValueMap()) : reader.ReadValue();
  } catch (const bh::IStrm::Exception&) {
    return 0;
  }
  std::string written;
  try {
    written = Written(value);
  } catch (const bh::IStrm::UnstreamableTypeException&) {
    return 0;  // such as the end mark read as a value
  }
  bh::MemoryReadStream stored(written);
  bh::ValueReader again(stored);
  const bh::Value back = again.ReadValue();
  if (Written(back) != written) {
    std::fprintf(stderr, "read  %s\nagain %s\n", bh::ValueToDebugText(value).c_str(),
                 bh::ValueToDebugText(back).c_str());
    std::abort();
  }
  return 0;
}
