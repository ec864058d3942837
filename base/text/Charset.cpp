#include "base/text/Charset.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>

#include "base/text/WideText.h"

namespace bh {

namespace {

struct Table {
  std::vector<CharsetEntry> entries;
  std::map<std::string, uint32_t> aliases;

  void Register(std::string displayName, uint32_t codePage, std::string secondName,
                std::string preferredName, std::vector<std::string> names);
};

std::string Fold(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    else if (c == '-') c = '_';
  }
  return key;
}

void Table::Register(std::string displayName, uint32_t codePage, std::string secondName,
                     std::string preferredName, std::vector<std::string> names) {
  const auto index = static_cast<uint32_t>(entries.size());
  for (const std::string& alias : names)
    if (!alias.empty()) aliases[Fold(alias)] = index;
  entries.push_back({std::move(displayName), codePage, std::move(secondName), std::move(preferredName),
                     std::move(names)});
}

const Table& GetTable() {
  // Built once, on first use from any thread; read-only afterwards.
  static const Table table = [] {
    Table t;
    t.Register("UTF-8 Unicode", 0, "", "utf-8", {"utf-8", "utf8"});
    t.Register("Arabic (ISO-8859-6)", 28596, "ISO-8859-6", "ISO-8859-6",
               {"iso_8859_6", "arabic", "csisolatinarabic", "ecma_114", "iso_ir_127"});
    t.Register("Arabic (Windows 1256)", 1256, "CP1256", "windows-1256", {"windows_1256", "cp1256"});
    t.Register("Chinese Simplified (EUC-CN)", 51936, "EUC-CN", "EUC-CN", {"euc_cn", "x_euc_cn", "windows_51936"});
    t.Register("Chinese Simplified (GBK/GB2312)", 936, "CP936", "gb2312",
               {"gb2312", "chinese", "cn_gb", "csgb2312", "gbk", "iso_ir_58", "cp936", "windows_936"});
    t.Register("Chinese Simplified (GB18030)", 54936, "GB18030", "gb18030", {"gb18030", "windows_54936"});
    t.Register("Chinese Traditional (Big5)", 950, "CP950", "Big5",
               {"big5", "cn_big5", "csbig5", "x_x_big5", "cp950", "windows_950"});
    t.Register("Baltic (ISO-8859-4)", 28594, "ISO-8859-4", "iso-8859-4",
               {"iso_8859_4", "csisolatin4", "iso_ir_110", "l4", "latin4"});
    t.Register("Baltic (Windows 1257)", 1257, "CP1257", "windows-1257", {"windows_1257", "cp1257"});
    t.Register("Central European (ISO-8859-2)", 28592, "ISO-8859-2", "iso-8859-2",
               {"iso_8859_2", "csisolatin2", "iso8859-2", "iso_ir_101", "l2", "latin2"});
    t.Register("Central European (Windows 1250)", 1250, "CP1250", "windows-1250",
               {"windows_1250", "x_cp1250", "cp1250"});
    t.Register("Cyrillic (ISO-8859-5)", 28595, "ISO-8859-5", "iso-8859-5",
               {"iso-8859-5", "csISOLatinCyrillic", "cyrillic", "iso-ir-144"});
    t.Register("Cyrillic (Windows 1251)", 1251, "CP1251", "windows-1251", {"windows-1251", "x-cp1251", "cp1251"});
    t.Register("Greek (ISO-8859-7)", 28597, "ISO-8859-7", "iso-8859-7",
               {"iso-8859-7", "ECMA-118", "ELOT_928", "greek", "greek8", "iso-ir-126", "csISOLatinGreek"});
    t.Register("Greek (Windows 1253)", 1253, "CP1253", "windows-1253", {"windows-1253", "cp1253"});
    t.Register("Hebrew (Windows 1255)", 1255, "CP1255", "windows-1255",
               {"windows-1255", "ISO_8859-8-I", "ISO-8859-8", "visual", "cp1255", "csISOLatinHebrew", "hebrew",
                "iso-ir-138"});
    t.Register("Japanese (EUC-JP)", 51932, "EUC-JP", "euc-jp",
               {"euc-jp", "csEUCPkdFmtJapanese", "Extended_UNIX_Code_Packed_Format_for_Japanese", "x-euc",
                "x-euc-jp"});
    t.Register("Japanese (Shift-JIS)", 932, "CP932", "shift_jis",
               {"shift_jis", "csshiftjis", "windows31j", "windows31_j", "windows_31j", "cswindows31j", "ms_kanji",
                "x_ms_cp932", "x-sjis", "windows-932", "cp932"});
    t.Register("Korean (EUC-KR)", 51949, "EUC-KR", "euc-kr", {"euc-kr", "csEUCKR"});
    t.Register("Korean (ISO-2022-KR)", 50225, "ISO-2022-KR", "iso-2022-kr", {"iso-2022-kr", "csISO2022KR"});
    t.Register("Korean (Windows 949)", 949, "CP949", "ks_c_5601-1987",
               {"ks_c_5601-1987", "csKSC56011987", "iso-ir-149", "korean", "ks_c_5601", "ks_c_5601-1989",
                "KSC_5601", "KSC5601", "windows-949", "cp949"});
    t.Register("South European (ISO-8859-3)", 28593, "ISO-8859-3", "iso-8859-3",
               {"iso-8859-3", "csISOLatin3", "iso-ir-109", "l3", "latin3"});
    t.Register("Thai (Windows 874)", 874, "CP874", "windows-874",
               {"windows-874", "DOS-874", "iso-8859-11", "TIS-620", "cp874"});
    t.Register("Turkish (ISO-8859-9)", 28599, "ISO-8859-9", "iso-8859-9",
               {"iso-8859-9", "csISOLatin5", "iso-ir-148", "l5", "latin5", "turkish"});
    t.Register("Turkish (Windows 1254)", 1254, "CP1254", "windows-1254", {"windows-1254", "cp1254"});
    t.Register("Vietnamese (Windows 1258)", 1258, "CP1258", "windows-1258", {"windows-1258", "cp1258"});
    t.Register("Western (ISO-8859-1)", 28591, "ISO-8859-1", "iso-8859-1",
               {"iso-8859-1", "cp819", "csISOLatin1", "ibm819", "iso8859-1", "iso-ir-100", "l1", "latin1"});
    t.Register("Western (ISO-8859-15)", 28605, "ISO-8859-15", "iso-8859-15",
               {"iso-8859-15", "csISOLatin9", "l9", "latin9"});
    t.Register("Western (Windows 1252)", 1252, "CP1252", "Windows-1252",
               {"Windows-1252", "cp367", "IBM367", "ISO646-US", "iso-ir-6", "us", "cp1252", "ascii", "csASCII",
                "us-ascii", "x-ansi"});
    return t;
  }();
  return table;
}

// The converter's name for a Windows code page.
const char* IconvName(uint32_t codePage) {
  switch (codePage) {
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28599: return "ISO-8859-9";
    case 28605: return "ISO-8859-15";
    case 50225: return "ISO-2022-KR";
    case 51932: return "EUC-JP";
    case 51936: return "EUC-CN";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    default: return nullptr;
  }
}

const char* Utf16Name() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

bool CodePageAvailable(uint32_t codePage) {
  if (codePage == 0) return true;
  const char* name = IconvName(codePage);
  if (!name) return false;
  Converter c(Utf16Name(), name);
  return c.ok();
}

// Runs iconv over `in`, calling onBad(in, left) when the input at `in` cannot
// be converted; onBad appends a substitute to the output and returns the
// number of input bytes to skip. Returns false if the conversion broke off.
template <typename Out, typename OnBad>
bool Convert(iconv_t cd, const char* in, size_t inLeft, Out& out, OnBad onBad) {
  using Unit = typename Out::value_type;
  char buffer[4096];
  auto flush = [&](char* end) {
    const size_t bytes = static_cast<size_t>(end - buffer);
    out.append(reinterpret_cast<const Unit*>(buffer), bytes / sizeof(Unit));
  };
  char* src = const_cast<char*>(in);
  while (inLeft > 0) {
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t r = iconv(cd, &src, &inLeft, &dst, &dstLeft);
    flush(dst);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EILSEQ || errno == EINVAL) {
      const size_t skip = std::min(inLeft, onBad(src, inLeft));
      src += skip;
      inLeft -= skip;
      continue;
    }
    return false;
  }
  // Return to the initial shift state (ISO-2022-KR and kin).
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  flush(dst);
  return true;
}

}  // namespace

int32_t Charset::Find(std::string_view name) {
  const Table& t = GetTable();
  const auto it = t.aliases.find(Fold(name));
  if (it == t.aliases.end()) return -1;
  if (!CodePageAvailable(t.entries[it->second].codePage)) return -1;
  return static_cast<int32_t>(it->second);
}

std::string Charset::Decode(std::string_view bytes, uint32_t index, bool* error) {
  if (error) *error = false;
  if (index == 0) return std::string(bytes);
  const Table& t = GetTable();
  if (index >= t.entries.size()) {
    if (error) *error = true;
    return std::string();
  }
  if (bytes.empty()) return std::string();
  Converter c(Utf16Name(), IconvName(t.entries[index].codePage));
  if (!c.ok()) {
    if (error) *error = true;
    return std::string();
  }
  std::u16string wide;
  wide.reserve(bytes.size());
  // A byte the code page does not define becomes U+FFFD and decoding moves
  // on by one byte.
  const bool done = Convert(c.get(), bytes.data(), bytes.size(), wide, [&](const char*, size_t) {
    wide.push_back(u'\xFFFD');
    return size_t{1};
  });
  if (!done && error) *error = true;
  // The decoded text ends at its first U+0000.
  return WideToUtf8(wide.c_str(), -1);
}

std::string Charset::Encode(std::string_view text, uint32_t index, bool* error) {
  if (error) *error = false;
  if (index == 0) return std::string(text);
  const Table& t = GetTable();
  if (index >= t.entries.size()) {
    if (error) *error = true;
    return std::string();
  }
  if (text.empty()) return std::string();
  Converter c(IconvName(t.entries[index].codePage), Utf16Name());
  if (!c.ok()) {
    if (error) *error = true;
    return std::string();
  }
  const std::u16string wide = Utf8ToWide(text);
  std::string out;
  out.reserve(text.size());
  const bool done = Convert(c.get(), reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t),
                            out, [&](const char* at, size_t left) {
                              // The character that the code page cannot hold
                              // becomes the default character.
                              out.push_back('?');
                              char16_t u;
                              std::memcpy(&u, at, sizeof u);
                              const bool pair = u >= 0xD800 && u <= 0xDBFF && left >= 4;
                              return pair ? size_t{4} : size_t{2};
                            });
  if (!done && error) *error = true;
  return out;
}

std::string Charset::DisplayName(uint32_t index) {
  const Table& t = GetTable();
  return index < t.entries.size() ? t.entries[index].displayName : std::string();
}

std::string Charset::PreferredName(uint32_t index) {
  const Table& t = GetTable();
  return index < t.entries.size() ? t.entries[index].preferredName : std::string();
}

std::vector<std::string> Charset::DisplayNames() {
  std::vector<std::string> names;
  for (const CharsetEntry& e : GetTable().entries) {
    if (e.displayName.empty()) break;
    names.push_back(e.displayName);
  }
  return names;
}

}  // namespace bh
