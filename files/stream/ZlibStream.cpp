#include "files/stream/ZlibStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace bh {
namespace {

constexpr int kLevel = 9;
constexpr int kGzipWindowBits = 31;  // 32 KiB window, gzip framing
constexpr int kMemoryLevel = 8;
constexpr size_t kPendingLimit = 262144;
constexpr size_t kOutputStep = 32768;
constexpr uint64_t kReadAhead = 1024;

}  // namespace

struct ZlibStream::State {
  z_stream deflater{};
  z_stream inflater{};
  bool deflaterStarted = false;
  bool inflaterStarted = false;

  ~State() {
    if (deflaterStarted) deflateEnd(&deflater);
    if (inflaterStarted) inflateEnd(&inflater);
  }
};

ZlibStream::ZlibStream(IStrm& next) : StreamFilter(next), state_(std::make_unique<State>()) {
  if (deflateInit2(&state_->deflater, kLevel, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw GZException();
  }
  state_->deflaterStarted = true;
  if (inflateInit2(&state_->inflater, kGzipWindowBits) != Z_OK) throw GZException();
  state_->inflaterStarted = true;
}

ZlibStream::~ZlibStream() = default;

void ZlibStream::Write(std::string_view data) {
  if (!writingStarted_) {
    if (deflateReset(&state_->deflater) != Z_OK) throw GZException();
    writingStarted_ = true;
  }
  pending_.append(data);
  if (pending_.size() > kPendingLimit) Deflate(false);
}

void ZlibStream::Deflate(bool force) {
  if (pending_.empty() && !force) return;
  z_stream& z = state_->deflater;
  std::string result;
  unsigned char out[kOutputStep];
  size_t pos = 0;
  do {
    // zlib counts input in 32-bit units; larger writes go in pieces.
    const size_t piece = std::min<size_t>(pending_.size() - pos, UINT32_MAX);
    z.next_in = reinterpret_cast<Bytef*>(pending_.data() + pos);
    z.avail_in = static_cast<uInt>(piece);
    pos += piece;
    while (true) {
      z.next_out = out;
      z.avail_out = sizeof out;
      const int rc = deflate(&z, Z_SYNC_FLUSH);
      result.append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
      if ((rc == Z_STREAM_END || rc == Z_BUF_ERROR) && z.avail_in == 0) break;
      if (rc != Z_OK) throw GZException();
    }
  } while (pos < pending_.size());
  pending_.clear();
  next_.Write(result);
}

void ZlibStream::Flush() {
  if (writingStarted_) Deflate(false);
  next_.Flush();
}

void ZlibStream::Inflate(const char* input, size_t length) {
  z_stream& z = state_->inflater;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
  z.avail_in = static_cast<uInt>(length);
  unsigned char out[kOutputStep];
  while (true) {
    z.next_out = out;
    z.avail_out = sizeof out;
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    decoded_.append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
    if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) {
      // Input left over after the end of the gzip stream is damage too.
      if (z.avail_in != 0) throw GZException();
      break;
    }
    if (rc != Z_OK) throw GZException();
  }
}

std::string ZlibStream::Read(uint64_t maxBytes, bool partialOk) {
  if (!readingStarted_) {
    if (inflateReset(&state_->inflater) != Z_OK) throw GZException();
    readingStarted_ = true;
  }
  while (maxBytes > decoded_.size()) {
    const uint64_t missing = maxBytes - decoded_.size();
    const uint64_t ask = missing > UINT64_MAX - kReadAhead ? UINT64_MAX : missing + kReadAhead;
    const std::string input = next_.Read(ask, true);
    if (input.empty()) {
      if (!partialOk) throw EndException();
      break;
    }
    // zlib counts input in 32-bit units; larger reads go in pieces.
    for (size_t pos = 0; pos < input.size(); pos += UINT32_MAX) {
      Inflate(input.data() + pos, std::min<size_t>(input.size() - pos, UINT32_MAX));
    }
  }
  const size_t take = static_cast<size_t>(std::min<uint64_t>(maxBytes, decoded_.size()));
  std::string result = decoded_.substr(0, take);
  decoded_.erase(0, take);
  return result;
}

}  // namespace bh
