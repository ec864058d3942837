// Renders per second of a typical page template on the main thread: a
// header with a few values, a menu list of eight links, a body of 200
// escaped values (10 KB of text) and an included footer; and the heap
// allocations each render makes (the "allocs/render" counter).
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "core/app/Application.h"
#include "core/usage/CountingAllocator.h"
#include "core/usage/UsageCounters.h"
#include "web/render/templates/RenderTemplateText.h"

namespace bh {
namespace {

uint64_t AllocationsSoFar() {
  uint64_t n = 0;
  for (const auto& slot : gAllocationCounters.allocationsSinceSample) n += slot.load(std::memory_order_relaxed);
  return n;
}

struct Page {
  PropertyMap vars;
  std::map<std::string, std::string, std::less<>> templates;
  std::string text;

  Page() {
    vars.SetByName("title", Value("A page & its <title>"));
    vars.SetByName("site", Value("example.test"));
    ValueList menu;
    for (int i = 0; i < 8; ++i) {
      PropertyMap item;
      item.SetByName("name", Value(std::string("Section ").append(std::to_string(i))));
      item.SetByName("link", Value(std::string("/section ").append(std::to_string(i)).append("/")));
      menu.push_back(Value(item));
    }
    vars.SetByName("menu", Value(menu));
    std::string body;
    for (int i = 0; i < 200; ++i) {
      const std::string name = std::string("v").append(std::to_string(i));
      vars.SetByName(name, Value(std::string("Paragraph ").append(std::to_string(i)).append(" with <em>some</em> text & more text.")));
      body += "<p>{{" + name + "}}</p>\n";
    }
    templates["footer.html"] = "<footer>{{site}} &copy; <!--cond_start title-->{{title}}<!--cond_end title--></footer>";
    text = "<!DOCTYPE html><html><head><title>{{title}}</title><meta name=\"site\" content=\"{{site}}\"></head>\n"
           "<body><nav><ul><!--list_start menu--><li class=\"c{{%}}\"><a href=\"{{url!link}}\">{{name}}</a></li>"
           "<!--list_end menu--></ul></nav>\n<main>\n" +
           body + "</main>\n<!--include footer.html-->\n</body></html>\n";
  }

  CallbackSet Callbacks() {
    CallbackSet c;
    c.SetVariable = [this](std::string_view name, Value v) { vars.SetByName(name, std::move(v)); };
    c.GetValue = [this](std::string_view name, TemplateValueCompletion done) -> CancelCallable {
      done(GetValueByPath(vars, name));
      return {};
    };
    c.GetTemplate = [this](std::string_view name) -> std::string_view {
      auto it = templates.find(name);
      return it == templates.end() ? std::string_view() : std::string_view(it->second);
    };
    return c;
  }
};

size_t RenderOnce(Page& page) {
  MainLoopQueue& queue = GetApplication().GetNormalQueue();
  size_t size = 0;
  bool done = false;
  CallbackSet c = page.Callbacks();
  CancelCallable cancel = RenderTemplateText(page.text, c, [&](std::string out) {
    size = out.size();
    done = true;
  });
  for (int guard = 0; !done && guard < 100000; ++guard) queue.Drain();
  return size;
}

void BM_RenderTypicalPage(benchmark::State& state) {
  Page page;
  size_t bytes = RenderOnce(page);  // warms the parse cache
  SetUsageCounting(true);
  const uint64_t before = AllocationsSoFar();
  for (auto _ : state) bytes = RenderOnce(page);
  const uint64_t allocations = AllocationsSoFar() - before;
  SetUsageCounting(false);
  state.counters["allocs/render"] = double(allocations) / double(state.iterations());
  state.counters["output bytes"] = double(bytes);
  state.counters["renders/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderTypicalPage);

void BM_ParseTypicalPage(benchmark::State& state) {
  Page page;
  for (auto _ : state) benchmark::DoNotOptimize(ParseTemplate(page.text, TemplateMode::Full));
}
BENCHMARK(BM_ParseTypicalPage);

}  // namespace
}  // namespace bh
