// The operations of an open AsyncFile: each runs its system calls as one
// job on the AsyncFile pool and delivers to its completion on the main
// thread, writing a log line when it is called and one when it completes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include "base/text/NumberText.h"
#include "base/time/DateFormat.h"
#include "core/app/PostTask.h"
#include "core/app/ThreadPool.h"
#include "core/usage/AllocCategoryScope.h"
#include "core/usage/UsageCounters.h"
#include "core/usage/UsageTag.h"
#include "files/error/FileError.h"
#include "files/log/FileLog.h"
#include "files/system/AsyncFile.h"
#include "files/system/FileIdentity.h"
#include "files/system/FileTimes.h"
#include "files/system/FileUsageScope.h"
#include "files/system/FileWorkerPools.h"
#include "files/system/SystemPath.h"
#include "files/system/WriteInSteps.h"

namespace bh {
namespace {

constexpr size_t kTransferStep = 262144;
constexpr size_t kGrowStep = 65536;
constexpr uint64_t kLargestExactRead = 4294967295u;

struct Nothing {};

struct FileInfo {
  uint64_t size = 0;
  uint64_t lastModified = 0;
  uint64_t created = 0;
  std::string fileId;
  std::string partitionId;
};

// The object and handle fields of a completion line, as they are when the
// completion runs; a file closed meanwhile shows the closed handle.
std::string CompletionIds(uintptr_t object, const AsyncFile::Descriptor& descriptor) {
  const int fd = descriptor.closed.load() ? -1 : descriptor.fd;
  return "obj=0x" + UInt64ToHex(uint64_t(object), HexCase::Lower, 0) + " fd=0x" + IntToHex64(fd, HexCase::Lower, 0);
}

// Counts bytes to the usage tag of the caller that asked for them.
void ChargeRead(uint16_t callerTag, uint64_t count) {
  const AllocCategoryScope scope(uint8_t(callerTag & 0xFF), uint8_t(callerTag >> 8));
  CountFileRead(count);
}

void ChargeWritten(uint16_t callerTag, uint64_t count) {
  const AllocCategoryScope scope(uint8_t(callerTag & 0xFF), uint8_t(callerTag >> 8));
  CountFileWrite(count);
}

ssize_t ReadOnce(int fd, char* into, size_t count) {
  ssize_t n;
  do {
    n = read(fd, into, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Exactly maxBytes, in steps; the end of the file before that is an error.
uint32_t ReadExactly(int fd, uint64_t maxBytes, uint16_t callerTag, std::string& data) {
  try {
    data.resize(size_t(maxBytes));
  } catch (const std::bad_alloc&) {
    data.clear();
    return file_error::kNotEnoughMemory;
  }
  uint64_t position = 0;
  while (position < maxBytes) {
    const size_t step = size_t(std::min<uint64_t>(maxBytes - position, kTransferStep));
    const ssize_t n = ReadOnce(fd, data.data() + position, step);
    if (n <= 0) {
      data.resize(size_t(position));
      return n < 0 ? FileErrorFromErrno(errno) : file_error::kUnexpectedEnd;
    }
    position += uint64_t(n);
    ChargeRead(callerTag, uint64_t(n));
  }
  return 0;
}

// At most maxBytes: the buffer grows a step at a time, so a limit far above
// the file's size costs no more memory than the data and one step.
uint32_t ReadSome(int fd, uint64_t maxBytes, uint16_t callerTag, std::string& data) {
  while (data.size() < maxBytes) {
    const size_t before = data.size();
    const size_t target = size_t(std::min<uint64_t>(uint64_t(before) + kGrowStep, maxBytes));
    try {
      data.resize(target);
    } catch (const std::bad_alloc&) {
      data.resize(before);
      return file_error::kNotEnoughMemory;
    }
    const ssize_t n = ReadOnce(fd, data.data() + before, target - before);
    if (n < 0) {
      const uint32_t error = FileErrorFromErrno(errno);
      data.resize(before);
      return error;
    }
    data.resize(before + size_t(n));
    if (n == 0) break;
    ChargeRead(callerTag, uint64_t(n));
  }
  return 0;
}

uint32_t WriteAll(int fd, const std::string& data, uint16_t callerTag) {
  return WriteInSteps(
      data, kTransferStep, [fd](const char* bytes, size_t size) { return write(fd, bytes, size); },
      [callerTag](size_t count) { ChargeWritten(callerTag, count); });
}

uint32_t StatFile(int fd, struct stat& st) { return fstat(fd, &st) == 0 ? 0 : FileErrorFromErrno(errno); }

enum class Time { Modified, Accessed, Created };

uint32_t ReadTime(int fd, Time which, bool flushFirst, uint64_t& time) {
  if (flushFirst) fsync(fd);
  struct stat st;
  if (const uint32_t error = StatFile(fd, st)) return error;
  switch (which) {
    case Time::Modified: time = FileTimeSeconds(st.st_mtim); break;
    case Time::Accessed: time = FileTimeSeconds(st.st_atim); break;
    default: time = CreationTimeSeconds(fd, "", st); break;
  }
  return 0;
}

}  // namespace

template <class Result, class Work, class Finish>
CancelCallable AsyncFile::PostJob(uint8_t usage, Work work, Finish finish) {
  const uintptr_t object = reinterpret_cast<uintptr_t>(this);
  ThreadPool::JobCancel cancel = GetAsyncFilePool().Post(
      [descriptor = descriptor_, object, usage, work = std::move(work),
       finish = std::move(finish)]() mutable -> ThreadPool::Result {
        Result result{};
        uint32_t error;
        {
          const FileUsageScope scope(usage);
          // Closed before the job started: the descriptor is left alone.
          error = descriptor->closed.load() ? file_error::kInvalidHandle : work(descriptor->fd, result);
        }
        return [descriptor = std::move(descriptor), object, result = std::move(result), error,
                finish = std::move(finish)]() mutable {
          const std::string ids = CompletionIds(object, *descriptor);
          // The job lets go of the descriptor before the caller hears of it,
          // so a Close from the completion closes the file at once and an
          // open that follows does not meet its sharing lease.
          descriptor.reset();
          finish(std::move(result), error, ids);
        };
      });
  return [cancel = std::move(cancel)] { cancel(ThreadPool::kCancelWait); };
}

CancelCallable AsyncFile::PostClosed(std::function<void(const std::string& ids)> deliver) {
  return PostCancellableToMainThread([ids = IdsText(), deliver = std::move(deliver)] { deliver(ids); });
}

CancelCallable AsyncFile::Read(uint64_t maxBytes, bool partialOk, FileDataCompletion completion) {
  if (IsFileLogOn()) FileLog("AsyncFile::Read(%s)  %s", UInt64ToString(maxBytes).c_str(), IdsText().c_str());
  if (!IsOpen()) {
    return PostClosed([completion = std::move(completion)](const std::string& ids) {
      if (IsFileLogOn()) FileLog("AsyncFile::Read CB  %s res=BADHANDLE", ids.c_str());
      completion(std::string(), file_error::kInvalidHandle);
    });
  }
  if (!partialOk && maxBytes >= kLargestExactRead) {
    return PostCancellableToMainThread([ids = IdsText(), completion = std::move(completion)] {
      if (IsFileLogOn()) FileLog("AsyncFile::Read CB  %s res=BADPARAM", ids.c_str());
      completion(std::string(), file_error::kInternalReadError);
    });
  }
  if (maxBytes == 0) {
    return PostCancellableToMainThread([completion = std::move(completion)] { completion(std::string(), 0); });
  }
  const uint16_t callerTag = GetUsageTag();
  return PostJob<std::string>(
      kFileUsageRead,
      [maxBytes, partialOk, callerTag](int fd, std::string& data) {
        return partialOk ? ReadSome(fd, maxBytes, callerTag, data) : ReadExactly(fd, maxBytes, callerTag, data);
      },
      [completion = std::move(completion)](std::string data, uint32_t error, const std::string& ids) {
        if (IsFileLogOn()) {
          FileLog("AsyncFile::Read CB  %s res.size()=%s e=%d", ids.c_str(), UInt64ToString(data.size()).c_str(),
                  int32_t(error));
        }
        completion(std::move(data), error);
      });
}

CancelCallable AsyncFile::Write(std::string data, FileCompletion completion) {
  if (IsFileLogOn()) {
    FileLog("AsyncFile::Write(strData.size=%s)  %s", UInt64ToString(data.size()).c_str(), IdsText().c_str());
  }
  if (!IsOpen()) {
    return PostClosed([completion = std::move(completion)](const std::string& ids) {
      if (IsFileLogOn()) FileLog("AsyncFile::Write CB  %s res=BADHANDLE", ids.c_str());
      completion(file_error::kInvalidHandle);
    });
  }
  if (data.empty()) return PostCancellableToMainThread([completion = std::move(completion)] { completion(0); });
  const uint16_t callerTag = GetUsageTag();
  return PostJob<Nothing>(
      kFileUsageWrite, [data = std::move(data), callerTag](int fd, Nothing&) { return WriteAll(fd, data, callerTag); },
      [completion = std::move(completion)](Nothing, uint32_t error, const std::string& ids) {
        if (IsFileLogOn()) FileLog("AsyncFile::Write CB  %s e=%d", ids.c_str(), int32_t(error));
        completion(error);
      });
}

CancelCallable AsyncFile::Seek(int64_t distance, int32_t whence, FileCompletion completion) {
  if (IsFileLogOn()) {
    FileLog("AsyncFile::Seek(%s,%d)  %s", Int64ToString(distance).c_str(), whence, IdsText().c_str());
  }
  if (!IsOpen()) {
    return PostClosed([completion = std::move(completion)](const std::string& ids) {
      if (IsFileLogOn()) FileLog("AsyncFile::Seek CB  %s res=BADHANDLE", ids.c_str());
      completion(file_error::kInvalidHandle);
    });
  }
  const int origin = whence < 0 ? SEEK_SET : whence == 0 ? SEEK_CUR : SEEK_END;
  return PostJob<Nothing>(
      kFileUsageSeek,
      [distance, origin](int fd, Nothing&) -> uint32_t {
        if (lseek(fd, off_t(distance), origin) >= 0) return 0;
        return errno == EINVAL ? file_error::kNegativeSeek : FileErrorFromErrno(errno);
      },
      [completion = std::move(completion)](Nothing, uint32_t error, const std::string& ids) {
        if (IsFileLogOn()) FileLog("AsyncFile::Seek CB  %s e=%d", ids.c_str(), int32_t(error));
        completion(error);
      });
}

CancelCallable AsyncFile::Flush(bool withMeta, uint32_t mode, FileCompletion completion) {
  if (IsFileLogOn()) FileLog("AsyncFile::Flush(%u,%u)  %s", withMeta ? 1u : 0u, mode, IdsText().c_str());
  if (!IsOpen()) {
    return PostClosed([completion = std::move(completion)](const std::string& ids) {
      if (IsFileLogOn()) FileLog("AsyncFile::Flush CB  %s res=BADHANDLE", ids.c_str());
      completion(file_error::kInvalidHandle);
    });
  }
  return PostJob<Nothing>(
      kFileUsageWrite, [](int fd, Nothing&) -> uint32_t { return fsync(fd) == 0 ? 0 : FileErrorFromErrno(errno); },
      [completion = std::move(completion)](Nothing, uint32_t error, const std::string& ids) {
        if (IsFileLogOn()) FileLog("AsyncFile::Flush CB  %s e=%d", ids.c_str(), int32_t(error));
        completion(error);
      });
}

CancelCallable AsyncFile::GetLength(FileNumberCompletion completion) {
  if (IsFileLogOn()) FileLog("AsyncFile::GetLength()  %s", IdsText().c_str());
  if (!IsOpen()) {
    return PostClosed([completion = std::move(completion)](const std::string& ids) {
      if (IsFileLogOn()) FileLog("AsyncFile::GetLength CB  %s res=BADHANDLE", ids.c_str());
      completion(0, file_error::kInvalidHandle);
    });
  }
  return PostJob<uint64_t>(
      kFileUsageLength,
      [](int fd, uint64_t& length) -> uint32_t {
        struct stat st;
        if (const uint32_t error = StatFile(fd, st)) return error;
        length = uint64_t(st.st_size);
        return 0;
      },
      [completion = std::move(completion)](uint64_t length, uint32_t error, const std::string& ids) {
        if (error != 0) length = 0;
        if (IsFileLogOn()) {
          FileLog("AsyncFile::GetLength CB  %s res=%s e=%d", ids.c_str(), UInt64ToString(length).c_str(),
                  int32_t(error));
        }
        completion(length, error);
      });
}

CancelCallable AsyncFile::IsSparse(FileFlagCompletion completion) {
  if (IsFileLogOn()) FileLog("AsyncFile::IsSparse()  %s", IdsText().c_str());
  if (!IsOpen()) {
    return PostClosed([completion = std::move(completion)](const std::string& ids) {
      if (IsFileLogOn()) FileLog("AsyncFile::IsSparse CB  %s res=BADHANDLE", ids.c_str());
      completion(false, file_error::kInvalidHandle);
    });
  }
  return PostJob<bool>(
      kFileUsageQuery,
      [](int fd, bool& sparse) -> uint32_t {
        struct stat st;
        if (const uint32_t error = StatFile(fd, st)) return error;
        // Fewer blocks than the length needs: holes were left unwritten.
        sparse = uint64_t(st.st_blocks) * 512u < uint64_t(st.st_size);
        return 0;
      },
      [completion = std::move(completion)](bool sparse, uint32_t error, const std::string& ids) {
        if (error != 0) sparse = false;
        if (IsFileLogOn()) FileLog("AsyncFile::IsSparse CB  %s res=%u e=%d", ids.c_str(), sparse ? 1u : 0u, int32_t(error));
        completion(sparse, error);
      });
}

CancelCallable AsyncFile::NumberQuery(const char* name, uint8_t usage,
                                      std::function<uint32_t(int fd, uint64_t& value)> query,
                                      FileNumberCompletion completion) {
  if (IsFileLogOn()) FileLog("AsyncFile::%s()  %s", name, IdsText().c_str());
  if (!IsOpen()) {
    return PostClosed([name, completion = std::move(completion)](const std::string& ids) {
      if (IsFileLogOn()) FileLog("AsyncFile::%s CB  %s res=BADHANDLE", name, ids.c_str());
      completion(0, file_error::kInvalidHandle);
    });
  }
  return PostJob<uint64_t>(
      usage, [query = std::move(query)](int fd, uint64_t& value) { return query(fd, value); },
      [name, completion = std::move(completion)](uint64_t value, uint32_t error, const std::string& ids) {
        if (error != 0) value = 0;
        if (IsFileLogOn()) {
          FileLog("AsyncFile::%s CB  %s res=%s e=%d", name, ids.c_str(), UInt64ToString(value).c_str(),
                  int32_t(error));
        }
        completion(value, error);
      });
}

CancelCallable AsyncFile::GetPos(FileNumberCompletion completion) {
  return NumberQuery(
      "GetPos", kFileUsageQuery,
      [](int fd, uint64_t& value) -> uint32_t {
        const off_t position = lseek(fd, 0, SEEK_CUR);
        if (position < 0) return FileErrorFromErrno(errno);
        value = uint64_t(position);
        return 0;
      },
      std::move(completion));
}

CancelCallable AsyncFile::GetLMTime(FileNumberCompletion completion) {
  return NumberQuery(
      "GetLMTime", kFileUsageQuery,
      [flushFirst = flushBeforeLMTime_](int fd, uint64_t& value) {
        return ReadTime(fd, Time::Modified, flushFirst, value);
      },
      std::move(completion));
}

CancelCallable AsyncFile::GetLATime(FileNumberCompletion completion) {
  return NumberQuery(
      "GetLATime", kFileUsageQuery,
      [](int fd, uint64_t& value) { return ReadTime(fd, Time::Accessed, false, value); }, std::move(completion));
}

CancelCallable AsyncFile::GetCreateTime(FileNumberCompletion completion) {
  return NumberQuery(
      "GetCreateTime", kFileUsageQuery,
      [](int fd, uint64_t& value) { return ReadTime(fd, Time::Created, false, value); }, std::move(completion));
}

CancelCallable AsyncFile::GetInfo(bool, bool flushFirst, bool, bool, uint32_t, FileInfoCompletion completion) {
  if (IsFileLogOn()) FileLog("AsyncFile::GetInfo()  %s", IdsText().c_str());
  if (!IsOpen()) {
    return PostClosed([completion = std::move(completion)](const std::string& ids) {
      if (IsFileLogOn()) FileLog("AsyncFile::GetInfo CB  %s res=BADHANDLE", ids.c_str());
      completion(0, 0, 0, std::string(), std::string(), file_error::kInvalidHandle);
    });
  }
  const bool flush = flushFirst && flushBeforeLMTime_;
  return PostJob<FileInfo>(
      kFileUsageSetTimes,
      [flush, path = path_](int fd, FileInfo& info) -> uint32_t {
        if (flush) fsync(fd);
        struct stat st;
        if (const uint32_t error = StatFile(fd, st)) return error;
        info.lastModified = FileTimeSeconds(st.st_mtim);
        info.created = CreationTimeSeconds(fd, "", st);
        info.size = uint64_t(st.st_size);
        info.fileId = FileIdText(st);
        if (!PartitionIdOfPath(path, info.partitionId)) return file_error::kPathNotFound;
        return 0;
      },
      [completion = std::move(completion)](FileInfo info, uint32_t error, const std::string& ids) {
        if (IsFileLogOn()) {
          FileLog("AsyncFile::GetInfo CB  %s sz=%s lm=%s ct=%s fid=%s pid=%s e=%d", ids.c_str(),
                  UInt64ToString(info.size).c_str(),
                  FormatLocalDateTime(info.lastModified, Seconds::Show, LeadingZero::Keep).c_str(),
                  FormatLocalDateTime(info.created, Seconds::Show, LeadingZero::Keep).c_str(), info.fileId.c_str(),
                  info.partitionId.c_str(), int32_t(error));
        }
        completion(info.size, info.lastModified, info.created, std::move(info.fileId), std::move(info.partitionId),
                   error);
      });
}

CancelCallable AsyncFile::SetTimes(uint64_t lm, uint64_t la, uint64_t cr, FileCompletion completion) {
  // Written when the call returns.
  FileLogLine line;
  if (line.IsOn()) {
    line.Append("AsyncFile::SetTimes fd=%s lm=%s la=%s cr=%s", IntToHex64(Handle(), HexCase::Lower, 0).c_str(),
                FormatLogTime(lm).c_str(), FormatLogTime(la).c_str(), FormatLogTime(cr).c_str());
  }
  if (!IsOpen()) {
    return PostClosed([completion = std::move(completion)](const std::string& ids) {
      if (IsFileLogOn()) FileLog("AsyncFile::SetTimes CB  %s res=BADHANDLE", ids.c_str());
      completion(file_error::kInvalidHandle);
    });
  }
  return PostJob<Nothing>(
      kFileUsageSetTimes,
      [lm, la](int fd, Nothing&) -> uint32_t {
        // The creation time cannot be set on Linux file systems.
        const timespec times[2] = {TimespecFromSeconds(la), TimespecFromSeconds(lm)};
        return futimens(fd, times) == 0 ? 0 : FileErrorFromErrno(errno);
      },
      [completion = std::move(completion)](Nothing, uint32_t error, const std::string& ids) {
        if (IsFileLogOn()) FileLog("AsyncFile::SetTimes CB  %s e=%d", ids.c_str(), int32_t(error));
        completion(error);
      });
}

uint64_t AsyncFile::GetLMTimeSync() {
  const FileUsageScope usage(kFileUsageSyncQuery);
  FileLogLine line;
  if (line.IsOn()) line.Append("File::GetLMTimeSync fd=%d", Handle());
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  uint64_t time = 0;
  if (const uint32_t error = ReadTime(Handle(), Time::Modified, flushBeforeLMTime_, time)) {
    ThrowLoggedFileError(line, error);
  }
  if (line.IsOn()) line.Append(" r=%s ", FormatLogTime(time).c_str());
  return time;
}

std::string AsyncFile::GetFileIDSync() {
  const FileUsageScope usage(kFileUsageSyncQuery);
  FileLogLine line;
  if (line.IsOn()) line.Append("File::GetFileIDSync fd=%d", Handle());
  if (!IsOpen()) {
    line.Append("  invhandle  ");
    throw InvalidHandleException();
  }
  struct stat st;
  if (const uint32_t error = StatFile(Handle(), st)) ThrowLoggedFileError(line, error);
  std::string id = FileIdText(st);
  if (line.IsOn()) line.Append(" r=%s ", id.c_str());
  return id;
}

}  // namespace bh
