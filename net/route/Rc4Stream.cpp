#include "net/route/Rc4Stream.h"

#include <utility>

#include "core/lifetime/RefCounted.h"
#include "core/object/HashName.h"
#include "core/object/PropertyMap.h"
#include "net/NetValue.h"

namespace bh {
namespace {

static_assert(Rc4Stream::kReadKeyId == HashName("readkey") && Rc4Stream::kWriteKeyId == HashName("writekey"));

uint32_t KeyId(const Value& key) {
  if (key.Type() == ValueType::UInt64 && (key.AsUInt64() >> 32) != 0) return 0;
  if (key.Type() == ValueType::Int64 && (static_cast<uint64_t>(key.AsInt64()) >> 32) != 0) return 0;
  return ValueLow32(key);
}

}  // namespace

InterfacePtr<IStrmSocket> CreateRc4Stream(InterfacePtr<IStrmSocket> inner, const std::string& readKey,
                                          const std::string& writeKey) {
  auto* made = new RefCounted<Rc4Stream>();
  InterfacePtr<IStrmSocket> result(static_cast<IStrmSocket*>(made));
  made->readState_ = Rc4Stream::Keyed(readKey);
  made->writeState_ = Rc4Stream::Keyed(writeKey);
  made->link_.Attach(std::move(inner));
  return result;
}

std::unique_ptr<Rc4Drop1024Stream> Rc4Stream::Keyed(const std::string& key) {
  if (key.empty()) return nullptr;
  return std::make_unique<Rc4Drop1024Stream>(key);
}

Rc4Stream::~Rc4Stream() { Close(); }

void* Rc4Stream::Cast(InterfaceId id) {
  if (id == ISocket::kId) return static_cast<ISocket*>(static_cast<IStrmSocket*>(this));
  if (id == IObj::kId) return static_cast<IProp*>(this);
  return ObjectImpl::Cast(id);
}

void Rc4Stream::Close() {
  user_ = nullptr;
  link_.Detach();
}

std::string Rc4Stream::Send(std::string&& bytes) {
  if (!link_) return std::move(bytes);
  if (!writeState_) return Inner()->Send(std::move(bytes));
  Rc4Drop1024Stream saved("");
  saved.CopyFrom(*writeState_);
  const std::string plain = bytes;
  writeState_->Apply(bytes.data(), bytes.size());
  std::string rest = Inner()->Send(std::move(bytes));
  if (rest.empty()) return rest;
  // The keystream must stand right after the bytes the inner socket took:
  // step back and go forward over exactly those; the caller gets its own
  // plain bytes back to write again.
  const size_t taken = plain.size() - rest.size();
  writeState_->CopyFrom(saved);
  std::string skip(taken, '\0');
  writeState_->Apply(skip.data(), skip.size());
  return plain.substr(taken);
}

void Rc4Stream::OnSocketReceived(Sink&, std::string&& bytes) {
  if (readState_) readState_->Apply(bytes.data(), bytes.size());
  if (user_) user_->OnReceived(std::move(bytes));
}

void Rc4Stream::OnSocketClosed(Sink&, NetErrorCode code) {
  InterfacePtr<IObj> hold(Self());
  link_.Drop();
  IStrmSocketUser* user = std::exchange(user_, nullptr);
  if (user) user->OnClosed(code);
}

Value Rc4Stream::Get(const Value& key) {
  const uint32_t id = KeyId(key);
  if (id == kReadKeyId) return Value(int32_t{readState_ ? 1 : 0});
  if (id == kWriteKeyId) return Value(int32_t{writeState_ ? 1 : 0});
  return ForwardedProperties::Get(key);
}

Value Rc4Stream::Set(const Value& key, Value value) {
  const uint32_t id = KeyId(key);
  if (id == kReadKeyId || id == kWriteKeyId) {
    (id == kReadKeyId ? readState_ : writeState_) = Keyed(value.GetString());
    return Value(int32_t{1});
  }
  return ForwardedProperties::Set(key, std::move(value));
}

}  // namespace bh
