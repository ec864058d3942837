#pragma once
// The files of the application's settings stores: each store is the object
// tree of one or more top objects, serialised as Values, compressed (gzip
// framing, sync-flushed), cut into SHA-1-checked blocks keyed by the
// application's name and the store's name, and scrambled with a salt.
//
// Files of store N in the store folder: "N.dat" the store, "N.dat.tmp" the
// file the synchronous writer fills, "N.dat.bgsave.tmp" the one the
// background writer fills (never the same file, so an abandoned background
// save cannot write into the shutdown save's file), and "N.lastloadok.dat"
// the copy of the last store that loaded. A store is replaced only whole:
// written and flushed under its temporary name, then renamed over the old
// file and the folder flushed, so a process killed at any moment leaves the
// old store or the new one. Every one of these files is created with mode
// 0600: stores may hold keys and passwords, and the scrambling is no
// protection.
//
// Synchronous, on the calling thread (the main thread).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/ISetup.h"
#include "files/path/ComponentPath.h"

namespace bh {

struct IFactory;
struct IStrm;

inline constexpr uint32_t kStoreBlockSize = 16384;
// The open-mode letters of every file a store writes: private, and the
// temporary files truncated.
inline constexpr std::string_view kStoreWriteLetters = "cwtp";

enum class StoreTemp { Foreground, Background };

ComponentPath StoreFilePath(const ComponentPath& folder, std::string_view name);
ComponentPath StoreTempPath(const ComponentPath& folder, std::string_view name, StoreTemp which);
ComponentPath StoreLastGoodPath(const ComponentPath& folder, std::string_view name);
// "<name>.corrupt.<seconds since 1970>.dat" in `folder`.
ComponentPath StoreCorruptCopyPath(const ComponentPath& folder, std::string_view name, uint64_t unixTime);

// The text the block checks of a store are keyed by: the application's
// internal name and the store's name. The scrambling key text is empty.
std::string StoreKeyName(std::string_view name);
const std::string& StoreScramblingKeyText();

// Writes the records of `tops` (each with its own three selection Values)
// onto `out`, through the whole filter chain. No top: nothing at all, not
// even the salt.
void WriteStoreStream(IStrm& out, std::string_view name, const std::vector<IObj*>& tops);

// Creates the folder and its parents unless it exists.
void EnsureStoreFolder(const ComponentPath& folder);

// The synchronous writer: folder created, temporary file written and
// flushed, renamed over the store, folder flushed. Throws the file, stream
// and compression exceptions; the store file is then untouched.
void WriteStoreFile(const ComponentPath& folder, std::string_view name, const std::vector<IObj*>& tops);
// Inside a catch block of a store write: the message for the failure (the
// system text of a file error, "Internal file corruption error (12b)" for
// compression, "(9c)" for other stream failures); rethrows anything else.
std::string DescribeStoreSaveFailure();

// The outcome of reading a store.
struct StoreLoadResult {
  enum class Kind {
    Loaded,      // every target built
    NoObject,    // the builder made no object
    Fresh,       // missing file or folder, or no record: start fresh
    Failed,      // damaged or unreadable: `message` says why
  };
  Kind kind = Kind::Failed;
  // The log line of a fresh start, or the error message of a failure.
  std::string message;
  // The file that was read.
  ComponentPath path;
};

struct StoreLoadRequest {
  ComponentPath folder;
  std::string name;
  IFactory* factory = nullptr;
  // The objects the store restores; empty stands for one object that the
  // builder makes.
  std::vector<IObj*> targets;
  // The owner of made objects (may be null).
  IObj* owner = nullptr;
  bool useLastGood = false;
};

// Reads one store into its targets. After a good load of the store file
// (not of the last-good copy) the file is copied to the last-good copy.
// Answers what happened; throws only exceptions of no listed kind.
StoreLoadResult ReadStoreFile(const StoreLoadRequest& request);
// The same over bytes in memory (the folder is not used and no copy is
// made).
StoreLoadResult ReadStoreBytes(std::string_view bytes, const StoreLoadRequest& request);

// Copies a store file to `to` under the store rules (temporary name,
// private mode, rename); with `overwrite` false an existing `to` is kept
// and FileExistsException thrown.
void CopyStoreFile(const ComponentPath& from, const ComponentPath& to, bool overwrite);

}  // namespace bh
