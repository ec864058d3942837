#pragma once
// Class declarations of the files module.
#include <string>
#include <vector>

namespace bh {

using ComponentPath = std::vector<std::string>;

class FileException;
class FileLogLine;
struct IStrm;
struct IFile;
struct IFileSys;
class File;
class FileSystem;
class MemoryStream;
class StreamFilter;
class ZlibStream;
class StreamSHA1HashVerifier;
class ScramblingStream;
class ShareLease;
class OpenMode;
class MimeTypes;
struct IAsyncStrm;
struct IAsyncFile;
struct IAsyncFileSys;
class AsyncFile;
class AsyncFileSys;
class CancelSlot;
class CancelHandle;
class FileReadCache;
class TempPathReservation;
class ValueReader;
class ValueWriter;
struct TreeSelection;
struct ObjectTreeBuildOptions;
class MemoryReadStream;
struct DirectoryEntry;
class DirectorySearch;
class InotifyWatch;
class WatchedFolder;
struct IconImage;
struct EmbeddedImage;
class EmbeddedImageSource;
class FileTypeIcons;
class ExtensionIcons;

}  // namespace bh
