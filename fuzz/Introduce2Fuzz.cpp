// An INTRODUCE2 as an introduction point forwards it. The first byte picks
// whether the input is the raw body or the plaintext inside a body that the
// client code encrypts and authenticates correctly, so that the parsing
// behind the MAC is reached.
#include <cstddef>
#include <cstdint>
#include <string>

#include "onion/client/HsIntroduction.h"
#include "onion/client/HsNtor.h"
#include "onion/service/HsServiceCells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bh::IntroPointKeys keys = bh::MakeIntroPointKeys();
  static const std::string subcredential(32, 's');
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    bh::ReadIntroduce2(input, keys, {subcredential});
  } else {
    const std::string body = bh::BuildIntroduce1(subcredential, keys.authPublic, keys.encPublic, input, nullptr,
                                                 nullptr, std::string(32, 'x'));
    bh::ReadIntroduce2(body, keys, {subcredential});
  }
  return 0;
}
