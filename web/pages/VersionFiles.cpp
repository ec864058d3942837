#include "web/pages/VersionFiles.h"

#include "base/text/BaseEncoding.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "crypto/ConstantTime.h"
#include "crypto/Digest.h"
#include "net/address/PackedAddress.h"
#include "web/front/FrontKeys.h"
#include "web/pages/PageViewRecord.h"

namespace bh {

namespace {

constexpr uint32_t kVersionsUserNameKey = HashName("username");
constexpr size_t kVersionCommentLimit = 512;

}  // namespace

uint32_t ParseCurrentVersionText(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return ParseUInt(text);
}

bool ParseVersionFileName(std::string_view name, uint32_t& number) {
  if (!name.ends_with(".txt")) return false;
  const uint32_t n = ParseUInt(name.substr(0, name.size() - 4));
  if (VersionFileName(n) != name) return false;
  number = n;
  return true;
}

std::string VersionFileName(uint32_t number) { return UIntToString(number) + ".txt"; }

bool HasDisabledSegment(const std::vector<std::string>& segments) {
  constexpr std::string_view prefix = "1_disabled_";
  for (const std::string& segment : segments) {
    if (segment.size() >= prefix.size() && EqualsNoCase(std::string_view(segment).substr(0, prefix.size()), prefix)) {
      return true;
    }
  }
  return false;
}

std::string FormKeyOfSession(IProp* session) {
  const std::string id = session ? session->Get(Value(front::kName)).CopyString() : std::string();
  return Base32Encode(Sha3_256(id));
}

bool FormKeyMatches(const Value& posted, std::string_view expected) {
  if (posted.Type() != ValueType::String) return false;
  // The length of a key is no secret: every key has 52 characters.
  return ConstantTimeEqual(posted.GetString(), expected);
}

namespace {

bool SessionIdMatchesSid(const PropertyMap& record, IProp* session) {
  const Value id = session ? session->Get(Value(front::kName)) : Value();
  if (id.Type() != ValueType::String) return false;
  return id.GetString() == Base32Decode(std::string_view(record.GetByName("sid").GetString()));
}

}  // namespace

bool IsOwnVersion(const PropertyMap& record, IProp* session) {
  const Value user = record.GetByName("user");
  if (user.IsTrue()) return session && user == session->Get(Value(kVersionsUserNameKey));
  return SessionIdMatchesSid(record, session);
}

bool IsVisitorsVersion(const PropertyMap& record, IProp* session) {
  const std::string name = session ? session->Get(Value(kVersionsUserNameKey)).CopyString() : std::string();
  if (!name.empty() && name == record.GetByName("user").GetString()) return true;
  const Value id = session ? session->Get(Value(front::kName)) : Value();
  return id.Type() == ValueType::String && !id.GetString().empty() && SessionIdMatchesSid(record, session);
}

Value VersionAddress(const PropertyMap& record, bool full) {
  if (full) return record.GetByName("ip");
  return Value(MaskedAddressToString(ParseAddress(record.GetByName("ip").GetString(), 0)));
}

std::string VersionComment(const PropertyMap& record) {
  const std::string& comment = record.GetByName("comment").GetString();
  return comment.substr(0, std::min(comment.size(), kVersionCommentLimit));
}

void AddPageTitleVariables(PropertyMap& vars, const PropertyMap& settings) {
  const std::string title = settings.GetByName("title").CopyString();
  for (const char* area : {"index", "window", "body"}) {
    vars.SetByName(std::string(area) + "_title", Value(TitleForArea(title, area)));
  }
}

}  // namespace bh
