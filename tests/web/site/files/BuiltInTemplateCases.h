#pragma once
// The built-in templates with the variables their pages give them: shared by
// the rendering test (what each page must and must not show) and the
// browser test (how each page lays out). Every case puts text a visitor
// could have typed where the page shows visitor text.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/object/PropertyMap.h"

namespace bh::test {

// What a visitor may type, and how every template must show it.
inline constexpr const char* kTypedText = "<i>\"x\"</i>";
inline constexpr const char* kTypedShown = "&lt;i&gt;&quot;x&quot;&lt;/i&gt;";

struct BuiltInTemplateCase {
  std::string name;                // the template's file name
  PropertyMap vars;                // on top of the site's settings and request variables
  std::vector<std::string> shows;  // texts the output holds
  std::vector<std::string> hides;  // texts it must not hold
};

// Templates that draw a piece of a page, not a whole page.
inline bool IsTemplateFragment(const std::string& name) {
  static const char* const kFragments[] = {"chat.html",     "chat_help.html",     "chat_message.html", "chat_user.html",
                                           "chat_whois.html", "comments.html",    "feedstatus.html",   "h.html",
                                           "items.html",    "page_selector.html", "recommend.html"};
  for (const char* f : kFragments) {
    if (name == f) return true;
  }
  return false;
}

inline Value MapOf(std::initializer_list<std::pair<const char*, Value>> entries) {
  PropertyMap map;
  for (const auto& [key, value] : entries) map.SetByName(key, value);
  return Value(std::move(map));
}

inline Value ListOf(std::initializer_list<Value> items) { return Value(ValueList(items)); }

inline PropertyMap VarsOf(std::initializer_list<std::pair<const char*, Value>> entries) {
  return MapOf(entries).GetMap();
}

inline std::vector<BuiltInTemplateCase> BuiltInTemplateCases() {
  const Value typed(kTypedText);
  const Value one(int32_t{1});
  return {
      {"admin.html",
       VarsOf({{"version_full", Value("1.25.1")}, {"listening", Value(" 127.0.0.1:80 [::1]:443")},
               {"time", Value(uint64_t{1767225600})}, {"start_time", Value(uint64_t{1767139200})},
               {"uptime", Value(uint64_t{86400})}}),
       {"1.25.1", "127.0.0.1:80 [::1]:443", "href=\"/admin/chatrooms\"", "href=\"/admin/users/\""},
       {}},
      {"admin_chats.html",
       VarsOf({{"chatrooms", ListOf({MapOf({{"id", typed},
                                            {"refs", ListOf({MapOf({{"path", Value("club/chat")}})})},
                                            {"users", Value(uint32_t{3})}}),
                                     MapOf({{"id", Value("/quiet")}, {"refs", ListOf({})}, {"users", Value(uint32_t{0})}})})}}),
       {kTypedShown, "href=\"/club/chat\"", "<td>3</td>", "no page"},
       {}},
      {"admin_template.html", {}, {"href=\"/admin/template/update\""}, {}},
      {"bandwidth.html",
       VarsOf({{"form_key", Value("k3y")}, {"span", Value("2h")}, {"target", Value("users")},
               {"chart_in", Value("<svg id=\"in\"></svg>")}, {"chart_out", Value("<svg id=\"out\"></svg>")},
               {"items_in", ListOf({MapOf({{"name", typed}, {"url", Value("/admin/bandwidth/users/ann b")},
                                           {"bytes_in", Value("1.2 MB")}, {"bytes_out", Value("20 kB")}})})},
               {"items_out", ListOf({})}, {"allow_edit", one}}),
       {kTypedShown, "<svg id=\"in\"></svg>", "href=\"/admin/bandwidth/users/ann%20b?span=2h\"",
        "aria-current=\"page\" href=\"/admin/bandwidth/users?span=2h\"", "name=\"limit_in_kbps\"", "value=\"k3y\"",
        "href=\"/admin/bandwidth?edit\""},
       {}},
      {"bandwidth.html", VarsOf({{"span", Value("15m")}}), {"Nothing to show here"}, {"<form", "href=\"/admin/bandwidth?edit\""}},
      {"bandwidth_edit.html", VarsOf({{"form_key", Value("k3y")}, {"content", Value("</textarea><i>")}}),
       {"&lt;/textarea&gt;&lt;i&gt;</textarea>", "action=\"/admin/bandwidth?edit\"", "enctype=\"multipart/form-data\""},
       {}},
      {"chat.html", VarsOf({{"idh", Value("r00m")}, {"sidh", Value("s1d")}, {"params", Value("p4r")}}),
       {"id=\"chat-s1d\"", "?chat&idh=r00m", "CONNECT\\tp4r\\n", "SEND\\t", "<noscript>"},
       {}},
      {"chat_message.html", VarsOf({{"type", Value("message")}, {"username", typed}, {"message", typed}}),
       {std::string("<b>") + kTypedShown + "</b> " + kTypedShown},
       {}},
      {"chat_message.html", VarsOf({{"type", Value("message")}, {"message", Value("hi")}}), {"<b>A guest</b> hi"}, {}},
      {"chat_message.html", VarsOf({{"type", Value("sysmsg")}, {"message", Value("Unknown command")}}),
       {"chat-sysmsg\">Unknown command</span>"},
       {}},
      {"chat_user.html", VarsOf({{"username", typed}, {"voice", Value(int32_t{0})}}), {kTypedShown, "muted"}, {}},
      {"chat_whois.html",
       VarsOf({{"username", typed}, {"member", one}, {"ips", ListOf({MapOf({{"ip", Value("192.0.2.7")}})})}}),
       {kTypedShown, "member", "192.0.2.7"},
       {}},
      {"chat_help.html", {}, {"/whois"}, {}},
      {"comments.html",
       VarsOf({{"can_view", one}, {"can_reply", one}, {"reply_link", Value("/forum/7?comment")},
               {"comments", ListOf({MapOf({{"user", MapOf({{"name", typed}})}, {"message", typed}})})}}),
       {kTypedShown, "href=\"/forum/7?comment\""},
       {}},
      {"comments.html", VarsOf({{"locked", one}}), {"Comments are closed."}, {"?comment"}},
      {"diff.html",
       VarsOf({{"versions", ListOf({MapOf({{"new", one}, {"version", Value(uint32_t{3})}, {"current", one},
                                           {"user", MapOf({{"name", typed}})}}),
                                    MapOf({{"old", one}, {"version", Value(uint32_t{2})}, {"comment", typed}})})},
               {"allow_view", one}, {"form_key", Value("k3y")},
               // Page text inside the comparison is shown, never run as a template.
               {"output", Value("<code>{{form_key}}</code>")}}),
       {kTypedShown, "href=\"/walks?v=3\"", "version 2", "<code>{{form_key}}</code>"},
       {"<code>k3y</code>"}},
      {"feeds_status.html",
       VarsOf({{"form_key", Value("k3y")},
               {"feeds", ListOf({MapOf({{"url", typed}, {"id", Value("0A1B")}, {"allow_update", Value(uint32_t{1})},
                                        {"ttl", Value("5 min")},
                                        {"refs", ListOf({MapOf({{"path", Value("news")}, {"private", one},
                                                                {"filter_lines", ListOf({MapOf({{"line", Value("match:tea")}})})}})})}})})}}),
       {kTypedShown, "name=\"feed_update_0A1B\"", "href=\"/news\"", "match:tea", "action=\"/feeds\""},
       {}},
      {"feedstatus.html",
       VarsOf({{"feeds", ListOf({MapOf({{"url", Value("/feed.xml")}, {"id", Value("0A1B")},
                                        {"allow_update", Value(uint32_t{1})}, {"error", typed}})})}}),
       {kTypedShown, "name=\"feed_update_0A1B\""},
       {}},
      {"h.html", VarsOf({{"title", typed}}), {kTypedShown}, {}},
      {"items.html",
       VarsOf({{"items", ListOf({MapOf({{"title", typed}, {"link", Value("/notes/1")}, {"link_domain", Value("example.org")},
                                        {"img", Value("/files/goose.jpg")}, {"desc", typed}})})}}),
       {kTypedShown, "href=\"/notes/1\"", "src=\"/files/goose.jpg\""},
       {}},
      {"new.html", VarsOf({{"form_key", Value("k3y")}, {"this_path_with_trailing_slash", Value("/walks/")}}),
       {"action=\"/walks/?new_page\"", "value=\"k3y\"", "name=\"title\"", "href=\"?new_media\""},
       {}},
      {"new_media.html", VarsOf({{"errormsg", typed}, {"captcha", Value("tok")}}),
       {kTypedShown, "name=\"captcha_tok\"", "type=\"file\""},
       {}},
      {"new_media_2.html",
       VarsOf({{"files", ListOf({MapOf({{"name", Value("a b.jpg")}, {"path", Value("/m/new_1/a b.jpg")},
                                        {"type", Value("image")}, {"mime", Value("image/jpeg")}}),
                                 MapOf({{"name", typed}, {"path", Value("/m/new_1/clip")}, {"type", Value("video")}})})},
               {"msgfile", Value("a b.jpg")}}),
       {kTypedShown, "src=\"/m/new_1/a%20b.jpg\"", "name=\"desc\"", "name=\"tags\"", "Uploaded a b.jpg."},
       {}},
      {"page_selector.html",
       VarsOf({{"page", Value(uint32_t{2})}, {"pagecount", Value(uint32_t{3})}, {"prevpagelink", Value("?p=1")},
               {"nextpagelink", Value("?p=3")}}),
       {"Page 2 of 3", "href=\"?p=3\""},
       {}},
      {"page_selector.html", {}, {}, {"<nav"}},
      {"purge.html", VarsOf({{"form_key", Value("k3y")}, {"body_title", typed}}),
       {kTypedShown, "name=\"cb_purge_older\"", "name=\"cb_purge_newer\""},
       {}},
      {"recommend.html", VarsOf({{"response", ListOf({MapOf({{"title", typed}, {"link", Value("/notes/2")}})})}}),
       {kTypedShown, "href=\"/notes/2\""},
       {}},
      {"server_log.html", VarsOf({{"log", ListOf({Value("started <1>"), Value("listening")})}}),
       {"started &lt;1&gt;\nlistening\n"},
       {}},
      {"server_status.html",
       VarsOf({{"version_full", Value("1.25.1")}, {"check4", MapOf({{"last_error", Value("no answer")}})},
               {"sites", ListOf({MapOf({{"name", typed}, {"link", Value("/")},
                                        {"ports_status", Value("Listening For HTTP Connections On 192.0.2.1:80")},
                                        {"has_cert", one}, {"cert_issued_by", typed}, {"cert_error", Value("expired")},
                                        {"acme", MapOf({{"last_error", typed}}) }})})}}),
       {kTypedShown, "Listening For HTTP Connections On 192.0.2.1:80", "expired", "no answer", "1.25.1"},
       {}},
      {"stream.html", VarsOf({{"link", Value("/live")}, {"type", Value("audio")}}), {"<audio controls preload=\"none\" src=\"/live\">"}, {}},
      {"tags_view.html", VarsOf({{"pageid", Value("/a b")}}), {"href=\"/a%20b\"", "/a b"}, {}},
      {"topic_edit.html",
       VarsOf({{"form_key", Value("k3y")}, {"messageid", Value(uint32_t{0})}, {"subject", typed},
               {"content", Value("</textarea>")}, {"forum", MapOf({{"id", Value("/forum")}, {"name", typed}})},
               {"topicid", Value(uint32_t{7})}}),
       {std::string("value=\"") + kTypedShown + "\"", "&lt;/textarea&gt;</textarea>", "href=\"/forum/7\""},
       {}},
      {"topic_edit.html", VarsOf({{"messageid", Value(uint32_t{2})}}), {"Edit reply"}, {"name=\"subject\""}},
      {"user.html",
       VarsOf({{"name", typed}, {"levelname", Value("user")}, {"form_key", Value("k3y")}, {"setpassword", one},
               {"createuserfiles", one},
               {"setlevel", ListOf({MapOf({{"label", Value("guest")}, {"value", Value("20")}}),
                                    MapOf({{"label", Value("user")}, {"value", Value("40")}, {"selected", Value("selected")}})})}}),
       {kTypedShown, "<option value=\"40\" selected>", "<option value=\"20\">", "name=\"newpassword\"",
        "name=\"create_user_home\""},
       {}},
      {"user.html", VarsOf({{"name", Value("ann")}}), {"ann"}, {"<form"}},
      {"userlist.html",
       VarsOf({{"users", ListOf({MapOf({{"name", typed}, {"levelname", Value("user")}, {"admin_link", Value("/admin/users/x")}})})},
               {"page", Value(uint32_t{1})}, {"pagecount", Value(uint32_t{2})}, {"nextpagelink", Value("?p=2")}}),
       {kTypedShown, "href=\"/admin/users/x\"", "Page 1 of 2"},
       {}},
      {"message.html",
       VarsOf({{"message", Value("Upload OK.")}, {"link", Value("/m/new_1/?new_media_2")}, {"linkmsg", Value("Continuing...")},
               {"redirect", Value("/m/new_1/?new_media_2")}, {"set_redirect_delay", Value(int32_t{2})}}),
       {"Upload OK.", "Continuing...", "content=\"2;url=/m/new_1/?new_media_2\""},
       {"Sorry"}},
      {"message.html", VarsOf({{"error", typed}}), {kTypedShown, "href=\"/\""}, {"http-equiv"}},
      {"feed.xml.txt",
       VarsOf({{"title", Value("Walks & talks")},
               {"items", ListOf({MapOf({{"title", typed}, {"link", Value("https://a.example/1")},
                                        {"img", Value("https://a.example/p.png")}, {"imglen", Value(int32_t{500000})},
                                        {"imgtype", Value("image/png")}, {"author", Value()}})})}}),
       {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<title>Walks &amp; talks</title>",
        std::string("<title>") + kTypedShown + "</title>", "<guid isPermaLink=\"true\">https://a.example/1</guid>",
        "<enclosure url=\"https://a.example/p.png\" length=\"500000\" type=\"image/png\"/>"},
       {"<dc:creator>", "<description>" + std::string(kTypedShown)}},
  };
}

}  // namespace bh::test
