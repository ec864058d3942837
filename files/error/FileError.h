#pragma once
// Failures of the file layer. A failure is a 32-bit code: a Windows error
// code (the codes callers compare: 2 file not found, 3 path not found,
// 5 access denied, 32 sharing violation, 80/183 exists, 112 disk full ...),
// one of the layer's own codes 4663-5121, or an errno the table does not know,
// kept as kErrnoCodeBase + errno. Completions receive the code; synchronous
// operations throw the exception type that the code maps to.
#include <cstdint>
#include <string>

#include "core/Exception.h"

namespace bh {

// Windows codes the file layer produces or compares.
namespace file_error {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kInvalidFunction = 1;
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kTooManyOpenFiles = 4;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kNotEnoughMemory = 8;
inline constexpr uint32_t kNotSameDevice = 17;
inline constexpr uint32_t kWriteProtect = 19;
inline constexpr uint32_t kNotReady = 21;
inline constexpr uint32_t kSharingViolation = 32;
inline constexpr uint32_t kLockViolation = 33;
inline constexpr uint32_t kHandleEof = 38;
inline constexpr uint32_t kNotSupported = 50;
inline constexpr uint32_t kFileExists = 80;
inline constexpr uint32_t kInvalidParameter = 87;
inline constexpr uint32_t kDiskFull = 112;
inline constexpr uint32_t kInvalidName = 123;
inline constexpr uint32_t kNegativeSeek = 131;
inline constexpr uint32_t kDirNotEmpty = 145;
inline constexpr uint32_t kBusy = 170;
inline constexpr uint32_t kAlreadyExists = 183;
inline constexpr uint32_t kFilenameTooLong = 206;
inline constexpr uint32_t kFileTooLarge = 223;
inline constexpr uint32_t kNotADirectory = 267;
inline constexpr uint32_t kIoDevice = 1117;
inline constexpr uint32_t kTooManyLinks = 1142;
inline constexpr uint32_t kCantResolveName = 1921;

// The layer's own codes.
inline constexpr uint32_t kOwnAccessDenied = 4663;
inline constexpr uint32_t kOperationNotSupported = 4665;
inline constexpr uint32_t kBuffersFull = 4672;
inline constexpr uint32_t kInternalReadError = 4673;
inline constexpr uint32_t kMissingData = 4674;
inline constexpr uint32_t kCorruptData = 4675;
inline constexpr uint32_t kPathRemoved = 4676;
inline constexpr uint32_t kUnexpectedEnd = 5121;

// An errno without a Windows counterpart: kErrnoCodeBase + errno (the
// customer bit of Windows codes, so it never meets a system code).
inline constexpr uint32_t kErrnoCodeBase = 0x20000000;
}  // namespace file_error

// The base of every file failure; thrown itself for codes without a type.
class FileException : public Exception {
 public:
  explicit FileException(uint32_t code);
  uint32_t Code() const noexcept { return code_; }

 private:
  uint32_t code_;
};

class NotFoundException : public FileException {
 protected:
  using FileException::FileException;
};
class FileNotFoundException : public NotFoundException {
 public:
  FileNotFoundException() : NotFoundException(file_error::kFileNotFound) {}
};
class PathNotFoundException : public NotFoundException {
 public:
  PathNotFoundException() : NotFoundException(file_error::kPathNotFound) {}
};

// Failures that may pass when the operation is tried again.
class FileTemporaryException : public FileException {
 protected:
  using FileException::FileException;
};
class FileSoftAccessException : public FileTemporaryException {
 public:
  FileSoftAccessException() : FileTemporaryException(file_error::kAccessDenied) {}
};
class FileNotReadyException : public FileTemporaryException {
 public:
  FileNotReadyException() : FileTemporaryException(file_error::kNotReady) {}
};
class FileSharingException : public FileTemporaryException {
 public:
  FileSharingException() : FileTemporaryException(file_error::kSharingViolation) {}
};
class FileLockException : public FileTemporaryException {
 public:
  FileLockException() : FileTemporaryException(file_error::kLockViolation) {}
};
class FileAccessException : public FileTemporaryException {
 public:
  FileAccessException() : FileTemporaryException(file_error::kOwnAccessDenied) {}
};
class FileBuffersFullException : public FileTemporaryException {
 public:
  FileBuffersFullException() : FileTemporaryException(file_error::kBuffersFull) {}
};

class FileExistsException : public FileException {
 public:
  FileExistsException() : FileException(file_error::kFileExists) {}
};
class NoFileSpaceException : public FileException {
 public:
  NoFileSpaceException() : FileException(file_error::kDiskFull) {}
};
// A file stands where a folder of the path should be.
class PathHasFileException : public FileException {
 public:
  PathHasFileException() : FileException(file_error::kPathNotFound) {}
};
class InvalidHandleException : public FileException {
 public:
  InvalidHandleException() : FileException(file_error::kInvalidHandle) {}
};
class OperationNotSupportedException : public FileException {
 public:
  OperationNotSupportedException() : FileException(file_error::kOperationNotSupported) {}
};

enum class PathHasFile { No, Yes };

// Throws the exception type of `code` (183 is thrown as FileExistsException
// with code 80; 3 as PathHasFileException when the caller says so).
[[noreturn]] void ThrowFileError(uint32_t code, PathHasFile pathHasFile = PathHasFile::No);

// The layer's own wording of a code, with the code in brackets, or empty.
std::string OwnFileErrorText(uint32_t code);
// The text shown to users for a code: the own wording, else the text of the
// table, else the C library's text of a kept errno, else "error N".
std::string SystemErrorText(uint32_t code);

// The code of an errno from a file call. ENOENT gives 2 and EEXIST 183
// here; the callers that can tell a missing folder from a missing file, or a
// create from a rename, adjust those two (see SystemPath.h).
uint32_t FileErrorFromErrno(int err);

}  // namespace bh
