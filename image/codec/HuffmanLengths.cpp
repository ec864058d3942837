// Code lengths limited to a maximum bit length, by the boundary package-merge
// algorithm (Katajainen, Moffat and Turpin).
#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "image/codec/Deflate.h"

namespace bh {
namespace {

struct Leaf {
  uint64_t weight;
  unsigned symbol;
};

// A chain: its weight, the number of leaves it counts in its list, and the
// chain it continues in the list below.
struct Chain {
  uint64_t weight;
  unsigned leafCount;
  int32_t tail;
};

class PackageMerge {
 public:
  PackageMerge(const std::vector<Leaf>& leaves, unsigned maxBits) : leaves_(leaves), lists_(maxBits) {
    chains_.reserve(size_t(maxBits) * 2 * leaves.size() + 2);
    const int32_t first = Make(leaves[0].weight, 1, -1);
    const int32_t second = Make(leaves[1].weight, 2, -1);
    for (auto& list : lists_) list = {first, second};
  }

  void Run(unsigned* lengths) {
    const unsigned top = unsigned(lists_.size()) - 1;
    for (size_t i = 2; i < 2 * leaves_.size() - 2; ++i) Step(top);
    for (int32_t c = lists_[top][1]; c >= 0; c = chains_[c].tail) {
      for (unsigned i = 0; i < chains_[c].leafCount; ++i) ++lengths[leaves_[i].symbol];
    }
  }

 private:
  int32_t Make(uint64_t weight, unsigned leafCount, int32_t tail) {
    chains_.push_back({weight, leafCount, tail});
    return int32_t(chains_.size() - 1);
  }

  // Adds one chain to list `c`: the next leaf when it weighs less than the
  // two lookahead chains of the list below, else their package.
  void Step(unsigned c) {
    const unsigned last = chains_[lists_[c][1]].leafCount;
    if (c == 0) {
      if (last >= leaves_.size()) return;
      lists_[c][0] = lists_[c][1];
      lists_[c][1] = Make(leaves_[last].weight, last + 1, -1);
      return;
    }
    const uint64_t sum = chains_[lists_[c - 1][0]].weight + chains_[lists_[c - 1][1]].weight;
    lists_[c][0] = lists_[c][1];
    if (last < leaves_.size() && sum > leaves_[last].weight) {
      lists_[c][1] = Make(leaves_[last].weight, last + 1, chains_[lists_[c][1]].tail);
      return;
    }
    lists_[c][1] = Make(sum, last, lists_[c - 1][1]);
    // The package used up both lookahead chains of the list below.
    Step(c - 1);
    Step(c - 1);
  }

  const std::vector<Leaf>& leaves_;
  std::vector<std::array<int32_t, 2>> lists_;
  std::vector<Chain> chains_;
};

}  // namespace

unsigned PngHuffmanCodeLengths(std::vector<unsigned>& lengths, const unsigned* frequencies, size_t count,
                               unsigned maxBits) {
  if (count == 0) return 80;
  if (maxBits < 64 && (uint64_t(1) << maxBits) < count) return 80;
  try {
    lengths.assign(count, 0);
    std::vector<Leaf> leaves;
    for (size_t i = 0; i < count; ++i) {
      if (frequencies[i]) leaves.push_back({frequencies[i], unsigned(i)});
    }
    // Every code gets at least two symbols, as some decoders need.
    if (leaves.empty()) {
      lengths[0] = 1;
      if (count > 1) lengths[1] = 1;
      return 0;
    }
    if (leaves.size() == 1) {
      lengths[leaves[0].symbol] = 1;
      const unsigned other = leaves[0].symbol == 0 ? 1 : 0;
      if (other < count) lengths[other] = 1;
      return 0;
    }
    std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) { return a.weight < b.weight; });
    PackageMerge(leaves, maxBits).Run(lengths.data());
    return 0;
  } catch (const std::bad_alloc&) {
    return 83;
  }
}

}  // namespace bh
