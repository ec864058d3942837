#include "files/system/File.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/usage/UsageTag.h"
#include "files/error/FileError.h"
#include "tests/files/system/LogCapture.h"
#include "tests/files/system/TempFolder.h"

namespace bh {
namespace {

using test::LogCapture;
using test::TempFolder;

// The code of the file exception an action throws, or 0.
template <typename Action>
uint32_t FailureCode(Action action) {
  try {
    action();
  } catch (const FileException& e) {
    return e.Code();
  }
  return 0;
}

TEST(FileTest, OpenModeLetters) {
  struct Case {
    const char* letters;
    uint32_t onExisting;   // 0: opens
    uint32_t onMissing;    // 0: opens (and so creates)
    const char* afterExisting;  // contents of the existing file afterwards
  };
  const Case cases[] = {
      {"r", 0, 2, "old"},      {"ro", 0, 2, "old"},     {"w", 0, 2, "old"},
      {"cwt", 0, 0, ""},       {"cwe", 80, 0, "old"},   {"ct", 0, 0, "old"},
      {"c", 0, 0, "old"},      {"", 0, 2, "old"},       {"rw", 0, 2, "old"},
      {" t w c ", 0, 0, ""},   {"cwet", 80, 0, "old"},  {"wt", 0, 2, "old"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Write("old.txt", "old");
    File existing;
    EXPECT_EQ(FailureCode([&] { existing.Open(folder.Path({"old.txt"}), c.letters); }), c.onExisting) << c.letters;
    existing.Close();
    EXPECT_EQ(folder.Read("old.txt"), c.afterExisting) << c.letters;
    File missing;
    EXPECT_EQ(FailureCode([&] { missing.Open(folder.Path({"new.txt"}), c.letters); }), c.onMissing) << c.letters;
    EXPECT_EQ(missing.IsOpen(), c.onMissing == 0) << c.letters;
    EXPECT_EQ(folder.Exists("new.txt"), c.onMissing == 0) << c.letters;
  }
}

TEST(FileTest, PrivateFilesAreTheOwnersAlone) {
  TempFolder folder;
  const auto mode = [&](const char* name) {
    struct stat st{};
    stat(folder.Text(name).c_str(), &st);
    return st.st_mode & 0777;
  };
  File created;
  created.Open(folder.Path({"new.dat"}), "cwtp");
  EXPECT_EQ(mode("new.dat"), 0600u);
  // An existing file opened for writing is narrowed; one only read is not.
  folder.Write("wide.dat", "x");
  chmod(folder.Text("wide.dat").c_str(), 0644);
  File reader;
  reader.Open(folder.Path({"wide.dat"}), "rp");
  EXPECT_EQ(mode("wide.dat"), 0644u);
  reader.Close();
  File writer;
  writer.Open(folder.Path({"wide.dat"}), "cwtp");
  EXPECT_EQ(mode("wide.dat"), 0600u);
}

TEST(FileTest, AccessFlags) {
  TempFolder folder;
  folder.Write("a", "abc");
  File file;
  file.Open(folder.Path({"a"}), "");
  EXPECT_TRUE(file.IsOpen());
  EXPECT_FALSE(file.IsReadable());
  EXPECT_FALSE(file.IsWritable());
  EXPECT_EQ(file.Read(10, true), "abc");  // opened for reading all the same
  file.Open(folder.Path({"a"}), "w r");
  EXPECT_TRUE(file.IsReadable());
  EXPECT_TRUE(file.IsWritable());
  file.Close();
  EXPECT_FALSE(file.IsReadable());
  EXPECT_FALSE(file.IsWritable());
}

TEST(FileTest, OpenFailures) {
  TempFolder folder;
  folder.MakeFolder("dir");
  folder.Write("plain", "x");
  ASSERT_EQ(mkfifo(folder.Text("fifo").c_str(), 0600), 0);
  File file;
  EXPECT_EQ(FailureCode([&] { file.Open(folder.Path({"nodir", "x"}), "r"); }), 3u);
  EXPECT_EQ(FailureCode([&] { file.Open(folder.Path({"plain", "x"}), "r"); }), 3u);
  // Anything but a regular file is refused, and a FIFO never blocks.
  for (const char* letters : {"r", "w", "cw", "rw"}) {
    EXPECT_EQ(FailureCode([&] { file.Open(folder.Path({"dir"}), letters); }), 5u) << letters;
    EXPECT_EQ(FailureCode([&] { file.Open(folder.Path({"fifo"}), letters); }), 5u) << letters;
  }
  try {
    file.Open(folder.Path({"dir"}), "r");
    ADD_FAILURE();
  } catch (const FileSoftAccessException&) {
  }
  EXPECT_EQ(FailureCode([&] { file.Open({}, "r"); }), 2u);
  EXPECT_FALSE(file.IsOpen());
}

TEST(FileTest, ClimbingOrEmptyComponentsAreRefusedBeforeTheSystem) {
  TempFolder folder;
  folder.MakeFolder("sub");
  folder.Write("secret", "keep");
  LogCapture log;
  File file;
  for (const ComponentPath& path : {folder.Path({"sub", "..", "secret"}), folder.Path({"sub", ".", "x"}),
                                    folder.Path({"", "secret"}), folder.Path({"sub/../secret"})}) {
    EXPECT_EQ(FailureCode([&] { file.Open(path, "cwt"); }), 123u) << JoinPath(path);
  }
  EXPECT_EQ(folder.Read("secret"), "keep");
  EXPECT_NE(log.Find("ec=123"), "");
}

TEST(FileTest, ReadWriteAndSeek) {
  TempFolder folder;
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('0' + i % 10);
  File file;
  file.Open(folder.Path({"f"}), "cwt");
  file.Write(hundred);
  file.Write("");
  file.Close();
  file.Open(folder.Path({"f"}), "r");
  EXPECT_EQ(file.GetLength(), 100);
  EXPECT_EQ(file.Read(0, false), "");
  file.Seek(40, -1);
  EXPECT_EQ(file.GetReadableBytes(), 60u);
  EXPECT_EQ(file.ReadAll(), hundred.substr(40));
  EXPECT_EQ(file.Read(5, true), "");
  EXPECT_THROW(file.Read(5, false), IStrm::EndException);
  file.Seek(-10, 1);
  EXPECT_EQ(file.GetPos(), 90);
  file.Seek(0, 1);
  EXPECT_EQ(file.GetPos(), 100);
  file.Seek(5, -1);
  EXPECT_EQ(file.GetPos(), 5);
  file.Seek(0, 0);
  EXPECT_EQ(file.GetPos(), 5);
  EXPECT_EQ(file.Read(3, false), "567");
  file.Seek(95, -1);
  EXPECT_THROW(file.Read(10, false), IStrm::EndException);  // short: nothing returned
  EXPECT_EQ(FailureCode([&] { file.Seek(-1, -1); }), 131u);

  // Larger than one system read, and longer than one system write.
  const std::string big(300000, 'b');
  file.Open(folder.Path({"big"}), "cwt");
  file.Write(big);
  file.Close();
  file.Open(folder.Path({"big"}), "r");
  EXPECT_EQ(file.Read(200000, false), big.substr(0, 200000));
  EXPECT_EQ(file.ReadAll().size(), 100000u);
}

TEST(FileTest, ClosedFile) {
  File file;
  EXPECT_EQ(FailureCode([&] { file.Read(1, true); }), 6u);
  EXPECT_EQ(FailureCode([&] { file.Write("x"); }), 6u);
  EXPECT_EQ(FailureCode([&] { file.GetReadableBytes(); }), 6u);
  EXPECT_EQ(FailureCode([&] { file.StrongAllocate(10); }), 6u);
  EXPECT_EQ(FailureCode([&] { file.GetLMTime(); }), 6u);
  EXPECT_EQ(FailureCode([&] { file.SetTimes(1, 1, 1); }), 6u);
  EXPECT_THROW(file.Seek(0, 0), InvalidHandleException);
  file.Close();
  file.Close();
  TempFolder folder;
  file.Open(folder.Path({"x"}), "cw");
  EXPECT_THROW(file.StrongAllocate(10), OperationNotSupportedException);
  EXPECT_FALSE(file.IsSparse());
}

TEST(FileTest, Times) {
  TempFolder folder;
  File file;
  file.Open(folder.Path({"t"}), "cwtg");
  file.SetTimes(0, 0, 0);
  EXPECT_EQ(file.GetLMTime(), 0u);
  EXPECT_EQ(file.GetLATime(), 0u);
  file.SetTimes(1700000000, 1600000000, 5);
  EXPECT_EQ(file.GetLMTime(), 1700000000u);
  EXPECT_EQ(file.GetLATime(), 1600000000u);
  EXPECT_GT(file.GetCreateTime(), 0u);
  // A time before 1970 wraps around to a very large number.
  const timespec before1970[2] = {{-1, 0}, {-1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.Text("t").c_str(), before1970, 0), 0);
  EXPECT_EQ(file.GetLMTime(), (UINT64_MAX - 10000000u + 1) / 10000000u);
}

TEST(FileTest, SharingBetweenOpensOfThisProcess) {
  struct Case {
    const char* first;
    const char* second;
    bool conflict;
  };
  const Case cases[] = {
      {"r", "r", false},    {"cwt", "cwt", true}, {"w", "w", true},     {"r", "w", true},
      {"w", "r", true},     {"ro", "w", false},   {"w", "ro", false},   {"wo", "wo", false},
      {"ro", "ro", false},  {"r", "wo", true},    {"", "w", true},      {"r", "cwt", true},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    folder.Write("s", "shared");
    File first;
    first.Open(folder.Path({"s"}), c.first);
    File second;
    const uint32_t code = FailureCode([&] { second.Open(folder.Path({"s"}), c.second); });
    EXPECT_EQ(code, c.conflict ? 32u : 0u) << c.first << " then " << c.second;
    // A refused truncating open leaves the file alone.
    const bool truncated = std::string(c.first) == "cwt" || (code == 0 && std::string(c.second) == "cwt");
    EXPECT_EQ(folder.Read("s"), truncated ? "" : "shared") << c.first << " then " << c.second;
    if (c.conflict) {
      first.Close();
      EXPECT_EQ(FailureCode([&] { second.Open(folder.Path({"s"}), c.second); }), 0u) << c.first << c.second;
    }
  }
  // Another name of the same file is the same file.
  TempFolder folder;
  folder.Write("a", "x");
  ASSERT_EQ(link(folder.Text("a").c_str(), folder.Text("b").c_str()), 0);
  File a;
  a.Open(folder.Path({"a"}), "w");
  File b;
  EXPECT_THROW(b.Open(folder.Path({"b"}), "w"), FileSharingException);
}

TEST(FileTest, LogLines) {
  TempFolder folder;
  LogCapture log;
  File file;
  file.Open(folder.Path({"l"}), "cwt");
  file.Write("abc");
  file.Close();
  EXPECT_EQ(log.Lines().size(), 3u);
  const std::string setup = log.Find("File::Setup(");
  EXPECT_NE(setup.find("File::Setup({1911574673=\"cwt\"}) fd=0x"), std::string::npos) << setup;
  EXPECT_NE(setup.find("  us = "), std::string::npos) << setup;
  EXPECT_NE(log.Find("File::Write(datalen=3) fd=0x"), "");
  EXPECT_NE(log.Find("File::Close() fd=0x"), "");
  log.Clear();
  EXPECT_THROW(file.Read(1, true), InvalidHandleException);
  EXPECT_NE(log.Find("File::Read(maxbytes=1,partialok=1) fd=0xffffffffffffffff  invhandle  "), "") << log.Lines()[0];
  log.Clear();
  File quoted;
  EXPECT_THROW(quoted.Open(folder.Path({"missing"}), "r\"%"), FileNotFoundException);
  EXPECT_NE(log.Find("File::Setup({1911574673=\"r%22%25\"}) ec=2 "), "") << log.Lines()[0];
}

}  // namespace
}  // namespace bh

namespace bh {
namespace {

TEST(FileObjectTest, SetupFromProperties) {
  TempFolder folder;
  LogCapture log;
  PropertyMap properties;
  properties.SetById(BH_ID("name"), Value(StringList(folder.Path({"made.txt"}))));
  properties.SetById(BH_ID("options"), Value("cwt"));
  properties.Set(Value(uint32_t{1}), Value(2.5));
  PropertyMap nested;
  nested.Set(Value(uint32_t{4}), Value(int32_t{-1}));
  properties.Set(Value(uint32_t{3}), Value(nested));
  properties.Set(Value(uint32_t{5}), Value(ValueList{Value(uint32_t{1}), Value("x"), Value(StringList{"a"})}));
  properties.Set(Value("s"), Value("a\"b%\n"));
  InterfacePtr<IFile> file = CreateFileObject(properties);
  ASSERT_TRUE(file);
  file->Write("hello");
  EXPECT_NE(log.Find("File::Setup({1=2.5 3={4=-1} 5=[1 \"x\"] 1911574673=\"cwt\" \"s\"=\"a%22b%25%0A\"}) fd=0x"), "")
      << log.Lines()[0];
  EXPECT_NE(CastTo<ISetup>(file.Get()), nullptr);
  EXPECT_NE(CastTo<IStrm>(file.Get()), nullptr);
  EXPECT_NE(CastTo<IObj>(file.Get()), nullptr);
  EXPECT_EQ(file->Cast(0x1234), nullptr);
  CastTo<ISetup>(file.Get())->Destroy({});
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(folder.Read("made.txt"), "hello");

  // The path as anything but a list of strings is no path.
  PropertyMap wrong;
  wrong.SetById(BH_ID("name"), Value(folder.Text("made.txt")));
  wrong.SetById(BH_ID("options"), Value("r"));
  log.Clear();
  EXPECT_THROW(CreateFileObject(wrong), FileNotFoundException);
  EXPECT_NE(log.Find(" nofilename "), "");
}

TEST(FileObjectTest, OpenFileObjectCountsAndFreesItsFile) {
  TempFolder folder;
  folder.Write("a", "abc");
  InterfacePtr<IFile> file = OpenFileObject(folder.Path({"a"}), "r");
  EXPECT_EQ(file->ReadAll(), "abc");
  InterfacePtr<IStrm> stream(file);
  file = nullptr;
  EXPECT_EQ(stream->Read(1, true), "");  // still open through the other reference
  stream = nullptr;
  // Closed with its last reference: a writer may open the file now.
  EXPECT_TRUE(OpenFileObject(folder.Path({"a"}), "w"));
  EXPECT_THROW(OpenFileObject(folder.Path({"missing"}), "r"), FileNotFoundException);
}

TEST(FileObjectTest, SetupAgainReopens) {
  TempFolder folder;
  folder.Write("one", "1");
  folder.Write("two", "2");
  File file;
  file.Open(folder.Path({"one"}), "w");
  PropertyMap properties;
  properties.SetById(BH_ID("name"), Value(StringList(folder.Path({"two"}))));
  properties.SetById(BH_ID("options"), Value("r"));
  const PropertyMap back = file.Setup(properties, {});
  EXPECT_TRUE(back == properties);
  EXPECT_EQ(file.ReadAll(), "2");
  File other;
  other.Open(folder.Path({"one"}), "w");  // the first open was closed
}

// Each operation runs under the file category with its own sub-category and
// gives the caller's tag back.
TEST(FileObjectTest, OperationsRunUnderTheFileUsageCategory) {
  TempFolder folder;
  std::vector<std::pair<std::string, uint16_t>> seen;
  SetFileLogSink([&](std::string line) { seen.emplace_back(std::move(line), GetUsageTag()); });
  SetUsageTagsOn(true);
  SetUsageTag(3, 7);
  {
    File file;
    file.Open(folder.Path({"u"}), "cwt");
    file.Write("abc");
    file.Seek(0, -1);
    file.GetLength();
    file.GetPos();
  }
  const uint16_t caller = GetUsageTag();
  SetUsageTagsOn(false);
  SetFileLogSink(nullptr);
  EXPECT_EQ(caller, 3 | (7 << 8));
  auto tagOf = [&](const std::string& text) -> int {
    for (const auto& [line, tag] : seen) {
      if (line.find(text) != std::string::npos) return tag;
    }
    return -1;
  };
  EXPECT_EQ(tagOf("File::Setup("), 15 | (8 << 8));
  EXPECT_EQ(tagOf("File::Write("), 15 | (6 << 8));
  EXPECT_EQ(tagOf("File::Seek("), 15 | (1 << 8));
  EXPECT_EQ(tagOf("File::GetLength "), 15 | (2 << 8));
  EXPECT_EQ(tagOf("File::GetPos "), 15 | (3 << 8));
  EXPECT_EQ(tagOf("File::Close("), 3 | (7 << 8));  // closing has no scope of its own
}

}  // namespace
}  // namespace bh
