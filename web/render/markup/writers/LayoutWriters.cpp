#include "web/render/markup/writers/LayoutWriters.h"

#include <memory>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/url/PercentEncoding.h"
#include "base/url/Url.h"
#include "files/path/SafeFileName.h"
#include "web/render/markup/MarkupBlocks.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/AttributeSanitizers.h"

namespace bh {

namespace {

std::string AttrOf(const PropertyMap& attrs, std::string_view key) { return attrs.GetByName(key).GetString(); }

bool EndsInDigit(const std::string& s) { return !s.empty() && s.back() >= '0' && s.back() <= '9'; }

// A length: the size set, and "em" after a bare number.
std::string EmSize(std::string_view value) {
  std::string size = SanitizeMarkupSize(value);
  if (EndsInDigit(size)) size += "em";
  return size;
}

// ---- columns ---------------------------------------------------------------

struct ColumnStyles {
  std::string outer, inner;
};

ColumnStyles BuildColumnStyles(const PropertyMap& attrs, const std::string& colour) {
  ColumnStyles s;
  if (!colour.empty()) s.outer += "background:" + SanitizeMarkupColor(colour) + ";";
  if (const std::string w = AttrOf(attrs, "width"); !w.empty()) s.outer += "width:" + EmSize(w) + ";";
  for (const auto& [key, css] : {std::pair{"minwidth", "min-width:"}, std::pair{"maxwidth", "max-width:"}}) {
    const std::string value = AttrOf(attrs, key);
    if (value.empty()) continue;
    const std::string size = EmSize(value);
    s.outer += css + size + ";";
    if (size.back() != '%') s.inner += css + size + ";";
  }
  for (const auto& [key, css] : {std::pair{"padding", "padding:"}, std::pair{"margin", "margin:"}}) {
    const std::string value = AttrOf(attrs, key);
    if (!value.empty()) s.outer += css + SanitizeMarkupCssValue(value) + ";";
  }
  for (const auto& [key, css] : {std::pair{"valign", "vertical-align:"}, std::pair{"align", "text-align:"}}) {
    const std::string value = AttrOf(attrs, key);
    if (!value.empty()) s.outer += css + SanitizeMarkupWord(value) + ";";
  }
  return s;
}

// ---- boxes -----------------------------------------------------------------

struct BoxChain {
  PropertyMap attrs;
  std::string id, cls, minWidth, minHeight, color;
  int step = 0;
};

void WriteBoxBlock(const MarkupRendererPtr& self, const BoxChain& box, std::string textColor);

void TakeBoxStep(const MarkupRendererPtr& self, std::shared_ptr<BoxChain> box, std::string value) {
  MarkupRenderer& r = *self;
  r.Answered();
  static constexpr std::string_view kNext[] = {"class", "minwidth", "minheight", "color", "textcolor"};
  switch (box->step) {
    case 0: box->id = std::move(value); break;
    case 1: box->cls = value.empty() ? value : SanitizeMarkupName(value); break;
    case 2: box->minWidth = std::move(value); break;
    case 3: box->minHeight = std::move(value); break;
    case 4: box->color = value.empty() ? value : SanitizeMarkupColor(value); break;
    default: WriteBoxBlock(self, *box, std::move(value)); return;
  }
  const std::string next = AttrOf(box->attrs, kNext[box->step]);
  ++box->step;
  PendingHandle handle =
      ExpandMarkupTemplate(next, r.callbacks, [self, box](std::string text) { TakeBoxStep(self, box, std::move(text)); });
  r.Await(std::move(handle));
}

// A background picture: a path of this site made of safe names, with no
// folder part after its first byte.
std::string BoxPicture(std::string picture) {
  if (picture.size() > 256) return {};
  if (picture.find('/', 1) != std::string::npos) return {};
  const std::string_view path = std::string_view(picture).substr(picture.starts_with('/') ? 1 : 0);
  for (const std::string& piece : SplitString(path, '/')) {
    if (piece != MakeSafeFileName(piece, 253)) return {};
  }
  picture = MarkupTrim(picture);
  if (!ParseUrl(picture).scheme.empty() && !IsValidHttpUrl(picture)) return {};
  return picture;
}

// The picture's address inside url('...'): quotes and brackets are
// percent-encoded too, so the file name cannot end the CSS string.
std::string CssUrlText(const std::string& picture) {
  std::string out;
  for (char c : EncodeUri(picture)) {
    if (c == '\'') {
      out += "%27";
    } else if (c == '(') {
      out += "%28";
    } else if (c == ')') {
      out += "%29";
    } else {
      out += c;
    }
  }
  return out;
}

bool WrapIsOn(const std::string& wrap) {
  return wrap == "true" || ParseUInt(wrap) != 0 || (!wrap.empty() && (wrap[0] == 'y' || wrap[0] == 'Y'));
}

std::string FontFamily(std::string font) {
  if (font.size() > 256) font.resize(256);
  for (char& c : font) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ',' ||
                      c == '-' || c == '_';
    if (!keep) c = '_';
  }
  return font;
}

std::string BoxDeclarations(const BoxChain& box, bool isInline, const std::string& textColor) {
  const PropertyMap& a = box.attrs;
  std::string d;
  const std::string layout = AttrOf(a, "layout");
  if (layout == "rows" || layout == "columns") {
    const std::string direction = layout == "rows" ? "column" : "row";
    d += "display:-webkit-box;display:-moz-box;display:-ms-flexbox;display:-webkit-flex;display:flex;flex-direction:" +
         direction + ";";
    d += AttrOf(a, "edges") == "soft" ? "justify-content:space-around;" : "justify-content:space-between;";
    if (WrapIsOn(AttrOf(a, "wrap"))) d += "-webkit-flex-wrap:wrap;-ms-flex-flow:" + direction + " wrap;flex-wrap:wrap;";
  } else if (isInline) {
    const std::string valign = AttrOf(a, "valign");
    d += "display:inline-block;vertical-align:" +
         (valign.empty() ? std::string("text-bottom") : SanitizeMarkupWord(MarkupTrim(valign))) + ";";
  }
  if (const uint32_t n = ParseUInt(AttrOf(a, "expand")); n != 0) {
    for (std::string_view prefix : {"-webkit-box-flex:", "-moz-box-flex:", "-webkit-flex:", "-ms-flex:", "flex:"}) {
      d += std::string(prefix) + UIntToString(n) + " 0 auto;";
    }
  }
  const std::pair<std::string, std::string> sizes[] = {{"width:", AttrOf(a, "width")},
                                                       {"min-width:", box.minWidth},
                                                       {"min-height:", box.minHeight},
                                                       {"max-width:", AttrOf(a, "maxwidth")},
                                                       {"height:", AttrOf(a, "height")}};
  for (const auto& [css, value] : sizes) {
    if (!value.empty()) d += css + EmSize(value) + ";";
  }
  if (const std::string spacing = AttrOf(a, "spacing"); !spacing.empty()) {
    d += "line-height:" + SanitizeMarkupSize(spacing) + ";";
  }
  if (const std::string font = AttrOf(a, "font"); !font.empty()) d += "font-family:" + FontFamily(font) + ";";
  if (const std::string size = AttrOf(a, "size"); !size.empty()) d += "font-size:" + EmSize(size) + ";";
  if (!textColor.empty()) d += "color:" + textColor + ";";
  return d;
}

void WriteBoxBlock(const MarkupRendererPtr& self, const BoxChain& box, std::string textColor) {
  MarkupRenderer& r = *self;
  r.Answered();
  if (!textColor.empty()) textColor = SanitizeMarkupColor(textColor);
  const PropertyMap& a = box.attrs;
  const Value* inlineValue = a.FindByName("inline");
  const bool isInline = inlineValue && !inlineValue->IsEmpty();
  std::string picture = BoxPicture(AttrOf(a, "img"));

  auto cleaned = [&](std::string_view key) {
    const std::string value = AttrOf(a, key);
    return value.empty() ? value : SanitizeMarkupCssValue(value);
  };
  auto cleanedId = [&](std::string_view key) {
    const std::string value = AttrOf(a, key);
    return value.empty() ? value : SanitizeMarkupId(value);
  };
  std::string gradient = cleaned("gradient");
  const std::string declarations = BoxDeclarations(box, isInline, textColor);
  const std::string show = AttrOf(a, "show");
  const bool hidden = show == "0" || show == "false";
  const std::string style = cleanedId("style");
  if (!picture.empty()) {
    if (!gradient.empty()) gradient += ",";
    gradient += "url('" + EscapeMarkupAttribute(CssUrlText(picture)) + "') no-repeat center/100%; ";
  } else if (!gradient.empty()) {
    gradient += "; ";
  }

  std::string& out = r.output;
  if (!isInline) out += "\n";
  out += "<div class=\"box";
  if (!style.empty()) out += " box_style_" + style;
  if (!box.cls.empty()) out += " " + EscapeMarkupAttribute(box.cls);
  out += "\" style=\"";
  if (hidden) out += "display:none;";
  if (!box.color.empty()) out += "background:" + box.color + "; ";
  if (!gradient.empty()) out += "background:" + gradient;
  auto piece = [&](std::string_view css, const std::string& value) {
    if (!value.empty()) out += std::string(css) + value + "; ";
  };
  piece("margin:", cleaned("margin"));
  piece("overflow:", cleanedId("overflow"));
  piece("overflow-x:", cleanedId("hoverflow"));
  piece("overflow-y:", cleanedId("voverflow"));
  piece("padding:", cleaned("padding"));
  piece("box-shadow:", cleaned("shadow"));
  piece("border:", cleaned("border"));
  piece("border-top:", cleaned("topborder"));
  piece("border-left:", cleaned("leftborder"));
  piece("border-right:", cleaned("rightborder"));
  piece("border-bottom:", cleaned("bottomborder"));
  out += EscapeMarkupAttribute(declarations);
  out += "\"";
  if (!box.id.empty()) out += " id=\"" + EscapeMarkupAttribute(MakeIdentifier(box.id)) + "\" ";
  out += ">";
  if (!isInline) {
    out += "\n";
    r.line_start = static_cast<int64_t>(out.size());
  }
  PushBoxBlock(r, isInline ? BoxLineFeeds::None : BoxLineFeeds::Around);
  RenderMarkup(self);
}

}  // namespace

void WriteColumn(const MarkupRendererPtr& self, MarkupTagHandOff handOff) {
  MarkupRenderer& r = *self;
  r.Answered();
  const PropertyMap& attrs = handOff.attributes;
  const ColumnStyles styles = BuildColumnStyles(attrs, handOff.rendered);
  const std::string styleText = AttrOf(attrs, "style");
  const std::string s = styleText.empty() ? styleText : SanitizeMarkupId(styleText);
  std::string& out = r.output;
  if (!r.columns_open) {
    r.columns_open = true;
    out += "\n<div class=\"columns";
    if (!s.empty()) out += " columns_style_" + s;
    out += "\"><div class=\"columns_inner";
    if (!s.empty()) out += " columns_inner_style_" + s;
    out += "\">\n";
  }
  out += "\n<div class=\"column";
  if (!s.empty()) out += " column_style_" + s;
  out += "\"";
  if (!styles.outer.empty()) out += " style=\"" + EscapeMarkupAttribute(styles.outer) + "\"";
  out += "><div class=\"column_inner";
  if (!s.empty()) out += " column_inner_style_" + s;
  out += "\"";
  if (!styles.inner.empty()) out += " style=\"" + EscapeMarkupAttribute(styles.inner) + "\"";
  out += ">\n";
  r.column_open = true;
  PushColumnBlock(r);
  r.line_start = static_cast<int64_t>(out.size());
  if (handOff.selfClosing) {
    FinishColumnCell(r);
    CloseBlocks(r, "column");
  }
  RenderMarkup(self);
}

void StartBoxChain(const MarkupRendererPtr& self, MarkupTagHandOff handOff) {
  auto box = std::make_shared<BoxChain>();
  box->attrs = std::move(handOff.attributes);
  TakeBoxStep(self, std::move(box), std::move(handOff.rendered));
}

void OpenSpanElement(const MarkupRendererPtr& self, MarkupTagHandOff handOff) {
  MarkupRenderer& r = *self;
  r.Answered();
  r.output += "<span";
  if (!handOff.renderedId.empty()) r.output += " id=\"" + EscapeMarkupAttribute(MakeIdentifier(handOff.renderedId)) + "\"";
  if (!handOff.renderedClass.empty()) {
    r.output += " class=\"" + EscapeMarkupAttribute(SanitizeMarkupName(handOff.renderedClass)) + "\"";
  }
  r.output += ">";
  PushSpanBlock(r);
  if (handOff.selfClosing) CloseBlocks(r, "span");
  RenderMarkup(self);
}

}  // namespace bh
