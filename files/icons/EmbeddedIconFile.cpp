#include "files/icons/EmbeddedIconFile.h"

#include <cstdio>
#include <vector>

#include "files/icons/EmbeddedImages.h"
#include "files/stream/IStrm.h"
#include "files/stream/MemoryReadStream.h"
#include "files/stream/MemoryStream.h"
#include "files/stream/ScramblingStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"
#include "files/stream/ZlibStream.h"

namespace bh {
namespace {

constexpr uint32_t kIconBlockSize = 16384;

// The verifier's name of an icon: its blocks do not verify as another's.
std::string IconNameText(uint32_t id) {
  char text[24];
  std::snprintf(text, sizeof(text), "bhicon:%08x", id);
  return text;
}

}  // namespace

std::string LoadEmbeddedIconFile(const EmbeddedImageSource& source, uint32_t id, uint32_t size) {
  const std::vector<uint32_t> sizes = source.Sizes(id);
  if (sizes.empty()) return {};
  uint32_t chosen = sizes.front();
  for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
    if (*it <= size) {
      chosen = *it;
      break;
    }
  }
  if (chosen == 0) return {};
  const std::string_view stored = source.Bytes(id, chosen);
  if (stored.empty()) return {};
  MemoryReadStream memory(stored);
  ScramblingStream scrambler(memory, "");
  StreamSHA1HashVerifier verifier(scrambler, IconNameText(id), kIconBlockSize);
  ZlibStream zlib(verifier);
  return zlib.Read(IStrm::kReadAllBytes, true);
}

std::string LoadEmbeddedIconFile(uint32_t id, uint32_t size) {
  return LoadEmbeddedIconFile(ProcessEmbeddedImages(), id, size);
}

std::string PackEmbeddedIcon(std::string_view png, uint32_t id) {
  MemoryStream medium;
  {
    ScramblingStream scrambler(medium, "");
    StreamSHA1HashVerifier verifier(scrambler, IconNameText(id), kIconBlockSize);
    ZlibStream zlib(verifier);
    zlib.Write(png);
    zlib.Deflate(true);
    verifier.Flush();
  }
  return medium.Buffer();
}

}  // namespace bh
