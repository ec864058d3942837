#include "files/whole/FreeFilePath.h"

#include <memory>
#include <utility>

#include "base/misc/Random.h"
#include "base/text/NumberText.h"
#include "core/app/PostTask.h"
#include "core/usage/UsageTag.h"
#include "files/error/FileError.h"
#include "files/system/IAsyncFileSys.h"

namespace bh {
namespace {

constexpr uint32_t kRandomStartRange = 999999;
// "(" with up to six digits and ")": longer suffixes are not read as numbers.
constexpr size_t kLongestNumberSuffix = 7;

// At most `bytes` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view CutToBytes(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void RestoreUsageTag(uint16_t tag) {
  if (UsageTagsOn()) SetUsageTag(tag & 0xFF, tag >> 8);
}

struct FreePathSearch {
  CancelSlotPtr slot = MakeCancelSlot();
  uint16_t callerTag = GetUsageTag();
  uint32_t mode = 0;
  ComponentPath candidate;
  FreePathCompletion completion;

  void Finish(ComponentPath path, uint32_t error) {
    slot->Clear();
    FreePathCompletion deliver = std::move(completion);
    deliver(std::move(path), error);
  }
};

void TryCandidate(const std::shared_ptr<FreePathSearch>& search) {
  search->slot->Set(GetAsyncFileSys().GetFileInfo(search->candidate, kInfoKind, [search](PathInfo info, uint32_t) {
    RestoreUsageTag(search->callerTag);
    // A folder takes the name as much as a file does: a file stored under
    // it could not be created.
    if (info.isFile || info.isDirectory) {
      search->candidate.back() = NextNumberedName(search->candidate.back(), search->mode);
      TryCandidate(search);
      return;
    }
    search->Finish(std::move(search->candidate), 0);
  }));
}

}  // namespace

std::string NextNumberedName(std::string_view name, uint32_t mode) {
  const std::string_view extension = FindFileExtension(name);
  std::string_view base = name.substr(0, name.size() - extension.size());
  uint32_t number = mode == kRandomNumbering ? Random32() % kRandomStartRange : 0;
  if (!base.empty() && base.back() == ')') {
    const size_t open = base.rfind('(');
    if (open != std::string_view::npos) {
      const std::string_view suffix = base.substr(open + 1);
      base = base.substr(0, open);
      if (suffix.size() <= kLongestNumberSuffix) number = ParseUInt(suffix.substr(0, suffix.size() - 1));
    }
  }
  std::string token(1, '(');
  token += std::to_string(uint64_t(number) + 1);
  token += ')';
  const size_t room = kNumberedNameMaxBytes - token.size() - extension.size();
  std::string result(CutToBytes(base, room));
  result += token;
  result += extension;
  return result;
}

CancelHandle FindFreePathAsync(const ComponentPath& path, uint32_t mode, FreePathCompletion completion) {
  if (path.empty()) {
    CancelSlotPtr slot = MakeCancelSlot();
    slot->Set(PostCancellableToMainThread(
        [completion = std::move(completion)] { completion(ComponentPath(), file_error::kPathNotFound); }));
    return CancelHandle(std::move(slot));
  }
  auto search = std::make_shared<FreePathSearch>();
  search->mode = mode;
  search->candidate = path;
  search->completion = std::move(completion);
  CancelHandle handle(search->slot);
  search->slot->Set(GetAsyncFileSys().GetFileInfo(ParentPath(path), kInfoKind, [search](PathInfo info, uint32_t error) {
    RestoreUsageTag(search->callerTag);
    if (error != 0) {
      search->Finish(ComponentPath(), error);
    } else if (!info.isDirectory) {
      search->Finish(ComponentPath(), file_error::kPathNotFound);
    } else {
      TryCandidate(search);
    }
  }));
  return handle;
}

}  // namespace bh
