#include "base/numbers/DisplayStyle.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <mutex>

#include "base/text/ProcessLocale.h"

namespace bh {

static_assert(style_key::kSeparator == 0x14015ab6u);
static_assert(style_key::kDecimal == 0x08534a94u);
static_assert(style_key::kBase == 0x7c947880u);
static_assert(style_key::kCompact == 0xd3653d0cu);

namespace {

struct StyleEntry {
  PropertyMap map;
  DisplayStyle style;
};

// The tables are written on the main loop (start-up and settings changes)
// and read by formatters on any thread; the mutex keeps a reader from seeing
// a half-written entry.
struct StyleTables {
  std::mutex mutex;
  std::array<StyleEntry, kDisplayStyleCount> numbers;
  std::array<StyleEntry, kDisplayStyleCount> bytes;

  StyleTables();
};

std::atomic<uint32_t> g_unitFlags{0};

StyleTables& Tables() {
  static StyleTables tables;
  return tables;
}

// Made at static initialisation so the defaults are in force before any
// start-up hook runs.
[[maybe_unused]] const bool g_tablesReady = (Tables(), true);

void SetStyle(std::array<StyleEntry, kDisplayStyleCount>& table, std::mutex& mutex, uint32_t index,
              const PropertyMap& map) {
  if (index >= kDisplayStyleCount) return;
  const DisplayStyle style = ParseDisplayStyle(map);
  std::lock_guard lock(mutex);
  table[index].map = map;
  table[index].style = style;
}

StyleTables::StyleTables() {
  // Defaults from the process locale, until the display-unit settings are
  // applied at start-up.
  InitProcessLocale();
  g_unitFlags = kUnitFlagNoI | kUnitFlagBigK;
  const Value separator(LocaleThousandsSeparator());
  const Value decimal(LocaleDecimalPoint());
  const Value one(int32_t{1});
  SetStyle(bytes, mutex, 0,
           MakePropertyMap(style_key::kMaxUnit, one, style_key::kSeparator, separator, style_key::kDecimal, decimal));
  SetStyle(bytes, mutex, 1, MakePropertyMap(style_key::kMaxUnit, one, style_key::kDecimal, decimal));
  SetStyle(numbers, mutex, 0, MakePropertyMap(style_key::kSeparator, separator, style_key::kDecimal, decimal));
  SetStyle(numbers, mutex, 1, MakePropertyMap(style_key::kDecimal, decimal));
}

// The low 32 bits of an integer of any of the four kinds; 0 for other kinds.
uint32_t LowBits(const Value& v) {
  switch (v.Type()) {
    case ValueType::UInt32: return v.AsUInt32();
    case ValueType::Int32: return static_cast<uint32_t>(v.AsInt32());
    case ValueType::UInt64: return static_cast<uint32_t>(v.AsUInt64());
    case ValueType::Int64: return static_cast<uint32_t>(v.AsInt64());
    default: return 0;
  }
}

uint32_t IntegerOr(const PropertyMap& map, uint32_t key, uint32_t absent) {
  const Value& v = LookUpStyleValue(map, key);
  if (v.IsEmpty()) return absent;
  return LowBits(v);
}

char FirstCharOr(const PropertyMap& map, uint32_t key, char absent) {
  const Value& v = LookUpStyleValue(map, key);
  if (v.IsEmpty()) return absent;
  const std::string& text = v.GetString();  // empty for any other kind
  return text.empty() ? 0 : text[0];
}

constexpr uint64_t Pow1000(unsigned n) {
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) r *= 1000;
  return r;
}

// Writes the digits of `v` right to left before `p`, with `separator`
// between groups of three (0: none). Returns the new start.
char* WriteGrouped(char* p, uint64_t v, char separator) {
  unsigned digits = 0;
  do {
    if (separator && digits && digits % 3 == 0) *--p = separator;
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
    ++digits;
  } while (v);
  return p;
}

std::string Format(uint32_t index, int64_t value, bool bytes, ByteSymbol symbol) {
  if (index >= kDisplayStyleCount) return std::string();
  return FormatWithUnits(value, bytes ? GetByteStyle(index) : GetNumberStyle(index), symbol);
}

}  // namespace

const Value& LookUpStyleValue(const PropertyMap& map, uint32_t key) { return map.GetById(key); }

DisplayStyle ParseDisplayStyle(const PropertyMap& map) {
  DisplayStyle s;
  s.maxUnit = IntegerOr(map, style_key::kMaxUnit, 0);
  if (s.maxUnit > 3) s.maxUnit = 4;
  s.minUnit = std::min(IntegerOr(map, style_key::kMinUnit, 0), s.maxUnit);
  s.thousandsSeparator = FirstCharOr(map, style_key::kSeparator, 0);
  s.decimalChar = FirstCharOr(map, style_key::kDecimal, '.');
  s.decimalUnits = LowBits(LookUpStyleValue(map, style_key::kBase)) != 2;
  s.compact = LowBits(LookUpStyleValue(map, style_key::kCompact)) != 0;
  s.trim = LowBits(LookUpStyleValue(map, style_key::kFixed)) == 0;
  s.places100 = IntegerOr(map, style_key::kPlaces100, 0);
  s.places10 = IntegerOr(map, style_key::kPlaces10, 1);
  s.placesUnder10 = IntegerOr(map, style_key::kPlaces1, 2);
  return s;
}

void SetNumberStyle(uint32_t index, const PropertyMap& map) {
  StyleTables& t = Tables();
  SetStyle(t.numbers, t.mutex, index, map);
}

void SetByteStyle(uint32_t index, const PropertyMap& map) {
  StyleTables& t = Tables();
  SetStyle(t.bytes, t.mutex, index, map);
}

PropertyMap GetNumberStyleMap(uint32_t index) {
  if (index >= kDisplayStyleCount) return {};
  StyleTables& t = Tables();
  std::lock_guard lock(t.mutex);
  return t.numbers[index].map;
}

PropertyMap GetByteStyleMap(uint32_t index) {
  if (index >= kDisplayStyleCount) return {};
  StyleTables& t = Tables();
  std::lock_guard lock(t.mutex);
  return t.bytes[index].map;
}

DisplayStyle GetNumberStyle(uint32_t index) {
  if (index >= kDisplayStyleCount) return {};
  StyleTables& t = Tables();
  std::lock_guard lock(t.mutex);
  return t.numbers[index].style;
}

DisplayStyle GetByteStyle(uint32_t index) {
  if (index >= kDisplayStyleCount) return {};
  StyleTables& t = Tables();
  std::lock_guard lock(t.mutex);
  return t.bytes[index].style;
}

void SetUnitFlags(uint32_t flags) { g_unitFlags = flags & (kUnitFlagNoI | kUnitFlagBigK); }
uint32_t GetUnitFlags() { return g_unitFlags; }

std::string FormatWithUnits(int64_t value, const DisplayStyle& style, ByteSymbol symbol) {
  const bool negative = value < 0;
  const uint64_t m = negative ? 0ull - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const bool base1000 = style.decimalUnits;

  // Unit: the largest allowed one that the value reaches (a base-1024 value
  // moves up as soon as it would need four integer digits), or the minimum.
  unsigned unit = 0;
  for (unsigned n = 4; n >= 1 && style.maxUnit > 0; --n) {
    const uint64_t threshold = base1000 ? Pow1000(n) : (uint64_t(1000) << (10 * (n - 1)));
    if (style.maxUnit >= n && (m >= threshold || style.minUnit >= n)) {
      unit = n;
      break;
    }
  }

  char buffer[96];
  char* const end = buffer + sizeof buffer;
  char* p = end;

  if (symbol == ByteSymbol::With) {
    *--p = 'B';
    if (unit == 0 && !style.compact) *--p = ' ';
  }

  if (unit == 0) {
    p = WriteGrouped(p, m, style.thousandsSeparator);
  } else {
    if (!base1000) {
      if (!(GetUnitFlags() & kUnitFlagNoI)) *--p = 'i';
    }
    static constexpr char kLetters[] = {0, 'K', 'M', 'G', 'T'};
    char letter = kLetters[unit];
    if (unit == 1 && base1000 && !(GetUnitFlags() & kUnitFlagBigK)) letter = 'k';
    *--p = letter;
    if (!style.compact) *--p = ' ';

    // Hundredths in the unit, exact over the whole 64-bit range; truncated.
    const unsigned __int128 divisor = base1000 ? Pow1000(unit) : (uint64_t(1) << (10 * unit));
    uint64_t h = static_cast<uint64_t>((static_cast<unsigned __int128>(m) * 100) / divisor);
    unsigned places;
    if (h == 0 && m != 0) {
      // The value is below the smallest shown step of a forced unit.
      h = 1;
      places = std::min(2u, style.placesUnder10);
    } else {
      const uint64_t integer = h / 100;
      const uint32_t wanted = integer >= 100 ? style.places100 : integer >= 10 ? style.places10 : style.placesUnder10;
      places = std::min<uint32_t>(wanted, 2);
      if (style.trim) {
        if (h % 100 == 0) places = 0;
        else if (h % 10 == 0) places = std::min(places, 1u);
      }
    }
    uint64_t shown = h;
    for (unsigned i = places; i < 2; ++i) shown /= 10;
    uint64_t scale = places == 2 ? 100 : places == 1 ? 10 : 1;
    if (places) {
      uint64_t fraction = shown % scale;
      for (unsigned i = 0; i < places; ++i) {
        *--p = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
      }
      // A style without a decimal character still needs a visible mark.
      *--p = style.decimalChar ? style.decimalChar : '.';
    }
    p = WriteGrouped(p, shown / scale, style.thousandsSeparator);
  }
  if (negative) *--p = '-';
  return std::string(p, end);
}

std::string FormatNumberForDisplay(uint32_t index, int64_t value) {
  return Format(index, value, false, ByteSymbol::Without);
}

std::string FormatBytesForDisplay(uint32_t index, int64_t value) {
  return Format(index, value, true, ByteSymbol::Without);
}

std::string FormatBytesWithSymbolForDisplay(uint32_t index, int64_t value) {
  return Format(index, value, true, ByteSymbol::With);
}

bool ByteStyleUsesBase1024(uint32_t index) {
  if (index >= kDisplayStyleCount) return false;
  return !GetByteStyle(index).decimalUnits;
}

char NumberStyleDecimalChar(uint32_t index) {
  if (index >= kDisplayStyleCount) return '.';
  return GetNumberStyle(index).decimalChar;
}

bool UsesDecimalComma() {
  const std::lconv* lc = std::localeconv();
  if (!lc || !lc->decimal_point || lc->decimal_point[0] == '\0') return true;
  if (lc->decimal_point[0] == ',') return true;
  return NumberStyleDecimalChar(0) == ',';
}

void InitDefaultDisplayStyles() { Tables(); }

}  // namespace bh
