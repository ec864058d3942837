#include "web/handler/PageTemplate.h"
#include <cassert>

#include "base/misc/Random.h"
#include "base/text/NumberText.h"
#include "base/url/PercentEncoding.h"
#include "core/object/HashName.h"
#include "core/object/IOwned.h"
#include "core/time/Clock.h"
#include "net/NetworkLoop.h"
#include "net/http/HttpRequestHead.h"
#include "net/http/IHTTPRequestSocket.h"
#include "net/http/IHttpResponse.h"
#include "web/access/UserLevelVariables.h"
#include "web/front/FrontKeys.h"
#include "web/front/ReplyWriters.h"
#include "web/front/RequestPath.h"
#include "web/front/SiteLog.h"
#include "web/render/templates/RenderTemplateText.h"

namespace bh {
namespace {

constexpr uint32_t kTemplatesId = front::kTemplates;
constexpr uint32_t kLayoutSettingsId = front::kLayoutSettings;
constexpr uint32_t kCustomCssId = front::kCustomCss;
constexpr uint32_t kUserNameId = HashName("username");
constexpr uint32_t kOutputId = HashName("output");
constexpr uint32_t kIsSslId = HashName("is_ssl");
constexpr uint32_t kContentTypeId = HashName("content_type");

InterfacePtr<IProp> SiteOf(IProp* session) {
  auto* owned = CastTo<IOwned>(session);
  if (!owned) return nullptr;
  ObjRef<IObj> store = owned->GetOwner();
  auto* storeOwned = CastTo<IOwned>(store.Get());
  if (!storeOwned) return nullptr;
  ObjRef<IObj> site = storeOwned->GetOwner();
  return InterfacePtr<IProp>(site.Get());
}

bool SameByteNoCase(char a, char b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  return lower(a) == lower(b);
}

size_t FindNoCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return std::string_view::npos;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && SameByteNoCase(text[i + k], word[k])) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

void AddBrowserVariables(TemplateVars& vars, std::string_view agent) {
  if (FindNoCase(agent, "opera") != std::string_view::npos) return;
  const size_t at = FindNoCase(agent, "msie ");
  if (at == std::string_view::npos) return;
  size_t end = at + 5;
  while (end < agent.size() && agent[end] >= '0' && agent[end] <= '9') ++end;
  if (end == at + 5) return;
  const uint32_t version = ParseUInt(agent.substr(at + 5, end - at - 5));
  if (version < 1 || version > 99) return;
  vars.SetByName("ie_version", Value(version));
  if (version <= 6) vars.SetByName("old_browser", Value(int32_t(1)));
}

struct RequestVariablesJob {
  CancelSlotPtr slot = MakeCancelSlot();
};

}  // namespace

CancelCallable AddRequestVariables(InterfacePtr<IProp> session, const PageRequestRecord& request, bool secure,
                                   std::function<void(TemplateVars)> completion) {
  assert(OnNetworkMainThread());
  TemplateVars vars;
  const std::string& target = request.target;
  const size_t q = target.find('?');
  const std::string path = target.substr(0, q);
  const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
  const RequestPath parsed(target);
  const std::string scheme = secure ? "https://" : "http://";
  const std::string& host = request.host;
  vars.SetByName("this_wholepath", Value(target));
  vars.SetByName("this_path", Value(path));
  vars.SetByName("this_path_with_trailing_slash", Value(path.ends_with("/") ? path : path + "/"));
  vars.SetByName("this_query", Value(query));
  const size_t slash = path.rfind('/');
  vars.SetByName("this_file", Value(slash == std::string::npos ? std::string() : path.substr(slash + 1)));
  if (path == "/") {
    vars.SetByName("is_root_path", Value(int32_t(1)));
    if (!query.empty()) vars.SetByName("is_root_path_with_query", Value(int32_t(1)));
  }
  vars.SetByName("this_host", Value(host));
  vars.SetByName("this_host_no_port", Value(host.substr(0, host.find(':'))));
  InterfacePtr<IProp> site = SiteOf(session.Get());
  vars.SetByName("settings", site ? site->Get(Value(kLayoutSettingsId)) : Value());
  vars.SetByName("custom_css", site ? site->Get(Value(kCustomCssId)) : Value());
  vars.SetByName("this_host_link", Value(scheme + host));
  vars.SetByName("this_link", Value(scheme + host + target));
  vars.SetByName("this_link_no_query", Value(scheme + host + path));
  vars.SetByName("this_proc_query", Value(parsed.parameters));
  // A list of Values, so that templates can index and iterate it.
  ValueList full{Value(host)};
  for (const std::string& segment : parsed.segments) full.push_back(Value(segment));
  vars.SetByName("this_proc_full_path_with_host", Value(std::move(full)));
  AddBrowserVariables(vars, request.userAgent);
  vars.SetByName("version_full", Value("1.25.1"));
  vars.SetByName("version", Value("1.25"));
  vars.SetByName("time", Value(uint64_t(UnixTimeNow())));
  const std::string userName = session ? session->Get(Value(kUserNameId)).CopyString() : std::string();
  bool withinOwnHome = false;
  const auto& seg = parsed.segments;
  if (!parsed.notPagePath && seg.size() >= 2 && seg[0] == "users") {
    vars.SetByName("page_user_home_link", Value(EncodeUri("/" + seg[0] + "/" + seg[1])));
    vars.SetByName("page_user_admin_link", Value(EncodeUri("/admin/users/" + seg[1])));
    vars.SetByName("page_user_name", Value(seg[1]));
    vars.SetByName("is_within_user_dir", Value(int32_t(1)));
    if (seg.size() == 2) vars.SetByName("is_within_user_dir_base", Value(int32_t(1)));
    if (seg[1] == userName) {
      vars.SetByName("is_within_logged_in_user_dir", Value(int32_t(1)));
      withinOwnHome = true;
    }
  }

  // The level step.
  PropertyMap output = session ? session->Get(Value(kOutputId)).GetMap() : PropertyMap();
  PropertyMap user = output.GetByName("user").GetMap();
  const Value& stored = user.GetByName("level");
  const uint32_t level = stored.IsInteger() ? static_cast<uint32_t>(stored.ToUInt64Or(0)) : 0;
  IObj* siteObj = site ? static_cast<IObj*>(site.Get()) : nullptr;
  return ResolvePageUserLevel(
      siteObj, parsed.segments, userName, level, withinOwnHome,
      [vars = std::move(vars), output = std::move(output), user = std::move(user), site,
       completion = std::move(completion)](uint32_t effective, uint32_t) mutable {
        AddSessionLevelVariables(user, output, vars, effective, site ? static_cast<IObj*>(site.Get()) : nullptr);
        completion(std::move(vars));
      });
}

namespace {

struct PageRender {
  CancelSlotPtr slot = MakeCancelSlot();
  std::shared_ptr<TemplateVars> vars = std::make_shared<TemplateVars>();
  TemplateVars handlerVars;
  std::string name;
  uint32_t status = 200;
  InterfacePtr<IProp> session;
  InterfacePtr<IObj> request;
  std::function<void()> completion;
  std::shared_ptr<std::string> text;
  std::shared_ptr<RenderBudget> budget = std::make_shared<RenderBudget>();
};

std::string_view SiteTemplate(IProp* site, std::string_view name) {
  if (!site) return {};
  // A reference into the site's own property store: valid until it changes.
  const Value& templates = site->GetRef(Value(kTemplatesId));
  return templates.GetMap().GetByName(name).GetString();
}

CancelCallable PageGetValue(const std::shared_ptr<TemplateVars>& vars, std::string_view name,
                            TemplateValueCompletion done) {
  if (name.starts_with("rand_mod_")) {
    const uint32_t n = ParseUInt(name.substr(9));
    done(n > 1 ? Value(Random32() % n) : Value());
    return {};
  }
  if (name.starts_with("time_mod_")) {
    const std::string_view rest = name.substr(9);
    const size_t cut = rest.find('_');
    const uint64_t a = ParseUInt(rest.substr(0, cut));
    const uint64_t b = cut == std::string_view::npos ? 0 : ParseUInt(rest.substr(cut + 1));
    done(a > 1 && b > 0 ? Value(uint64_t((UnixTimeNow() / b) % a)) : Value());
    return {};
  }
  done(GetValueByPath(*vars, name));
  return {};
}

// A page cut at the output budget would go out as a short or empty
// success; the visitor gets an error page instead, and the log says why.
void SendTooLarge(const std::shared_ptr<PageRender>& job) {
  std::string target;
  if (auto* response = CastTo<IHttpResponse>(job->request.Get())) target = response->GetRequest().path;
  LogSiteLine("Page not sent: its output passed " + std::to_string(RenderOutputLimit()) + " bytes > " +
              target);
  SendPageReply(500, PropertyMap(), "text/html; charset=UTF-8",
                "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Page too large</title>"
                "</head><body><h1>Page too large</h1><p>This page is larger than the server sends in one reply."
                "</p></body></html>",
                job->session.Get(), job->request.Get());
  std::function<void()> completion = std::move(job->completion);
  completion();
}

void SendRendered(const std::shared_ptr<PageRender>& job, std::string text) {
  job->slot->Clear();
  if (job->budget->outputOverrun) {
    SendTooLarge(job);
    return;
  }
  // A page that is refused or missing says so in the status, whatever
  // the handler asked for.
  const Value& asked = job->vars->GetByName("reply_status");
  const uint64_t override = asked.IsInteger() ? asked.ToUInt64Or(0) : 0;
  const uint32_t status = job->vars->GetByName("content_denied").IsTrue() ? 403
                          : override >= 400 && override <= 599 ? static_cast<uint32_t>(override)
                                                               : job->status;
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  text = text.substr(b, e - b);
  const Value& type = job->vars->GetById(kContentTypeId);
  const std::string contentType = type.IsTrue() ? type.ToString() : "text/html; charset=UTF-8";
  SendPageReply(status, PropertyMap(), contentType, std::move(text), job->session.Get(), job->request.Get());
  std::function<void()> completion = std::move(job->completion);
  completion();
}

void StartPageRender(const std::shared_ptr<PageRender>& job, TemplateVars requestVars) {
  job->slot->Clear();
  TemplateVars merged = std::move(job->handlerVars);
  for (auto& [key, value] : requestVars) merged.Set(key, std::move(value));
  *job->vars = std::move(merged);
  InterfacePtr<IProp> site = SiteOf(job->session.Get());
  job->text = std::make_shared<std::string>(SiteTemplate(site.Get(), job->name));

  CallbackSet callbacks;
  callbacks.SetVariable = [vars = job->vars](std::string_view name, Value v) {
    if (!name.empty()) vars->SetByName(name, std::move(v));
  };
  callbacks.GetValue = [vars = job->vars](std::string_view name, TemplateValueCompletion done) {
    return PageGetValue(vars, name, std::move(done));
  };
  callbacks.GetTemplate = [site](std::string_view name) { return SiteTemplate(site.Get(), name); };
  callbacks.owner = InterfacePtr<IObj>(job->session.Get());
  callbacks.budget = job->budget;
  CancelCallable cancel = RenderTemplateText(*job->text, callbacks, [job](std::string text) {
    SendRendered(job, std::move(text));
  });
  job->slot->Set(std::move(cancel));
}

}  // namespace

CancelCallable RenderTemplate(TemplateVars vars, std::string_view name, uint32_t status, InterfacePtr<IProp> session,
                              InterfacePtr<IObj> request, std::function<void()> completion) {
  assert(OnNetworkMainThread());
  auto job = std::make_shared<PageRender>();
  job->handlerVars = std::move(vars);
  job->name = name;
  job->status = status;
  job->session = session;
  job->request = request;
  job->completion = std::move(completion);

  PageRequestRecord record;
  bool secure = false;
  if (auto* response = CastTo<IHttpResponse>(request.Get())) {
    const HttpRequestHead& head = response->GetRequest();
    record.target = head.path;
    record.host = head.host;
    if (auto agent = head.Find("user-agent")) record.userAgent = std::string(*agent);
    if (auto* connection = CastTo<IProp>(response->GetConnection())) {
      secure = connection->Get(Value(kIsSslId)).IsTrue();
    }
  }
  job->slot->Set(AddRequestVariables(session, record, secure, [job](TemplateVars requestVars) {
    StartPageRender(job, std::move(requestVars));
  }));
  return [slot = job->slot] { slot->Cancel(); };
}

CallbackSet WithoutSessionValues(CallbackSet callbacks) {
  callbacks.GetValue = [outer = std::move(callbacks.GetValue)](std::string_view name, TemplateValueCompletion done) {
    if (name == "session" || name.starts_with("session:") || name.starts_with("session[")) {
      done(Value());
      return CancelCallable();
    }
    return outer(name, std::move(done));
  };
  return callbacks;
}

std::string EscapeTemplateBraces(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (char c : html) {
    if (c == '{') {
      out.append("&#123;");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace bh
