// The template processors: they run the steps of a parsed template over a
// render context, one synchronous stretch at a time. A step that waits for
// a look-up, a nested rendering or a page ends the stretch; its completion
// resumes the run. A completion that arrives inside the call that started
// its step only marks the step done, and the running stretch goes on, so a
// page whose look-ups answer at once is processed in one loop without
// recursion.
#include <algorithm>
#include <cassert>

#include "base/text/NumberText.h"
#include "base/time/DateFormat.h"
#include "base/time/DateParse.h"
#include "base/time/Duration.h"
#include "base/url/PercentEncoding.h"
#include "core/app/PostTask.h"
#include "net/NetworkLoop.h"
#include "web/front/ReplyWriters.h"
#include "web/render/templates/RenderTemplateText.h"
#include "web/render/templates/TemplateEscapes.h"

namespace bh {
namespace {

PageOpener& InstalledPageOpener() {
  static PageOpener opener;
  return opener;
}

struct TemplateRun {
  CallbackSet callbacks;
  TemplateTextCompletion done;
  ParsedTemplatePtr parsed;
  CancelSlotPtr slot;
  std::string output;
  std::string deniedPage;
  std::string heldName;  // a rendered value name while it is looked up
  size_t next = 0;
  uint64_t stepToken = 0;
  bool running = false;
  bool waiting = false;
};
using RunPtr = std::shared_ptr<TemplateRun>;

void RunSteps(const RunPtr& run);

// Every asynchronous call of a run goes through here: its cancel enters the
// slot unless the call already completed (and perhaps started the next
// step, whose cancel must stay).
template <class Start>
void Await(const RunPtr& run, Start&& start) {
  const uint64_t token = ++run->stepToken;
  CancelCallable cancel = start();
  if (run->stepToken == token && cancel) run->slot->Set(std::move(cancel));
}

// Marks the step done; resumes unless the stretch that started it is still
// running and will continue by itself.
void Resume(const RunPtr& run) {
  ++run->stepToken;
  run->waiting = false;
  if (!run->running) RunSteps(run);
}

// Bytes produced by this run: charged to the budget.
void Append(const RunPtr& run, std::string_view text) {
  if (text.empty()) return;
  if (run->callbacks.budget && !run->callbacks.budget->ChargeOutput(text.size())) return;
  run->output.append(text);
}

// The output of a nested rendering, charged when it was produced there.
void AppendNested(const RunPtr& run, std::string& text) {
  if (text.empty()) return;
  if (run->output.empty()) {
    run->output = std::move(text);
  } else {
    run->output.append(text);
  }
}

void AppendRendered(const RunPtr& run, ParsedTemplatePtr parsed, CallbackSet callbacks) {
  if (parsed->steps.empty()) {
    Resume(run);
    return;
  }
  Await(run, [&] {
    return RenderParsedTemplate(std::move(parsed), callbacks, [run](std::string text) {
      AppendNested(run, text);
      Resume(run);
    });
  });
}

// Time filters read integers as they are, and other values as decimal text
// or an HTTP date; 0 means nothing to show.
uint64_t TimeNumber(const Value& v) {
  uint64_t n = 0;
  switch (v.Type()) {
    case ValueType::UInt32: n = v.AsUInt32(); break;
    case ValueType::Int32: n = static_cast<uint64_t>(static_cast<int64_t>(v.AsInt32())); break;
    case ValueType::UInt64: n = v.AsUInt64(); break;
    case ValueType::Int64: n = static_cast<uint64_t>(v.AsInt64()); break;
    default: break;
  }
  if (n != 0) return n;
  const std::string& s = v.GetString();
  n = ParseUInt64(s);
  if (n != 0) return n;
  // The date reader never fails: text with no readable field comes back as
  // the time of an all-zero date. A date has a day and a year at least.
  if (std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) < 3) return 0;
  static const int64_t unreadable = ParseHttpDate(TextSpan(std::string_view()));
  const int64_t date = ParseHttpDate(TextSpan(s));
  return date > 0 && date != unreadable ? static_cast<uint64_t>(date) : 0;
}

void ApplyFilter(const RunPtr& run, TemplateFilter filter, const Value& v) {
  const bool full = run->parsed->mode == TemplateMode::Full;
  switch (filter) {
    case TemplateFilter::Default:
      if (v.Type() == ValueType::String) {  // the common case, without a copy
        Append(run, full ? EscapeHtmlAttribute(v.GetString()) : v.GetString());
      } else {
        Append(run, full ? EscapeHtmlAttribute(v.ToString()) : v.ToString());
      }
      break;
    case TemplateFilter::Html:
      Append(run, v.Type() == ValueType::String ? v.GetString() : v.ToString());
      break;
    case TemplateFilter::Textarea: {
      std::string s;
      AppendTextareaEscaped(s, v.ToString());
      Append(run, s);
      break;
    }
    case TemplateFilter::Jssl: {
      std::string s;
      AppendJsStringEscaped(s, v.ToString());
      Append(run, s);
      break;
    }
    case TemplateFilter::Url:
    case TemplateFilter::UrlSeg:
    case TemplateFilter::UrlDec: {
      const std::string text = v.ToString();
      std::string s = filter == TemplateFilter::Url      ? EncodeUri(text)
                      : filter == TemplateFilter::UrlSeg ? EncodeUriComponent(text)
                                                         : UrlDecode(text);
      Append(run, full ? EscapeHtmlAttribute(s) : s);
      break;
    }
    case TemplateFilter::Time:
    case TemplateFilter::Span:
    case TemplateFilter::SpanShort:
    case TemplateFilter::SpanLong:
    case TemplateFilter::Since:
    case TemplateFilter::STime: {
      const uint64_t n = TimeNumber(v);
      if (n == 0) break;
      switch (filter) {
        case TemplateFilter::Time: Append(run, FormatLocalDateTime(n, Seconds::Show, LeadingZero::Keep)); break;
        case TemplateFilter::Span: Append(run, FormatDuration(n, 0)); break;
        case TemplateFilter::SpanShort: Append(run, FormatDurationCompact(n, 0)); break;
        case TemplateFilter::SpanLong: Append(run, FormatDurationWords(n, 0)); break;
        case TemplateFilter::Since: Append(run, FormatElapsedSince(n)); break;
        default: Append(run, FormatTimeAgo(n)); break;
      }
      break;
    }
    case TemplateFilter::Expand:
    case TemplateFilter::Process: {
      const std::string& text = v.GetString();
      if (text.empty()) break;
      // The value's text is rendered as a template on purpose here: these
      // two filters exist for values that hold template text.
      AppendRendered(run,
                     ParseTemplateCached(text, filter == TemplateFilter::Process ? TemplateMode::Full
                                                                                 : TemplateMode::ValuesOnly),
                     run->callbacks);
      return;
    }
  }
  Resume(run);
}

void LookUpValue(const RunPtr& run, const TemplateStep& step, std::string_view name) {
  Await(run, [&] {
    return run->callbacks.GetValue(name, [run, &step](Value v) { ApplyFilter(run, step.filter, v); });
  });
}

void StartValue(const RunPtr& run, const TemplateStep& step) {
  if (!step.first) {
    LookUpValue(run, step, step.text);
    return;
  }
  CallbackSet callbacks = run->callbacks;
  Await(run, [&] {
    return RenderParsedTemplate(step.first, callbacks, [run, &step](std::string name) {
      run->heldName = std::move(name);
      LookUpValue(run, step, run->heldName);
    });
  });
}

bool ConditionHolds(const TemplateStep& step, const Value& v) {
  switch (step.test) {
    case CondTest::Truth: return v.IsTrue();
    case CondTest::Equal: return v.ToString() == step.text2;
    case CondTest::NotEqual: return v.ToString() != step.text2;
    case CondTest::Present: return !v.IsEmpty();
  }
  return false;
}

void StartCond(const RunPtr& run, const TemplateStep& step) {
  Await(run, [&] {
    return run->callbacks.GetValue(step.text, [run, &step](Value v) {
      const ParsedTemplatePtr& part = ConditionHolds(step, v) ? step.first : step.second;
      if (!part) {
        Resume(run);
        return;
      }
      AppendRendered(run, part, run->callbacks);
    });
  });
}

struct ListIteration {
  RunPtr run;
  const TemplateStep* step;
  std::shared_ptr<const ValueList> elements;
  uint32_t index = 0;
};

// The look-up inside list item `index`: the item's own names, then its
// entries, then the enclosing names.
CancelCallable ItemLookUp(const std::shared_ptr<const ValueList>& elements, uint32_t index,
                          const std::function<CancelCallable(std::string_view, TemplateValueCompletion)>& outer,
                          std::string_view name, TemplateValueCompletion done) {
  const uint32_t count = static_cast<uint32_t>(elements->size());
  if (name == "$") {
    done((*elements)[index]);
    return {};
  }
  if (name == "#") {
    done(Value(index));
    return {};
  }
  if (name == "-#") {
    done(Value(count - index));
    return {};
  }
  if (name.starts_with("%")) {
    uint32_t modulus = ParseUInt(name.substr(1));
    if (modulus == 0) modulus = 2;
    done(Value(index % modulus));
    return {};
  }
  const Value& found = GetValueByPath((*elements)[index].GetMap(), name);
  if (!found.IsEmpty()) {
    done(found);
    return {};
  }
  return outer(name, std::move(done));
}

void NextListItem(const std::shared_ptr<ListIteration>& it) {
  const RunPtr& run = it->run;
  if (it->index >= it->elements->size()) {
    Resume(run);
    return;
  }
  const auto& parts = it->step->parts;
  const ParsedTemplatePtr& part = parts[it->index % parts.size()];
  CallbackSet callbacks = run->callbacks;
  callbacks.GetValue = [elements = it->elements, index = it->index, outer = run->callbacks.GetValue](
                           std::string_view name, TemplateValueCompletion done) {
    return ItemLookUp(elements, index, outer, name, std::move(done));
  };
  ++it->index;
  Await(run, [&] {
    return RenderParsedTemplate(part, callbacks, [it](std::string text) {
      AppendNested(it->run, text);
      NextListItem(it);
    });
  });
}

void StartList(const RunPtr& run, const TemplateStep& step) {
  Await(run, [&] {
    return run->callbacks.GetValue(step.text, [run, &step](Value v) {
      // Only a list of Values iterates; anything else is an empty list.
      auto elements = std::make_shared<ValueList>(v.Type() == ValueType::List ? v.MoveOutList() : ValueList());
      if (step.reverse) std::reverse(elements->begin(), elements->end());
      auto it = std::make_shared<ListIteration>();
      it->run = run;
      it->step = &step;
      it->elements = std::move(elements);
      NextListItem(it);
    });
  });
}

void StartSource(const RunPtr& run, const TemplateStep& step) {
  CallbackSet callbacks = run->callbacks;
  callbacks.GetValue = [outer = run->callbacks.GetValue, scope = step.text](std::string_view name,
                                                                              TemplateValueCompletion done) {
    auto slot = MakeCancelSlot();
    auto plain = std::make_shared<std::string>(name);
    auto shared = std::make_shared<TemplateValueCompletion>(std::move(done));
    const std::string scoped = scope + ":" + *plain;
    CancelCallable first = outer(scoped, [outer, slot, plain, shared](Value v) {
      if (!v.IsEmpty()) {
        (*shared)(std::move(v));
        return;
      }
      CancelCallable second = outer(*plain, [shared](Value w) { (*shared)(std::move(w)); });
      if (second) slot->Set(std::move(second));
    });
    if (first && !slot->IsSet()) slot->Set(std::move(first));
    return CancelCallable([slot] { slot->Cancel(); });
  };
  AppendRendered(run, step.first, std::move(callbacks));
}

void StartSetProcessed(const RunPtr& run, const TemplateStep& step) {
  CallbackSet callbacks = run->callbacks;
  Await(run, [&] {
    return RenderParsedTemplate(step.first, callbacks, [run, &step](std::string text) {
      run->callbacks.SetVariable(step.text, Value(std::move(text)));
      Resume(run);
    });
  });
}

using PathContinuation = std::function<void(std::string)>;

// Kept out of line: inlined into the std::function thunk, GCC 12 reports a
// moved-from string as uninitialised.
[[gnu::noinline]] void OnPathRendered(const RunPtr& run, const PathContinuation& then, std::string& text) {
  if (!text.starts_with('/')) {
    Resume(run);
    return;
  }
  then(std::move(text));
}

// Renders a path argument; `then` receives it when it names a page.
void RenderPagePath(const RunPtr& run, const ParsedTemplatePtr& path, PathContinuation then) {
  CallbackSet callbacks = run->callbacks;
  Await(run, [&] {
    return RenderParsedTemplate(path, callbacks, [run, then = std::move(then)](std::string text) {
      OnPathRendered(run, then, text);
    });
  });
}

void OpenPageFor(const RunPtr& run, const std::string& path, std::function<void()> onRefused) {
  const PageOpener& opener = InstalledPageOpener();
  if (!opener) {
    Resume(run);
    return;
  }
  auto resume = [run] { Resume(run); };
  PageOpenOutcomes outcomes;
  outcomes.refused = onRefused ? onRefused : resume;
  outcomes.refusedOther = onRefused ? onRefused : resume;
  outcomes.failed = resume;
  outcomes.invalidPath = resume;
  outcomes.content = [run](std::string text) {
    Append(run, text);
    Resume(run);
  };
  Await(run, [&] { return opener(path, run->callbacks, std::move(outcomes)); });
}

void ShowDeniedContent(const RunPtr& run) {
  if (run->deniedPage.empty()) {
    Resume(run);
    return;
  }
  run->callbacks.SetVariable("content_denied", Value(int32_t(1)));
  OpenPageFor(run, run->deniedPage, nullptr);
}

void StartPageContent(const RunPtr& run, const TemplateStep& step) {
  RenderPagePath(run, step.first, [run](std::string path) {
    run->callbacks.SetVariable("handle_view_req_depth", Value(int32_t(0)));
    OpenPageFor(run, path, [run] { ShowDeniedContent(run); });
  });
}

void StartDeniedContent(const RunPtr& run, const TemplateStep& step) {
  run->deniedPage.clear();
  if (step.first->steps.empty()) {
    Resume(run);
    return;
  }
  RenderPagePath(run, step.first, [run](std::string path) {
    run->deniedPage = std::move(path);
    Resume(run);
  });
}

void StartInclude(const RunPtr& run, const TemplateStep& step) {
  const std::string_view text = run->callbacks.GetTemplate(step.text);
  if (text.empty()) {
    Resume(run);
    return;
  }
  AppendRendered(run, ParseTemplateCached(text, TemplateMode::Full), run->callbacks);
}

void StartStep(const RunPtr& run, const TemplateStep& step) {
  switch (step.kind) {
    case TemplateStepKind::Value: StartValue(run, step); break;
    case TemplateStepKind::Include: StartInclude(run, step); break;
    case TemplateStepKind::Cond: StartCond(run, step); break;
    case TemplateStepKind::List: StartList(run, step); break;
    case TemplateStepKind::Source: StartSource(run, step); break;
    case TemplateStepKind::SetProcessed: StartSetProcessed(run, step); break;
    case TemplateStepKind::PageContent: StartPageContent(run, step); break;
    case TemplateStepKind::DeniedContent: StartDeniedContent(run, step); break;
    default: Resume(run); break;
  }
}

void Finish(const RunPtr& run) {
  run->slot->Clear();
  TemplateTextCompletion done = std::move(run->done);
  run->done = nullptr;
  std::string output = std::move(run->output);
  done(std::move(output));
}

void RunSteps(const RunPtr& run) {
  run->running = true;
  const std::vector<TemplateStep>& steps = run->parsed->steps;
  while (run->next < steps.size()) {
    const TemplateStep& step = steps[run->next++];
    switch (step.kind) {
      case TemplateStepKind::Text: Append(run, step.text); break;
      case TemplateStepKind::CleanLineFeed: {
        std::string& out = run->output;
        while (!out.empty() && static_cast<unsigned char>(out.back()) <= 0x20) out.pop_back();
        if (!out.empty()) out.push_back('\n');
        break;
      }
      case TemplateStepKind::Set:
        run->callbacks.SetVariable(step.text, step.text2.empty() ? Value() : Value(step.text2));
        break;
      case TemplateStepKind::SetMultiline: run->callbacks.SetVariable(step.text, Value(step.text2)); break;
      case TemplateStepKind::IncludeEscaped: {
        std::string escaped;
        AppendTemplateSourceEscaped(escaped, run->callbacks.GetTemplate(step.text));
        Append(run, escaped);
        break;
      }
      default:
        run->waiting = true;
        StartStep(run, step);
        if (run->waiting) {
          run->running = false;
          return;
        }
    }
  }
  run->running = false;
  Finish(run);
}

CancelCallable PostEmptyResult(TemplateTextCompletion completion) {
  return PostCancellableToMainThread([completion = std::move(completion)] { completion(std::string()); });
}

}  // namespace

void SetPageOpener(PageOpener opener) { InstalledPageOpener() = std::move(opener); }
const PageOpener& GetPageOpener() { return InstalledPageOpener(); }

CancelCallable RenderParsedTemplate(ParsedTemplatePtr parsed, CallbackSet& callbacks,
                                    TemplateTextCompletion completion) {
  assert(OnNetworkMainThread());
  if (callbacks.nestingDepth > kMaxTemplateDepth) return PostEmptyResult(std::move(completion));
  if (!callbacks.budget) callbacks.budget = std::make_shared<RenderBudget>();
  RenderBudget& budget = *callbacks.budget;
  if (budget.Exhausted()) return PostEmptyResult(std::move(completion));
  --budget.renderingsLeft;
  ++callbacks.nestingDepth;

  auto run = std::make_shared<TemplateRun>();
  run->callbacks.SetVariable = std::move(callbacks.SetVariable);
  run->callbacks.GetValue = std::move(callbacks.GetValue);
  run->callbacks.GetTemplate = std::move(callbacks.GetTemplate);
  run->callbacks.owner = std::move(callbacks.owner);
  run->callbacks.inclusionCounter = callbacks.inclusionCounter;
  run->callbacks.nestingDepth = callbacks.nestingDepth;
  run->callbacks.sourceDepth = callbacks.sourceDepth;
  run->callbacks.budget = callbacks.budget;
  run->done = std::move(completion);
  run->parsed = std::move(parsed);
  run->slot = MakeCancelSlot();
  run->slot->Set(PostCancellableToMainThread([run] { RunSteps(run); }));
  return [slot = run->slot] { slot->Cancel(); };
}

CancelCallable RenderTemplateText(std::string_view text, CallbackSet& callbacks, TemplateTextCompletion completion,
                                  TemplateMode mode) {
  assert(OnNetworkMainThread());
  if (callbacks.nestingDepth > kMaxTemplateDepth) return PostEmptyResult(std::move(completion));
  return RenderParsedTemplate(ParseTemplateCached(text, mode), callbacks, std::move(completion));
}

const Value& GetValueByPath(const PropertyMap& map, std::string_view path) {
  const PropertyMap* current = &map;
  for (;;) {
    const size_t colon = path.find(':');
    std::string_view segment = path.substr(0, colon);
    const Value* found = nullptr;
    if (segment.ends_with("]")) {
      const size_t open = segment.find('[');
      if (open != std::string_view::npos) {
        // An index that is empty or not a plain decimal number reads as 0.
        const uint32_t index = ParseUInt(segment.substr(open + 1, segment.size() - open - 2));
        const Value& list = current->GetByName(segment.substr(0, open));
        const ValueList& items = list.GetList();
        if (list.Type() != ValueType::List || index >= items.size()) return PropertyMap::EmptyValue();
        found = &items[index];
      }
    }
    if (!found) found = &current->GetByName(segment);
    if (colon == std::string_view::npos) return *found;
    if (found->Type() != ValueType::Map) return PropertyMap::EmptyValue();
    current = &found->GetMap();
    path.remove_prefix(colon + 1);
  }
}

}  // namespace bh
