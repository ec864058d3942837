#include "files/system/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "files/error/FileError.h"
#include "files/system/File.h"
#include "tests/files/system/LogCapture.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using test::LogCapture;
using test::TempFolder;

template <typename Action>
uint32_t FailureCode(Action action) {
  try {
    action();
  } catch (const FileException& e) {
    return e.Code();
  }
  return 0;
}

class FileSystemTest : public ::testing::Test {
 protected:
  IFileSys& fs = GetFileSystem();
  TempFolder folder;
};

TEST_F(FileSystemTest, ObjectAnswersItsInterfaces) {
  EXPECT_EQ(fs.Cast(IFileSys::kId), &fs);
  EXPECT_NE(fs.Cast(IObj::kId), nullptr);
  EXPECT_EQ(fs.Cast(0x12345678u), nullptr);
  fs.AddRef();
  fs.Release();
  EXPECT_EQ(&GetFileSystem(), &fs);
}

TEST_F(FileSystemTest, KindsAndSizes) {
  folder.Write("f.txt", "12345");
  folder.MakeFolder("d");
  ASSERT_EQ(symlink(folder.Text("f.txt").c_str(), folder.Text("link").c_str()), 0);
  chmod(folder.Text("f.txt").c_str(), 0444);
  struct Case {
    const char* name;
    bool dir;
    bool file;
    PathKind kind;
  };
  const Case cases[] = {
      {"f.txt", false, true, PathKind::File},
      {"d", true, false, PathKind::Directory},
      {"link", false, true, PathKind::File},
      {"missing", false, false, PathKind::None},
  };
  for (const Case& c : cases) {
    const ComponentPath path = folder.Path({c.name});
    EXPECT_EQ(fs.IsDirectory(path), c.dir) << c.name;
    EXPECT_EQ(fs.IsFile(path), c.file) << c.name;
    EXPECT_EQ(fs.IsFileOrDirectory(path), c.kind) << c.name;
    // Existence only: a read-only file counts as writable.
    EXPECT_EQ(fs.IsWritable(path), c.kind != PathKind::None) << c.name;
  }
  EXPECT_EQ(fs.GetLength(folder.Path({"f.txt"})), 5u);
  EXPECT_EQ(fs.GetLength(folder.Path({"link"})), 5u);  // the target's size
  EXPECT_EQ(fs.GetLength(folder.Path({"d"})), 0u);
  EXPECT_GT(fs.GetEmptySpace(folder.Path()), 0u);
  EXPECT_FALSE(fs.IsDirectory({}));
}

TEST_F(FileSystemTest, MissingFileAndMissingFolder) {
  folder.Write("plain", "x");
  EXPECT_EQ(FailureCode([&] { fs.GetLength(folder.Path({"missing"})); }), 2u);
  EXPECT_EQ(FailureCode([&] { fs.GetLength(folder.Path({"nodir", "missing"})); }), 3u);
  EXPECT_EQ(FailureCode([&] { fs.GetLastModifiedTime(folder.Path({"plain", "x"})); }), 3u);
  EXPECT_THROW(fs.GetCreateTime(folder.Path({"missing"})), FileNotFoundException);
  EXPECT_THROW(fs.GetLastAccessTime(folder.Path({"a", "b"})), PathNotFoundException);
  EXPECT_THROW(fs.Remove(folder.Path({"missing"})), FileNotFoundException);
  EXPECT_THROW(fs.CreateDir(folder.Path({"a", "b"}), DirCreation::Single), PathNotFoundException);
}

TEST_F(FileSystemTest, FileIdentity) {
  folder.MakeFolder("d");
  folder.Write("d/f", "x");
  folder.Write("g", "y");
  ASSERT_EQ(symlink(folder.Text("d").c_str(), folder.Text("alias").c_str()), 0);
  const std::string id = fs.GetFileID(folder.Path({"d", "f"}));
  EXPECT_EQ(fs.GetFileID(folder.Path({"alias", "f"})), id);
  EXPECT_NE(fs.GetFileID(folder.Path({"g"})), id);
  EXPECT_NE(fs.GetFileID(folder.Path({"d"})), id);
  EXPECT_THROW(fs.GetFileID(folder.Path({"none"})), FileNotFoundException);
}

TEST_F(FileSystemTest, Partitions) {
  LogCapture log;
  const std::string id = fs.GetPartitionID(folder.Path());
  EXPECT_EQ(fs.GetPartitionID(folder.Path({"not", "yet"})), id);
  const size_t depth = folder.Path().size();
  EXPECT_NE(log.Find("  ps=" + std::to_string(depth) + " r=" + id + "  "), "");
  EXPECT_TRUE(fs.IsSamePartition(folder.Path({"x"}), folder.Path()));
  EXPECT_THROW(fs.GetPartitionID({}), PathNotFoundException);
  EXPECT_EQ(fs.GetPartitionRoot({}), ComponentPath{});

  const ComponentPath root = fs.GetPartitionRoot(folder.Path({"a", "b"}));
  ASSERT_FALSE(root.empty());
  const ComponentPath full = folder.Path({"a", "b"});
  EXPECT_TRUE(std::equal(root.begin(), root.end(), full.begin()));
  EXPECT_EQ(fs.GetPartitionID(root), id);
  // A mount of its own stops the climb at its mount folder.
  if (fs.GetPartitionID({"proc"}) != fs.GetPartitionID({"usr"})) {
    EXPECT_EQ(fs.GetPartitionRoot({"proc", "self", "fd"}), ComponentPath{"proc"});
  }
  EXPECT_EQ(fs.GetWritablePartitionRoot(folder.Path({"a"})).size() <= folder.Path().size() + 1, true);
}

TEST_F(FileSystemTest, CreateDirAndLogOrder) {
  LogCapture log;
  fs.CreateDir(folder.Path({"a", "b", "c"}), DirCreation::WithParents);
  EXPECT_TRUE(fs.IsDirectory(folder.Path({"a", "b", "c"})));
  // Each ancestor wrote its line before the outer call finished its own.
  std::vector<std::string> creates;
  for (const std::string& line : log.Lines()) {
    if (line.find("FileSystem::CreateDir(") != std::string::npos) creates.push_back(line);
  }
  ASSERT_EQ(creates.size(), 3u);
  EXPECT_NE(creates[0].find(folder.Text("a") + ",1)"), std::string::npos) << creates[0];
  EXPECT_NE(creates[2].find(folder.Text("a/b/c") + ",1)"), std::string::npos) << creates[2];
  log.Clear();
  EXPECT_EQ(FailureCode([&] { fs.CreateDir(folder.Path({"a"}), DirCreation::Single); }), 80u);
  EXPECT_NE(log.Find(" ec=183 "), "");  // exists, as from a rename
  EXPECT_THROW(fs.CreateDir({}, DirCreation::Single), FileExistsException);
}

TEST_F(FileSystemTest, ExistsFromCreateAndFromRename) {
  folder.Write("a", "1");
  folder.Write("b", "2");
  LogCapture log;
  File file;
  EXPECT_THROW(file.Open(folder.Path({"a"}), "cwe"), FileExistsException);
  EXPECT_NE(log.Find(" ec=80 "), "");
  log.Clear();
  EXPECT_THROW(fs.Rename(folder.Path({"a"}), folder.Path({"b"}), kNoTargetCheckId), FileExistsException);
  EXPECT_NE(log.Find(" ec=183 "), "");
  EXPECT_EQ(folder.Read("a"), "1");
  EXPECT_EQ(folder.Read("b"), "2");
}

TEST_F(FileSystemTest, RemoveRules) {
  folder.Write("f", "x");
  folder.MakeFolder("empty");
  folder.MakeFolder("full");
  folder.Write("full/x", "x");
  ASSERT_EQ(symlink(folder.Text("full").c_str(), folder.Text("dirlink").c_str()), 0);
  fs.Remove(folder.Path({"f"}));
  fs.Remove(folder.Path({"empty"}));
  EXPECT_FALSE(folder.Exists("f"));
  EXPECT_FALSE(folder.Exists("empty"));
  EXPECT_EQ(FailureCode([&] { fs.Remove(folder.Path({"full"})); }), 145u);
  fs.Remove(folder.Path({"dirlink"}));  // the link goes, its target stays
  EXPECT_FALSE(folder.Exists("dirlink"));
  EXPECT_TRUE(folder.Exists("full/x"));
  EXPECT_THROW(fs.Remove({}), FileNotFoundException);
}

TEST_F(FileSystemTest, RenameAndMove) {
  folder.Write("a.txt", "a");
  folder.Write("other", "o");
  folder.MakeFolder("dir");
  EXPECT_THROW(fs.Rename(folder.Path({"a.txt"}), folder.Path({"other"}), 0), FileExistsException);
  EXPECT_THROW(fs.Rename(folder.Path({"a.txt"}), folder.Path({"dir"}), 0), FileExistsException);
  EXPECT_EQ(folder.Read("a.txt"), "a");
  EXPECT_EQ(folder.Read("other"), "o");
  fs.Rename(folder.Path({"a.txt"}), folder.Path({"A.txt"}), 0);
  EXPECT_EQ(folder.Read("A.txt"), "a");
  EXPECT_EQ(FailureCode([&] { fs.Rename(folder.Path({"gone"}), folder.Path({"x"}), 0); }), 2u);
  EXPECT_EQ(FailureCode([&] { fs.Rename(folder.Path({"A.txt"}), folder.Path({"no", "x"}), 0); }), 3u);
  fs.Move(folder.Path({"A.txt"}), folder.Path({"other"}));
  EXPECT_EQ(folder.Read("other"), "a");
  EXPECT_FALSE(folder.Exists("A.txt"));
  EXPECT_THROW(fs.Move({}, folder.Path({"x"})), FileNotFoundException);
}

TEST_F(FileSystemTest, CrossDeviceMoveIsRefused) {
  const char* shm = "/dev/shm";
  struct stat here, there;
  if (stat(folder.Text().c_str(), &here) != 0 || stat(shm, &there) != 0 || here.st_dev == there.st_dev ||
      access(shm, W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system next to the test folder";
  }
  const std::string target = std::string(shm) + "/bh-files-test-" + std::to_string(getpid());
  folder.Write("f", "x");
  EXPECT_EQ(FailureCode([&] { fs.Move(folder.Path({"f"}), SplitPath(target)); }), 17u);
  EXPECT_EQ(FailureCode([&] { fs.Rename(folder.Path({"f"}), SplitPath(target), 0); }), 17u);
  EXPECT_TRUE(folder.Exists("f"));
  unlink(target.c_str());
}

TEST_F(FileSystemTest, Copy) {
  std::string data(65536, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  folder.Write("src", data);
  LogCapture log;
  fs.Copy(folder.Path({"src"}), folder.Path({"dst"}), CopyMode::FailIfExists);
  EXPECT_EQ(folder.Read("dst"), data);
  size_t writes = 0;
  for (const std::string& line : log.Lines()) writes += line.find("File::Write(") != std::string::npos;
  EXPECT_EQ(writes, 3u);  // 32768, 32768 and the empty last piece
  EXPECT_THROW(fs.Copy(folder.Path({"src"}), folder.Path({"dst"}), CopyMode::FailIfExists), FileExistsException);
  folder.Write("dst", "short");
  fs.Copy(folder.Path({"src"}), folder.Path({"dst"}), CopyMode::Overwrite);
  EXPECT_EQ(folder.Read("dst"), data);
  // Onto itself: the open for writing is refused before anything is truncated.
  EXPECT_THROW(fs.Copy(folder.Path({"src"}), folder.Path({"src"}), CopyMode::Overwrite), FileSharingException);
  EXPECT_EQ(folder.Read("src"), data);
  EXPECT_THROW(fs.Copy(folder.Path({"none"}), folder.Path({"x"}), CopyMode::Overwrite), FileNotFoundException);
}

TEST_F(FileSystemTest, LinkFailuresAreReported) {
  folder.Write("target", "t");
  fs.Link(folder.Path({"target"}), folder.Path({"link"}));
  EXPECT_EQ(folder.Read("link"), "t");
  EXPECT_THROW(fs.Link(folder.Path({"target"}), folder.Path({"link"})), FileExistsException);
  EXPECT_THROW(fs.Link(folder.Path({"target"}), folder.Path({"nodir", "link"})), PathNotFoundException);
  EXPECT_THROW(fs.Link({}, folder.Path({"x"})), FileNotFoundException);
}

TEST_F(FileSystemTest, SetTimes) {
  folder.Write("f", "x");
  folder.MakeFolder("d");
  const ComponentPath f = folder.Path({"f"});
  fs.SetTimes(f, 1500000000, 1400000000, 0);
  EXPECT_EQ(fs.GetLastModifiedTime(f), 1500000000u);
  EXPECT_EQ(fs.GetLastAccessTime(f), 1400000000u);
  fs.SetTimes(f, 0, 0, 0);  // changes nothing
  fs.SetTimes(f, 1600000000, 0, 0);
  EXPECT_EQ(fs.GetLastModifiedTime(f), 1600000000u);
  EXPECT_EQ(fs.GetLastAccessTime(f), 1400000000u);
  fs.SetTimes(folder.Path({"d"}), 1234567890, 0, 0);
  EXPECT_EQ(fs.GetLastModifiedTime(folder.Path({"d"})), 1234567890u);
  EXPECT_THROW(fs.SetTimes(folder.Path({"none"}), 0, 0, 0), FileNotFoundException);
  EXPECT_THROW(fs.SetTimes({}, 1, 1, 1), FileNotFoundException);
}

TEST_F(FileSystemTest, Trash) {
  folder.Write("doc.txt", "first");
  fs.Trash(folder.Path({"doc.txt"}));
  EXPECT_FALSE(folder.Exists("doc.txt"));
  folder.Write("doc.txt", "second");
  fs.Trash(folder.Path({"doc.txt"}));
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Earlier tests may have left items; find ours by their info files.
  const std::string info = read(trash + "/info/doc.txt.trashinfo");
  if (info.find(folder.Text("doc.txt")) != std::string::npos) {
    EXPECT_EQ(read(trash + "/files/doc.txt"), "first");
    EXPECT_EQ(read(trash + "/files/doc.txt.2"), "second");
    EXPECT_NE(read(trash + "/info/doc.txt.2.trashinfo").find("DeletionDate="), std::string::npos);
  }
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=/", 0), 0u) << info;
  fs.Trash(folder.Path({"never-there"}));  // nothing to trash counts as done
  fs.Trash({});
  folder.MakeFolder("dir");
  folder.Write("dir/x", "x");
  fs.Trash(folder.Path({"dir"}));
  EXPECT_FALSE(folder.Exists("dir"));
}

TEST_F(FileSystemTest, ClimbingComponentsAreRefusedBeforeTheSystem) {
  folder.MakeFolder("sub");
  folder.Write("keep", "k");
  const ComponentPath climbing = folder.Path({"sub", "..", "keep"});
  EXPECT_FALSE(fs.IsFile(climbing));
  EXPECT_EQ(fs.IsFileOrDirectory(climbing), PathKind::None);
  EXPECT_EQ(FailureCode([&] { fs.GetLength(climbing); }), 123u);
  EXPECT_EQ(FailureCode([&] { fs.Remove(climbing); }), 123u);
  EXPECT_EQ(FailureCode([&] { fs.Trash(climbing); }), 123u);
  EXPECT_EQ(FailureCode([&] { fs.Move(climbing, folder.Path({"moved"})); }), 123u);
  EXPECT_EQ(FailureCode([&] { fs.Rename(folder.Path({"keep"}), folder.Path({"sub", "..", "..", "x"}), 0); }), 123u);
  EXPECT_EQ(FailureCode([&] { fs.Copy(folder.Path({"keep"}), folder.Path({"sub", "."}), CopyMode::Overwrite); }),
            123u);
  EXPECT_EQ(FailureCode([&] { fs.CreateDir(folder.Path({"sub", "..", "new"}), DirCreation::WithParents); }), 123u);
  EXPECT_EQ(FailureCode([&] { fs.Link(folder.Path({"keep"}), folder.Path({"", "l"})); }), 123u);
  EXPECT_EQ(FailureCode([&] { fs.SetTimes(climbing, 1, 1, 1); }), 123u);
  EXPECT_EQ(FailureCode([&] { fs.GetPartitionID(climbing); }), 123u);
  EXPECT_EQ(folder.Read("keep"), "k");
  EXPECT_FALSE(folder.Exists("new"));
  EXPECT_FALSE(folder.Exists("moved"));
}

TEST_F(FileSystemTest, LogLineTexts) {
  folder.Write("f", "abc");
  LogCapture log;
  fs.IsDirectory(folder.Path({"f"}));
  fs.GetLength(folder.Path({"f"}));
  fs.IsSamePartition(folder.Path({"f"}), folder.Path());
  EXPECT_NE(log.Find("FileSystem::IsDirectory(" + folder.Text("f") + ") r=0   us = "), "");
  EXPECT_NE(log.Find("FileSystem::GetLength(" + folder.Text("f") + ") r=3   us = "), "");
  EXPECT_NE(log.Find("FileSystem::IsSamePartition(" + folder.Text("f") + "," + folder.Text() + ") r=1 "), "");
  // The inner look-ups are written before the outer line.
  EXPECT_NE(log.Lines().back().find("IsSamePartition"), std::string::npos);
  log.Clear();
  fs.Trash({});
  EXPECT_NE(log.Find("FileSystem::Trash(test)"), "");
}

}  // namespace
}  // namespace bh
