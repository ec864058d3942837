#pragma once
// A page for renderer tests: values it answers, a template engine stand-in,
// and a choice of when answers arrive: at once, later from the main loop, or
// later with a cancel of the whole render after a given number of answers.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/PostTask.h"
#include "core/object/IMsg.h"
#include "tests/core/TestObjects.h"
#include "tests/files/system/AppLoop.h"
#include "web/render/markup/MarkupRenderer.h"
#include "web/render/markup/MarkupSeams.h"
#include "web/render/markup/MarkupText.h"

namespace bh::test {

enum class Answers { AtOnce, Later };

// The site object of the tests: records the messages the renderer sends.
class SiteProbe : public bh::testing::TestNode {
 public:
  Value Handle(const Value& message, const Value& argument) override {
    received.push_back({message.AsUInt32(), argument});
    return Value();
  }
  std::vector<std::pair<uint32_t, Value>> received;
};

// Site -> folder -> page, the page being the owner of the renders.
struct SiteTree {
  SiteTree() {
    site = bh::testing::Make<SiteProbe>("site");
    folder = bh::testing::Make<bh::testing::TestNode>("folder", bh::testing::StackOf(site));
    page = bh::testing::Make<bh::testing::TestNode>("page", bh::testing::StackOf(folder));
  }
  ~SiteTree() { CastTo<ISetup>(site.Get())->Destroy(PropertyMap()); }
  void SetSiteProperty(const Value& key, Value value) { CastTo<IProp>(site.Get())->Set(key, std::move(value)); }
  SiteProbe* Probe() { return static_cast<SiteProbe*>(CastTo<IProp>(site.Get())); }

  InterfacePtr<IObj> site, folder, page;
};

class MarkupTestPage {
 public:
  explicit MarkupTestPage(Answers answers = Answers::AtOnce) : answers_(answers) {
    SetMarkupTemplateRenderer([this](std::string_view text, CallbackSet, std::function<void(std::string)> done,
                                     MarkupTemplateUse use) { return Template(text, std::move(done), use); });
  }
  ~MarkupTestPage() { SetMarkupTemplateRenderer(nullptr); }

  std::map<std::string, Value, std::less<>> values;
  std::vector<std::string> asked;           // names asked through GetValue, in order
  std::vector<std::pair<std::string, Value>> set;  // SetVariable calls
  std::vector<std::string> expanded;        // texts given to the template engine, in order
  ValueList collected;                      // what the last render collected
  int answersGiven = 0;
  int cancelsCalled = 0;
  int lateCallbacks = 0;                    // answers delivered after a cancel
  // The place's link policy (shows every link as written unless replaced).
  MarkupLinkPolicy linkPolicy = [](std::string_view) { return 2; };
  // After this many answers the render is cancelled (0: never).
  int cancelAfter = 0;
  PendingHandle renderCancel;
  bool cancelled = false;
  bool done = false;
  // The lowest and highest stack addresses seen while answering at once.
  uintptr_t stackLow = 0;
  uintptr_t stackHigh = 0;

  CallbackSet Callbacks(IObj* owner) {
    CallbackSet cb;
    cb.SetVariable = [this](std::string_view name, Value value) { set.emplace_back(std::string(name), value); };
    cb.GetValue = [this](std::string_view name, TemplateValueCompletion done) -> CancelCallable {
      asked.emplace_back(name);
      auto it = values.find(name);
      Value answer = it == values.end() ? Value() : it->second;
      return Deliver([done = std::move(done), answer]() mutable { done(std::move(answer)); });
    };
    cb.GetTemplate = [](std::string_view) { return std::string_view(); };
    cb.owner = InterfacePtr<IObj>(owner);
    return cb;
  }

  // Renders `text` on the real main loop and returns the HTML; fails the
  // test when the completion runs other than once.
  std::string Render(std::string_view text, IObj* owner, MarkupTagPolicy policy = nullptr,
                     MarkupCustomTagHook hook = nullptr, std::vector<std::string> path = {"docs", "intro"},
                     bool report = false) {
    int doneCalls = 0;
    std::string html;
    if (!policy) policy = [](std::string_view) { return true; };
    AppLoop loop;
    renderCancel = CreateMarkupRenderer(
        text, Callbacks(owner), std::move(path), report, linkPolicy, std::move(policy),
        std::move(hook), [&](std::string out, ValueList values) {
          ++doneCalls;
          html = std::move(out);
          collected = std::move(values);
          AppLoop::Stop();
        });
    loop.Run();
    if (!cancelled) {
      EXPECT_EQ(doneCalls, 1) << text;
    } else {
      EXPECT_EQ(doneCalls, 0) << text;
    }
    renderCancel = nullptr;
    return html;
  }

 private:
  CancelCallable Deliver(std::function<void()> answer) {
    if (answers_ == Answers::AtOnce) {
      char probe = 0;
      const auto at = reinterpret_cast<uintptr_t>(&probe);
      stackLow = stackLow == 0 ? at : std::min(stackLow, at);
      stackHigh = std::max(stackHigh, at);
      Count();
      answer();
      return nullptr;
    }
    auto delivered = std::make_shared<bool>(false);
    CancelCallable withdraw = PostCancellableToMainThread([this, answer = std::move(answer), delivered] {
      *delivered = true;
      if (cancelled) ++lateCallbacks;
      Count();
      answer();
    });
    return [this, withdraw, delivered] {
      EXPECT_FALSE(*delivered) << "a step was cancelled after it had answered";
      ++cancelsCalled;
      withdraw();
    };
  }

  void Count() {
    ++answersGiven;
    if (cancelAfter > 0 && answersGiven == cancelAfter && renderCancel) {
      // Cancel from the main loop, once this answer's step has run.
      PostToMainThread([this] {
        if (done || !renderCancel) return;
        cancelled = true;
        PendingHandle cancel = std::move(renderCancel);
        cancel();
        PostToMainThread([] { AppLoop::Stop(); });
      });
    }
  }

  // The template stand-in: "{{name}}" becomes the page's string or integer
  // value; for owner HTML the value is escaped. Everything else stays.
  CancelCallable Template(std::string_view text, std::function<void(std::string)> done, MarkupTemplateUse use) {
    expanded.emplace_back(text);
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
      const size_t open = text.find("{{", at);
      const size_t close = open == std::string_view::npos ? open : text.find("}}", open + 2);
      if (close == std::string_view::npos) {
        out += text.substr(at);
        break;
      }
      out += text.substr(at, open - at);
      const std::string name = MarkupTrim(text.substr(open + 2, close - open - 2));
      auto it = values.find(name);
      std::string value;
      if (it != values.end()) {
        value = it->second.Type() == ValueType::String ? it->second.GetString() : std::to_string(it->second.ToInt64Or(0));
      }
      out += use == MarkupTemplateUse::OwnerHtml ? EscapeMarkupAttribute(value) : value;
      at = close + 2;
    }
    return Deliver([done = std::move(done), out = std::move(out)]() mutable { done(std::move(out)); });
  }

  Answers answers_;
};

}  // namespace bh::test
