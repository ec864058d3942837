// ACME replies: any bytes read as JSON either fail with the parsing
// exception or give a value from which the challenge choice and the error
// text are taken without fault; a chosen token is canonical base64url of
// at most 256 bytes, so it is safe as a path segment.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json/JSONParsingException.h"
#include "base/json/JsonReader.h"
#include "base/text/BaseEncoding.h"
#include "services/acme/AcmeRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bh::Value reply;
  try {
    reply = bh::ParseJson(text, bh::TopLevelKeys::LowerCase);
  } catch (const bh::JSONParsingException&) {
    return 0;
  }
  const bh::HttpChallengeChoice choice = bh::ChooseHttpChallenge(reply);
  if (choice.found) {
    if (choice.token.empty() || choice.token.size() > 256) std::abort();
    if (choice.token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") !=
        std::string::npos) {
      std::abort();
    }
    if (bh::Base64UrlEncode(bh::Base64UrlDecode(choice.token)) != choice.token) std::abort();
  }
  const std::string error = bh::BadChallengeStatusText(choice);
  if (error.find_first_of("\r\n") != std::string::npos) std::abort();
  (void)bh::PeerTextForError(reply.GetMap().GetByName("status").GetString(), 32);
  return 0;
}
