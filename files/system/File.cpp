#include "files/system/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text/NumberText.h"
#include "core/lifetime/RefCounted.h"
#include "base/time/DateFormat.h"
#include "core/object/HashName.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"
#include "files/system/FileTimes.h"
#include "files/system/FileUsageScope.h"
#include "files/system/OpenMode.h"
#include "files/system/OpenSystemFile.h"
#include "files/system/SystemPath.h"
#include "files/system/WriteInSteps.h"

namespace bh {
namespace {

constexpr size_t kReadStep = 65536;
constexpr size_t kWriteStep = 262144;

// Property map text of a string value: control bytes, '"' and '%' escaped.
std::string QuotedText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || c == '"' || c == '%') {
      out += '%';
      out += UIntToHex(byte, HexCase::Upper, 2);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string ValueText(const Value& value);

std::string MapText(const PropertyMap& map) {
  std::string text = "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    const std::string keyText = ValueText(key);
    const std::string valueText = ValueText(value);
    if (keyText.empty() || valueText.empty()) continue;
    if (!first) text += ' ';
    text += keyText + "=" + valueText;
    first = false;
  }
  return text + "}";
}

std::string ValueText(const Value& value) {
  switch (value.Type()) {
    case ValueType::UInt32: return UIntToString(value.AsUInt32());
    case ValueType::Int32: return IntToString(value.AsInt32());
    case ValueType::UInt64: return UInt64ToString(value.AsUInt64());
    case ValueType::Int64: return Int64ToString(value.AsInt64());
    case ValueType::Double: return FormatDecimal(value.AsDouble(), 0, 5);
    case ValueType::String: return QuotedText(value.GetString());
    case ValueType::Map: return MapText(value.GetMap());
    case ValueType::List: {
      std::string text = "[";
      bool first = true;
      for (const Value& element : value.GetList()) {
        const std::string elementText = ValueText(element);
        if (elementText.empty()) continue;
        if (!first) text += ' ';
        text += elementText;
        first = false;
      }
      return text + "]";
    }
    default: return {};
  }
}

PropertyMap OpenRequest(const ComponentPath& path, std::string_view letters) {
  PropertyMap properties;
  properties.SetById(BH_ID("name"), Value(StringList(path)));
  properties.SetById(BH_ID("options"), Value(std::string(letters)));
  return properties;
}

}  // namespace

File::~File() { Close(); }

void* File::Cast(InterfaceId id) {
  if (id == IFile::kId || id == IStrm::kId) return static_cast<IFile*>(this);
  if (id == ISetup::kId) return static_cast<ISetup*>(this);
  if (id == IObj::kId) return static_cast<IObj*>(static_cast<IFile*>(this));
  return nullptr;
}

std::string File::HandleText() const { return IntToHex64(fd_, HexCase::Lower, 0); }

std::string File::PropertyMapText(const PropertyMap& properties) { return MapText(properties); }

void File::Open(const ComponentPath& path, std::string_view letters) {
  OpenLogged(path, letters, IsFileLogOn() ? MapText(OpenRequest(path, letters)) : std::string());
}

PropertyMap File::Setup(PropertyMap properties, const ConstructionStack&) {
  const ComponentPath& path = properties.GetById(BH_ID("name")).GetStringList();
  const std::string& letters = properties.GetById(BH_ID("options")).GetString();
  OpenLogged(path, letters, IsFileLogOn() ? MapText(properties) : std::string());
  return properties;
}

InterfacePtr<IFile> CreateFileObject(PropertyMap properties) {
  auto* file = new RefCounted<File>();
  // The reference is taken before the open, so a failing open frees the file.
  InterfacePtr<IFile> ref(static_cast<IFile*>(file));
  PropertyMap remaining = file->Setup(std::move(properties), {});
  file->Finish(std::move(remaining), {});
  return ref;
}

InterfacePtr<IFile> OpenFileObject(const ComponentPath& path, std::string_view letters) {
  return CreateFileObject(OpenRequest(path, letters));
}

void File::CloseHandle() {
  if (fd_ < 0) return;
  if (flushOnClose_) fsync(fd_);
  close(fd_);
  share_.Release();
  fd_ = -1;
  readable_ = writable_ = flushOnClose_ = flushBeforeLMTime_ = false;
}

void File::OpenLogged(const ComponentPath& path, std::string_view letters, const std::string& requestText) {
  const FileUsageScope usage(kFileUsageOpen);
  FileLogLine line;
  if (line.IsOn()) line.Append("File::Setup(%s)", requestText.c_str());
  const OpenMode mode(letters);
  CloseHandle();
  if (path.empty()) {
    line.Append(" nofilename ");
    throw FileNotFoundException();
  }
  const std::string systemPath = SystemPathOf(path, line);
  int fd;
  if (const uint32_t failure = OpenSystemFile(systemPath, mode, fd, share_)) ThrowLoggedFileError(line, failure);
  fd_ = fd;
  readable_ = mode.Reads();
  writable_ = mode.Writes();
  flushOnClose_ = mode.FlushesOnClose();
  flushBeforeLMTime_ = mode.FlushesBeforeLMTime();
  if (line.IsOn()) line.Append(" fd=0x%s ", HandleText().c_str());
}

std::string File::Read(uint64_t maxBytes, bool partialOk) {
  const FileUsageScope usage(kFileUsageRead);
  FileLogLine line;
  if (line.IsOn()) {
    line.Append("File::Read(maxbytes=%s,partialok=%u) fd=0x%s", UInt64ToString(maxBytes).c_str(),
                partialOk ? 1u : 0u, HandleText().c_str());
  }
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  std::string result;
  if (maxBytes == 0) return result;
  while (true) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(maxBytes, kReadStep));
    const size_t before = result.size();
    result.resize(before + step);
    ssize_t n;
    do {
      n = read(fd_, result.data() + before, step);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      result.clear();
      ThrowLoggedFileError(line, FileErrorFromErrno(errno));
    }
    result.resize(before + static_cast<size_t>(n));
    if (n == 0) {
      if (partialOk) break;
      line.Append("  endexception  ");
      throw EndException();
    }
    maxBytes -= static_cast<uint64_t>(n);
    if (maxBytes == 0) break;
  }
  if (line.IsOn()) {
    line.Append(" retsz=%s leftover=%s", UInt64ToString(result.size()).c_str(), UInt64ToString(maxBytes).c_str());
  }
  return result;
}

void File::Write(std::string_view data) {
  const FileUsageScope usage(kFileUsageWrite);
  FileLogLine line;
  if (line.IsOn()) {
    line.Append("File::Write(datalen=%u) fd=0x%s", static_cast<uint32_t>(data.size()), HandleText().c_str());
  }
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  const int fd = fd_;
  const uint32_t error =
      WriteInSteps(data, kWriteStep, [fd](const char* bytes, size_t size) { return write(fd, bytes, size); });
  if (error != 0) ThrowLoggedFileError(line, error);
}

uint64_t File::GetReadableBytes() {
  FileLogLine line;
  if (line.IsOn()) line.Append("File::GetReadableBytes() fd=%s", HandleText().c_str());
  const int64_t length = GetLength();
  const uint64_t readable = static_cast<uint64_t>(length - GetPos());
  if (line.IsOn()) line.Append(" r=%s ", UInt64ToString(readable).c_str());
  return readable;
}

void File::StrongAllocate(uint32_t size) {
  FileLogLine line;
  if (line.IsOn()) line.Append("File::StrongAllocate(%u) fd=0x%s", size, HandleText().c_str());
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  line.Append("  notsupp  ");
  throw OperationNotSupportedException();
}

void File::Seek(int64_t distance, int32_t whence) {
  const FileUsageScope usage(kFileUsageSeek);
  FileLogLine line;
  if (line.IsOn()) {
    line.Append("File::Seek(%s,%d) fd=0x%s", Int64ToString(distance).c_str(), whence, HandleText().c_str());
  }
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  const int origin = whence < 0 ? SEEK_SET : whence == 0 ? SEEK_CUR : SEEK_END;
  if (lseek(fd_, static_cast<off_t>(distance), origin) < 0) {
    ThrowLoggedFileError(line, errno == EINVAL ? file_error::kNegativeSeek : FileErrorFromErrno(errno));
  }
}

void File::Flush(bool withMeta, uint32_t mode) {
  const FileUsageScope usage(kFileUsageWrite);
  FileLogLine line;
  if (line.IsOn()) {
    line.Append("File::Flush() bWithMeta=%u mode=%u fd=0x%s", withMeta ? 1u : 0u, mode, HandleText().c_str());
  }
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  fsync(fd_);
}

void File::Close() {
  FileLogLine line;
  if (line.IsOn()) line.Append("File::Close() fd=0x%s", HandleText().c_str());
  CloseHandle();
}

bool File::IsSparse() {
  const FileUsageScope usage(kFileUsageQuery);
  FileLogLine line;
  if (line.IsOn()) line.Append("File::IsSparse fd=0x%s", HandleText().c_str());
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) ThrowLoggedFileError(line, FileErrorFromErrno(errno));
  const bool sparse = static_cast<uint64_t>(st.st_blocks) * 512u < static_cast<uint64_t>(st.st_size);
  line.Append(" r=%u ", sparse ? 1u : 0u);
  return sparse;
}

int64_t File::GetLength() {
  const FileUsageScope usage(kFileUsageLength);
  FileLogLine line;
  if (line.IsOn()) line.Append("File::GetLength fd=0x%s", HandleText().c_str());
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  struct stat st;
  if (fstat(fd_, &st) != 0) ThrowLoggedFileError(line, FileErrorFromErrno(errno));
  const int64_t length = st.st_size;
  if (line.IsOn()) line.Append(" r=%s ", Int64ToString(length).c_str());
  return length;
}

int64_t File::GetPos() {
  const FileUsageScope usage(kFileUsageQuery);
  FileLogLine line;
  if (line.IsOn()) line.Append("File::GetPos fd=0x%s", HandleText().c_str());
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  const off_t pos = lseek(fd_, 0, SEEK_CUR);
  const int64_t result = pos < 0 ? 0 : static_cast<int64_t>(pos);
  if (line.IsOn()) line.Append(" r=%s ", Int64ToString(result).c_str());
  return result;
}

uint64_t File::GetTime(Time which, const char* name) {
  const FileUsageScope usage(kFileUsageQuery);
  FileLogLine line;
  if (line.IsOn()) line.Append("File::%s fd=0x%s", name, HandleText().c_str());
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  if (which == Time::Modified && flushBeforeLMTime_) fsync(fd_);
  struct stat st;
  if (fstat(fd_, &st) != 0) ThrowLoggedFileError(line, FileErrorFromErrno(errno));
  uint64_t time;
  switch (which) {
    case Time::Modified: time = FileTimeSeconds(st.st_mtim); break;
    case Time::Accessed: time = FileTimeSeconds(st.st_atim); break;
    default: time = CreationTimeSeconds(fd_, "", st); break;
  }
  if (line.IsOn()) line.Append(" r=%s ", FormatLogTime(time).c_str());
  return time;
}

uint64_t File::GetLMTime() { return GetTime(Time::Modified, "GetLMTime"); }
uint64_t File::GetLATime() { return GetTime(Time::Accessed, "GetLATime"); }
uint64_t File::GetCreateTime() { return GetTime(Time::Created, "GetCreateTime"); }

void File::SetTimes(uint64_t lm, uint64_t la, uint64_t cr) {
  const FileUsageScope usage(kFileUsageSetTimes);
  FileLogLine line;
  if (line.IsOn()) {
    line.Append("File::SetTimes fd=0x%s lm=%s la=%s cr=%s", HandleText().c_str(), FormatLogTime(lm).c_str(),
                FormatLogTime(la).c_str(), FormatLogTime(cr).c_str());
  }
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  // The creation time cannot be set on Linux file systems; it keeps its value.
  const timespec times[2] = {TimespecFromSeconds(la), TimespecFromSeconds(lm)};
  if (futimens(fd_, times) != 0) ThrowLoggedFileError(line, FileErrorFromErrno(errno));
}

}  // namespace bh
