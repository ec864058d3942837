#pragma once
// Which content types each reply coding may compress, and the choice of a
// coding for one reply.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "net/http/ContentEncoder.h"

namespace bh {

struct CompressionSettings;

class CompressionTable {
 public:
  // Refills the table: a coding is present only while it is switched on.
  void Rebuild(const CompressionSettings& settings);
  bool Empty() const noexcept { return types_.empty(); }
  // The content type is cut at ";", trimmed and lower-cased first.
  bool IsCompressible(const std::string& coding, std::string_view contentType) const;

 private:
  std::map<std::string, std::set<std::string>> types_;
};

// The process-wide table the server's connections read; main thread only.
CompressionTable& ProcessCompressionTable() noexcept;
// Refills it from CurrentCompressionSettings().
void RebuildCompressionTable();

// The codings an Accept-Encoding value accepts, lower-cased. A coding
// offered with a quality of zero is refused by the client (RFC 9110 section
// 12.5.3) and is left out.
std::set<std::string> ParseAcceptedCodings(std::string_view acceptEncoding);

// Whether a reply of this status may carry a compressed body at all: 206
// describes byte ranges of the unencoded representation and 304, 204 and the
// interim replies have no body.
bool StatusAllowsCompression(uint32_t status) noexcept;

// br, then gzip, then deflate: the first the client accepts and the table
// allows for the content type; None when none fits.
ContentCoding ChooseContentCoding(const std::set<std::string>& accepted, const CompressionTable& table,
                                  std::string_view contentType);

}  // namespace bh
