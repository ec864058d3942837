#include "web/handler/PageHandler.h"

#include <utility>

#include "core/app/PostTask.h"
#include "core/meter/TrafficMeter.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHttpResponse.h"
#include "web/access/SessionRecord.h"
#include "web/front/FrontKeys.h"
#include "web/front/ReplyWriters.h"

namespace bh {

PageHandler::~PageHandler() { *alive_ = false; }

IObj* PageHandler::Session() { return GetOwner().Get(); }

IProp* PageHandler::SessionProps() { return CastTo<IProp>(Session()); }

IObj* PageHandler::Site() { return SiteOfSession(Session()); }

std::string PageHandler::SessionText(uint32_t key) {
  IProp* session = SessionProps();
  return session ? session->Get(Value(key)).CopyString() : std::string();
}

ComponentPath PageHandler::PageFile(std::string_view name) const {
  ComponentPath file = folder_;
  file.emplace_back(name);
  return file;
}

std::string PageHandler::Protection() {
  auto* self = CastTo<IProp>(Identity());
  if (!self) return std::string();
  // Creation properties come keyed by name or by the name's hash.
  const Value named = self->Get(Value("protection"));
  return named.Type() == ValueType::String ? named.GetString() : self->Get(Value(front::kProtection)).CopyString();
}

void PageHandler::Destroy(PropertyMap properties) {
  *alive_ = false;
  for (size_t index : {size_t{1}, size_t{0}, size_t{2}}) {
    if (CancelCallable cancel = std::exchange(slots_[index], nullptr)) cancel();
  }
  request_ = nullptr;
  PropertyObjectBase::Destroy(std::move(properties));
}

void PageHandler::CountRequest() {
  IObj* up = Identity();
  for (int links = 0; links < 4 && up; ++links) {
    auto* owned = CastTo<IOwned>(up);
    up = owned ? owned->GetOwner().Get() : nullptr;
  }
  auto* service = CastTo<IProp>(up);
  if (!service) return;
  // The service hands its meters out as plain pointers; one it does not
  // have is not counted.
  if (auto* meter = static_cast<TrafficMeter*>(service->Get(Value(MeterKey())).AsPointer())) meter->AddBytes(1);
}

std::string TrailingSlashLocation(std::string_view target) {
  const size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::string location(path);
  if (!query.empty()) location.append("?").append(query);
  return location;
}

void PageHandler::ReplyAndEnd(uint32_t status, const PropertyMap& headers, std::string_view body) {
  InterfacePtr<IHttpResponse> request = std::exchange(request_, nullptr);
  SendPageReply(status, headers, "text/plain", std::string(body), nullptr, request.Get());
  End();
}

void PageHandler::End() { DestroyObject(Identity()); }

bool PageHandler::StartRequest(InterfacePtr<IHttpResponse> request) {
  InterfacePtr<IObj> hold(Identity());
  request_ = std::move(request);
  CountRequest();
  target_ = request_->GetRequest().path;
  path_ = RequestPath(target_);
  if (!path_.IsValidPagePath()) {
    ReplyAndEnd(400, PropertyMap(), CannedReplyBody(400));
    return false;
  }
  if (path_.trailingSlash) {
    PropertyMap headers;
    headers.Set(Value("Location"), Value(TrailingSlashLocation(request_->GetRequest().path)));
    ReplyAndEnd(301, headers, CannedReplyBody(301));
    return false;
  }
  if (auto* site = CastTo<IProp>(Site())) {
    const StringList& base = site->GetRef(Value(front::kPath)).GetStringList();
    folder_.assign(base.begin(), base.end());
  }
  folder_.insert(folder_.end(), path_.segments.begin(), path_.segments.end());
  folder_.emplace_back("0_page");
  if (SendsCookieFirst()) {
    if (IProp* session = SessionProps()) session->Set(Value(front::kPushCookie), Value(int32_t{1}));
  }
  // A connection that closes first (or a body over the limit) takes the
  // handler down; the report may come after the handler went.
  request_->SetErrorHandler([this, alive = alive_](NetErrorCode) {
    if (*alive) End();
  });
  auto start = [this] {
    DropSlot(0);
    OnSessionLoaded();
  };
  if (IProp* session = SessionProps()) {
    slots_[0] = LoadSessionRecord(session, std::move(start));
  } else {
    slots_[0] = PostCancellableToMainThread(std::move(start));
  }
  return true;
}

}  // namespace bh
