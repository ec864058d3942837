// FreeType for faces, metrics and grey glyph images (light hinting),
// HarfBuzz over the FreeType faces for shaping, FriBidi for bidi levels.
#include "winsys/draw/TextEngine.h"

#include "winsys/draw/GraphemeTable.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>

namespace bh::platform {

namespace {

struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FreeTypeLibrary() { FT_Init_FreeType(&library); }
  ~FreeTypeLibrary() {
    if (library) FT_Done_FreeType(library);
  }
};

FT_Library Library() {
  static FreeTypeLibrary instance;
  return instance.library;
}

std::u16string Utf8To16(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size()) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      n = 2;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += n;
  }
  return out;
}

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return out;
}

// The code points of a UTF-16 text with the index each starts at.
struct CodePoints {
  std::vector<char32_t> points;
  std::vector<uint32_t> index;
};

CodePoints Decode(std::u16string_view text) {
  CodePoints out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const size_t start = i;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out.points.push_back(c);
    out.index.push_back(uint32_t(start));
  }
  return out;
}

// --- The catalogue of installed faces ---

struct FaceFile {
  std::string path;
  long index = 0;
  std::u16string family;
  std::u16string folded;
  std::string style;
  bool bold = false;
  bool italic = false;
  bool fixedPitch = false;
};

struct Catalogue {
  std::string key;
  std::vector<FaceFile> faces;
};

std::vector<std::string> FontFolders() {
  if (const char* pinned = std::getenv("BH_FONT_DIR"); pinned && *pinned) return {pinned};
  std::vector<std::string> folders;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome) {
    folders.push_back(std::string(dataHome) + "/fonts");
  } else if (home && *home) {
    folders.push_back(std::string(home) + "/.local/share/fonts");
  }
  if (home && *home) folders.push_back(std::string(home) + "/.fonts");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start) folders.push_back(dirs.substr(start, end - start) + "/fonts");
    start = end + 1;
  }
  return folders;
}

void ScanFolder(const std::string& folder, std::vector<FaceFile>& out) {
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                   ec);
  if (ec) return;
  std::vector<std::string> files;
  for (; it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string ext = it->path().extension().string();
    if (ext == ".ttf" || ext == ".otf" || ext == ".TTF" || ext == ".OTF") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& path : files) {
    FT_Face face = nullptr;
    if (FT_New_Face(Library(), path.c_str(), 0, &face) != 0) continue;
    if (face->family_name && FT_IS_SCALABLE(face)) {
      FaceFile f;
      f.path = path;
      f.family = Utf8To16(face->family_name);
      f.folded = Lower(f.family);
      f.style = face->style_name ? face->style_name : "";
      f.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
      f.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
      f.fixedPitch = FT_IS_FIXED_WIDTH(face);
      out.push_back(std::move(f));
    }
    FT_Done_Face(face);
  }
}

std::mutex catalogueMutex;

// Scanned again whenever the folders to look in change.
const Catalogue& Faces() {
  static Catalogue catalogue;
  static bool scanned = false;
  std::string key;
  for (const std::string& f : FontFolders()) key += f + "\n";
  if (!scanned || key != catalogue.key) {
    catalogue = Catalogue{key, {}};
    for (const std::string& f : FontFolders()) ScanFolder(f, catalogue.faces);
    scanned = true;
  }
  return catalogue;
}

bool IsPlainStyle(const std::string& style) {
  static const char* const kPlain[] = {"Regular", "Book", "Bold", "Italic", "Oblique", "Bold Italic", "Bold Oblique"};
  return std::any_of(std::begin(kPlain), std::end(kPlain), [&](const char* s) { return style == s; });
}

const FaceFile* BestStyle(const Catalogue& c, const std::u16string& folded, bool bold, bool italic) {
  const FaceFile* best = nullptr;
  int bestScore = -1;
  for (const FaceFile& f : c.faces) {
    if (f.folded != folded) continue;
    const int score = (f.bold == bold ? 4 : 0) + (f.italic == italic ? 2 : 0) + (IsPlainStyle(f.style) ? 1 : 0);
    if (score > bestScore) {
      best = &f;
      bestScore = score;
    }
  }
  return best;
}

const FaceFile* ChooseFace(const LOGFONTW& lf) {
  const Catalogue& c = Faces();
  if (c.faces.empty()) return nullptr;
  std::u16string name;
  for (char16_t ch : lf.lfFaceName) {
    if (!ch) break;
    name.push_back(ch);
  }
  const std::u16string folded = Lower(name);
  const bool bold = lf.lfWeight >= 600;
  const bool italic = lf.lfItalic != 0;
  if (const FaceFile* f = BestStyle(c, folded, bold, italic)) return f;
  std::u16string fallback = u"dejavu sans";
  const bool mono = folded == u"lucida console" || folded == u"courier new" || folded == u"consolas" ||
                    folded == u"courier" || (lf.lfPitchAndFamily & 0x3) == FIXED_PITCH;
  const bool serif = folded == u"times new roman" || folded == u"times" || folded == u"georgia" ||
                     folded == u"cambria" || folded == u"serif" ||
                     (folded.find(u"serif") != std::u16string::npos && folded.find(u"sans") == std::u16string::npos);
  if (mono) {
    fallback = u"dejavu sans mono";
  } else if (serif) {
    fallback = u"dejavu serif";
  }
  if (const FaceFile* f = BestStyle(c, fallback, bold, italic)) return f;
  if (const FaceFile* f = BestStyle(c, u"dejavu sans", bold, italic)) return f;
  return BestStyle(c, c.faces.front().folded, bold, italic);
}

bool SkipsKerning(hb_script_t script) {
  return script == HB_SCRIPT_LATIN || script == HB_SCRIPT_GREEK || script == HB_SCRIPT_CYRILLIC ||
         script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN ||
         script == HB_SCRIPT_INVALID;
}

bool IsNeutralScript(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

int32_t RoundPixels(hb_position_t p) { return int32_t(std::lround(double(p) / 64.0)); }

}  // namespace

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t product = int64_t(a) * int64_t(b);
  const int64_t half = (product < 0) != (c < 0) ? -(std::abs(int64_t(c)) / 2) : std::abs(int64_t(c)) / 2;
  const int64_t r = (product + (c < 0 ? -half : half)) / c;
  if (r > INT32_MAX || r < INT32_MIN) return -1;
  return int32_t(r);
}

namespace {

GraphemeClass ClassOf(char32_t c) {
  const GraphemeRange* begin = kGraphemeRanges;
  const GraphemeRange* end = kGraphemeRanges + kGraphemeRangeCount;
  const GraphemeRange* it =
      std::upper_bound(begin, end, c, [](char32_t v, const GraphemeRange& r) { return v < r.first; });
  if (it == begin) return GraphemeClass::Other;
  --it;
  return c <= it->last ? it->value : GraphemeClass::Other;
}

bool IsControlLike(GraphemeClass c) {
  return c == GraphemeClass::Control || c == GraphemeClass::CR || c == GraphemeClass::LF;
}

}  // namespace

std::vector<uint32_t> CharacterStops(std::u16string_view text) {
  using G = GraphemeClass;
  const CodePoints cp = Decode(text);
  std::vector<uint32_t> stops{0};
  if (cp.points.empty()) return stops;
  G previous = ClassOf(cp.points[0]);
  // Regional indicators pair up; an emoji, extenders and a joiner glue to
  // the next emoji.
  int regional = previous == G::RegionalIndicator ? 1 : 0;
  bool emojiJoin = false;
  bool emojiRun = previous == G::ExtendedPictographic;
  for (size_t i = 1; i < cp.points.size(); ++i) {
    const G next = ClassOf(cp.points[i]);
    bool join = false;
    if (previous == G::CR && next == G::LF) {
      join = true;
    } else if (IsControlLike(previous) || IsControlLike(next)) {
      join = false;
    } else if (previous == G::L && (next == G::L || next == G::V || next == G::LV || next == G::LVT)) {
      join = true;
    } else if ((previous == G::LV || previous == G::V) && (next == G::V || next == G::T)) {
      join = true;
    } else if ((previous == G::LVT || previous == G::T) && next == G::T) {
      join = true;
    } else if (next == G::Extend || next == G::ZWJ || next == G::SpacingMark || previous == G::Prepend) {
      join = true;
    } else if (previous == G::ZWJ && next == G::ExtendedPictographic && emojiJoin) {
      join = true;
    } else if (previous == G::RegionalIndicator && next == G::RegionalIndicator && regional % 2 == 1) {
      join = true;
    }
    if (!join) stops.push_back(cp.index[i]);
    // State for the pairs that look further back.
    emojiJoin = emojiRun && next == G::ZWJ;
    if (next == G::ExtendedPictographic) {
      emojiRun = true;
    } else if (next != G::Extend) {
      emojiRun = false;
    }
    regional = next == G::RegionalIndicator ? regional + 1 : 0;
    previous = next;
  }
  stops.push_back(uint32_t(text.size()));
  return stops;
}

std::vector<FontFamily> InstalledFontFamilies() {
  std::lock_guard lock(catalogueMutex);
  std::map<std::u16string, FontFamily> families;
  for (const FaceFile& f : Faces().faces) {
    auto [it, fresh] = families.try_emplace(f.folded, FontFamily{f.family, f.fixedPitch});
    if (!fresh) it->second.fixedPitch = it->second.fixedPitch && f.fixedPitch;
  }
  std::vector<FontFamily> out;
  for (auto& [key, family] : families) out.push_back(family);
  return out;
}

namespace {

std::u16string FileName(const std::string& path) {
  return Utf8To16(std::filesystem::path(path).filename().string());
}

// The regular face of each family, by folded family name.
std::map<std::u16string, const FaceFile*> RegularFaces(const Catalogue& c) {
  std::map<std::u16string, const FaceFile*> out;
  for (const FaceFile& f : c.faces) {
    if (!out.count(f.folded)) out[f.folded] = BestStyle(c, f.folded, false, false);
  }
  return out;
}

}  // namespace

std::vector<InstalledFontFile> InstalledFontFiles() {
  std::lock_guard lock(catalogueMutex);
  std::vector<InstalledFontFile> out;
  for (const FaceFile& f : Faces().faces) {
    std::u16string name = f.family;
    if (!f.style.empty() && f.style != "Regular" && f.style != "Book") name += u" " + Utf8To16(f.style);
    const bool openType = std::filesystem::path(f.path).extension() == ".otf" ||
                          std::filesystem::path(f.path).extension() == ".OTF";
    name += openType ? u" (OpenType)" : u" (TrueType)";
    out.push_back(InstalledFontFile{std::move(name), FileName(f.path)});
  }
  return out;
}

std::vector<std::u16string> LinkedFontFiles(std::u16string_view family) {
  std::lock_guard lock(catalogueMutex);
  const auto regular = RegularFaces(Faces());
  const std::u16string folded = Lower(family);
  if (!regular.count(folded)) return {};
  std::vector<std::u16string> out;
  for (const auto& [name, face] : regular) {
    if (name != folded && face) out.push_back(FileName(face->path));
  }
  return out;
}

struct Font::Impl {
  LOGFONTW logFont;
  TEXTMETRICW metrics;
  std::u16string family;
  FT_Face face = nullptr;
  hb_font_t* hbFont = nullptr;
  int32_t underlineOffset = 1;
  int32_t underlineThickness = 1;
  mutable std::unordered_map<uint32_t, GlyphImage> glyphs;

  ~Impl() {
    if (hbFont) hb_font_destroy(hbFont);
    if (face) FT_Done_Face(face);
  }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

std::shared_ptr<Font> Font::Create(const LOGFONTW& logFont) {
  std::lock_guard lock(catalogueMutex);
  const FaceFile* file = ChooseFace(logFont);
  if (!file) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->logFont = logFont;
  impl->family = file->family;
  if (FT_New_Face(Library(), file->path.c_str(), file->index, &impl->face) != 0) return nullptr;
  FT_Face face = impl->face;
  const double units = face->units_per_EM ? face->units_per_EM : 2048;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const double winAscent = os2 && os2->version != 0xFFFF ? os2->usWinAscent : face->ascender;
  const double winDescent = os2 && os2->version != 0xFFFF ? os2->usWinDescent : -face->descender;
  double em = 12;
  if (logFont.lfHeight < 0) {
    em = -double(logFont.lfHeight);
  } else if (logFont.lfHeight > 0 && winAscent + winDescent > 0) {
    em = double(logFont.lfHeight) * units / (winAscent + winDescent);
  }
  const double s = em / units;
  FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72);
  TEXTMETRICW& tm = impl->metrics;
  tm.tmAscent = int32_t(std::lround(winAscent * s));
  tm.tmDescent = int32_t(std::lround(winDescent * s));
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max(0, tm.tmHeight - int32_t(std::lround(em)));
  if (hhea) {
    const double lineGap = double(hhea->Ascender) - double(hhea->Descender) + double(hhea->Line_Gap) - winAscent -
                           winDescent;
    tm.tmExternalLeading = std::max(0, int32_t(std::lround(lineGap * s)));
  }
  tm.tmAveCharWidth = int32_t(std::lround((os2 && os2->version != 0xFFFF ? os2->xAvgCharWidth : units / 2) * s));
  tm.tmMaxCharWidth = int32_t(std::lround(double(face->max_advance_width) * s));
  tm.tmWeight = logFont.lfWeight ? logFont.lfWeight : FW_NORMAL;
  tm.tmItalic = logFont.lfItalic;
  tm.tmUnderlined = logFont.lfUnderline;
  tm.tmStruckOut = logFont.lfStrikeOut;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  // The "fixed pitch" bit means the opposite of its name: set for
  // proportional fonts.
  tm.tmPitchAndFamily = uint8_t(TMPF_TRUETYPE | TMPF_VECTOR | (FT_IS_FIXED_WIDTH(face) ? 0 : TMPF_FIXED_PITCH) |
                                (FT_IS_FIXED_WIDTH(face) ? FF_MODERN : FF_SWISS));
  tm.tmCharSet = logFont.lfCharSet;
  impl->underlineOffset = std::max(1, int32_t(std::lround(-double(face->underline_position) * s)));
  impl->underlineThickness = std::max(1, int32_t(std::lround(double(face->underline_thickness) * s)));
  impl->hbFont = hb_ft_font_create_referenced(face);
  hb_ft_font_set_load_flags(impl->hbFont, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT);
  return std::shared_ptr<Font>(new Font(std::move(impl)));
}

const LOGFONTW& Font::LogFont() const { return impl_->logFont; }
const TEXTMETRICW& Font::Metrics() const { return impl_->metrics; }
std::u16string Font::FamilyName() const { return impl_->family; }
int32_t Font::UnderlineOffset() const { return impl_->underlineOffset; }
int32_t Font::UnderlineThickness() const { return impl_->underlineThickness; }

bool Font::HasGlyph(char32_t c) const { return FT_Get_Char_Index(impl_->face, c) != 0; }

std::vector<ScriptRun> Font::Itemize(std::u16string_view text) {
  const CodePoints cp = Decode(text);
  const size_t n = cp.points.size();
  std::vector<ScriptRun> runs;
  if (n == 0) return runs;
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n, 0);
  std::vector<FriBidiChar> chars(cp.points.begin(), cp.points.end());
  fribidi_get_bidi_types(chars.data(), FriBidiStrIndex(n), types.data());
  fribidi_get_bracket_types(chars.data(), FriBidiStrIndex(n), types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), FriBidiStrIndex(n), &base, levels.data()) ==
      0) {
    std::fill(levels.begin(), levels.end(), 0);
  }
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(n);
  for (size_t i = 0; i < n; ++i) scripts[i] = hb_unicode_script(funcs, cp.points[i]);
  // Neutral characters take the script before them, or the first one after.
  hb_script_t last = HB_SCRIPT_INVALID;
  for (size_t i = 0; i < n; ++i) {
    if (!IsNeutralScript(scripts[i])) {
      last = scripts[i];
    } else if (last != HB_SCRIPT_INVALID && scripts[i] != HB_SCRIPT_UNKNOWN) {
      scripts[i] = last;
    }
  }
  hb_script_t next = HB_SCRIPT_INVALID;
  for (size_t i = n; i-- > 0;) {
    if (!IsNeutralScript(scripts[i])) {
      next = scripts[i];
    } else if (next != HB_SCRIPT_INVALID && scripts[i] != HB_SCRIPT_UNKNOWN) {
      scripts[i] = next;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    const uint32_t tag = scripts[i] == HB_SCRIPT_UNKNOWN ? 0 : uint32_t(scripts[i]);
    const uint32_t end = i + 1 < n ? cp.index[i + 1] : uint32_t(text.size());
    if (!runs.empty() && runs.back().script == tag && runs.back().level == levels[i]) {
      runs.back().length = end - runs.back().start;
    } else {
      runs.push_back(ScriptRun{cp.index[i], end - cp.index[i], tag, uint8_t(levels[i])});
    }
  }
  return runs;
}

ShapedText Font::ShapeRun(std::u16string_view text, const ScriptRun& run, ShapeStatus* status) const {
  ShapedText out;
  if (status) *status = ShapeStatus::Ok;
  if (size_t(run.start) + run.length > text.size()) return out;
  hb_buffer_t* buffer = hb_buffer_create();
  if (!hb_buffer_allocation_successful(buffer) ||
      !hb_buffer_pre_allocate(buffer, unsigned(std::min<size_t>(run.length, 0x3FFFFFFF)))) {
    hb_buffer_destroy(buffer);
    if (status) *status = ShapeStatus::OutOfMemory;
    return out;
  }
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), run.start,
                      int(run.length));
  const bool rtl = (run.level & 1) != 0;
  const hb_script_t script = run.script ? hb_script_t(run.script) : HB_SCRIPT_UNKNOWN;
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, script);
  hb_buffer_set_language(buffer, hb_language_from_string("en", -1));
  std::vector<hb_feature_t> features;
  if (SkipsKerning(script)) {
    features.push_back(hb_feature_t{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    features.push_back(hb_feature_t{HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  }
  hb_shape(impl_->hbFont, buffer, features.data(), unsigned(features.size()));
  if (!hb_buffer_allocation_successful(buffer)) {
    hb_buffer_destroy(buffer);
    if (status) *status = ShapeStatus::OutOfMemory;
    return out;
  }
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  int32_t x = 0;
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph g;
    g.glyph = info[i].codepoint;
    g.cluster = info[i].cluster;
    g.advance = RoundPixels(pos[i].x_advance);
    g.offsetX = RoundPixels(pos[i].x_offset);
    g.offsetY = -RoundPixels(pos[i].y_offset);
    g.x = x;
    g.rightToLeft = rtl;
    x += g.advance;
    out.glyphs.push_back(g);
  }
  out.width = x;
  hb_buffer_destroy(buffer);
  if (status) {
    if (run.script) {
      const CodePoints cp = Decode(text.substr(run.start, run.length));
      hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
      bool any = false;
      bool found = false;
      for (char32_t c : cp.points) {
        if (hb_unicode_script(funcs, c) != script) continue;
        any = true;
        found = found || HasGlyph(c);
      }
      if (any && !found) *status = ShapeStatus::ScriptNotInFont;
    }
  }
  return out;
}

std::vector<size_t> Font::VisualOrder(const std::vector<uint8_t>& levels) {
  // From the highest level down to the lowest odd one, reverse every
  // stretch of items at that level or above.
  std::vector<size_t> order(levels.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  uint8_t highest = 0;
  uint8_t lowestOdd = 255;
  for (uint8_t level : levels) {
    highest = std::max(highest, level);
    if (level & 1) lowestOdd = std::min(lowestOdd, level);
  }
  for (int level = highest; level >= int(lowestOdd) && level > 0; --level) {
    for (size_t i = 0; i < order.size();) {
      if (levels[order[i]] < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < order.size() && levels[order[j]] >= level) ++j;
      std::reverse(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j));
      i = j;
    }
  }
  return order;
}

ShapedText Font::Shape(std::u16string_view text) const {
  const std::vector<ScriptRun> runs = Itemize(text);
  std::vector<uint8_t> levels;
  for (const ScriptRun& r : runs) levels.push_back(r.level);
  const std::vector<size_t> order = VisualOrder(levels);
  ShapedText out;
  for (size_t index : order) {
    ShapedText part = ShapeRun(text, runs[index], nullptr);
    for (ShapedGlyph g : part.glyphs) {
      g.x += out.width;
      out.glyphs.push_back(g);
    }
    out.width += part.width;
  }
  return out;
}

AbcWidths Font::Abc(const ShapedGlyph& glyph) const {
  const GlyphImage& image = Glyph(glyph.glyph);
  AbcWidths out;
  if (image.width == 0) {
    out.c = glyph.advance;
    return out;
  }
  out.a = image.left;
  out.b = image.width;
  out.c = glyph.advance - out.a - out.b;
  return out;
}

const GlyphImage& Font::Glyph(uint32_t glyph) const {
  auto it = impl_->glyphs.find(glyph);
  if (it != impl_->glyphs.end()) return it->second;
  GlyphImage image;
  FT_Face face = impl_->face;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) == 0 &&
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    const FT_Bitmap& b = face->glyph->bitmap;
    image.left = face->glyph->bitmap_left;
    image.top = face->glyph->bitmap_top;
    image.width = int32_t(b.width);
    image.height = int32_t(b.rows);
    image.coverage.resize(size_t(image.width) * size_t(image.height));
    for (int32_t y = 0; y < image.height; ++y) {
      const unsigned char* row = b.buffer + std::ptrdiff_t(y) * b.pitch;
      for (int32_t x = 0; x < image.width; ++x) {
        uint8_t v = 0;
        if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
          v = row[x];
        } else if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
          v = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        }
        image.coverage[size_t(y) * size_t(image.width) + size_t(x)] = v;
      }
    }
  }
  return impl_->glyphs.emplace(glyph, std::move(image)).first->second;
}

}  // namespace bh::platform
