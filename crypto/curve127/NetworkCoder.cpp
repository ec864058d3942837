#include "crypto/curve127/NetworkCoder.h"

#include <cstring>
#include <vector>

#include "crypto/curve127/BlockHash.h"
#include "crypto/curve25519/CurveSupport.h"

namespace bh {

namespace {

constexpr size_t kElementSize = 16;
constexpr size_t kGroupBytes = 63;

struct CodedRow {
  std::vector<Scalar127> entries;  // k coefficients, then m payload symbols
  int32_t tag = 0;
};

// The index of the first non-zero coefficient among the first k entries, or k.
uint32_t LeadingColumn(const std::vector<Scalar127>& entries, uint32_t k) {
  for (uint32_t c = 0; c < k; ++c)
    if (!Int127IsZero(entries[c])) return c;
  return k;
}

// A uniformly drawn scalar with 3 <= v <= n - 3. The coefficients decide
// whether a bad packet can hide in a combination, so they come from the
// system's generator and cannot be predicted from earlier output.
Scalar127 RandomScalar() {
  Scalar127 limit = kCurve127Order;
  limit.w[0] -= 3;  // n - 3; the low word of n is far above 3
  for (;;) {
    const std::string bytes = curve::RandomByteString(16);
    Scalar127 v = Int127FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()));
    v.w[3] &= 0x7fffffff;
    bool small = v.w[3] == 0 && v.w[2] == 0 && v.w[1] == 0 && v.w[0] < 3;
    bool large = false;
    for (int i = 3; i >= 0; --i) {
      if (v.w[i] != limit.w[i]) {
        large = v.w[i] > limit.w[i];
        break;
      }
    }
    if (!small && !large) return v;
  }
}

void ScaleAll(std::vector<Scalar127>& v, const Scalar127& f) {
  for (auto& e : v) ScalarMul127(e, f);
}

}  // namespace

struct NetworkCoder::State {
  std::vector<CodedRow> rows;
  uint32_t verified = 0;
  uint32_t k = 0;
  uint32_t symbols = 0;
  BlockHashParams hash;
  bool generatorsDerived = false;

  uint32_t M() const { return k ? symbols / k : 0; }
  size_t Width() const { return static_cast<size_t>(k) + M(); }
};

NetworkCoder::NetworkCoder() : state_(std::make_unique<State>()) {}
NetworkCoder::~NetworkCoder() = default;

void NetworkCoder::SetParams(uint32_t k, uint32_t dataSize) {
  state_->k = k;
  state_->symbols = 4 * (dataSize / kGroupBytes);
}

void NetworkCoder::ClearRows() {
  state_->rows.clear();
  state_->verified = 0;
}

uint32_t NetworkCoder::VerifiedCount() const { return state_->verified; }
uint32_t NetworkCoder::RowCount() const { return static_cast<uint32_t>(state_->rows.size()); }
uint32_t NetworkCoder::BlockCount() const { return state_->k; }

void NetworkCoder::InitHashParams(const std::string& salt) {
  state_->hash.salt = salt.empty() ? curve::RandomByteString(16) : salt;
  GenerateGenerators(state_->hash, state_->M());
  state_->generatorsDerived = true;
}

std::string NetworkCoder::GetBlockHash(uint32_t i) const {
  const State& s = *state_;
  const uint32_t m = s.M();
  if (i >= s.rows.size() || !s.generatorsDerived || s.hash.generators.size() < m) return {};
  CurvePoint h = HashSymbols(s.hash, s.rows[i].entries.data() + s.k, m);
  std::string out = CompressPoint(h);
  return i == 0 ? s.hash.salt + out : out;
}

bool NetworkCoder::LoadHashParams(const std::string& blob) {
  State& s = *state_;
  if (s.k == 0 || blob.size() != kElementSize * (static_cast<size_t>(s.k) + 1)) return false;
  s.hash.salt = blob.substr(0, kElementSize);
  GenerateGenerators(s.hash, s.M());
  s.generatorsDerived = true;
  s.hash.blockHashes.clear();
  const auto* bytes = reinterpret_cast<const uint8_t*>(blob.data());
  for (uint32_t i = 0; i < s.k; ++i) {
    const uint8_t* element = bytes + kElementSize * (i + 1);
    CurvePoint p;
    if (!DecompressPoint(p, element, (element[15] >> 7) != 0)) return false;
    s.hash.blockHashes.push_back(p);
  }
  return true;
}

uint32_t NetworkCoder::LoadSourceData(const std::string& data) {
  State& s = *state_;
  s.rows.clear();
  const uint32_t m = s.M();
  for (uint32_t i = 0; i < s.k; ++i) {
    CodedRow row;
    row.entries.assign(s.Width(), Scalar127{});
    const size_t blockLen = data.size() / s.k;
    const bool shapeOk = data.size() % s.k == 0 && blockLen % kGroupBytes == 0 && 4 * blockLen / kGroupBytes == m;
    if (shapeOk) {
      row.entries[i] = Scalar127{{1, 0, 0, 0}};
      const auto* block = reinterpret_cast<const uint8_t*>(data.data()) + i * blockLen;
      for (size_t g = 0; g < blockLen / kGroupBytes; ++g) {
        const uint8_t* grp = block + g * kGroupBytes;
        uint8_t sym[4][16] = {};
        std::memcpy(sym[0], grp, 16);
        std::memcpy(sym[1], grp + 16, 16);
        std::memcpy(sym[2], grp + 32, 16);
        std::memcpy(sym[3], grp + 48, 15);
        sym[0][15] &= 0x3f;
        sym[1][15] &= 0x3f;
        sym[2][15] &= 0x3f;
        sym[3][15] = static_cast<uint8_t>((grp[15] >> 6) + 4 * (grp[31] >> 6) + 16 * (grp[47] >> 6));
        for (int j = 0; j < 4; ++j) row.entries[s.k + 4 * g + j] = Int127FromBytes(sym[j]);
      }
    }
    s.rows.push_back(std::move(row));
  }
  s.verified = static_cast<uint32_t>(s.rows.size());
  return s.verified;
}

bool NetworkCoder::AddPacket(const std::string& packet, int32_t tag) {
  State& s = *state_;
  if (s.k == 0 || packet.size() != kElementSize * s.Width() || s.rows.size() >= s.k) return false;
  std::vector<Scalar127> entries(s.Width());
  const auto* bytes = reinterpret_cast<const uint8_t*>(packet.data());
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i] = Int127FromBytes(bytes + kElementSize * i);
    entries[i].w[3] &= 0x7fffffff;
    ScalarReduce127(entries[i]);
  }
  for (CodedRow& row : s.rows) {
    const uint32_t mine = LeadingColumn(entries, s.k);
    const uint32_t theirs = LeadingColumn(row.entries, s.k);
    if (mine < theirs) return false;
    if (mine > theirs) continue;
    // Eliminate column c without an inverse: packet * b - row * a.
    const Scalar127 a = entries[mine];
    const Scalar127 b = row.entries[mine];
    ScaleAll(row.entries, a);
    ScaleAll(entries, b);
    for (size_t i = 0; i < entries.size(); ++i) ScalarSub127(entries[i], row.entries[i]);
  }
  if (LeadingColumn(entries, s.k) != s.rows.size()) return false;
  s.rows.push_back(CodedRow{std::move(entries), tag});
  return true;
}

int32_t NetworkCoder::VerifyPending() {
  State& s = *state_;
  if (s.verified >= s.rows.size()) return 0;
  std::vector<Scalar127> combo(s.Width());
  for (size_t r = s.verified; r < s.rows.size(); ++r) {
    for (size_t i = 0; i < combo.size(); ++i) ScalarAdd127(combo[i], s.rows[r].entries[i]);
    ScaleAll(combo, RandomScalar());
  }
  if (VerifyPacket(s.hash, combo, s.k, s.symbols)) {
    s.verified = static_cast<uint32_t>(s.rows.size());
    return 0;
  }
  for (size_t j = s.verified; j < s.rows.size(); ++j) {
    if (VerifyPacket(s.hash, s.rows[j].entries, s.k, s.symbols)) continue;
    // Every pending row after the bad one was reduced against it and may carry
    // its error; keeping them would also leave a gap in the echelon order that
    // blocks all further packets. They are dropped with it.
    const int32_t tag = s.rows[j].tag;
    s.rows.resize(j);
    s.verified = static_cast<uint32_t>(j);
    return tag;
  }
  s.verified = static_cast<uint32_t>(s.rows.size());
  return 0;
}

std::string NetworkCoder::MakePacket() const {
  const State& s = *state_;
  if (s.verified == 0) return {};
  std::vector<Scalar127> combo(s.Width());
  for (size_t r = 0; r < s.verified; ++r) {
    for (size_t i = 0; i < combo.size(); ++i) ScalarAdd127(combo[i], s.rows[r].entries[i]);
    ScaleAll(combo, RandomScalar());
  }
  std::string out(kElementSize * combo.size(), '\0');
  for (size_t i = 0; i < combo.size(); ++i)
    Int127ToBytes(reinterpret_cast<uint8_t*>(out.data()) + kElementSize * i, combo[i]);
  return out;
}

bool NetworkCoder::Decode() {
  State& s = *state_;
  if (s.k == 0 || s.rows.size() < s.k) return false;
  for (size_t r = s.rows.size(); r-- > 0;) {
    Scalar127 inv = s.rows[r].entries[r];
    ScalarInvert127(inv);
    ScaleAll(s.rows[r].entries, inv);
    for (size_t j = r; j-- > 0;) {
      const Scalar127 f = s.rows[j].entries[r];
      if (Int127IsZero(f)) continue;
      for (size_t i = 0; i < s.rows[j].entries.size(); ++i) {
        Scalar127 t = s.rows[r].entries[i];
        ScalarMul127(t, f);
        ScalarSub127(s.rows[j].entries[i], t);
      }
    }
  }
  return true;
}

std::string NetworkCoder::GetData() const {
  const State& s = *state_;
  const uint32_t m = s.M();
  if (s.k == 0 || s.rows.size() < s.k || m == 0) return {};
  std::string out;
  out.reserve(static_cast<size_t>(s.k) * (m / 4) * kGroupBytes);
  for (uint32_t i = 0; i < s.k; ++i) {
    for (uint32_t g = 0; g + 4 <= m; g += 4) {
      uint8_t sym[4][16];
      for (int j = 0; j < 4; ++j) Int127ToBytes(sym[j], s.rows[i].entries[s.k + g + j]);
      uint8_t grp[kGroupBytes];
      std::memcpy(grp, sym[0], 16);
      std::memcpy(grp + 16, sym[1], 16);
      std::memcpy(grp + 32, sym[2], 16);
      std::memcpy(grp + 48, sym[3], 15);
      const uint8_t top = sym[3][15];
      grp[15] = static_cast<uint8_t>((grp[15] & 0x3f) | ((top & 3) << 6));
      grp[31] = static_cast<uint8_t>((grp[31] & 0x3f) | (((top >> 2) & 3) << 6));
      grp[47] = static_cast<uint8_t>((grp[47] & 0x3f) | (((top >> 4) & 3) << 6));
      out.append(reinterpret_cast<const char*>(grp), kGroupBytes);
    }
  }
  return out;
}

}  // namespace bh
