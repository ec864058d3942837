#include "web/render/markup/writers/MediaWriters.h"

#include <map>

#include "base/text/TextCutting.h"
#include "base/url/PercentEncoding.h"
#include "base/url/Url.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "files/path/SafeFileName.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/AttributeSanitizers.h"
#include "web/render/markup/writers/ChartWriter.h"
#include "web/render/markup/writers/WriterSupport.h"

namespace bh {

namespace {

struct PresetRow {
  std::string_view name, pos, width, height;
  bool frameOff;
};

constexpr PresetRow kPresets[] = {
    {"rightthumb", "floatright", "10em", "10em", false},  {"leftthumb", "floatleft", "10em", "10em", false},
    {"rightmidthumb", "floatright", "15em", "15em", false}, {"leftmidthumb", "floatleft", "15em", "15em", false},
    {"rightlargethumb", "floatright", "20em", "20em", false}, {"leftlargethumb", "floatleft", "20em", "20em", false},
    {"jumbo", "", "70em", "60em", false},   {"large", "", "52em", "45em", false},
    {"midsize", "", "40em", "30em", false}, {"small", "", "27em", "23em", false},
    {"tiny", "", "20em", "16em", false},    {"thumb", "", "10em", "10em", false},
    {"midthumb", "", "15em", "15em", false}, {"full", "", "", "", true},
    {"inline", "inline", "", "", true},
};

const std::map<std::string, PropertyMap, std::less<>>& PresetTable() {
  static const auto table = [] {
    std::map<std::string, PropertyMap, std::less<>> t;
    for (const PresetRow& row : kPresets) {
      PropertyMap m;
      if (!row.pos.empty()) m.SetByName("pos", Value(std::string(row.pos)));
      if (!row.width.empty()) m.SetByName("width", Value(std::string(row.width)));
      if (!row.height.empty()) m.SetByName("height", Value(std::string(row.height)));
      if (row.frameOff) m.SetByName("frame", Value(int32_t(0)));
      t.emplace(std::string(row.name), std::move(m));
    }
    return t;
  }();
  return table;
}

enum class MediaKind : uint8_t { Image, Video, Audio };

std::string_view KindName(MediaKind kind) {
  return kind == MediaKind::Image ? "img" : kind == MediaKind::Video ? "video" : "audio";
}

// A layout setting of the site ("def_img_style" and the like), or Absent.
Value LayoutSetting(const MarkupRenderer& r, std::string_view key) {
  if (!r.callbacks.owner) return Value(ValueType::Absent);
  InterfacePtr<IProp> site(GetSiteObject(r.callbacks.owner.Get()));
  if (!site) return Value(ValueType::Absent);
  const Value settings = site->Get(Value(BH_ID("layout_settings")));
  const Value* found = settings.GetMap().FindByName(key);
  return found ? *found : Value(ValueType::Absent);
}

// On when true, and for a string neither "false" nor "0".
bool FlagOn(const Value& v) {
  if (!v.IsTrue()) return false;
  return v.Type() != ValueType::String || (v.GetString() != "false" && v.GetString() != "0");
}

// A width or height: empty unless 1 to 16 bytes of the size set; a bare
// number is in pixels.
std::string MediaSize(const Value& v) {
  std::string size = v.ToString();
  if (size != SanitizeMarkupSize(size)) return {};
  if (!size.empty() && size.back() >= '0' && size.back() <= '9') size += "px";
  return size;
}

struct MediaAttributes {
  PropertyMap attrs;
  bool frame = true;
  std::string width, height, pos;
  bool inlinePos = false;
};

MediaAttributes EffectiveAttributes(const MarkupRenderer& r, MediaKind kind) {
  MediaAttributes m;
  PropertyMap attrs = MediaStylePreset(r.element_attrs.GetByName("style").GetString());
  const std::string kindName(KindName(kind));
  if (attrs.empty()) {
    const Value setting = LayoutSetting(r, "def_" + kindName + "_style");
    attrs = MediaStylePreset(setting.IsAbsent() ? std::string("midsize") : setting.ToString());
    if (attrs.empty()) attrs = MediaStylePreset("midsize");
  }
  attrs = OverlayPropertyMap(std::move(attrs), r.element_attrs);
  if (!attrs.GetByName("pos").IsTrue()) {
    Value pos = LayoutSetting(r, "def_" + kindName + "_pos");
    if (pos.IsAbsent()) pos = Value("center");
    if (!pos.IsTrue()) pos = Value("center");
    attrs.SetByName("pos", std::move(pos));
  }
  const Value* frame = attrs.FindByName("frame");
  m.frame = !frame || FlagOn(*frame);
  attrs.SetByName("frame", Value(int32_t(m.frame ? 1 : 0)));
  m.width = MediaSize(attrs.GetByName("width"));
  m.height = MediaSize(attrs.GetByName("height"));
  m.pos = attrs.GetByName("pos").GetString();
  m.inlinePos = m.pos == "inline";
  m.attrs = std::move(attrs);
  return m;
}

std::string BoxOpening(const MediaAttributes& m) {
  std::string out = "<div class=\"img img_" + EscapeMarkupAttribute(SanitizeMarkupId(m.pos)) + "\"><div class=\"imginner";
  if (m.frame) out += " imgframe";
  return out + "\">";
}

std::string IdAndClass(const std::string& id, const std::string& cls) {
  std::string out;
  if (!id.empty()) out += " id=\"" + EscapeMarkupAttribute(MakeIdentifier(id)) + "\"";
  if (!cls.empty()) out += " class=\"" + EscapeMarkupAttribute(SanitizeMarkupName(cls)) + "\"";
  return out;
}

std::string MaxHeight(const std::string& height) {
  return height.empty() ? "max-height:100%;" : "max-height:" + EscapeMarkupAttribute(height) + ";";
}

std::string MaxWidth(const std::string& width) {
  return width.empty() ? std::string() : "max-width:" + EscapeMarkupAttribute(width) + ";";
}

std::string CommentText(const MediaAttributes& m) { return MarkupTrim(m.attrs.GetByName("comment").GetString()); }

// The written source of the current element, before template expansion.
std::string WrittenSource(const MarkupRenderer& r) {
  if (!r.element_text.empty()) return MarkupTrim(r.element_text);
  return MarkupTrim(r.element_attrs.GetByName(ToLowerAscii(r.element_name)).GetString());
}

// A template value may not take the visitor's values to another site: an
// outside address that expansion produced or changed is not loaded.
std::string ResolveWrittenOrExpanded(MarkupRenderer& r, const std::string& expanded) {
  std::string resolved = ResolveMediaSource(r, expanded);
  const bool outside = !ParseUrl(resolved).scheme.empty();
  if (outside && MarkupTrim(expanded) != WrittenSource(r)) return "/";
  return resolved;
}

void ElectDescriptionImage(MarkupRenderer& r, const MediaAttributes& m, const std::string& source) {
  const Value answer = AskPageAtOnce(r, "img_desc_level");
  const uint32_t level = answer.IsInteger() ? static_cast<uint32_t>(answer.ToUInt64Or(0)) : 0;
  if (level > 1) return;
  const Value& desc = m.attrs.GetByName("desc");
  if (desc.Type() == ValueType::String && desc.GetString() == "0") return;
  if (level == 1 && desc.IsEmpty()) return;
  r.callbacks.SetVariable("img_desc_level", Value(uint32_t(desc.IsEmpty() ? 1 : 2)));
  r.callbacks.SetVariable("img", Value(source));
}

void FinishMediaElement(const MarkupRendererPtr& self) {
  DropMarkupElement(*self);
  RenderMarkup(self);
}

}  // namespace

const PropertyMap& MediaStylePreset(std::string_view name) {
  static const PropertyMap none;
  auto it = PresetTable().find(name);
  return it == PresetTable().end() ? none : it->second;
}

PropertyMap OverlayPropertyMap(PropertyMap base, const PropertyMap& overlay) {
  for (const auto& [key, value] : overlay) base.Set(key, value);
  return base;
}

std::string ResolveMediaSource(MarkupRenderer& r, std::string_view source) {
  std::string s = MarkupTrim(source);
  const Url url = ParseUrl(s);
  if (!url.scheme.empty()) {
    const std::string scheme = ToLowerAscii(url.scheme);
    return scheme == "http" || scheme == "https" ? s : "/";
  }
  if (IsOutsideReference(s)) return "/";
  if (StripPrefixIfPresent(s, "~/")) {
    const std::string home = StringAnswer(AskPageAtOnce(r, "page_user_home_link"));
    return KeepOnSite(home + "/" + EncodeUri(s));
  }
  if (StripPrefixIfPresent(s, "./")) {
    const std::string rest = TrimChar(s, '/');
    return KeepOnSite(PageRelativePath(r.page_path, rest.empty() ? rest : EncodeUri(rest)));
  }
  if (s.starts_with('/')) return KeepOnSite(EncodeUri(s));
  if (r.page_path.size() >= 2 && r.page_path[0] == "users") {
    return KeepOnSite("/users/" + EncodeUriComponent(r.page_path[1]) + "/files/" + EncodeUri(s));
  }
  return "/files/" + EncodeUri(s);
}

void WriteImageBlock(const MarkupRendererPtr& self, MarkupElementRecord record) {
  MarkupRenderer& r = *self;
  r.Answered();
  const MediaAttributes m = EffectiveAttributes(r, MediaKind::Image);
  const std::string nl = m.inlinePos ? "" : "\n";
  const Value& hide = m.attrs.GetByName("hide");
  const Value& show = m.attrs.GetByName("show");
  const bool visible = hide.IsEmpty() && (show.IsEmpty() || FlagOn(show));
  std::string& out = r.output;
  if (visible) out += nl + BoxOpening(m) + nl;
  const std::string source = ResolveWrittenOrExpanded(r, record.target);
  if (!visible) {
    r.line_start = static_cast<int64_t>(out.size());
  } else {
    out += "\n<div><div style=\"" + MaxWidth(m.width) + "\">";
    const bool link = !r.in_link && !r.element_attrs.GetByName("no_link").IsTrue() && m.frame;
    if (link) {
      out += "<a href=\"" + EscapeMarkupAttribute(source);
      out += AsksNewWindow(record.urlNew) ? "\" target=\"_blank\">" : "\">";
    }
    out += "<img" + IdAndClass(record.id, record.cls);
    out += " style=\"max-width:100%;" + MaxHeight(m.height) + "height:auto;\"";
    const bool comment = m.attrs.GetByName("comment").IsTrue();
    if (comment) out += " title=\"" + EscapeMarkupAttribute(CommentText(m)) + "\"";
    out += " src=\"" + EscapeMarkupAttribute(source) + "\"/>";
    if (link) out += "</a>";
    out += "</div></div>";
    if (comment && m.frame) {
      out += "<div class=\"imgcomment\" style=\"" + MaxWidth(m.width) + "\"><div class=\"imgcomment_inner\">";
      out += EscapeMarkupAttribute(CommentText(m)) + "</div></div>";
    }
    out += "</div></div>" + nl;
  }
  ElectDescriptionImage(r, m, source);
  FinishMediaElement(self);
}

void WriteVideoAudioBlock(const MarkupRendererPtr& self, MarkupElementRecord record) {
  MarkupRenderer& r = *self;
  r.Answered();
  const bool video = ToLowerAscii(r.element_name) == "video";
  const MediaAttributes m = EffectiveAttributes(r, video ? MediaKind::Video : MediaKind::Audio);
  const std::string nl = m.inlinePos ? "" : "\n";
  std::string& out = r.output;
  out += nl + BoxOpening(m) + nl;
  std::string source = MarkupTrim(record.target);
  if (!source.empty()) source = ResolveWrittenOrExpanded(r, source);
  out += "<div><div style=\"" + MaxWidth(m.width) + "\">";
  out += "<" + ToLowerAscii(r.element_name) + IdAndClass(record.id, record.cls);
  out += " style=\"max-width:100%;" + MaxHeight(m.height) + "width:100%;height:auto;\"";
  const bool comment = m.attrs.GetByName("comment").IsTrue();
  if (comment) out += " title=\"" + EscapeMarkupAttribute(CommentText(m)) + "\"";
  if (!source.empty()) out += " src=\"" + EscapeMarkupAttribute(source) + "\"";
  out += " controls=\"controls\"/></div></div>";
  if (comment && m.frame) {
    out += "<div class=\"imgcomment\" style=\"width:100%;overflow:hidden;\"><div>";
    out += EscapeMarkupAttribute(CommentText(m)) + "</div></div>";
  }
  out += "</div></div>" + nl;
  FinishMediaElement(self);
}

void WriteMediaLink(const MarkupRendererPtr& self, std::string source, Value urlNew) {
  MarkupRenderer& r = *self;
  r.Answered();
  const std::string s = MarkupTrim(source);
  if (!s.empty()) {
    const bool inlinePos = EffectiveAttributes(r, MediaKind::Image).inlinePos;
    const std::string resolved = ResolveWrittenOrExpanded(r, s);
    const std::string label = ParseUrl(s).scheme.empty() ? UrlDecode(resolved) : s;
    if (!inlinePos) r.output += "\n<div>\n";
    if (r.in_link) {
      r.output += "No Image";
    } else {
      r.output += "<a href=\"" + EscapeMarkupAttribute(resolved);
      r.output += AsksNewWindow(urlNew) ? "\" target=\"_blank\">" : "\">";
      r.output += EscapeMarkupAttribute(label) + "</a>";
    }
    if (!inlinePos) r.output += "\n</div>\n";
  }
  FinishMediaElement(self);
}

}  // namespace bh

namespace bh {

void WriteGraphBlock(const MarkupRendererPtr& self, MarkupElementRecord record) {
  MarkupRenderer& r = *self;
  r.Answered();
  const MediaAttributes m = EffectiveAttributes(r, MediaKind::Image);
  const std::string nl = m.inlinePos ? "" : "\n";
  const Value& hide = m.attrs.GetByName("hide");
  const Value& show = m.attrs.GetByName("show");
  const bool visible = hide.IsEmpty() && (show.IsEmpty() || FlagOn(show));
  std::string& out = r.output;
  if (!visible) {
    r.line_start = static_cast<int64_t>(out.size());
  } else {
    out += nl + BoxOpening(m) + nl;
    out += "\n<div><div style=\"" + MaxWidth(m.width) + "\">";
    out += WriteSvgBarChart(record.value.GetMap());
    out += "</div></div>";
    if (m.attrs.GetByName("comment").IsTrue() && m.frame) {
      out += "<div class=\"imgcomment\" style=\"" + MaxWidth(m.width) + "\"><div class=\"imgcomment_inner\">";
      out += EscapeMarkupAttribute(CommentText(m)) + "</div></div>";
    }
    out += "</div></div>" + nl;
  }
  FinishMediaElement(self);
}

}  // namespace bh
