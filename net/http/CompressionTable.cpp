#include "net/http/CompressionTable.h"

#include <cassert>

#include "base/text/TextCutting.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpServerSettings.h"
#include "net/http/HttpTokenList.h"

namespace bh {

namespace {

bool IsZeroQuality(std::string_view parameters) {
  for (const std::string& parameter : SplitString(parameters, ';')) {
    const TextSpan trimmed = TrimBlanks(TextSpan(parameter));
    if (trimmed.size() < 2 || (trimmed[0] != 'q' && trimmed[0] != 'Q')) continue;
    TextSpan rest(trimmed.begin() + 1, trimmed.end());
    rest = TrimBlanks(rest);
    if (rest.empty() || rest[0] != '=') continue;
    const TextSpan number = TrimBlanks(TextSpan(rest.begin() + 1, rest.end()));
    // qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] )
    if (number.empty() || number[0] != '0') return false;
    for (size_t i = 1; i < number.size(); ++i) {
      if (number[i] != '.' && number[i] != '0') return false;
    }
    return true;
  }
  return false;
}

}  // namespace

CompressionTable& ProcessCompressionTable() noexcept {
  static CompressionTable table;
  return table;
}

void RebuildCompressionTable() {
  assert(OnNetworkMainThread());
  ProcessCompressionTable().Rebuild(CurrentCompressionSettings());
}

void CompressionTable::Rebuild(const CompressionSettings& settings) {
  types_.clear();
  if (!settings.enabled) return;
  const struct {
    const char* name;
    uint32_t on;
    const std::string* types;
  } codings[] = {{"br", settings.brEnabled, &settings.brTypes},
                 {"gzip", settings.gzipEnabled, &settings.gzipTypes},
                 {"deflate", settings.deflateEnabled, &settings.deflateTypes}};
  for (const auto& coding : codings) {
    if (coding.on) types_[coding.name] = MakeStringSet(SplitTokenList(*coding.types));
  }
}

bool CompressionTable::IsCompressible(const std::string& coding, std::string_view contentType) const {
  const auto it = types_.find(coding);
  if (it == types_.end()) return false;
  const std::string_view type = contentType.substr(0, contentType.find(';'));
  std::string key = ToLowerAscii(TrimBlanks(TextSpan(type)).ToString());
  return it->second.count(key) != 0;
}

std::set<std::string> ParseAcceptedCodings(std::string_view acceptEncoding) {
  std::set<std::string> accepted;
  for (const std::string& element : SplitString(acceptEncoding, ',')) {
    const size_t semicolon = element.find(';');
    const std::string name =
        ToLowerAscii(TrimBlanks(TextSpan(std::string_view(element).substr(0, semicolon))).ToString());
    if (name.empty()) continue;
    if (semicolon != std::string::npos && IsZeroQuality(std::string_view(element).substr(semicolon + 1))) continue;
    accepted.insert(name);
  }
  return accepted;
}

bool StatusAllowsCompression(uint32_t status) noexcept {
  return status >= 200 && status != 204 && status != 206 && status != 304;
}

ContentCoding ChooseContentCoding(const std::set<std::string>& accepted, const CompressionTable& table,
                                  std::string_view contentType) {
  const std::pair<const char*, ContentCoding> order[] = {
      {"br", ContentCoding::Brotli}, {"gzip", ContentCoding::Gzip}, {"deflate", ContentCoding::Deflate}};
  for (const auto& [name, coding] : order) {
    if (accepted.count(name) && table.IsCompressible(name, contentType)) return coding;
  }
  return ContentCoding::None;
}

}  // namespace bh
