#include "web/access/Captchas.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/time/Clock.h"
#include "crypto/RandomBytes.h"
#include "tests/files/system/AppLoop.h"

namespace bh::test {
namespace {

namespace fs = std::filesystem;

class CaptchasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(std::getenv("BH_TEST_ROOT")) /
           ("site_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(root / "0_site" / "captchas");
    site = MakeObject<PropertyObject>(PropertyMap(), ConstructionStack()).object;
    StringList path;
    for (const auto& part : root) {
      if (part != "/") path.push_back(part.string());
    }
    Props()->Set(Value(HashName("path")), Value(path));
  }
  void TearDown() override { SetBuiltinCaptchaFiles({}); }
  IProp* Props() { return CastTo<IProp>(site.Get()); }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root / "0_site" / "captchas" / name, std::ios::binary) << content;
  }
  uint32_t Check(std::string_view token, std::string_view answer, std::string_view address = "10.0.0.1") {
    auto [code] = Await<uint32_t>([&](std::function<void(uint32_t)> done) {
      return CheckCaptcha(site.Get(), token, answer, address, done);
    });
    return code;
  }
  std::pair<std::string, uint32_t> Pick() {
    auto [token, code] = Await<std::string, uint32_t>([&](std::function<void(std::string, uint32_t)> done) {
      return PickCaptcha(site.Get(), done);
    });
    return {token, code};
  }
  size_t SpentCount() { return Props()->Get(Value(kUsedCaptchaTokensId)).GetMap().size(); }

  fs::path root;
  InterfacePtr<IObj> site;
};

TEST_F(CaptchasTest, TokensNameTheirImageAndAreSpentOnFirstCheck) {
  Write("sixteen_byte.png", "x");
  Write("sixteen_byte.png.answer.txt", "Seven\r\n");
  Write("seventeen_byt.png", "x");
  const auto [token, code] = Pick();
  ASSERT_EQ(code, 0u);
  ASSERT_EQ(token.size(), 39u);
  EXPECT_EQ(token.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos);
  EXPECT_EQ(DecodeCaptchaToken(token, GetCaptchaKey(site.Get())), "sixteen_byte.png");
  EXPECT_EQ(Check(token, "  sEVEN "), 0u);
  EXPECT_EQ(Check(token, "seven"), kCaptchaFailed);  // spent

  const auto [other, code2] = Pick();
  EXPECT_EQ(Check(other, "wrong"), kCaptchaFailed);
  EXPECT_EQ(Check(other, "seven"), kCaptchaFailed);  // a wrong answer spends it too
  EXPECT_EQ(Check("", "seven"), kCaptchaMissing);
  const auto [third, code3] = Pick();
  EXPECT_EQ(Check(third, "  "), kCaptchaFailed);
  EXPECT_EQ(Check(third, "seven"), kCaptchaFailed);
}

TEST_F(CaptchasTest, SpellingsOfOneTokenAreOneToken) {
  Write("a.png", "x");
  Write("a.png.answer.txt", "yes");
  const std::string token = Pick().first;
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The last character carries three spare bits; another value of them
  // decodes to the same bytes.
  std::string padded = token;
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz234567";
  padded.back() = alphabet[(alphabet.find(token.back()) ^ 0x7)];
  ASSERT_EQ(Base32Decode(std::string_view(padded)), Base32Decode(std::string_view(token)));
  ASSERT_EQ(DecodeCaptchaToken(upper, GetCaptchaKey(site.Get())), "a.png");
  EXPECT_EQ(Check(token, "yes"), 0u);
  EXPECT_EQ(Check(upper, "yes"), kCaptchaFailed);
  EXPECT_EQ(Check(padded, "yes"), kCaptchaFailed);
}

TEST_F(CaptchasTest, AlteredTokensDecodeToNothing) {
  const std::string key = GetCaptchaKey(site.Get());
  for (std::string_view name : {"a.png", "sixteen_byte.png"}) {
    const std::string token = EncodeCaptchaToken(name, static_cast<uint32_t>(MonotonicSeconds()), key);
    const std::string bytes = Base32Decode(std::string_view(token));
    ASSERT_EQ(DecodeCaptchaToken(token, key), name);
    for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
      std::string changed = bytes;
      changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
      EXPECT_EQ(DecodeCaptchaToken(Base32Encode(changed).substr(0, 39), key), "") << name << " bit " << bit;
    }
    EXPECT_EQ(DecodeCaptchaToken(token, std::string(32, 'k')), "");  // another site's key
    EXPECT_EQ(DecodeCaptchaToken(token, ""), "");
  }
  // Names that are not safe image file names never decode, even under the
  // right key.
  for (std::string_view name : {"../a.png", "a/b.png", "a.txt", "a.png.answer.txt", "x\x01.png", ".png"}) {
    EXPECT_EQ(DecodeCaptchaToken(EncodeCaptchaToken(name, 0, key), key), "") << name;
  }
  EXPECT_TRUE(IsCaptchaImageName("PIC.PNG"));
  EXPECT_TRUE(IsCaptchaImageName("p.jpeg"));
}

TEST_F(CaptchasTest, ExpiredTokensAndGarbageAreRefusedWithoutBeingRecorded) {
  Write("a.png", "x");
  Write("a.png.answer.txt", "yes");
  const std::string key = GetCaptchaKey(site.Get());
  const uint32_t now = static_cast<uint32_t>(MonotonicSeconds());
  EXPECT_EQ(Check(EncodeCaptchaToken("a.png", now - uint32_t(kCaptchaLifetimeSeconds) - 1, key), "yes"),
            kCaptchaFailed);
  EXPECT_EQ(Check(EncodeCaptchaToken("a.png", now + 100, key), "yes"), kCaptchaFailed);
  const std::string solved = Pick().first;
  EXPECT_EQ(Check(solved, "yes"), 0u);
  // A flood of tokens that do not decode leaves the record alone.
  int refused = 0;
  for (int i = 0; i < 12000; ++i) {
    CancelCallable keep = CheckCaptcha(site.Get(), Base32Encode(RandomBytes(24)).substr(0, 39), "yes", "10.0.0.1",
                                       [&](uint32_t code) { refused += code == kCaptchaFailed; });
    (void)keep;
  }
  Drain();
  EXPECT_EQ(refused, 12000);
  EXPECT_EQ(SpentCount(), 1u);
  EXPECT_EQ(Check(solved, "yes"), kCaptchaFailed);
}

// One address spending far past its share is refused; another address's
// valid token still passes.
TEST_F(CaptchasTest, OneAddressCannotFillTheSpentRecordForOthers) {
  Write("a.png", "x");
  Write("a.png.answer.txt", "yes");
  size_t passed = 0;
  for (size_t i = 0; i < 5 * kMaxSpentCaptchasPerAddress; ++i) passed += Check(Pick().first, "yes", "192.0.2.7") == 0;
  EXPECT_EQ(passed, kMaxSpentCaptchasPerAddress);
  EXPECT_EQ(SpentCount(), kMaxSpentCaptchasPerAddress);
  EXPECT_EQ(Check(Pick().first, "yes", "198.51.100.9"), 0u);
  const std::string token = Pick().first;
  EXPECT_EQ(Check(token, "no", "198.51.100.9"), kCaptchaFailed);
  EXPECT_EQ(Check(token, "yes", "198.51.100.10"), kCaptchaFailed) << "spent by its first check";
}

TEST_F(CaptchasTest, PickingFromTheFolderOrTheBuiltInSet) {
  int loads = 0;
  SetBuiltinCaptchaFiles({[] { return std::vector<std::string>{"captcha1.png", "captcha1.png.answer.txt"}; },
                          [&](std::string_view path) -> std::string {
                            ++loads;
                            return path == "captchas/captcha1.png.answer.txt" ? "built\nin" : "";
                          }});
  // An empty folder falls back to the built-in set, also for the answer.
  auto [token, code] = Pick();
  ASSERT_EQ(code, 0u);
  EXPECT_EQ(DecodeCaptchaToken(token, GetCaptchaKey(site.Get())), "captcha1.png");
  EXPECT_EQ(Check(token, "IN"), 0u);
  EXPECT_EQ(loads, 1);
  // A folder holding files but no image offers nothing.
  Write("notes.txt", "x");
  EXPECT_EQ(Pick(), std::make_pair(std::string(), kNoCaptchaAvailable));
}

TEST(CaptchaAnswerTest, LinesAndCase) {
  const struct {
    std::string file;
    std::string answer;
    bool match;
  } table[] = {
      {"one\r\ntwo\rthree\nfour", "two", true},
      {"one\r\ntwo\rthree\nfour", "three", true},
      {"one\r\ntwo\rthree\nfour", "four", true},
      {"one\r\ntwo\rthree\nfour", "one", true},
      {"word\r", " WoRd\t", true},
      {"word.", "word", false},
      {"word", "wo rd", false},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9", true},
      {"", "x", false},
      {"x", "", false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(CaptchaAnswerMatches(row.file, row.answer), row.match) << row.file << "/" << row.answer;
  }
}

}  // namespace
}  // namespace bh::test
