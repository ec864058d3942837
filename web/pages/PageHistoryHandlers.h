#pragma once
// The handlers of a page's past: the version list ("?history"), its POST
// (make a version current, remove versions), the difference of two
// versions ("?diff"), and the purge form and its POST ("?purge"). Each is
// a page handler made by type id for one request, below the visitor's
// session; each reads the page's "0_page" folder itself. The two POSTs
// change that folder only while they hold the page's keyed lock (the
// folder path as key), so commands on one page run one after the other.
// Main thread, except the comparison of the difference page.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/object/PropertyMap.h"
#include "web/WebIds.h"
#include "web/front/PageHandlerTypes.h"
#include "web/handler/PageHandler.h"

namespace bh {

inline constexpr uint32_t kTypePageHistoryHandler = page_type::kPageHistoryHandler;
inline constexpr uint32_t kTypePageHistoryPostHandler = page_type::kPageHistoryPostHandler;
inline constexpr uint32_t kTypePageDiffHandler = page_type::kPageDiffHandler;
inline constexpr uint32_t kTypePurgeHistoryHandler = page_type::kPurgeHistoryHandler;
inline constexpr uint32_t kTypePurgeHistoryPostHandler = page_type::kPurgeHistoryPostHandler;

// The sites service's meter of the requests of these handlers.
using ids::kStOther;

class PageHistoryHandler : public PageHandler {
 public:
  void HandleRequest(InterfacePtr<IHttpResponse> request) override;

 protected:
  uint32_t MeterKey() const override { return ids::kStOther; }
  void OnSessionLoaded() override;

 private:
  void OnSettingsText(std::string text);
  void OnVisitorLevel(uint32_t level);
  void OnCurrentText(std::string text, uint32_t error);
  void AskRight(size_t index);
  void OnRightAnswer(size_t index, uint32_t answer);
  void OnDirectoryListed(std::vector<std::string> names, uint32_t error);
  void ReadNext();
  void OnVersionText(uint32_t number, std::string text, uint32_t error);
  void OnAuthorRecord(PropertyMap row, PropertyMap record);
  void OnBodyReceived();
  void ServerError();

  std::string settingsText_;
  uint32_t visitorLevel_ = 0;
  PropertyMap pageSettings_;
  uint32_t currentVersion_ = 0;  // 0: none
  std::vector<bool> rights_;
  uint32_t pageNumber_ = 0;
  uint32_t versionsPerPage_ = 25;
  std::vector<uint32_t> pendingVersions_;
  ValueList rows_;
  uint32_t visibleCount_ = 0;
};

class PageHistoryPostHandler : public PageHandler {
 public:
  static constexpr uint64_t kBodyLimit = 65536;
  void HandleRequest(InterfacePtr<IHttpResponse> request) override;

 protected:
  uint32_t MeterKey() const override { return ids::kStOther; }
  void OnSessionLoaded() override;
  bool SendsCookieFirst() const override { return true; }

 private:
  void AskRight(size_t index);
  void OnRightAnswer(size_t index, uint32_t answer);
  void OnBodyReceived(std::string body);
  void OnLocked();
  void OnCurrentVersionText(uint32_t version, std::string text, uint32_t error);
  void StartRemovals();
  void RemoveNext();
  void RewriteSettings();
  void RedirectBack();

  PropertyMap settings_;
  uint32_t level_ = 0;
  bool mayViewAll_ = false;
  bool mayChange_ = false;
  bool mayRemove_ = false;
  PropertyMap form_;
  std::vector<uint32_t> removals_;
};

class PageDiffHandler : public PageHandler {
 public:
  // How many comparisons may be under way at once; one more answers 500.
  static constexpr int32_t kMaxRunningDiffs = 9;
  void HandleRequest(InterfacePtr<IHttpResponse> request) override;

  // The comparisons admitted whose work has not ended (for tests). A
  // comparison stays counted until its worker is done with it, also when
  // its request went away first.
  static int32_t RunningDiffCount();
  // Runs on the worker before each comparison (tests hold workers there).
  static void SetComparisonGate(std::function<void()> gate);

 protected:
  uint32_t MeterKey() const override { return ids::kStOther; }
  void OnSessionLoaded() override;

 private:
  void OnVisitorLevel(std::string settingsText, uint32_t level);
  void OnCurrentRead(std::string text, uint32_t error);
  void AskRight(size_t index);
  void OnRightAnswer(size_t index, uint32_t answer);
  void OnNewerRead(std::string text, uint32_t error);
  void OnOlderRead(std::string text, uint32_t error);
  void OnNewerAuthor(PropertyMap record);
  void OnBodyReceived();
  void StartDifferenceJob(PropertyMap vars);
  void OnDifferenceReady(std::string marked, PropertyMap vars);
  void ServerError();

  uint32_t level_ = 0;
  PropertyMap pageSettings_;
  uint32_t currentVersion_ = 0;
  bool mayEdit_ = false;
  bool mayViewAll_ = false;
  bool mayFullIps_ = false;
  uint32_t newerVersion_ = 0;
  uint32_t olderVersion_ = 0;
  bool builtinDefault_ = false;
  PropertyMap newerRecord_;
  PropertyMap olderRecord_;
  PropertyMap olderAuthor_;
  PropertyMap newerAuthor_;
};

class PurgeHistoryHandler : public PageHandler {
 public:
  void HandleRequest(InterfacePtr<IHttpResponse> request) override;

 protected:
  uint32_t MeterKey() const override { return ids::kStOther; }
  void OnSessionLoaded() override;

 private:
  void OnRight(uint32_t level, bool last, uint32_t answer);
  void OnCurrent(uint32_t error);

  PropertyMap pageSettings_;
};

class PurgeHistoryPostHandler : public PageHandler {
 public:
  static constexpr uint64_t kBodyLimit = 65536;
  void HandleRequest(InterfacePtr<IHttpResponse> request) override;

 protected:
  uint32_t MeterKey() const override { return ids::kStOther; }
  void OnSessionLoaded() override;
  bool SendsCookieFirst() const override { return true; }

 private:
  void OnRight(uint32_t level, bool last, uint32_t answer);
  void OnBodyReceived(std::string body);
  void OnLocked();
  void OnCurrent(std::string text, uint32_t error);
  void OnListing(std::vector<std::string> names, uint32_t error);
  void RemoveNextVersion();
  void OnSettings(std::string text, uint32_t error);
  void OnSettingsWritten();
  void OnRenumbered(uint32_t error);
  void RedirectToHistory();

  bool purgeOlder_ = false;
  bool purgeNewer_ = false;
  uint32_t current_ = 0;
  std::vector<std::string> purgeList_;
};

// Registers the five handlers with the "sites" factory. Idempotent.
void RegisterPageHistoryClasses();

// The colours of the comparison's spans, from the site's layout settings
// ("color_remove_text", "color_remove_background", "color_insert_text",
// "color_insert_background"); empty ones are left to the stylesheet.
struct DifferenceColours {
  std::string removeText;
  std::string removeBackground;
  std::string insertText;
  std::string insertBackground;
};
DifferenceColours ReadDifferenceColours(const PropertyMap& layoutSettings);

// The HTML of a marked comparison: escaped, lines joined by "\n<br/>\n",
// runs of spaces kept wide, and the markers turned into spans of class
// "del" or "ins" whose style holds the given colours. A colour that is not
// a plain CSS colour (letters, digits, '#', '%', '.', ',', '(', ')' and
// spaces) is left out, so a setting cannot add declarations.
std::string DifferenceToHtml(std::string_view marked, const DifferenceColours& colours = {});

}  // namespace bh
