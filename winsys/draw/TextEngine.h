#pragma once
// Fonts and shaped text: the installed font families, fonts realised from a
// LOGFONTW, their metrics, text shaped into positioned glyphs in visual
// order (bidi levels and runs of one script each), and grey glyph images.
//
// Fonts come from the XDG font folders, or only from the folder named by
// BH_FONT_DIR when that is set (tests use it to pin the fonts).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/draw/DrawRecords.h"

namespace bh::platform {

// One family with the files of its styles.
struct FontFamily {
  std::u16string name;
  bool fixedPitch = false;
};

// The installed families, sorted by name.
std::vector<FontFamily> InstalledFontFamilies();

// An installed font file as the table of installed fonts names it: a
// display name (the family, the style unless it is the regular one, and
// "(TrueType)" or "(OpenType)") and the file name without its folder.
struct InstalledFontFile {
  std::u16string displayName;
  std::u16string file;
};
std::vector<InstalledFontFile> InstalledFontFiles();

// The faces linked to an installed family for characters it lacks: every
// other installed family, as the file name of its regular face (which
// InstalledFontFiles names). Empty for a family that is not installed.
std::vector<std::u16string> LinkedFontFiles(std::u16string_view family);

struct ShapedGlyph {
  uint32_t glyph = 0;
  // Pen position of the glyph's origin from the start of the text, its
  // offset from there, and the advance; whole pixels.
  int32_t x = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t advance = 0;
  // The UTF-16 index of the first character of the glyph's cluster.
  uint32_t cluster = 0;
  bool rightToLeft = false;
};

struct ShapedText {
  std::vector<ShapedGlyph> glyphs;  // visual order, left to right
  int32_t width = 0;
};

// Script runs of a text with their bidi levels, in logical order.
struct ScriptRun {
  uint32_t start = 0;  // UTF-16 index
  uint32_t length = 0;
  uint32_t script = 0;  // an ISO 15924 tag as four bytes; 0 for unknown text
  uint8_t level = 0;
};

// How shaping a run went.
enum class ShapeStatus {
  Ok,
  // The buffer for the glyphs could not be had.
  OutOfMemory,
  // The font has none of the run's script-specific characters.
  ScriptNotInFont,
};

// The ink of a glyph along its advance: a space before the ink (negative
// when it overhangs to the left), the ink's width, and the space after.
struct AbcWidths {
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
};

struct GlyphImage {
  int32_t left = 0;  // from the pen position
  int32_t top = 0;   // above the baseline
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> coverage;
};

class Font {
 public:
  // Realises a font: the face chosen from the installed families, sized
  // by lfHeight (negative: em pixels; positive: cell height; 0: 12 em
  // pixels). Null when no font file can be loaded at all.
  static std::shared_ptr<Font> Create(const LOGFONTW& logFont);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const LOGFONTW& LogFont() const;
  const TEXTMETRICW& Metrics() const;
  // The family of the face in use.
  std::u16string FamilyName() const;
  // Underline position below the baseline and its thickness, in pixels.
  int32_t UnderlineOffset() const;
  int32_t UnderlineThickness() const;

  // Shapes one line (no line breaks inside), base direction left to right.
  ShapedText Shape(std::u16string_view text) const;
  // Splits a text into runs of one script and one bidi level.
  static std::vector<ScriptRun> Itemize(std::u16string_view text);
  // The visual order of items with these bidi levels (logical indices,
  // left to right).
  static std::vector<size_t> VisualOrder(const std::vector<uint8_t>& levels);
  // Shapes one run of a text (glyphs come out in visual order, so
  // right-to-left runs start with their last cluster). Missing characters
  // become glyph 0; `status`, when given, tells whether the font lacks the
  // run's script altogether.
  ShapedText ShapeRun(std::u16string_view text, const ScriptRun& run, ShapeStatus* status) const;
  // Whether the font maps the character to a glyph.
  bool HasGlyph(char32_t c) const;
  const GlyphImage& Glyph(uint32_t glyph) const;
  AbcWidths Abc(const ShapedGlyph& glyph) const;

 private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// UTF-16 indices of the grapheme cluster boundaries (extended grapheme
// clusters), where a caret may stop and a long word may break. Always
// holds 0, and text.size() for text that is not empty.
std::vector<uint32_t> CharacterStops(std::u16string_view text);

// A place where a line may end: before the UTF-16 index `index`.
// `mandatory` after a hard line break (and at the end of the text).
struct LineBreakOpportunity {
  uint32_t index = 0;
  bool mandatory = false;
};

// The line break opportunities of a text by the Unicode line breaking
// algorithm, with numbers (prefixes, signs, separators and suffixes) kept
// together. Never one at 0; always one at the end of a text that is not
// empty.
std::vector<LineBreakOpportunity> LineBreakOpportunities(std::u16string_view text);

// a * b / c rounded to the nearest whole number; -1 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

}  // namespace bh::platform
