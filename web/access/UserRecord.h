#pragma once
// A site's user records (0_site/users/<folded name>.txt, name-value lines)
// as the web handlers see them: the stored keys plus the level, its names,
// the administrator and moderator marks and the links. A visitor without a
// user name is the guest. Main thread; the completion always runs from
// the main loop, never inside the call.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/object/IObj.h"
#include "core/object/PropertyMap.h"

namespace bh {

enum class UserNameMatch { Folded, Exact };

using UserRecordCompletion = std::function<void(PropertyMap record, uint32_t error)>;

// The file name of a user's record: the folded name with ".txt", or
// nothing when the folded name could leave the users folder or name no
// file ("", ".", "..", or a '/', '\' or control byte; folding turns some
// compatibility characters into exactly these, and drops bytes that do not
// decode).
std::optional<std::string> UserRecordFileName(std::string_view userName);

// A user of another site: "name@host", split at its one at sign, where
// the name is a valid local user name (1 to 32 bytes, no blanks, control
// bytes, '@', ',', '/', '?' or characters a file name forbids, not
// beginning with '.' or "0_") and the host a host name of 3 to 128 bytes
// with at most 8 non-empty labels of ASCII letters, digits and '-' (none
// beginning or ending with '-') and an optional port from 1 to 65535.
struct RemoteUser {
  std::string name;
  std::string host;
};
std::optional<RemoteUser> RemoteUserName(std::string_view userName);

// Reads the record of `userName` on `site` (its "path" property is the
// site folder). The completion gets the record and 0, an empty record and
// 2 when the stored name does not match, 123 for a name that names no
// safe file or holds an at sign without being a valid remote name, or the read's error code. An empty name gives the guest.
std::function<void()> LoadUserRecord(IObj* site, std::string_view userName, UserNameMatch match,
                                     UserRecordCompletion completion);

// The record's derived fields from its stored ones and the site's level
// names.
void DeriveUserRecordFields(PropertyMap& record, std::string_view userName, IObj* site);

}  // namespace bh
