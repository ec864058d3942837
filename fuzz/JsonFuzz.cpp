// JSON reader: any bytes either fail with the parsing exception or give a
// value that the writer writes back to text reading as the same value.
// JSON has no infinity (the reader makes one of 1e999): the writer writes
// null for it, so values holding one only need to read back.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json/JSONParsingException.h"
#include "base/json/JsonReader.h"
#include "base/json/JsonWriter.h"
#include "base/text/ValueToDebugText.h"
#include "core/object/PropertyMap.h"

namespace {

bool AllFinite(const bh::Value& v) {
  switch (v.Type()) {
    case bh::ValueType::Double: return std::isfinite(v.AsDouble());
    case bh::ValueType::List:
      for (const bh::Value& e : v.GetList())
        if (!AllFinite(e)) return false;
      return true;
    case bh::ValueType::Map:
      for (const auto& [key, value] : v.GetMap())
        if (!AllFinite(key) || !AllFinite(value)) return false;
      return true;
    default: return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bh::Value value;
  try {
    value = bh::ParseJson(text);
  } catch (const bh::JSONParsingException&) {
    return 0;
  }
  if (value.IsEmpty()) return 0;  // nothing but blanks: no document
  const std::string written = bh::ToJson(value);
  bh::Value again;
  try {
    again = bh::ParseJson(written);
  } catch (const bh::JSONParsingException&) {
    std::abort();  // the writer wrote what the reader refuses
  }
  if (!(again == value) && AllFinite(value)) {
    std::fprintf(stderr, "read    %s\nwritten %s\nagain   %s\n", bh::ValueToDebugText(value).c_str(),
                 written.c_str(), bh::ValueToDebugText(again).c_str());
    std::abort();
  }
  return 0;
}
