#pragma once
// The stored side of a visitor's session and the visitor's user: the
// session record (0_site/sessions/<base32 id>.txt, name-value lines) that
// keeps a logged-in user across requests and restarts, and the level of
// the session's user on a page. Main thread; every completion runs from
// the main loop, never inside the call, and never after its handle ran.
//
// The session object is a visitor's session (two owner links below its
// site). Its properties used here: "name" (the 16 raw id bytes),
// "username", "user" (the public user record), "level", "flags", "output"
// (the template values) and the store flag.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/object/IObj.h"
#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"
#include "files/jobs/CancelHandle.h"

namespace bh {

// The site of a session object: its owner's owner, or null.
IObj* SiteOfSession(IObj* session);

// The record file of a session id below the site folder.
std::vector<std::string> SessionRecordPath(IObj* site, const std::string& sessionId);

// A user record as templates may show it: without the password hash and
// the other fields that only the server reads.
PropertyMap PublicUserRecord(PropertyMap record);

// Writes the session's record when it has a user name, removes it when
// not; `done` runs once either way.
[[nodiscard]] CancelCallable CreateSession(IProp* session, std::function<void()> done);

// Reads the session's record, loads its user (exact name), applies it to
// the session ("username", "level", "user", "output") and saves the record
// again; `done` runs once at the end.
[[nodiscard]] CancelCallable LoadSessionRecord(IProp* session, std::function<void()> done);

// The level of `userName` on the page `segments` of `site` (the guest level
// 20 for the empty name, 0 for a name without a record), resolved through
// the folders' user levels for 21 to 79.
[[nodiscard]] CancelCallable LoadUserAndContinue(IObj* site, std::vector<std::string> segments,
                                                 std::string userName, std::function<void(uint32_t level)> done);

// The same for the session's own user.
[[nodiscard]] CancelCallable LoadUserForRequest(IObj* session, std::vector<std::string> segments,
                                                std::function<void(uint32_t level)> done);

}  // namespace bh
