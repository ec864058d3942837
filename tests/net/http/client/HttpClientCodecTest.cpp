#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/url/RelativeUrl.h"
#include "base/url/Url.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/ObjectImpl.h"
#include "core/usage/UsageCounters.h"
#include "core/usage/UsageTag.h"
#include "net/address/PackedAddress.h"
#include "net/http/client/HttpClientCodec.h"
#include "net/http/client/RequestHead.h"
#include "net/http/client/ResponseHead.h"
#include "tests/net/http/client/FakeStream.h"

namespace bh {
namespace {

std::string Gzip(const std::string& text, int windowBits = 31) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()) + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(ResponseHeadTest, StatusLinesHeadersAndLengths) {
  struct Case {
    const char* text;
    uint32_t status;
    uint32_t version;
    int64_t length;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 12", 200, 110, 12},
      {"ICY 200 OK", 200, 100, -1},
      {"http/1.0 404 Not Found", 404, 100, -1},
      {"HTTP/2 204 x\r\ncontent-length: 9", 204, 110, 0},
      {"HTTP/2224444444444444442 200 x", 200, 110, -1},
      {"HTTP/-9e999 200 x", 200, 100, -1},
      {"HTTP/1.1 304 x\r\nContent-Length: 500", 304, 110, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: abc", 200, 110, 0},
      {"FTP/1.1 200 OK", 0, 0, 0},
      {"HTTP/1.1", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ResponseHead head = ParseResponseHead(c.text);
    EXPECT_EQ(head.status, c.status) << c.text;
    EXPECT_EQ(head.version, c.version) << c.text;
    EXPECT_EQ(head.contentLength, c.length) << c.text;
  }
  const ResponseHead head = ParseResponseHead(
      "HTTP/1.1 200 OK\r\nSet-Cookie: a\r\nset-cookie: b\r\nSET-COOKIE: c\r\n"
      "X-Empty:\r\nx-empty: later\r\nX-Tab: a\tb\r\nA\x01"
      "b: v");
  EXPECT_EQ(head.headers.GetByName("set-cookie").GetStringList(), (StringList{"a", "b", "c"}));
  EXPECT_EQ(head.headers.GetByName("x-empty").GetString(), "later");
  EXPECT_EQ(head.headers.GetByName("x-tab").GetString(), "a_b");
  EXPECT_EQ(head.headers.GetByName("a_b").GetString(), "v");
  EXPECT_FALSE(HasValidContentLength(ParseResponseHead("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 1")));
  EXPECT_FALSE(HasValidContentLength(ParseResponseHead("HTTP/1.1 200 OK\r\nContent-Length: 1x")));
  EXPECT_TRUE(HasValidContentLength(ParseResponseHead("HTTP/1.1 200 OK\r\nContent-Length: 10")));
}

TEST(RequestHeadTest, HeadersFromTheAddressAndTheHeadText) {
  PropertyMap headers;
  headers.Set(Value("User-Agent"), Value("agent"));
  PropertyMap built = BuildRequestHeaders(
      headers, ParseUrl("http://me:@host/x:cookie:a=1;b=2;:header:X-One%3A%201%0D%0AX-Bare%0D%0AEvil%3A%20a%0Db"));
  EXPECT_EQ(built.GetByName("Authorization").GetString(), "Basic bWU6");
  EXPECT_EQ(built.GetByName("Cookie").GetString(), "a=1; b=2;");
  EXPECT_EQ(built.GetByName("X-One").GetString(), "1");
  EXPECT_EQ(built.GetByName("X-Bare").GetString(), "");
  EXPECT_TRUE(built.GetByName("User-Agent").IsEmpty());

  RequestHead head;
  head.method = "POST";
  head.hostValue = "example.test:8080";
  head.version = 110;
  head.contentLength = 10;
  head.headers.Set(Value("User-Agent"), Value("u"));
  head.headers.Set(Value("Connection"), Value("Close"));
  head.headers.Set(Value("Authorization"), Value("a"));
  head.headers.Set(Value("X-Injected"), Value("v\r\nEvil: 1"));
  head.headers.Set(Value("Bad Name"), Value("x"));
  EXPECT_EQ(BuildRequestText(head),
            "POST / HTTP/1.1\r\nAuthorization: a\r\nConnection: Close\r\nContent-Length: 10\r\n"
            "Host: example.test:8080\r\nUser-Agent: u\r\nX-Injected: vEvil: 1\r\n\r\n");
  RequestHead get;
  get.method = "GET";
  get.target = "/a b\r\n";
  get.version = 100;
  EXPECT_EQ(BuildRequestText(get), "GET /a%20b%0D%0A HTTP/1.0\r\n\r\n");
  RequestHead raw;
  raw.method = kRawRequestMethod;
  raw.target = " \x01GET /r HTTP/1.1\r\n";
  EXPECT_EQ(BuildRequestText(raw), "GET /r HTTP/1.1\r\n\r\n");
}

TEST(RelativeUrlTest, ResolvesAgainstTheBase) {
  const char* base = "http://h.test:81/a/b/c?q=1";
  const std::pair<const char*, const char*> cases[] = {
      {"/x", "http://h.test:81/x"},       {"d", "http://h.test:81/a/b/d"}, {"../d?z", "http://h.test:81/a/d?z"},
      {"?y", "http://h.test:81/a/b/c?y"}, {"https:other", "https:other"},  {"//o.test/p", "http://o.test/p"},
  };
  for (const auto& [reference, expected] : cases) EXPECT_EQ(ResolveRelativeUrl(base, reference), expected) << reference;
}

class RecordingUser : public ObjectImpl<ObjectImplRoot, IHTTPClientSocketUser> {
 public:
  void* Cast(InterfaceId id) override {
    if (id == ISocketUser::kId || id == IObj::kId) return static_cast<IHTTPClientSocketUser*>(this);
    return ObjectImpl::Cast(id);
  }
  void OnClosed(NetErrorCode code) override { log += "closed:" + std::to_string(code) + ";"; }
  void OnData(std::string&& bytes) override { body += bytes; }
  void SendBody() override {}
  uint32_t PendingBytes() override { return 0; }
  RequestHead TakeRequestHead() override { return {}; }
  void OnResponseHead(ResponseHead head) override {
    log += "head:" + std::to_string(head.status) + ":" + std::to_string(head.contentLength) + ";";
  }
  void OnResponseEnd(PropertyMap trailers) override {
    log += "end";
    for (const auto& [k, v] : trailers) log += ":" + k.GetString() + "=" + v.GetString();
    log += ";";
  }
  std::string log;
  std::string body;
};

struct CodecRun {
  std::string log;
  std::string body;
  bool closedBelow = false;
};

CodecRun Feed(const std::vector<std::string>& pieces, uint64_t limit = 0) {
  auto* stream = new RefCounted<test::FakeStream>();
  InterfacePtr<IStrmSocket> below(static_cast<IStrmSocket*>(stream));
  RefCounted<RecordingUser> user;
  user.AddRef();
  InterfacePtr<IHTTPClientSocket> codec = CreateHttpClientCodec(below, limit);
  codec->SetUser(static_cast<IHTTPClientSocketUser*>(&user));
  for (const std::string& piece : pieces) {
    if (stream->user_ == nullptr) break;
    stream->user_->OnReceived(std::string(piece));
  }
  CodecRun run{user.log, user.body, stream->closed};
  codec->SetUser(nullptr);
  codec->Close();
  return run;
}

std::vector<std::string> Bytewise(const std::string& text) {
  std::vector<std::string> out;
  for (char c : text) out.emplace_back(1, c);
  return out;
}

// Closing the chain closes the stream below once and lets it go: a second
// close, and the codec's release, find no layer, and the closed codec no
// longer reaches the stream.
TEST(HttpClientCodecTest, AChainIsClosedOnceAndThenNoLongerReached) {
  auto* stream = new RefCounted<test::FakeStream>();
  InterfacePtr<IStrmSocket> below(static_cast<IStrmSocket*>(stream));
  stream->local = ParseAddress("127.0.0.1", 40000);
  stream->remote = ParseAddress("127.0.0.2", 80);
  InterfacePtr<IHTTPClientSocket> codec = CreateHttpClientCodec(below, 0);
  EXPECT_EQ(codec->GetRemoteAddress(), stream->remote);
  codec->Close();
  EXPECT_EQ(stream->closes, 1);
  codec->Close();
  EXPECT_EQ(stream->closes, 1);
  EXPECT_EQ(codec->GetLocalAddress(), PackedAddress());
  EXPECT_EQ(codec->GetRemoteAddress(), PackedAddress());
  const int writableRequests = stream->writableRequests;
  codec->RequestWritable();
  EXPECT_EQ(stream->writableRequests, writableRequests);
  codec = nullptr;
  EXPECT_EQ(stream->closes, 1);
}

TEST(HttpClientCodecTest, ReadsResponsesWholeAndByteByByte) {
  const std::string gz = Gzip("hello gzip world");
  struct Case {
    std::string reply;
    std::string log;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "head:200:5;end;", "hello"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" +
           [&] {
             char size[16];
             snprintf(size, sizeof size, "%zx;ext=1", gz.size() - 5);
             return std::string(size) + "\r\n" + gz.substr(0, gz.size() - 5) + "\r\n5\r\n" + gz.substr(gz.size() - 5) +
                    "\r\n0\r\nX-Sum: 1\r\nx-sum: 2\r\nX-Other:  b \r\n\r\n";
           }(),
       "head:200:-1;end:x-other=b:x-sum=2;", "hello gzip world"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", "head:100:0;end;head:200:2;end;",
       "ok"},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
       "head:103:0;end;head:204:0;end;", ""},
      {"garbage line\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "head:0:0;end;head:200:0;end;", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx",
       "closed:" + std::to_string(neterr::kHttpInvalidContentLength) + ";", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\nx",
       "closed:" + std::to_string(neterr::kHttpInvalidContentLength) + ";", ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n",
       "head:200:-1;closed:" + std::to_string(neterr::kHttpChunkedEncodingError) + ";", ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00\r\n\r\n",
       "head:200:-1;closed:" + std::to_string(neterr::kHttpChunkedEncodingError) + ";", ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX",
       "head:200:-1;closed:" + std::to_string(neterr::kHttpChunkedEncodingError) + ";", "ab"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n",
       "closed:" + std::to_string(neterr::kHttpUnsupportedTransferEncoding) + ";", ""},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: br\r\n\r\n",
       "closed:" + std::to_string(neterr::kHttpUnsupportedContentEncoding) + ";", ""},
  };
  for (const Case& c : cases) {
    const CodecRun whole = Feed({c.reply});
    EXPECT_EQ(whole.log, c.log) << c.reply;
    EXPECT_EQ(whole.body, c.body) << c.reply;
    const CodecRun split = Feed(Bytewise(c.reply));
    EXPECT_EQ(split.log, c.log) << "byte by byte: " << c.reply;
    EXPECT_EQ(split.body, c.body) << "byte by byte: " << c.reply;
  }
}

TEST(HttpClientCodecTest, ReadingAndWritingAreChargedToTheCodecsUsageTag) {
  auto* stream = new RefCounted<test::FakeStream>();
  InterfacePtr<IStrmSocket> below(static_cast<IStrmSocket*>(stream));
  RefCounted<RecordingUser> user;
  user.AddRef();
  InterfacePtr<IHTTPClientSocket> codec = CreateHttpClientCodec(below, 0);
  codec->SetUser(static_cast<IHTTPClientSocketUser*>(&user));
  constexpr uint8_t kSlot = (HttpClientCodec::kUsageCategory << 4) | HttpClientCodec::kUsageSubcategory;
  const struct {
    const char* entry;
    std::function<void()> run;
  } entries[] = {
      {"data", [&] { stream->user_->OnReceived("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); }},
      {"writable", [&] { stream->user_->OnWritable(); }},
      {"write", [&] { EXPECT_EQ(codec->Send("body"), "body") << "no request body is expected"; }},
  };
  SetUsageTagsOn(true);
  SetUsageTag(7, 1);
  for (const auto& entry : entries) {
    const uint64_t before = gUsageCounters.switchesSinceSample[kSlot].load();
    entry.run();
    EXPECT_EQ(gUsageCounters.switchesSinceSample[kSlot].load(), before + 1) << entry.entry;
    EXPECT_EQ(GetUsageTag(), 0x0107) << entry.entry << " put the caller's tag back";
  }
  SetUsageTag(kNoUsageTag, kNoUsageTag);
  SetUsageTagsOn(false);
  EXPECT_EQ(user.log, "head:200:2;end;");
  codec->SetUser(nullptr);
  codec->Close();
}

TEST(HttpClientCodecTest, BodyEndsWithTheConnectionAndLimitsHold) {
  // A body without length ends when the connection closes in order.
  {
    auto* stream = new RefCounted<test::FakeStream>();
    InterfacePtr<IStrmSocket> below(static_cast<IStrmSocket*>(stream));
    RefCounted<RecordingUser> user;
    user.AddRef();
    InterfacePtr<IHTTPClientSocket> codec = CreateHttpClientCodec(below);
    codec->SetUser(static_cast<IHTTPClientSocketUser*>(&user));
    stream->user_->OnReceived("HTTP/1.0 200 OK\r\n\r\npart one ");
    stream->user_->OnReceived("part two");
    stream->user_->OnClosed(0);
    EXPECT_EQ(user.log, "head:200:-1;end;closed:0;");
    EXPECT_EQ(user.body, "part one part two");
  }
  // A gzip bomb: a few kilobytes that would inflate to 64 MB end the
  // response once the decoded bytes pass the limit.
  const std::string bomb = Gzip(std::string(64 << 20, 'a'));
  ASSERT_LT(bomb.size(), 100000u);
  const CodecRun run =
      Feed({"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n\r\n" +
            bomb},
           1 << 20);
  EXPECT_EQ(run.log, "head:200:-1;closed:" + std::to_string(neterr::kHttpResponseBodyOverflow) + ";");
  EXPECT_TRUE(run.closedBelow);
  EXPECT_LE(run.body.size(), size_t{1 << 20});
  // So does a plain body beyond the limit, and a head beyond its own.
  EXPECT_EQ(Feed({"HTTP/1.1 200 OK\r\n\r\n" + std::string(2000, 'x')}, 1000).log,
            "head:200:-1;closed:" + std::to_string(neterr::kHttpResponseBodyOverflow) + ";");
  EXPECT_EQ(Feed({"HTTP/1.1 200 OK\r\nX: " + std::string(HttpClientCodec::kMaxHeadBytes, 'x')}).log,
            "closed:" + std::to_string(neterr::kHttpResponseHeaderOverflow) + ";");
  // Bytes after the end of the compressed stream are an error; a stream
  // cut short decodes to what came.
  const std::string gz = Gzip("abcdef");
  EXPECT_EQ(Feed({"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size() + 1) +
                  "\r\n\r\n" + gz + "!"})
                .log,
            "head:200:-1;closed:" + std::to_string(neterr::kHttpGzipError) + ";");
  const std::string deflated = Gzip("abcdef", 15);
  const CodecRun cut =
      Feed({"HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\n\r\n" + deflated.substr(0, deflated.size() - 4)});
  EXPECT_EQ(cut.body, "abcdef");
}

}  // namespace
}  // namespace bh
