#include "web/front/SiteChildren.h"

#include "base/text/BaseEncoding.h"
#include "core/object/IChildList.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "crypto/RandomBytes.h"
#include "net/address/PackedAddress.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHttpResponse.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "web/front/ForwardedFor.h"
#include "web/front/FrontKeys.h"
#include "web/front/ReplyWriters.h"

namespace bh {

namespace {

using namespace front;

constexpr size_t kSessionIdBytes = 16;

const ClassRegistration kSessionsRegistration(service::kSites, kTypeSessions, MakeObject<SiteSession>);
const ClassRegistration kSessionRegistration(service::kSites, kTypeSession, MakeObject<SessionTags>);
// The user, feed and chat stores: plain containers until their own
// subsystems give them behaviour.
const ClassRegistration kUsersRegistration(service::kUsers, kTypeUsers, MakeObject<ContainerObject>);
const ClassRegistration kFeedsRegistration(service::kFeeds, kTypeFeeds, MakeObject<ContainerObject>);
const ClassRegistration kChatsRegistration(service::kChat, kTypeChats, MakeObject<ContainerObject>);

// The site of a visitor's session: its owner's owner.
IObj* SiteOfSessionObject(IObj* session) {
  for (int i = 0; i < 2 && session; ++i) {
    auto* owned = CastTo<IOwned>(session);
    session = owned ? owned->GetOwner().Get() : nullptr;
  }
  return session;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string SessionIdFromCookies(std::string_view cookieHeader) {
  while (!cookieHeader.empty()) {
    const size_t semicolon = cookieHeader.find(';');
    const std::string_view pair = TrimBlanks(cookieHeader.substr(0, semicolon));
    if (pair.substr(0, 4) == "sid=") {
      const std::string id = Base32Decode(pair.substr(4));
      if (id.size() == kSessionIdBytes) return id;
    }
    if (semicolon == std::string_view::npos) break;
    cookieHeader.remove_prefix(semicolon + 1);
  }
  return std::string();
}

void SiteSession::HandleRequest(InterfacePtr<IHttpResponse> request) {
  std::string id;
  if (const auto cookie = request->GetRequest().Find("cookie")) id = SessionIdFromCookies(*cookie);
  IObj* session = id.empty() ? nullptr : FindChildByValue(CastTo<IChildList>(Identity()), Value(id), Value(kName));
  InterfacePtr<IObj> made;
  if (!session) {
    // An unknown or absent identifier gets a fresh one; a client cannot
    // choose its own session identifier.
    IFactory* factory = ServiceRegistry::GetFactory(service::kSites);
    if (!factory) {
      SendServerErrorReply(std::move(request));
      return;
    }
    made = CreateObject(*factory,
                        MakePropertyMap(Value(kType), Value(kTypeSession), Value(kName), Value(RandomBytes(kSessionIdBytes)),
                                        Value(kPushCookie), Value::Bool(true)),
                        ConstructionStack{InterfacePtr<IObj>(Identity())});
    session = made.Get();
  }
  auto* handler = CastTo<IPageHandler>(session);
  if (!handler) {
    SendServerErrorReply(std::move(request));
    return;
  }
  handler->HandleRequest(std::move(request));
}

void SessionTags::HandleRequest(InterfacePtr<IHttpResponse> request) {
  Set(Value(HashName("ip")), Value(AddressToString(request->GetClientAddress())));
  IFactory* factory = ServiceRegistry::GetFactory(service::kSites);
  // A target below a prefix of the site's forward table goes to the
  // reverse proxy; every other one to the router.
  PropertyMap creation;
  auto* site = CastTo<IProp>(SiteOfSessionObject(Identity()));
  if (!site || !LookUpForward(site->Get(Value(kProxies)).GetMap(), request->GetRequest().path, creation)) {
    creation = MakePropertyMap(Value(kType), Value(kTypeUrlRouter));
  }
  InterfacePtr<IPageHandler> router;
  if (factory) {
    try {
      router = InterfacePtr<IPageHandler>(
          CreateObject(*factory, std::move(creation), ConstructionStack{InterfacePtr<IObj>(Identity())}));
    } catch (const std::exception&) {
      router = nullptr;
    }
  }
  if (!router) {
    // No router is registered: no page can be found.
    SendNotFoundReply(std::move(request));
    return;
  }
  router->HandleRequest(std::move(request));
}

Value SessionTags::Handle(const Value& message, const Value& argument) {
  if (message != Value(kMsgTagVisit)) return ContainerObjectBase::Handle(message, argument);
  const uint64_t now = UnixTimeNow();
  // Old visits go first, then the oldest beyond the length kept.
  std::erase_if(tagHistory_, [now](const Value& entry) {
    const ValueList& fields = entry.GetList();
    const uint64_t at = fields.size() > 2 ? fields[2].ToUInt64Or(0) : 0;
    return at + kTagHistorySeconds < now;
  });
  if (tagHistory_.size() >= kTagHistoryLength) {
    tagHistory_.erase(tagHistory_.begin(), tagHistory_.end() - static_cast<ptrdiff_t>(kTagHistoryLength - 1));
  }
  tagHistory_.push_back(argument);
  Set(Value(kSessionNeedSave), Value(int32_t{1}));
  return Value(int32_t{0});
}

}  // namespace bh
