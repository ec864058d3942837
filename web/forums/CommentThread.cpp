#include "web/forums/CommentThread.h"

#include <algorithm>

#include "base/text/NumberText.h"
#include "base/url/PercentEncoding.h"
#include "core/app/PostTask.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "crypto/Digest.h"
#include "files/error/FileError.h"
#include "files/path/SafeFileName.h"
#include "files/whole/WholeFileRead.h"
#include "web/access/PageProtection.h"
#include "web/access/SessionRecord.h"
#include "web/access/UserLevelVariables.h"
#include "web/render/markup/MarkupText.h"
#include "web/render/markup/writers/InclusionWriters.h"
#include "web/render/markup/writers/MarkupWriters.h"
#include "web/render/markup/writers/ListWriters.h"
#include "web/render/markup/writers/TemplateElements.h"
#include "web/render/templates/RenderTemplateText.h"
#include "web/site/RecordText.h"

namespace bh {

namespace {

constexpr uint64_t kForumSettingsLimit = 10000000;
constexpr uint64_t kForumIndexLimit = 100000000;
constexpr uint64_t kForumMessageLimit = 2000000;

uint32_t ReadLe32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

PendingHandle ThreadReadHandle(CancelHandle handle) {
  return [handle] { handle(); };
}

// What the steps carry from one to the next.
struct CommentThread {
  MarkupRendererPtr self;
  ComponentPath dataFolder;
  std::vector<std::string> segments;
  uint32_t topic = 0;
  std::string style;
  std::string topicPath;
  PropertyMap settings;
  uint32_t level = 0;
  std::string protection;
  CommentRights rights;
  bool mayReply = false;
  std::vector<uint32_t> selection;
};
using ThreadPtr = std::shared_ptr<CommentThread>;

void DropThreadElement(const MarkupRendererPtr& self) {
  DropMarkupElement(*self);
  RenderMarkup(self);
}

void StoreThreadPending(MarkupRenderer& r, PendingHandle handle) {
  r.Await(std::move(handle));
}

std::optional<std::string> VisitorKey(IObj* owner) {
  auto* props = CastTo<IProp>(owner);
  if (!props) return std::nullopt;
  return ForumAuthorKey(props->Get(Value(HashName("username"))).GetString(),
                        props->Get(Value(HashName("name"))).GetString());
}

// ---- the message lists the template asks for --------------------------------

struct CommentList {
  ThreadPtr thread;
  std::vector<uint32_t> numbers;
  size_t next = 0;
  ValueList messages;
  TemplateValueCompletion done;
  std::shared_ptr<CancelSlot> slot = std::make_shared<CancelSlot>();
};
using ListPtr = std::shared_ptr<CommentList>;

void LoadNextComment(const ListPtr& list);

void AddCommentMessage(const ListPtr& list, const PropertyMap& stored, PropertyMap user) {
  list->slot->Clear();
  if (user.empty()) {
    LoadNextComment(list);
    return;
  }
  PropertyMap message;
  message.SetByName("user", Value(std::move(user)));
  if (const Value* time = stored.FindByName("time")) message.Set(Value("time"), *time);
  if (const Value* body = stored.FindByName("content")) message.Set(Value("message"), *body);
  if (const Value* needmod = stored.FindByName("needmod")) message.Set(Value("needmod"), *needmod);
  list->messages.push_back(Value(std::move(message)));
  LoadNextComment(list);
}

void LoadNextComment(const ListPtr& list) {
  if (list->next >= list->numbers.size()) {
    list->slot->Set(PostCancellableToMainThread([list] {
      list->slot->Clear();
      list->done(Value(std::move(list->messages)));
    }));
    return;
  }
  const uint32_t n = list->numbers[list->next++];
  ComponentPath file = list->thread->dataFolder;
  file.push_back(UIntToString(list->thread->topic));
  file.push_back(UIntToString(n) + ".txt");
  list->slot->Set(ThreadReadHandle(ReadFileCached(file, 0, kForumMessageLimit, [list](std::string text, uint32_t error) {
    list->slot->Clear();
    if (error != 0) {
      LoadNextComment(list);
      return;
    }
    PropertyMap stored = ParseRecordText(text);
    const std::string userName = stored.GetByName("user").GetString();
    MarkupRenderer& r = *list->thread->self;
    InterfacePtr<IObj> site = GetSiteObject(r.callbacks.owner.Get());
    std::vector<std::string> forum(list->thread->segments.begin(), list->thread->segments.end() - 1);
    auto shared = std::make_shared<PropertyMap>(std::move(stored));
    list->slot->Set(GetUserRecord(site.Get(), userName, forum, [list, shared](PropertyMap user, uint32_t) {
      AddCommentMessage(list, *shared, std::move(user));
    }));
  })));
}

// "comments", or "comments_" mode [ "_" count ]: which messages, newest
// first or not. False for any other name.
bool ReadListRequest(std::string_view name, std::string& mode, uint32_t& count) {
  if (name == "comments") {
    mode.clear();
    count = 0;
    return true;
  }
  if (!name.starts_with("comments_")) return false;
  name.remove_prefix(9);
  const size_t cut = name.find('_');
  mode = std::string(name.substr(0, cut));
  count = 0;
  if (cut != std::string_view::npos) {
    std::string_view rest = name.substr(cut + 1);
    count = ParseUInt(rest.substr(0, rest.find('_')));
  }
  return true;
}

struct CommentsBlock {
  ThreadPtr thread;
  PropertyMap values;
  PropertyMap permissions;
  bool overflow = false;
};

PendingHandle CommentsValues(const std::shared_ptr<CommentsBlock>& block, std::string_view name,
                             TemplateValueCompletion done) {
  if (const Value* permission = block->permissions.FindByName(name)) {
    done(*permission);
    return nullptr;
  }
  if (name == "overflow") {
    done(Value(int32_t(block->overflow ? 1 : 0)));
    return nullptr;
  }
  std::string mode;
  uint32_t count = 0;
  if (ReadListRequest(name, mode, count)) {
    const std::vector<uint32_t>& all = block->thread->selection;
    auto list = std::make_shared<CommentList>();
    list->thread = block->thread;
    list->done = std::move(done);
    if (mode == "newest" || mode == "last") {
      if (count == 0) count = mode == "newest" ? 20 : 5;
      const size_t take = std::min<size_t>(count, all.size());
      list->numbers.assign(all.end() - static_cast<ptrdiff_t>(take), all.end());
      if (mode == "newest") std::reverse(list->numbers.begin(), list->numbers.end());
    } else {
      if (count == 0) count = 500;
      list->numbers.assign(all.begin(), all.begin() + static_cast<ptrdiff_t>(std::min<size_t>(count, all.size())));
    }
    block->overflow = all.size() > count;
    LoadNextComment(list);
    auto slot = list->slot;
    return [slot] { slot->Cancel(); };
  }
  const Value& known = LookupValuePath(block->values, name);
  if (!known.IsEmpty()) {
    done(known);
    return nullptr;
  }
  MarkupRenderer& r = *block->thread->self;
  if (name.find(':') == std::string_view::npos) {
    if (const Value* attr = r.element_attrs.FindByName(name)) {
      // The page's own values are not replaced by an attribute.
      Value fallback = *attr;
      return r.callbacks.GetValue(name, [fallback, done = std::move(done)](Value answer) {
        done(answer.IsEmpty() || answer.IsAbsent() ? fallback : std::move(answer));
      });
    }
  }
  return r.callbacks.GetValue(name, std::move(done));
}

void WriteCommentsBlock(const ThreadPtr& thread, std::string text, uint32_t error) {
  const MarkupRendererPtr& self = thread->self;
  MarkupRenderer& r = *self;
  r.Answered();
  if (error != 0) {
    DropThreadElement(self);
    return;
  }
  const PropertyMap opening = ParseRecordText(text);
  const std::string style = thread->style.empty() ? std::string("default") : thread->style;
  std::string templateText = SiteTemplateText(r, "comments_" + style + ".html");
  if (templateText.empty()) templateText = SiteTemplateText(r, "comments.html");
  if (templateText.empty()) {
    DropThreadElement(self);
    return;
  }
  auto block = std::make_shared<CommentsBlock>();
  block->thread = thread;
  block->values.SetByName("style", Value(thread->style));
  block->values.SetByName("locked", Value(int32_t(opening.GetByName("locked").IsTrue() ? 1 : 0)));
  block->values.SetByName("can_view", Value(int32_t(thread->rights.view ? 1 : 0)));
  block->values.SetByName("can_reply", Value(int32_t(thread->mayReply ? 1 : 0)));
  block->values.SetByName("thread_link", Value(thread->topicPath));
  block->values.SetByName("reply_link", Value(thread->topicPath + "?comment"));
  for (const char* kind : {"img", "color", "audio", "video", "url"}) {
    const bool on = thread->settings.GetByName(std::string("allow_reply_") + kind).IsTrue();
    block->permissions.SetByName(std::string("allow_message_") + kind, Value(int32_t(on ? 1 : 0)));
  }
  CallbackSet callbacks = r.callbacks;
  callbacks.GetValue = [block](std::string_view name, TemplateValueCompletion done) {
    return CommentsValues(block, name, std::move(done));
  };
  StoreThreadPending(r, RenderTemplateText(templateText, callbacks, [self](std::string html) {
    FinishTemplateBlock(self, std::move(html));
  }));
}

void ReadCommentIndex(const ThreadPtr& thread) {
  MarkupRenderer& r = *thread->self;
  ComponentPath index = thread->dataFolder;
  index.push_back("index");
  StoreThreadPending(r, ThreadReadHandle(ReadFileCached(index, 0, kForumIndexLimit, [thread](std::string bytes, uint32_t error) {
    MarkupRenderer& q = *thread->self;
    q.Answered();
    if (error != 0) {
      DropThreadElement(thread->self);
      return;
    }
    thread->selection =
        SelectCommentMessages(bytes, thread->topic, thread->rights, VisitorKey(q.callbacks.owner.Get()));
    ComponentPath opening = thread->dataFolder;
    opening.push_back(UIntToString(thread->topic));
    opening.push_back("0.txt");
    StoreThreadPending(q, ThreadReadHandle(ReadFileCached(opening, 0, kForumMessageLimit, [thread](std::string text, uint32_t code) {
      WriteCommentsBlock(thread, std::move(text), code);
    })));
  })));
}

void CheckThreadRight(const ThreadPtr& thread, const char* right, std::function<void(bool)> next) {
  MarkupRenderer& r = *thread->self;
  StoreThreadPending(r, CheckAccessLevel(r.callbacks.owner.Get(), thread->level, thread->topicPath, thread->protection, right,
                                 [thread, next = std::move(next)](uint32_t answer) {
                                   thread->self->Answered();
                                   next(answer == 0);
                                 }));
}

void StartCommentThread(const ThreadPtr& thread, std::string settings, uint32_t error) {
  MarkupRenderer& r = *thread->self;
  r.Answered();
  if (error != 0 && error != file_error::kFileNotFound) {
    DropThreadElement(thread->self);
    return;
  }
  thread->settings = ParseNameValueLines(settings);
  StoreThreadPending(r, LoadUserForRequest(r.callbacks.owner.Get(), thread->segments, [thread](uint32_t level) {
    MarkupRenderer& q = *thread->self;
    q.Answered();
    thread->level = level;
    InterfacePtr<IObj> site = GetSiteObject(q.callbacks.owner.Get());
    StoreThreadPending(q, ReadPageProtection(site.Get(), thread->segments, [thread](std::string protection) {
      thread->self->Answered();
      thread->protection = std::move(protection);
      CheckThreadRight(thread, "topic_view", [thread](bool view) {
        thread->rights.view = view;
        CheckThreadRight(thread, "topic_view_premod", [thread](bool premod) {
          thread->rights.viewUnmoderated = premod;
          CheckThreadRight(thread, "topic_reply_premod", [thread](bool reply) {
            thread->mayReply = reply;
            ReadCommentIndex(thread);
          });
        });
      });
    }));
  }));
}

// The comments element joins the writers that InstallMarkupWriters installs.
const MarkupElementRegistration kCommentsElement("comments", StartCommentsElement);

}  // namespace

std::optional<std::string> ForumAuthorKey(std::string_view userName, std::string_view visitorName) {
  std::string digest;
  if (!userName.empty()) {
    digest = Sha3_256(userName);
  } else if (!visitorName.empty()) {
    digest = Sha3_256("\x01visitor:" + std::string(visitorName));
  } else {
    return std::nullopt;
  }
  digest.resize(kForumAuthorKeySize);
  return digest;
}

std::vector<uint32_t> SelectCommentMessages(std::string_view index, uint32_t topic, const CommentRights& rights,
                                            const std::optional<std::string>& visitorKey) {
  std::vector<uint32_t> selection;
  if (!rights.view) return selection;
  for (size_t at = 0; at + kForumIndexRecordSize <= index.size(); at += kForumIndexRecordSize) {
    if (ReadLe32(index, at) != topic) continue;
    const bool awaitsModeration = (ReadLe32(index, at + 8) & 1u) != 0;
    if (awaitsModeration && !rights.viewUnmoderated &&
        (!visitorKey || index.substr(at + 16, kForumAuthorKeySize) != *visitorKey)) {
      continue;
    }
    selection.push_back(ReadLe32(index, at + 4));
  }
  if (!selection.empty()) {
    if (selection.front() != 0) {
      selection.clear();
    } else {
      selection.erase(selection.begin());
    }
  }
  return selection;
}

void StartCommentsElement(const MarkupRendererPtr& self) {
  MarkupRenderer& r = *self;
  std::string topicText = MarkupTrim(r.element_attrs.GetByName("comments").GetString());
  if (topicText.empty()) topicText = MarkupTrim(r.element_text);
  std::string_view trimmed = topicText;
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::vector<std::string> segments;
  for (size_t start = 0;;) {
    const size_t cut = trimmed.find('/', start);
    segments.emplace_back(trimmed.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  std::string style = MarkupTrim(r.element_attrs.GetByName("style").GetString());
  if (!style.empty()) style = MakeSafeFileName(std::move(style), 253);
  InterfacePtr<IProp> site(GetSiteObject(r.callbacks.owner.Get()));
  if (segments.size() < 2 || segments.size() > 32 || MakeSafeFileNames(segments, 253) != segments ||
      UIntToString(ParseUInt(segments.back())) != segments.back() || !site) {
    DropMarkupElement(r);
    return;
  }
  auto thread = std::make_shared<CommentThread>();
  thread->self = self;
  thread->topic = ParseUInt(segments.back());
  for (const std::string& segment : segments) thread->topicPath += "/" + EncodeUriComponent(segment);
  thread->dataFolder = site->Get(Value(HashName("path"))).GetStringList();
  thread->dataFolder.insert(thread->dataFolder.end(), segments.begin(), segments.end() - 1);
  thread->dataFolder.push_back("0_forum");
  thread->segments = std::move(segments);
  thread->style = std::move(style);
  ComponentPath settings = thread->dataFolder;
  settings.push_back("settings.txt");
  StoreThreadPending(r, ThreadReadHandle(ReadFileCached(settings, 0, kForumSettingsLimit, [thread](std::string text, uint32_t error) {
    StartCommentThread(thread, std::move(text), error);
  })));
}

}  // namespace bh
