// Packed values: any bytes unpack to some value, and what a value packs to
// unpacks to that value again. Values are compared by their packed bytes,
// as a NaN equals nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/pack/PackedValue.h"
#include "base/text/ValueToDebugText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const bh::Value value = bh::UnpackValue(text, text + size);
  const std::string packed = bh::PackValue(value);
  const bh::Value again = bh::UnpackValue(packed);
  if (bh::PackValue(again) != packed) {
    std::fprintf(stderr, "unpacked %s\nagain    %s\n", bh::ValueToDebugText(value).c_str(),
                 bh::ValueToDebugText(again).c_str());
    std::abort();
  }
  return 0;
}
