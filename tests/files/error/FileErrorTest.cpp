#include "files/error/FileError.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace bh {
namespace {

using namespace file_error;

// The thrown type of each code, told apart by the most specific catch.
std::string ThrownType(uint32_t code, PathHasFile pathHasFile = PathHasFile::No) {
  try {
    ThrowFileError(code, pathHasFile);
  } catch (const FileNotFoundException&) {
    return "FileNotFound";
  } catch (const PathNotFoundException&) {
    return "PathNotFound";
  } catch (const FileSoftAccessException&) {
    return "FileSoftAccess";
  } catch (const FileNotReadyException&) {
    return "FileNotReady";
  } catch (const FileSharingException&) {
    return "FileSharing";
  } catch (const FileLockException&) {
    return "FileLock";
  } catch (const FileAccessException&) {
    return "FileAccess";
  } catch (const FileBuffersFullException&) {
    return "FileBuffersFull";
  } catch (const FileExistsException&) {
    return "FileExists";
  } catch (const NoFileSpaceException&) {
    return "NoFileSpace";
  } catch (const PathHasFileException&) {
    return "PathHasFile";
  } catch (const OperationNotSupportedException&) {
    return "OperationNotSupported";
  } catch (const FileException&) {
    return "File";
  }
  return "none";
}

uint32_t StoredCode(uint32_t code, PathHasFile pathHasFile = PathHasFile::No) {
  try {
    ThrowFileError(code, pathHasFile);
  } catch (const FileException& e) {
    return e.Code();
  }
  return 0xffffffffu;
}

TEST(FileErrorTest, CodesThrowTheirTypes) {
  struct Case {
    uint32_t code;
    const char* type;
    uint32_t stored;
  };
  const Case cases[] = {
      {2, "FileNotFound", 2},      {3, "PathNotFound", 3},    {5, "FileSoftAccess", 5},
      {21, "FileNotReady", 21},    {32, "FileSharing", 32},   {33, "FileLock", 33},
      {80, "FileExists", 80},      {183, "FileExists", 80},   {112, "NoFileSpace", 112},
      {4663, "FileAccess", 4663},  {4665, "OperationNotSupported", 4665},
      {4672, "FileBuffersFull", 4672}, {4674, "File", 4674}, {145, "File", 145},
      {17, "File", 17},            {0, "File", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThrownType(c.code), c.type) << c.code;
    EXPECT_EQ(StoredCode(c.code), c.stored) << c.code;
  }
  EXPECT_EQ(ThrownType(3, PathHasFile::Yes), "PathHasFile");
  EXPECT_EQ(StoredCode(3, PathHasFile::Yes), 3u);
}

TEST(FileErrorTest, FamilyGroupsCatchTheirMembers) {
  auto caughtAs = [](uint32_t code, const std::function<bool(uint32_t)>& probe) { return probe(code); };
  auto notFound = [](uint32_t code) {
    try {
      ThrowFileError(code);
    } catch (const NotFoundException&) {
      return true;
    } catch (const FileException&) {
    }
    return false;
  };
  auto temporary = [](uint32_t code) {
    try {
      ThrowFileError(code);
    } catch (const FileTemporaryException&) {
      return true;
    } catch (const FileException&) {
    }
    return false;
  };
  EXPECT_TRUE(caughtAs(2, notFound));
  EXPECT_TRUE(caughtAs(3, notFound));
  EXPECT_FALSE(caughtAs(80, notFound));
  for (uint32_t code : {5u, 21u, 32u, 33u, 4663u, 4672u}) EXPECT_TRUE(caughtAs(code, temporary)) << code;
  for (uint32_t code : {80u, 183u, 112u, 2u, 4665u}) EXPECT_FALSE(caughtAs(code, temporary)) << code;
  // Every file exception is also one of the program's own exceptions.
  try {
    ThrowFileError(32);
  } catch (const Exception& e) {
    EXPECT_EQ(e.Text(), SystemErrorText(32));
  }
}

TEST(FileErrorTest, OwnTexts) {
  EXPECT_EQ(OwnFileErrorText(0), "unknown error");
  EXPECT_EQ(OwnFileErrorText(4674), "missing data (4674)");
  EXPECT_EQ(OwnFileErrorText(5121), "unexpected end of file (5121)");
  EXPECT_EQ(OwnFileErrorText(5), "access denied, another program may have this file open (5)");
  EXPECT_EQ(OwnFileErrorText(4665), "");
  EXPECT_EQ(OwnFileErrorText(2), "");
  EXPECT_EQ(SystemErrorText(5), OwnFileErrorText(5));
  EXPECT_EQ(SystemErrorText(0), "unknown error");
  EXPECT_EQ(SystemErrorText(4663), "access denied (4663)");
}

TEST(FileErrorTest, SystemTextsEndWithTheCode) {
  EXPECT_EQ(SystemErrorText(2), "the file does not exist (2)");
  EXPECT_EQ(SystemErrorText(3), "the folder does not exist (3)");
  EXPECT_EQ(SystemErrorText(183), "a file or folder of that name already exists (183)");
  // No text of ours: the number alone, negative when the top bit is set.
  EXPECT_EQ(SystemErrorText(999), "error 999");
  EXPECT_EQ(SystemErrorText(0x80070005u), "error -2147024891");
  // An errno without a Windows code keeps the C library's text.
  const uint32_t kept = FileErrorFromErrno(ESTALE);
  EXPECT_EQ(kept, kErrnoCodeBase + ESTALE);
  const std::string text = SystemErrorText(kept);
  EXPECT_NE(text.find("(" + std::to_string(kept) + ")"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("error ", 0), std::string::npos) << text;
}

// errno -> code -> exception -> text, for the failures the rest of the
// system tells apart.
TEST(FileErrorTest, ErrnoTable) {
  struct Case {
    int err;
    uint32_t code;
    const char* type;
  };
  const Case cases[] = {
      {ENOENT, 2, "FileNotFound"},  {ENOTDIR, 3, "PathNotFound"},  {EACCES, 5, "FileSoftAccess"},
      {EPERM, 5, "FileSoftAccess"}, {EISDIR, 5, "FileSoftAccess"}, {EEXIST, 183, "FileExists"},
      {ENOTEMPTY, 145, "File"},     {EXDEV, 17, "File"},           {ENOSPC, 112, "NoFileSpace"},
      {EDQUOT, 112, "NoFileSpace"}, {ETXTBSY, 32, "FileSharing"},  {EAGAIN, 33, "FileLock"},
      {EBADF, 6, "File"},           {ENAMETOOLONG, 206, "File"},   {EROFS, 19, "File"},
      {ENXIO, 21, "FileNotReady"},  {EIO, 1117, "File"},           {ELOOP, 1921, "File"},
  };
  for (const Case& c : cases) {
    const uint32_t code = FileErrorFromErrno(c.err);
    EXPECT_EQ(code, c.code) << c.err;
    EXPECT_EQ(ThrownType(code), c.type) << c.err;
    const std::string text = SystemErrorText(code);
    EXPECT_NE(text.find("(" + std::to_string(code) + ")"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace bh
