#include "winsys/clipboard/ClipboardText.h"

#include "base/text/WideText.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "winsys/window/WindowSystem.h"

namespace bh {

void CopyTextToClipboard(std::string_view text) {
  platform::WindowSystem* windows = platform::WindowSystem::Current();
  if (!windows) return;
  std::u16string wide = Utf8ToWide(text);
  const size_t nul = wide.find(u'\0');
  if (nul != std::u16string::npos) wide.resize(nul);
  windows->SetClipboardText(std::move(wide));
}

std::function<void()> ReadClipboardText(MainLoopQueue& queue, std::function<void(const std::string&)> receiver) {
  std::string text;
  if (platform::WindowSystem* windows = platform::WindowSystem::Current()) {
    std::u16string wide = windows->ClipboardText();
    const size_t nul = wide.find(u'\0');
    if (nul != std::u16string::npos) wide.resize(nul);
    text = WideToUtf8(wide);
  }
  return PostCancellableTask(queue, [receiver = std::move(receiver), text = std::move(text)] { receiver(text); });
}

std::function<void()> ReadClipboardText(std::function<void(const std::string&)> receiver) {
  return ReadClipboardText(GetApplication().GetNormalQueue(), std::move(receiver));
}

}  // namespace bh
