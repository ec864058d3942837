// The render pass: byte scanning, text escaping, line ends, tag parsing and
// dispatch, the end of input, renderer creation and cancellation.
#include "web/render/markup/MarkupRenderer.h"

#include <cassert>
#include <set>

#include "base/text/CleanUserText.h"
#include "base/text/TextCutting.h"
#include "core/app/CrashSlots.h"
#include "core/app/PostTask.h"
#include "core/object/HashName.h"
#include "core/object/IMsg.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "net/NetworkLoop.h"
#include "web/front/FrontKeys.h"
#include "web/render/markup/MarkupPass.h"
#include "web/render/markup/MarkupPassTags.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/MarkupText.h"

namespace bh {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Line ends inside these elements stay in the element's text.
bool IsMultiLineElement(std::string_view name) {
  static constexpr std::string_view kNames[] = {"unproc", "nop",   "code_",  "code", "codebox",
                                                "comments", "items", "query", "desc", "tags",
                                                "data",   "author", "source", "textbox", "combobox"};
  for (std::string_view n : kNames) {
    if (EqualsNoCase(name, n)) return true;
  }
  return false;
}

bool StartsTag(const MarkupRenderer& r, size_t at) {
  const MarkupPassState& pass = PassOf(r);
  if (at + 1 >= pass.end || pass.source[at] != '[') return false;
  const char next = pass.source[at + 1];
  return next == '/' || IsAsciiLetter(next);
}

void AppendEscapedByte(MarkupRenderer& r, char c) {
  switch (c) {
    case '<': r.output += "&lt;"; return;
    case '>': r.output += "&gt;"; return;
    case '&': r.output += "&amp;"; return;
    case '\'': r.output += "&#39;"; return;
    case '"': r.output += "&quot;"; return;
    case ' ':
      if (r.output.empty() || r.output.back() == ' ') {
        r.output += PassOf(r).old_browser ? "&nbsp;" : "&#8197;";
      } else {
        r.output += ' ';
      }
      return;
    default: r.output += c; return;
  }
}

// A tag that cannot be finished goes back into the text it interrupted.
void AbortTag(MarkupRenderer& r) {
  MarkupPassState& pass = PassOf(r);
  if (!r.element_name.empty()) {
    r.element_text += pass.tag_buffer;
  } else if (r.OutputOn()) {
    FinishColumnCell(r);
    r.output += EscapeMarkupAttribute(pass.tag_buffer);
  }
  pass.tag_buffer.clear();
}

// The rest of a line end, once any element it ended has been converted.
void FinishLineEnd(MarkupRenderer& r) {
  MarkupPassState& pass = PassOf(r);
  pass.newline_resume = false;
  if (!r.OutputOn()) return;
  const auto length = static_cast<int64_t>(r.output.size());
  if (r.line_start == length) {
    r.line_start = -1;
    pass.last_block_end = length;
    return;
  }
  FinishColumnCell(r);
  const auto lengthNow = static_cast<int64_t>(r.output.size());
  if (pass.last_block_end != lengthNow && r.output.ends_with("</div>\n")) {
    pass.last_block_end = lengthNow;
    return;
  }
  r.output += "\n<br/>\n";
}

void LineEnd(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  pass.tag_buffer.clear();
  if (!r.element_name.empty() && IsMultiLineElement(r.element_name)) {
    r.element_text += '\n';
    pass.element_text_end = pass.cursor;
    return;
  }
  pass.newline_resume = true;
  if (!r.element_name.empty()) {
    ConvertMarkupElement(self);
    if (r.Outstanding()) return;
  }
  FinishLineEnd(r);
}

void WriteTemplateBlockResult(const MarkupRendererPtr& self, std::string result) {
  MarkupRenderer& r = *self;
  std::string escaped = EscapeMarkupText(result, "<br/>");
  r.output += SpaceRunsToEntities(escaped);
}

// "{{" at `cursor - 1`: hands the block to the template engine, or writes
// the "{" as text when no "}}" follows.
void StartTemplateBlock(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  const size_t open = pass.cursor - 1;
  r.line_start = -1;
  const size_t close = std::string_view(pass.source).substr(0, pass.end).find("}}", open + 2);
  if (close == std::string_view::npos) {
    FinishColumnCell(r);
    r.output += '{';
    return;
  }
  FinishColumnCell(r);
  pass.cursor = close + 2;
  const std::string_view block = std::string_view(pass.source).substr(open, close + 2 - open);
  PendingHandle handle = ExpandMarkupTemplate(block, r.callbacks, [self](std::string result) {
    self->Answered();
    WriteTemplateBlockResult(self, std::move(result));
    RenderMarkup(self);
  });
  r.Await(std::move(handle));
}

// A link written in plain text: the pass has moved past it.
void StartAutoLink(const MarkupRendererPtr& self, std::string link) {
  MarkupRenderer& r = *self;
  FinishColumnCell(r);
  if (!GetMarkupAutoLinkWriter()) {
    r.output += EscapeMarkupAttribute(link);
    return;
  }
  PendingHandle handle = r.callbacks.GetValue("set_url_new", [self, link = std::move(link)](Value urlNew) mutable {
    self->Answered();
    if (const MarkupAutoLinkWriter& writer = GetMarkupAutoLinkWriter()) {
      writer(self, std::move(link), std::move(urlNew));
    } else {
      self->output += EscapeMarkupAttribute(link);
      RenderMarkup(self);
    }
  });
  r.Await(std::move(handle));
}

bool TryAutoLink(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  const std::string_view rest = std::string_view(pass.source).substr(pass.cursor, pass.end - pass.cursor);
  for (const std::string& prefix : r.link_protocols) {
    if (!MatchLinkPrefix(rest, prefix)) continue;
    size_t length = prefix.size();
    while (length < rest.size() && !IsBlank(rest[length]) && rest[length] != '[') ++length;
    std::string link(rest.substr(0, length));
    pass.cursor += length;
    if (r.OutputOn()) StartAutoLink(self, std::move(link));
    return true;
  }
  return false;
}

void PlainTextStep(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  if (TryAutoLink(self)) return;
  const char c = pass.source[pass.cursor];
  if (c == '\n') {
    ++pass.cursor;
    LineEnd(self);
    return;
  }
  if (static_cast<unsigned char>(c) < 0x20) {
    ++pass.cursor;
    return;
  }
  if (StartsTag(r, pass.cursor)) {
    pass.tag_start = pass.cursor;
    pass.tag_buffer = "[";
    ++pass.cursor;
    return;
  }
  ++pass.cursor;
  if (!r.OutputOn()) return;
  if (c == '{' && pass.cursor < pass.end && pass.source[pass.cursor] == '{') {
    StartTemplateBlock(self);
    return;
  }
  FinishColumnCell(r);
  AppendEscapedByte(r, c);
}

void ElementTextStep(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  const char c = pass.source[pass.cursor];
  if (c == '\n') {
    ++pass.cursor;
    LineEnd(self);
    return;
  }
  if (static_cast<unsigned char>(c) < 0x20) {
    ++pass.cursor;
    return;
  }
  if (StartsTag(r, pass.cursor)) {
    pass.tag_start = pass.cursor;
    pass.tag_buffer = "[";
    ++pass.cursor;
    return;
  }
  ++pass.cursor;
  r.element_text += c;
  pass.element_text_end = pass.cursor;
}

void TagByteStep(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  const char c = pass.source[pass.cursor];
  if (static_cast<unsigned char>(c) < 0x20) {
    AbortTag(r);
    ++pass.cursor;
    if (c == '\n') LineEnd(self);
    return;
  }
  if (c == '[') {
    AbortTag(r);  // the "[" is looked at again as a possible tag start
    return;
  }
  pass.tag_buffer += c;
  ++pass.cursor;
  if (c == ']') CompleteMarkupTag(self);
}

void SendMapsToSite(MarkupRenderer& r) {
  if (!r.report_to_owner || !r.callbacks.owner) return;
  InterfacePtr<IObj> site = GetSiteObject(r.callbacks.owner.Get());
  InterfacePtr<IMsg> messages(site);
  if (!messages) return;
  StringList path(r.page_path.begin(), r.page_path.end());
  const std::pair<uint32_t, PropertyMap*> reports[] = {
      {front::kMsgFeedsUpdate, &r.item_lists}, {front::kMsgChatsUpdate, &r.chat_rooms}, {0xf7be56e6u, &PassOf(r).report_map}};
  for (const auto& [id, map] : reports) {
    ValueList argument;
    argument.emplace_back(path);
    argument.emplace_back(std::move(*map));
    map->clear();
    messages->Handle(Value(id), Value(std::move(argument)));
  }
}

std::string FinishMarkers(const std::string& output) {
  std::string out;
  out.reserve(output.size() + 16);
  for (size_t i = 0; i < output.size(); ++i) {
    const auto b = static_cast<unsigned char>(output[i]);
    if (b > 7) {
      out += output[i];
    } else if (b == 1 && !(i + 1 < output.size() && output[i + 1] == '\n')) {
      out += "\n<br/>\n";
    }
  }
  return out;
}

void EndOfInput(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  FinishColumnCell(r);
  if (!pass.tag_buffer.empty()) AbortTag(r);
  if (!r.element_name.empty()) {
    ConvertMarkupElement(self);
    if (r.Outstanding()) return;
  }
  CloseBlocks(r, "");
  if (r.Outstanding() || !r.block_stack.empty() || pass.cursor != pass.end) return;  // a closer rewound the text
  FinishColumnCell(r);
  std::string html = FinishMarkers(r.output);
  r.output.clear();
  SendMapsToSite(r);
  MarkupPassSteps::Enter(r, MarkupMode::Finished);
  MarkupDone done = std::move(pass.on_done);
  ValueList collected = std::move(r.collected);
  r.collected.clear();
  if (done) done(std::move(html), std::move(collected));
}

void StepOnce(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  if (pass.newline_resume) {
    FinishLineEnd(r);
    return;
  }
  if (pass.cursor >= pass.end) {
    EndOfInput(self);
    return;
  }
  if (!pass.tag_buffer.empty()) {
    TagByteStep(self);
  } else if (!r.element_name.empty()) {
    ElementTextStep(self);
  } else {
    PlainTextStep(self);
  }
}

void StartRender(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  r.Answered();
  PendingHandle handle = r.callbacks.GetValue("old_browser", [self](Value answer) {
    self->Answered();
    PassOf(*self).old_browser = answer.IsTrue();
    RenderMarkup(self);
  });
  r.Await(std::move(handle));
}

std::string LayoutLinkProtocols(IObj* owner) {
  if (!owner) return {};
  InterfacePtr<IProp> site(GetSiteObject(owner));
  if (!site) return {};
  const Value settings = site->Get(Value(BH_ID("layout_settings")));
  if (settings.Type() != ValueType::Map) return {};
  return settings.GetMap().GetByName("link_protocols").GetString();
}

}  // namespace

MarkupRenderer::MarkupRenderer() : pass_(std::make_unique<MarkupPassState>()) {}
MarkupRenderer::~MarkupRenderer() = default;
MarkupRenderer::MarkupRenderer(MarkupRenderer&&) noexcept = default;
MarkupRenderer& MarkupRenderer::operator=(MarkupRenderer&&) noexcept = default;

bool MarkupRenderer::OutputOn() const { return pass_->rendering && hidden_depth == 0; }

void MarkupRenderer::Enter(MarkupMode next) {
  [[maybe_unused]] const MarkupMode from = mode_;
  using enum MarkupMode;
  switch (next) {
    case Idle:
      assert((from == Waiting || from == Deciding || from == Assigning) && !pending_);
      break;
    case Stepping:
      assert(from == Idle || from == Deciding || from == Assigning);
      break;
    case Deciding:
    case Assigning:
      assert(from == Idle || from == Stepping);
      break;
    case Waiting:
      assert((from == Idle || from == Stepping || from == Deciding || from == Assigning) && pending_);
      break;
    case Finished:
      assert(from == Stepping && !pending_);
      break;
    case Cancelled:
      break;
  }
  mode_ = next;
}

void MarkupRenderer::Await(PendingHandle handle) {
  if (!handle) return;
  assert(mode_ != MarkupMode::Finished && mode_ != MarkupMode::Cancelled);
  pending_ = std::move(handle);
  if (mode_ == MarkupMode::Idle) Enter(MarkupMode::Waiting);
}

void MarkupRenderer::Answered() {
  pending_ = nullptr;
  if (mode_ == MarkupMode::Waiting) Enter(MarkupMode::Idle);
}

void MarkupRenderer::Return(MarkupMode outer) {
  Enter(outer == MarkupMode::Idle && pending_ ? MarkupMode::Waiting : outer);
}

void MarkupRenderer::Reset() {
  PendingHandle cancel = std::move(pending_);
  pending_ = nullptr;
  if (cancel) cancel();
  // The pass state is blanked in place: a step still on the stack may hold
  // a reference to it.
  std::unique_ptr<MarkupPassState> pass = std::move(pass_);
  *this = MarkupRenderer();
  *pass = MarkupPassState();
  pass_ = std::move(pass);
  Enter(MarkupMode::Cancelled);
}

bool ChargeInclusion(MarkupRenderer& r) {
  if (!r.callbacks.budget) r.callbacks.budget = std::make_shared<RenderBudget>();
  RenderBudget& budget = *r.callbacks.budget;
  if (budget.Exhausted()) return false;
  --budget.renderingsLeft;
  return true;
}

void RenderMarkup(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  // Called by a step that answered at once, the loop on the stack goes on.
  if (r.Mode() != MarkupMode::Idle) return;
  MarkupPassSteps::Enter(r, MarkupMode::Stepping);
  while (r.Mode() == MarkupMode::Stepping && !r.Outstanding()) StepOnce(self);
  if (r.Mode() == MarkupMode::Stepping) MarkupPassSteps::Enter(r, MarkupMode::Waiting);
}

bool NextMarkupAttribute(const char*& cursor, const char* end, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  while (cursor < end && IsBlank(*cursor)) ++cursor;
  if (cursor >= end) return false;
  auto readToken = [&](std::string& into) {
    if (cursor < end && *cursor == '"') {
      const char* first = ++cursor;
      while (cursor < end && *cursor != '"') ++cursor;
      into.assign(first, cursor);
      if (cursor < end) ++cursor;
      return;
    }
    const char* first = cursor;
    while (cursor < end && !IsBlank(*cursor) && *cursor != '=' && *cursor != '"') ++cursor;
    into.assign(first, cursor);
  };
  if (*cursor == '=') {
    ++cursor;  // "=" alone: an empty key
  } else {
    readToken(key);
  }
  while (cursor < end && IsBlank(*cursor)) ++cursor;
  if (cursor < end && *cursor == '=') {
    while (cursor < end && (*cursor == '=' || IsBlank(*cursor))) ++cursor;
    readToken(value);
  }
  return true;
}

InterfacePtr<IObj> GetSiteObject(IObj* owner) {
  InterfacePtr<IOwned> current(owner);
  for (int step = 0; step < 2; ++step) {
    if (!current) return nullptr;
    ObjRef<IObj> up = current->GetOwner();
    if (!up) return nullptr;
    current = InterfacePtr<IOwned>(up.Get());
    if (step == 1) return InterfacePtr<IObj>(up.Get());
  }
  return nullptr;
}

const std::vector<std::string>& DefaultLinkProtocols() {
  static const std::vector<std::string> defaults = {"http:", "https:", "plovik:", "magnet:", "email:"};
  return defaults;
}

std::vector<std::string> NormaliseLinkProtocols(std::string_view setting) {
  if (setting.empty()) return {};
  std::set<std::string> normalised;
  for (const std::string& piece : SplitString(setting, ',')) {
    std::string entry = MarkupTrim(piece);
    size_t first = 0;
    size_t last = entry.size();
    while (first < last && entry[first] == ':') ++first;
    while (last > first && entry[last - 1] == ':') --last;
    entry = MarkupTrim(std::string_view(entry).substr(first, last - first));
    entry += ':';
    entry = ToLowerAscii(std::move(entry));
    // A scheme that runs script or inlines content would turn any text a
    // visitor writes into active content: no site setting enables it.
    static constexpr std::string_view kRefused[] = {"javascript:", "data:", "vbscript:"};
    bool refused = false;
    for (std::string_view bad : kRefused) refused = refused || entry == bad;
    if (!refused) normalised.insert(std::move(entry));
  }
  return {normalised.begin(), normalised.end()};
}

PendingHandle CreateMarkupRenderer(std::string_view text, const CallbackSet& callbacks,
                                   std::vector<std::string> pagePath, bool reportToOwner,
                                   MarkupLinkPolicy classifyLink, MarkupTagPolicy isTagAllowed,
                                   MarkupCustomTagHook customTagHook, MarkupDone onDone) {
  assert(OnNetworkMainThread());
  auto self = std::make_shared<MarkupRenderer>();
  MarkupRenderer& r = *self;
  MarkupPassState& pass = PassOf(r);
  r.callbacks = callbacks;
  // Every expansion, inclusion and nested render of this render draws on one
  // budget, so that the work of one top-level render stays bounded.
  if (!r.callbacks.budget) r.callbacks.budget = std::make_shared<RenderBudget>();
  r.page_path = std::move(pagePath);
  pass.on_done = std::move(onDone);
  r.is_tag_allowed = std::move(isTagAllowed);
  r.custom_tag_hook = std::move(customTagHook);
  r.classify_link = std::move(classifyLink);
  pass.source = CleanUserText(text);
  pass.cursor = 0;
  pass.end = pass.source.size();
  r.link_protocols = NormaliseLinkProtocols(LayoutLinkProtocols(r.callbacks.owner.Get()));
  if (r.link_protocols.empty()) r.link_protocols = DefaultLinkProtocols();
  r.report_to_owner = reportToOwner;
  r.Await(PostCancellableToMainThread([self] { StartRender(self); }));
  return [self] { self->Reset(); };
}

}  // namespace bh
