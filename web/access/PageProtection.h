#pragma once
// Who may do what on a page: the page's protection name (from the
// "0_protection.txt" files of its folder and its ancestors) and the level a
// right needs under that protection, compared with the visitor's level.
// Main thread; every result arrives from the main loop, never inside the
// call, unless the returned handle was invoked first.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"

namespace bh {

// The result of an access check that refuses.
inline constexpr uint32_t kAccessDeniedCode = 0x0100C803u;
// The bound when the tables give nothing.
inline constexpr uint32_t kNoRuleBound = 199;

// The protection delivered when a protection file exists but cannot be
// trusted (a read error, or longer than a protection file may be): it gives
// no right to anybody. Falling back to a parent's or the site's protection
// could open a folder its owner meant to close.
inline constexpr std::string_view kUnreadableProtection = "0_unreadable";
// The bound of every right under kUnreadableProtection: above every level.
inline constexpr uint32_t kUnreachableBound = 0xFFFFFFFFu;

// The names a protection file gives: to the folder itself (`own`, true) or
// to its descendants; the first applicable name, or empty.
std::string ProtectionNameFromFile(std::string_view text, bool own);

std::function<void()> ReadPageProtection(IObj* site, std::vector<std::string> pagePath,
                                         std::function<void(std::string name)> callback);

// The lowest level that holds `right` on the page (never 0).
uint32_t ComputeAccessBound(IObj* site, std::string_view userName, std::string_view pagePath,
                            std::string_view protection, std::string_view right);
std::function<void()> ResolvePageAccess(IObj* site, std::string_view userName, std::string_view pagePath,
                                        std::string_view protection, std::string_view right,
                                        std::function<void(uint32_t bound, uint32_t zero)> callback);
// The site a visitor belongs to: its owner's owner (the session store's
// owner); empty when the chain is broken.
InterfacePtr<IObj> SiteOfVisitor(IObj* visitor);
// 0 when `level` reaches the bound, kAccessDeniedCode otherwise. The site
// is the visitor's owner's owner; the visitor's "username" names the user.
std::function<void()> CheckAccessLevel(IObj* visitor, uint32_t level, std::string_view pagePath,
                                       std::string_view protection, std::string_view right,
                                       std::function<void(uint32_t result)> callback);

}  // namespace bh
