#pragma once
// The comments element: the replies of one forum topic shown inside a
// page. The visitor's rights on the topic decide which messages it sees;
// the site's comments template draws them, asking for the message lists it
// shows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/render/markup/MarkupRenderer.h"

namespace bh {

// One record of a forum's message index: 32 bytes, little-endian.
inline constexpr size_t kForumIndexRecordSize = 32;
inline constexpr size_t kForumAuthorKeySize = 16;

// The key that marks a message's author in the index: for a user, the
// first 16 bytes of SHA3-256 of the user name; for a visitor without one,
// the same of the request's name behind a prefix of its own, so that a
// visitor's key can neither equal a user's nor be cut into another
// visitor's (long names sharing their first 16 bytes). Nothing for a
// visitor with neither: such a visitor is nobody's author.
std::optional<std::string> ForumAuthorKey(std::string_view userName, std::string_view visitorName);

struct CommentRights {
  bool view = false;           // may see the thread at all
  bool viewUnmoderated = false;  // sees messages awaiting moderation
};

// The reply numbers of `topic` that the visitor sees, in index order: what
// is not awaiting moderation, and what is when the visitor may see those or
// wrote it. Empty unless the visitor may view and sees the opening message.
std::vector<uint32_t> SelectCommentMessages(std::string_view index, uint32_t topic, const CommentRights& rights,
                                            const std::optional<std::string>& visitorKey);

void StartCommentsElement(const MarkupRendererPtr& self);

}  // namespace bh
