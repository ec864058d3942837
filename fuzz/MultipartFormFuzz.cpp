// Multipart form bodies: the first line of the input is the content type,
// the rest the body.
#include <cstdint>
#include <string_view>

#include "web/front/MultipartForm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t newline = input.find('\n');
  const std::string_view type = input.substr(0, newline);
  const std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  bh::ParseMultipartForm(type, body);
  return 0;
}
