#include <gtest/gtest.h>

#include "core/lifetime/RefCounted.h"
#include "crypto/Rc4.h"
#include "net/route/Rc4Stream.h"
#include "tests/net/http/client/FakeStream.h"

namespace bh {
namespace {

class Receiver : public ObjectImpl<ObjectImplRoot, IStrmSocketUser> {
 public:
  void* Cast(InterfaceId id) override {
    if (id == ISocketUser::kId || id == IObj::kId) return static_cast<IStrmSocketUser*>(this);
    return ObjectImpl::Cast(id);
  }
  void OnClosed(NetErrorCode code) override { closed = static_cast<int>(code); }
  void OnReceived(std::string&& bytes) override { received += bytes; }
  void OnWritable() override {}
  uint32_t PendingOutputBytes() override { return 0; }
  std::string received;
  int closed = -1;
};

struct Side {
  Side(const std::string& readKey, const std::string& writeKey)
      : fake(new RefCounted<test::FakeStream>()),
        inner(static_cast<IStrmSocket*>(fake)),
        stream(CreateRc4Stream(inner, readKey, writeKey)) {
    receiver.AddRef();
    stream->SetUser(static_cast<IStrmSocketUser*>(&receiver));
  }
  ~Side() { stream->Close(); }
  test::FakeStream* fake;
  InterfacePtr<IStrmSocket> inner;
  InterfacePtr<IStrmSocket> stream;
  RefCounted<Receiver> receiver;
};

TEST(Rc4StreamTest, EnciphersEachDirectionWithItsKey) {
  const std::string plain = "ten bytes!";
  {
    Side open("", "");
    EXPECT_EQ(open.stream->Send(std::string(plain)), "");
    EXPECT_EQ(open.fake->sent, plain);
    open.fake->user_->OnReceived("in");
    EXPECT_EQ(open.receiver.received, "in");
    EXPECT_EQ(CastTo<IProp>(open.stream.Get())->Get(Value(Rc4Stream::kReadKeyId)), Value(int32_t{0}));
  }
  Side writer("", "key");
  Side reader("key", "");
  EXPECT_EQ(CastTo<IProp>(reader.stream.Get())->Get(Value(Rc4Stream::kReadKeyId)), Value(int32_t{1}));
  // The inner socket takes 3 of the 10 bytes: the other 7 come back plain,
  // and writing them again continues the same keystream.
  writer.fake->acceptLimit = 3;
  EXPECT_EQ(writer.stream->Send(std::string(plain)), plain.substr(3));
  writer.fake->acceptLimit = ~size_t{0};
  EXPECT_EQ(writer.stream->Send(plain.substr(3)), "");
  EXPECT_EQ(writer.fake->sent, Rc4Drop1024(plain, "key"));
  EXPECT_NE(writer.fake->sent, plain);
  reader.fake->user_->OnReceived(std::string(writer.fake->sent));
  EXPECT_EQ(reader.receiver.received, plain);
  // Without its key the direction passes bytes unchanged.
  EXPECT_EQ(CastTo<IProp>(writer.stream.Get())->Set(Value(Rc4Stream::kWriteKeyId), Value("")), Value(int32_t{1}));
  writer.stream->Send("plain");
  EXPECT_EQ(writer.fake->sent.substr(plain.size()), "plain");
  writer.fake->user_->OnClosed(7);
  EXPECT_EQ(writer.receiver.closed, 7);
}

}  // namespace
}  // namespace bh
