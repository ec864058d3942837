#pragma once
// UTF-8 primitives and the repair of untrusted UTF-8. All text inside the
// program is UTF-8 in byte strings; nothing here ever fails: a byte that does
// not begin a valid sequence counts as one character of its own and is
// written as an underscore where text is repaired.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// Length (1 to 4) of the valid sequence at p within `available` bytes, or 0
// when the bytes do not begin one. Overlong forms, encoded surrogates and
// values above U+10FFFF are invalid. `codePoint` is set only on success.
size_t DecodeUtf8Char(const char* p, size_t available, uint32_t& codePoint) noexcept;

// As DecodeUtf8Char, but clears `codePoint` first and accepts a count of 0.
size_t DecodeUtf8CharGuarded(const char* p, size_t available, uint32_t& codePoint) noexcept;

// Length of the valid sequence at p in a NUL-terminated text, or 1 when the
// bytes there are not one (the terminating NUL stops the look-ahead).
size_t Utf8CharLength(const char* p) noexcept;

// Writes the UTF-8 form of `codePoint` into `out` (the unused rest zeroed).
// Refuses surrogates and values above U+10FFFF (buffer zeroed, length 0).
bool EncodeUtf8(uint32_t codePoint, char (&out)[5], size_t& length) noexcept;

// Appends the UTF-8 form of a code point that is known to be valid.
void AppendUtf8(std::string& out, uint32_t codePoint);

// Every byte that does not begin a valid sequence becomes '_'.
std::string ReplaceInvalidUtf8(std::string_view text);

// How a tab is treated by SanitizeControlChars: -1 keeps it, 1..999 writes
// that many blanks, 0 or 1000+ drops it, below -1 writes an underscore.
inline constexpr int32_t kKeepTabs = -1;

enum class LineBreaks { Replace, Keep };

// Control bytes below 0x20 become '_' (CR/LF kept on request, tabs by
// `tabWidth`); everything from 0x20 up is copied byte for byte.
std::string SanitizeControlChars(std::string_view text, LineBreaks lineBreaks, int32_t tabWidth);

// The first `count` characters of `text`.
std::string TruncateUtf8(std::string text, size_t count);

size_t CountUtf8Chars(std::string_view text) noexcept;

}  // namespace bh
