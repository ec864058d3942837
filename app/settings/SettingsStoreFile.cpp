#include "app/settings/SettingsStoreFile.h"

#include <utility>

#include "core/object/IProp.h"
#include "core/registry/AppIdentity.h"
#include "core/registry/IFactory.h"
#include "files/error/FileError.h"
#include "files/stream/CompressionException.h"
#include "files/stream/IStrm.h"
#include "files/stream/MemoryReadStream.h"
#include "files/stream/ObjectTreeStream.h"
#include "files/stream/ScramblingStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"
#include "files/stream/ValueStream.h"
#include "files/stream/ZlibStream.h"
#include "files/system/File.h"
#include "files/system/IFileSys.h"
#include "files/system/RenameCalls.h"

namespace bh {
namespace {

constexpr uint64_t kCopyStep = 65536;

ComponentPath Child(const ComponentPath& folder, std::string name) {
  ComponentPath path = folder;
  path.push_back(std::move(name));
  return path;
}

TreeSelection SelectionOf(IObj* top) {
  TreeSelection selection;
  if (IProp* props = CastTo<IProp>(top)) {
    selection.saveProperties = props->Get(Value(kSavePropertiesKey));
    selection.childFilter = props->Get(Value(kChildFilterKey));
    selection.saveFilter = props->Get(Value(kSaveFilterKey));
  }
  return selection;
}

// Flushes the file with its metadata, closes it, renames it over `to` and
// flushes the folder, so that the rename itself outlives a crash.
void CommitFile(File& file, const ComponentPath& temp, const ComponentPath& to) {
  file.Flush(true, 0);
  file.Close();
  GetFileSystem().Move(temp, to);
  SyncFolder(JoinPath(ParentPath(to)));
}

}  // namespace

ComponentPath StoreFilePath(const ComponentPath& folder, std::string_view name) {
  return Child(folder, std::string(name) + ".dat");
}

ComponentPath StoreTempPath(const ComponentPath& folder, std::string_view name, StoreTemp which) {
  return Child(folder, std::string(name) + (which == StoreTemp::Foreground ? ".dat.tmp" : ".dat.bgsave.tmp"));
}

ComponentPath StoreLastGoodPath(const ComponentPath& folder, std::string_view name) {
  return Child(folder, std::string(name) + ".lastloadok.dat");
}

ComponentPath StoreCorruptCopyPath(const ComponentPath& folder, std::string_view name, uint64_t unixTime) {
  return Child(folder, std::string(name) + ".corrupt." + std::to_string(unixTime) + ".dat");
}

std::string StoreKeyName(std::string_view name) { return GetAppName() + " settings store " + std::string(name); }

const std::string& StoreScramblingKeyText() {
  static const std::string kText;
  return kText;
}

void WriteStoreStream(IStrm& out, std::string_view name, const std::vector<IObj*>& tops) {
  ScramblingStream scrambler(out, StoreScramblingKeyText());
  StreamSHA1HashVerifier verifier(scrambler, StoreKeyName(name), kStoreBlockSize);
  ZlibStream zlib(verifier);
  ValueWriter writer(zlib);
  for (IObj* top : tops) WriteObjectTree(writer, top, 0, SelectionOf(top));
  if (!tops.empty()) zlib.Deflate(true);
  verifier.Flush();
}

void EnsureStoreFolder(const ComponentPath& folder) {
  if (!GetFileSystem().IsDirectory(folder)) GetFileSystem().CreateDir(folder, DirCreation::WithParents);
}

void WriteStoreFile(const ComponentPath& folder, std::string_view name, const std::vector<IObj*>& tops) {
  EnsureStoreFolder(folder);
  const ComponentPath temp = StoreTempPath(folder, name, StoreTemp::Foreground);
  File file;
  file.Open(temp, kStoreWriteLetters);
  WriteStoreStream(file, name, tops);
  CommitFile(file, temp, StoreFilePath(folder, name));
}

std::string DescribeStoreSaveFailure() {
  try {
    throw;
  } catch (const FileException& e) {
    return SystemErrorText(e.Code());
  } catch (const CompressionException&) {
    return "Internal file corruption error (12b)";
  } catch (const IStrm::Exception&) {
    return "Internal file corruption error (9c)";
  }
}

void CopyStoreFile(const ComponentPath& from, const ComponentPath& to, bool overwrite) {
  if (!overwrite && GetFileSystem().IsFile(to)) throw FileExistsException();
  File source;
  source.Open(from, "r");
  ComponentPath temp = to;
  temp.back() += ".tmp";
  File target;
  target.Open(temp, kStoreWriteLetters);
  for (;;) {
    const std::string chunk = source.Read(kCopyStep, true);
    target.Write(chunk);
    if (chunk.size() < kCopyStep) break;
  }
  source.Close();
  CommitFile(target, temp, to);
}

namespace {

// Builds the targets of `request` from a store's bytes on `in`; false when
// the builder made no object.
bool BuildFromStore(IStrm& in, const StoreLoadRequest& request) {
  ScramblingStream scrambler(in, StoreScramblingKeyText());
  StreamSHA1HashVerifier verifier(scrambler, StoreKeyName(request.name), kStoreBlockSize);
  ZlibStream zlib(verifier);
  ValueReader reader(zlib);
  ConstructionStack stack;
  if (request.owner) stack.push_back(InterfacePtr<IObj>(request.owner));
  std::vector<IObj*> targets = request.targets;
  if (targets.empty()) targets.push_back(nullptr);
  for (IObj* target : targets) {
    if (!BuildObjectTree(target, reader, *request.factory, stack, {})) return false;
  }
  return true;
}

// Runs `load` and names its failure the way the loader reports it.
template <class Load>
void MapLoadFailures(StoreLoadResult& result, Load&& load) {
  using Kind = StoreLoadResult::Kind;
  try {
    result.kind = load() ? Kind::Loaded : Kind::NoObject;
  } catch (const FileNotFoundException&) {
    result.kind = Kind::Fresh;
    result.message = "Configuration file not found, starting fresh";
  } catch (const PathNotFoundException&) {
    result.kind = Kind::Fresh;
    result.message = "Configuration folder not found, starting fresh";
  } catch (const IStrm::EndOfSequenceException&) {
    result.kind = Kind::Fresh;
    result.message = "Configuration file is empty, starting fresh";
  } catch (const StreamSHA1HashVerifier::StreamHashFailException&) {
    // A stream exception here, so it is told apart before the others.
    result.kind = Kind::Failed;
    result.message = "File data is corrupt (5d)";
  } catch (const IStrm::Exception&) {
    result.kind = Kind::Failed;
    result.message = "File data is corrupt (4c)";
  } catch (const CompressionException&) {
    result.kind = Kind::Failed;
    result.message = "File data is corrupt (3f)";
  } catch (const FileException& e) {
    result.kind = Kind::Failed;
    result.message = SystemErrorText(e.Code());
  } catch (const IFactory::UnknownObjTypeException&) {
    result.kind = Kind::Failed;
    result.message = "File data is corrupt (2c)";
  }
}

}  // namespace

StoreLoadResult ReadStoreFile(const StoreLoadRequest& request) {
  StoreLoadResult result;
  result.path = request.useLastGood ? StoreLastGoodPath(request.folder, request.name)
                                    : StoreFilePath(request.folder, request.name);
  MapLoadFailures(result, [&] {
    File file;
    file.Open(result.path, "r");
    if (!BuildFromStore(file, request)) return false;
    file.Close();
    if (!request.useLastGood) {
      CopyStoreFile(result.path, StoreLastGoodPath(request.folder, request.name), true);
    }
    return true;
  });
  return result;
}

StoreLoadResult ReadStoreBytes(std::string_view bytes, const StoreLoadRequest& request) {
  StoreLoadResult result;
  MapLoadFailures(result, [&] {
    MemoryReadStream in(bytes);
    return BuildFromStore(in, request);
  });
  return result;
}

}  // namespace bh
