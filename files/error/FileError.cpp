#include "files/error/FileError.h"

#include <cerrno>
#include <cstring>

#include "base/text/NumberText.h"

namespace bh {
namespace {

using namespace file_error;

struct ErrnoRow {
  int err;
  uint32_t code;
};

// The one table from errno to the codes the rest of the system compares.
constexpr ErrnoRow kErrnoRows[] = {
    {ENOENT, kFileNotFound},      {ENOTDIR, kPathNotFound},       {EACCES, kAccessDenied},
    {EPERM, kAccessDenied},       {EISDIR, kAccessDenied},        {EROFS, kWriteProtect},
    {EBADF, kInvalidHandle},      {EMFILE, kTooManyOpenFiles},    {ENFILE, kTooManyOpenFiles},
    {ENOMEM, kNotEnoughMemory},   {EXDEV, kNotSameDevice},        {ENXIO, kNotReady},
    {ENODEV, kNotReady},          {ENOMEDIUM, kNotReady},         {ETXTBSY, kSharingViolation},
    {EAGAIN, kLockViolation},     {EEXIST, kAlreadyExists},       {ENOSPC, kDiskFull},
    {EDQUOT, kDiskFull},          {ENOTEMPTY, kDirNotEmpty},      {EBUSY, kBusy},
    {ENAMETOOLONG, kFilenameTooLong}, {EFBIG, kFileTooLarge},     {EIO, kIoDevice},
    {EMLINK, kTooManyLinks},      {ELOOP, kCantResolveName},      {EINVAL, kInvalidParameter},
    {ENOSYS, kNotSupported},      {EOPNOTSUPP, kNotSupported},
};

struct TextRow {
  uint32_t code;
  const char* text;
};

// Our wording of the Windows codes that the table produces.
constexpr TextRow kCodeTexts[] = {
    {kInvalidFunction, "the operation is not valid here"},
    {kFileNotFound, "the file does not exist"},
    {kPathNotFound, "the folder does not exist"},
    {kTooManyOpenFiles, "too many files are open"},
    {kInvalidHandle, "the file is not open"},
    {kNotEnoughMemory, "not enough memory"},
    {kNotSameDevice, "the target is on another drive"},
    {kWriteProtect, "the drive is read-only"},
    {kNotReady, "the device is not ready"},
    {kSharingViolation, "the file is in use"},
    {kLockViolation, "part of the file is locked"},
    {kHandleEof, "the end of the file was reached"},
    {kNotSupported, "the request is not supported"},
    {kFileExists, "the file already exists"},
    {kInvalidParameter, "a parameter is not valid"},
    {kDiskFull, "there is not enough space on the disk"},
    {kInvalidName, "the file name, folder name or path is not valid"},
    {kNegativeSeek, "the position would lie before the start of the file"},
    {kDirNotEmpty, "the folder is not empty"},
    {kBusy, "the resource is busy"},
    {kAlreadyExists, "a file or folder of that name already exists"},
    {kFilenameTooLong, "the file name or path is too long"},
    {kFileTooLarge, "the file is too large"},
    {kNotADirectory, "the path is not a folder"},
    {kIoDevice, "an input or output error occurred"},
    {kTooManyLinks, "the file has too many links"},
    {kCantResolveName, "the name cannot be resolved: too many symbolic links"},
};

std::string WithCode(const char* text, uint32_t code) {
  return std::string(text) + " (" + IntToString(static_cast<int32_t>(code)) + ")";
}

}  // namespace

FileException::FileException(uint32_t code) : Exception(SystemErrorText(code)), code_(code) {}

void ThrowFileError(uint32_t code, PathHasFile pathHasFile) {
  switch (code) {
    case kFileNotFound: throw FileNotFoundException();
    case kPathNotFound:
      if (pathHasFile == PathHasFile::Yes) throw PathHasFileException();
      throw PathNotFoundException();
    case kAccessDenied: throw FileSoftAccessException();
    case kNotReady: throw FileNotReadyException();
    case kSharingViolation: throw FileSharingException();
    case kLockViolation: throw FileLockException();
    case kFileExists:
    case kAlreadyExists: throw FileExistsException();
    case kDiskFull: throw NoFileSpaceException();
    case kOwnAccessDenied: throw FileAccessException();
    case kOperationNotSupported: throw OperationNotSupportedException();
    case kBuffersFull: throw FileBuffersFullException();
    default: throw FileException(code);
  }
}

std::string OwnFileErrorText(uint32_t code) {
  const char* text = nullptr;
  switch (code) {
    case kNone: return "unknown error";
    case kAccessDenied: text = "access denied, another program may have this file open ("; break;
    case kOwnAccessDenied: text = "access denied ("; break;
    case kBuffersFull: text = "internal buffering error ("; break;
    case kInternalReadError: text = "internal read error 8771 ("; break;
    case kMissingData: text = "missing data ("; break;
    case kCorruptData: text = "corrupt data ("; break;
    case kPathRemoved: text = "path removed ("; break;
    case kUnexpectedEnd: text = "unexpected end of file ("; break;
    default: return {};
  }
  return text + UIntToString(code) + ")";
}

std::string SystemErrorText(uint32_t code) {
  std::string own = OwnFileErrorText(code);
  if (!own.empty()) return own;
  for (const TextRow& row : kCodeTexts) {
    if (row.code == code) return WithCode(row.text, code);
  }
  if (code > kErrnoCodeBase && code < kErrnoCodeBase + 4096) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be in buffer.
    const char* text = strerror_r(static_cast<int>(code - kErrnoCodeBase), buffer, sizeof buffer);
    return WithCode(text, code);
  }
  return "error " + IntToString(static_cast<int32_t>(code));
}

uint32_t FileErrorFromErrno(int err) {
  for (const ErrnoRow& row : kErrnoRows) {
    if (row.err == err) return row.code;
  }
  if (err <= 0) return kInvalidFunction;
  return kErrnoCodeBase + static_cast<uint32_t>(err);
}

}  // namespace bh
