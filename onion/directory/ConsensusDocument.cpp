#include "onion/directory/ConsensusDocument.h"

#include <algorithm>
#include <set>

#include "base/text/BaseEncoding.h"
#include "base/text/HexEncode.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "crypto/Digest.h"
#include "crypto/Rsa.h"
#include "net/address/PackedAddress.h"
#include "onion/OnionTestNetwork.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, uint32_t m, uint32_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool StartsWith(TextSpan line, std::string_view prefix) { return line.View().substr(0, prefix.size()) == prefix; }

TextSpan After(TextSpan line, size_t n) { return TextSpan(line.begin() + n, line.end()); }

struct FlagWord {
  std::string_view word;
  uint32_t bit;
};
constexpr FlagWord kFlagWords[] = {{"exit", relayflag::kExit},       {"fast", relayflag::kFast},
                                   {"guard", relayflag::kGuard},     {"hsdir", relayflag::kHsDir},
                                   {"running", relayflag::kRunning}, {"stable", relayflag::kStable},
                                   {"v2dir", relayflag::kV2Dir}};

constexpr uint32_t kMinBandwidth = 10;
constexpr uint32_t kMaxBandwidth = 500'000;
constexpr uint32_t kStableBandwidthFactor = 5;

class BodyReader {
 public:
  explicit BodyReader(ConsensusFirstPass& out) : out_(out) {}

  void Header(TextSpan line) {
    static constexpr std::pair<std::string_view, uint32_t> kTimes[] = {
        {"valid-after ", consensuskey::kValidAfter},
        {"fresh-until ", consensuskey::kFreshUntil},
        {"valid-until ", consensuskey::kValidUntil}};
    for (const auto& [prefix, key] : kTimes) {
      if (!StartsWith(line, prefix)) continue;
      if (const uint64_t t = ParseUtcDateTime(TrimBlanks(After(line, prefix.size())).View()); t != 0) {
        out_.header.SetById(key, Value(static_cast<unsigned long long>(t)));
      }
      return;
    }
    static constexpr std::pair<std::string_view, uint32_t> kSrv[] = {
        {"shared-rand-previous-value ", consensuskey::kSrvPrevious},
        {"shared-rand-current-value ", consensuskey::kSrvCurrent}};
    for (const auto& [prefix, key] : kSrv) {
      if (!StartsWith(line, prefix)) continue;
      TextSpan rest = After(line, prefix.size());
      NextWord(rest, WordOptions{});  // the reveal count
      TextSpan value = NextWord(rest, WordOptions{});
      while (!value.empty() && value.end()[-1] == '=') value.SetEnd(value.end() - 1);
      std::string bytes = DecodeBase64Bits(value);
      if (bytes.size() == 32) out_.header.SetById(key, Value(std::move(bytes)));
      return;
    }
    if (StartsWith(line, "params ")) Params(After(line, 7));
  }

  void Router(TextSpan line) {
    const char kind = line[0];
    const TextSpan rest = After(line, 2);
    if (kind == 'r') {
      Flush();
      routerSection_ = true;
      R(rest);
      return;
    }
    if (record_.empty()) return;
    switch (kind) {
      case 'a': A(rest); break;
      case 'm': {
        std::string digest = DecodeBase64Bits(TrimBlanks(rest));
        if (digest.size() == 32) {
          record_.SetById(dirkey::kMdHash, Value(std::move(digest)));
        } else {
          record_.clear();
        }
        break;
      }
      case 's': S(rest); break;
      case 'w': W(rest); break;
      default: break;
    }
  }

  void Flush() {
    const Value& md = record_.GetById(dirkey::kMdHash);
    if (md.GetString().empty()) {
      record_.clear();
      return;
    }
    const Value& flagValue = record_.GetById(dirkey::kFlags);
    const uint32_t flags = flagValue.ToUInt32Or(0);
    const Value& dirport = record_.GetById(dirkey::kDirPort);
    if (dirport.ToUInt32Or(0) != 0) {
      record_.SetById(dirkey::kFlags, Value(flags | relayflag::kHasDirPort));
    }
    if ((flags & relayflag::kStable) != 0) {
      const Value& bandwidth = record_.GetById(dirkey::kBandwidth);
      const uint32_t b = bandwidth.ToUInt32Or(0);
      record_.SetById(dirkey::kBandwidth, Value(static_cast<uint32_t>(b * kStableBandwidthFactor)));
    }
    out_.records.push_back(std::move(record_));
    record_.clear();
  }

  bool InRouterSection() const { return routerSection_; }

 private:
  void Params(TextSpan rest) {
    struct Param {
      std::string_view prefix;
      uint32_t key;
      uint32_t max;
    };
    static constexpr Param kParams[] = {{"hsdir_spread_fetch=", consensuskey::kHsDirSpreadFetch, 128},
                                        {"hsdir_n_replicas=", consensuskey::kHsDirNReplicas, 16},
                                        {"hsdir_spread_store=", consensuskey::kHsDirSpreadStore, 128},
                                        {"hsdir_interval=", consensuskey::kHsDirInterval, 14400}};
    for (TextSpan word = NextWord(rest, WordOptions{}); !word.empty(); word = NextWord(rest, WordOptions{})) {
      for (const Param& p : kParams) {
        if (!StartsWith(word, p.prefix)) continue;
        const uint32_t v = ParseUInt(After(word, p.prefix.size()).View());
        if (v >= 1 && v <= p.max) out_.header.SetById(p.key, Value(v));
      }
    }
  }

  void R(TextSpan rest) {
    record_.clear();
    const std::vector<TextSpan> fields = SplitSpan(rest, ' ');
    if (fields.size() < 7) return;
    const uint32_t port = ParseUInt(fields[5].View());
    PackedAddress address = port <= 0xFFFF ? ParseAddress(fields[4].View(), static_cast<uint16_t>(port)) : PackedAddress();
    if (!IsPackedIpv4(address) || !IsRelayAddressAllowed(address, testNetwork_)) return;
    std::string id = DecodeBase64Bits(fields[1]);
    if (id.size() != 20) return;
    record_.SetById(dirkey::kLocation4, Value(std::string(address)));
    record_.SetById(dirkey::kDirPort, Value(ParseUInt(fields[6].View())));
    record_.SetById(dirkey::kIdHash, Value(std::move(id)));
  }

  void A(TextSpan rest) {
    const Value& v4 = record_.GetById(dirkey::kLocation4);
    const uint16_t port = PackedPort(PackedAddress(v4.GetString()));
    if (port == 0) {
      record_.clear();
      return;
    }
    TextSpan word = NextWord(rest, WordOptions{});
    PackedAddress address = ParseEndpoint(word.View(), port);
    if (!IsPackedIpv6(address) || !IsRelayAddressAllowed(address, testNetwork_)) {
      record_.clear();
      return;
    }
    record_.SetById(dirkey::kLocation6, Value(std::string(address)));
  }

  void S(TextSpan rest) {
    uint32_t flags = 0;
    for (TextSpan piece : SplitSpan(rest, ' ')) {
      piece = TrimBlanks(piece);
      for (const FlagWord& f : kFlagWords) {
        if (EqualsNoCase(piece, f.word)) flags |= f.bit;
      }
    }
    record_.SetById(dirkey::kFlags, Value(flags));
  }

  void W(TextSpan rest) {
    for (TextSpan piece : SplitSpan(rest, ' ')) {
      size_t n = 0;
      if (StartsWithNoCase(piece, "bandwidth")) {
        n = 9;
      } else if (StartsWithNoCase(piece, "measured")) {
        n = 8;
      } else {
        continue;
      }
      TextSpan tail = After(piece, n);
      while (!tail.empty() && IsBlank(tail[0])) tail = After(tail, 1);
      if (tail.empty() || tail[0] != '=') continue;
      const uint32_t value = ParseUInt(TrimBlanks(After(tail, 1)).View());
      if (value == 0) continue;
      record_.SetById(dirkey::kBandwidth, Value(std::clamp(value, kMinBandwidth, kMaxBandwidth)));
      return;
    }
  }

  ConsensusFirstPass& out_;
  const bool testNetwork_ = OnionTestNetwork();
  PropertyMap record_;
  bool routerSection_ = false;
};

// A signature body: trimmed, trailing "=" removed, blanks removed, base64.
std::string DecodeSignatureBody(std::string_view body) {
  TextSpan trimmed = TrimBlanks(TextSpan(body));
  while (!trimmed.empty() && trimmed.end()[-1] == '=') trimmed.SetEnd(trimmed.end() - 1);
  std::string symbols;
  symbols.reserve(trimmed.size());
  for (char c : trimmed.View()) {
    if (!IsBlank(c)) symbols.push_back(c);
  }
  return Base64Decode(std::string_view(symbols));
}

}  // namespace

std::string ParseEndpoint(std::string_view text, uint16_t defaultPort) {
  uint32_t port = defaultPort;
  std::string_view host = text;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return {};
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return {};
      port = ParseUInt(rest.substr(1));
    }
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = ParseUInt(text.substr(colon + 1));
  }
  if (port == 0 || port > 0xFFFF) return {};
  return ParseAddress(host, static_cast<uint16_t>(port));
}

uint64_t ParseUtcDateTime(std::string_view text) noexcept {
  // Positions of the digits of "YYYY-MM-DD HH:MM:SS" and their separators.
  if (text.size() < 19) return 0;
  static constexpr std::pair<size_t, char> kSeparators[] = {{4, '-'}, {7, '-'}, {10, ' '}, {13, ':'}, {16, ':'}};
  for (const auto& [at, c] : kSeparators) {
    if (text[at] != c) return 0;
  }
  auto number = [&](size_t at, size_t n, uint32_t& out) {
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    return true;
  };
  uint32_t y, mo, d, h, mi, s;
  if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || !number(11, 2, h) || !number(14, 2, mi) ||
      !number(17, 2, s)) {
    return 0;
  }
  if (text.size() > 19 && !IsBlank(text[19])) return 0;
  const int64_t days = DaysFromCivil(y, mo, d);
  const int64_t seconds = days * 86400 + int64_t{h} * 3600 + int64_t{mi} * 60 + s;
  return seconds > 0 ? static_cast<uint64_t>(seconds) : 0;
}

ConsensusFirstPass ReadConsensusBody(std::string_view text) {
  ConsensusFirstPass out;
  BodyReader reader(out);
  TextSpan cursor(text);
  out.footer = text.size();
  while (!cursor.empty()) {
    const TextSpan line = TakeLine(cursor);
    if (StartsWith(line, "directory-footer")) {
      out.footer = static_cast<size_t>(cursor.begin() - text.data());
      break;
    }
    if (line.size() >= 2 && line[1] == ' ' && std::string_view("ramsw").find(line[0]) != std::string_view::npos) {
      reader.Router(line);
    } else if (!reader.InRouterSection()) {
      reader.Header(line);
    }
  }
  reader.Flush();
  return out;
}

ConsensusSignatures CheckConsensusSignatures(std::string_view text, size_t footer,
                                             const AuthorityLookup& findAuthority) {
  static constexpr std::string_view kSignatureLine = "directory-signature ";
  static constexpr std::string_view kBegin = "-----BEGIN SIGNATURE-----";
  static constexpr std::string_view kEnd = "-----END SIGNATURE-----";
  ConsensusSignatures result;
  std::set<std::string, std::less<>> counted;
  std::string signedDigest;
  TextSpan cursor(text.substr(std::min(footer, text.size())));
  while (!cursor.empty()) {
    const TextSpan raw = TakeLine(cursor);
    const TextSpan line = TrimBlanks(raw);
    if (!StartsWith(line, kSignatureLine)) continue;
    if (result.signedLength == 0) {
      result.signedLength = static_cast<size_t>(line.begin() - text.data()) + kSignatureLine.size();
      signedDigest = Sha256(text.substr(0, result.signedLength));
    }
    TextSpan rest = After(line, kSignatureLine.size());
    if (!StartsWith(rest, "sha256 ")) continue;
    rest = After(rest, 7);
    const std::string identity = HexDecode(NextWord(rest, WordOptions{}).View());
    const std::string keyDigest = HexDecode(NextWord(rest, WordOptions{}).View());
    if (identity.size() != 20 || keyDigest.size() != 20) continue;
    if (TrimBlanks(TakeLine(cursor)).View() != kBegin) continue;
    const std::string_view remaining = cursor.View();
    const size_t end = remaining.find(kEnd);
    if (end == std::string_view::npos || end == 0) continue;
    const std::string signature = DecodeSignatureBody(remaining.substr(0, end));
    cursor.SetBegin(cursor.begin() + end + kEnd.size());
    const SigningAuthority* authority = findAuthority(identity);
    if (authority == nullptr || authority->signingKeyDer.empty()) continue;
    if (counted.count(identity) != 0) continue;
    if (Sha1Digest(authority->signingKeyDer) != keyDigest) continue;
    if (!RsaVerifyDigest(authority->signingKeyDer, signature, signedDigest)) continue;
    counted.insert(identity);
    ++result.good;
  }
  return result;
}

}  // namespace bh
