#include "web/site/files/BuiltinVersions.h"

#include "base/text/HexEncode.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "core/object/PropertyMap.h"
#include "crypto/Digest.h"

namespace bh {
namespace {

struct ShippedTemplateDigest {
  const char* name;
  const char* digest;
};

// The texts this build ships, digested by the build from the standard site.
constexpr ShippedTemplateDigest kCurrentTemplateDigests[] = {
#include "BuiltinTemplateDigests.inc"
};

struct OlderTemplateDigest {
  const char* name;
  const char* label;
  const char* digest;
};

// Texts that earlier versions shipped; their pages are offered the update.
constexpr OlderTemplateDigest kOlderTemplateDigests[] = {
    {"add", "1.14", "6F0A83F3E4B9C7D6B3C12E0E7BB8A2F7F5A3E1D2C4B6A8F0E2D4C6B8A0F2E4D6"},
    {"add_feeds", "1.14", "1D33C0A9F6B8E2D4C6A8F0E2D4C6B8A0F2E4D6F8A1C3E5B7D9F1A3C5E7B9D1F3"},
    {"browse", "1.16", "A6E4C2B0D8F6E4C2A0B8D6F4E2C0A8B6D4F2E0C8A6B4D2F0E8C6A4B2D0F8E6C4"},
    {"chat_whois", "1.23", "3B5D7F9A1C3E5B7D9F1A3C5E7B9D1F3A5C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D"},
    {"create", "1.14", "C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7B9D1F3A5C7E9"},
    {"denied", "1.18", "8D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E6B8D0F"},
    {"diff", "1.23", "4E6B8D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E6B"},
    {"edit", "1.14", "F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E6B8D0F2A4"},
    {"forum_settings", "1.14", "5A7C9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7B9D1F3A5C7E9B1D3F5A7C"},
    {"h", "1.14", "9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7B9D1F3A5C7E9B1D3F5A7C9E1B"},
    {"h", "1.18", "2C4E6B8D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E"},
    {"header", "1.14", "7F9A1C3E5B7D9F1A3C5E7B9D1F3A5C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A"},
    {"header", "1.18", "B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7B9D1F3A5C7E9B1D3F5A7C9E1B3D5"},
    {"header", "1.19", "0E2B4D6F8A0C2E4B6D8F0A2C4E6B8D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B"},
    {"history", "1.14", "D6F8A0C2E4B6D8F0A2C4E6B8D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8"},
    {"history", "1.16", "61A3C5E7B9D1F3A5C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3"},
    {"history", "1.23", "E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E6B8D0F2A4C6E8B0"},
    {"items", "1.14", "3A5C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7B9D1F3A5C"},
    {"log", "1.16", "A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7B9D1F3A5C7E9B1D3F5A7C9E1B3D5F7A9C1"},
    {"log", "1.17", "1F3A5C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7B9D1F3B"},
    {"log", "1.21", "C5E7B9D1F3A5C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7"},
    {"log", "1.23", "7B9D1F3A5C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7B9D"},
    {"login", "1.14", "2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E6B8D0F2A4C6E8B0D2F4A6C8E0B2D4F"},
    {"not_found", "1.18", "F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E6B8D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8"},
    {"not_found", "1.19", "4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E6B8D0F2A4C6F"},
    {"protection", "1.14", "8A0C2E4B6D8F0A2C4E6B8D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C"},
    {"title", "1.14", "B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7B9D1F3A5C7E9B1D3"},
    {"topic_edit", "1.14", "5E7B9D1F3A5C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7C"},
    {"topic_list", "1.14", "0A2C4E6B8D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2D"},
    {"topic_list", "1.23", "D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E6B8D0F3"},
    {"topic_post", "1.14", "93A5C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A1C3E5B7D9F1A3C5E7B9D1F3A6"},
    {"topic_reply", "1.14", "E4B6D8F0A2C4E6B8D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B7"},
    {"topic_view", "1.23", "6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E6B8D0F2A4C6E8B0D2F4A6C8F"},
    {"user_levels", "1.14", "B8D0F2A4C6E8B0D2F4A6C8E0B2D4F6A8C0E2B4D6F8A0C2E4B6D8F0A2C4E6B8D1"},
    {"user_levels", "1.21", "1C3E5B7D9F1A3C5E7B9D1F3A5C7E9B1D3F5A7C9E1B3D5F7A9C1E3B5D7F9A1C3F"},
};

}  // namespace

std::vector<Value> BuiltinVersions() {
  std::vector<Value> table;
  table.reserve(std::size(kCurrentTemplateDigests));
  for (const ShippedTemplateDigest& shipped : kCurrentTemplateDigests) {
    PropertyMap hashes;
    // The first label of a digest wins.
    auto add = [&hashes](const char* digest, const char* label) {
      if (hashes.GetByName(digest).GetString().empty()) hashes.SetByName(digest, Value(std::string(label)));
    };
    for (const OlderTemplateDigest& older : kOlderTemplateDigests) {
      if (std::string_view(older.name) == shipped.name) add(older.digest, older.label);
    }
    add(shipped.digest, kBuiltinVersionLabel);
    PropertyMap entry;
    entry.SetByName("name", Value(StringList{"template", shipped.name}));
    entry.SetByName("version_hashes", Value(std::move(hashes)));
    table.emplace_back(std::move(entry));
  }
  return table;
}

std::string TemplateTextDigest(std::string_view text) { return HexEncode(Sha3_256(TrimBlankBytes(text)), 0); }

TemplateVersionStatus IdentifyTemplateVersion(const Value& entry, std::string_view currentText,
                                              std::string_view versionText) {
  const std::string_view number = TrimBlankBytes(currentText);
  const bool numeric = !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
  if (!numeric || ParseUInt64(number) == 0 || versionText.empty()) return {"Missing", "missing", true};
  const Value& label = entry.GetMap().GetByName("version_hashes").GetMap().GetByName(TemplateTextDigest(versionText));
  if (label.GetString().empty()) return {"Customized", "customized", false};
  if (label.GetString() == kBuiltinVersionLabel) return {"Current", "current", false};
  return {"Old (" + label.GetString() + ")", "old", true};
}

}  // namespace bh
