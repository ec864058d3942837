#include "core/app/FatalLog.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include "core/app/BoundedText.h"
#include "platform/DesktopFolder.h"

namespace bh {
namespace {

constexpr std::string_view kFatalLogSuffix = "_log.txt";

std::atomic<FatalMessageBoxPresenter> gPresenter{nullptr};

// The part of `title` before its first byte sequence that is not valid
// UTF-8, the same part a wide-character file name would get.
std::string_view ValidUtf8Prefix(std::string_view title) {
  size_t i = 0;
  while (i < title.size()) {
    const auto c = static_cast<unsigned char>(title[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      n = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      n = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
      cp = c & 0x07;
    } else {
      break;
    }
    if (i + n > title.size()) break;
    bool valid = true;
    for (size_t k = 1; k < n; ++k) {
      const auto next = static_cast<unsigned char>(title[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) break;
    i += n;
  }
  return title.substr(0, i);
}

}  // namespace

bool AppendFatalLog(std::string_view title, std::string_view text) noexcept {
  const std::string_view name = ValidUtf8Prefix(title);
  // The title names a file in the desktop folder and nothing else.
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  char folder[4096];
  const size_t folderLength = platform::DesktopFolderPath(folder, sizeof folder);
  if (folderLength == 0 || !platform::CreateFolderPath(folder)) return false;
  char pathBuffer[4096];
  BoundedText path(pathBuffer, sizeof pathBuffer);
  path.Append(std::string_view(folder, folderLength));
  if (folder[folderLength - 1] != '/') path.Append('/');
  path.Append(name).Append(kFatalLogSuffix);
  path.CString();
  if (path.Cut()) return false;

  const int fd = open(pathBuffer, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // ctime's text ends in a line break; the log's lines end in CR LF.
  char stamp[64] = {};
  const time_t now = time(nullptr);
  if (!ctime_r(&now, stamp)) stamp[0] = '\0';
  size_t stampLength = 0;
  while (stamp[stampLength] && stamp[stampLength] != '\n') ++stampLength;
  static const char kLineEnd[] = "\r\n";
  static const char kIndentedLine[] = "\r\n  ";
  iovec parts[4] = {
      {stamp, stampLength},
      {const_cast<char*>(kIndentedLine), 4},
      {const_cast<char*>(text.data()), text.size()},
      {const_cast<char*>(kLineEnd), 2},
  };
  // One write keeps the entry whole when two processes append at once.
  size_t total = stampLength + 4 + text.size() + 2;
  ssize_t written;
  do {
    written = writev(fd, parts, 4);
  } while (written < 0 && errno == EINTR);
  close(fd);
  return written >= 0 && size_t(written) == total;
}

void SetFatalMessageBoxPresenter(FatalMessageBoxPresenter presenter) noexcept { gPresenter.store(presenter); }

void ShowFatalMessageBox(std::string_view title, std::string_view text) {
  if (FatalMessageBoxPresenter presenter = gPresenter.load()) presenter(title, text);
}

}  // namespace bh
