#include "net/geo/CountryTable.h"

#include "base/text/BaseEncoding.h"

#include <algorithm>
#include <array>
#include <vector>

#include "image/codec/Inflate.h"
#include "net/geo/CountryRangeData.h"

namespace bh {
namespace {

struct CountryRow {
  const char* code;
  const char* name;
};

constexpr CountryRow kCountries[] = {
    {"ZA", "South Africa"},
    {"EG", "Egypt"},
    {"ZW", "Zimbabwe"},
    {"LR", "Liberia"},
    {"KE", "Kenya"},
    {"NG", "Nigeria"},
    {"GH", "Ghana"},
    {"TZ", "Tanzania"},
    {"ZM", "Zambia"},
    {"TN", "Tunisia"},
    {"MG", "Madagascar"},
    {"AO", "Angola"},
    {"NA", "Namibia"},
    {"CI", "Ivory Coast"},
    {"SD", "Sudan"},
    {"MW", "Malawi"},
    {"MU", "Mauritius"},
    {"ML", "Mali"},
    {"BJ", "Benin"},
    {"BW", "Botswana"},
    {"LY", "Libya"},
    {"CV", "Cape Verde"},
    {"RW", "Rwanda"},
    {"CG", "Congo"},
    {"UG", "Uganda"},
    {"MZ", "Mozambique"},
    {"GM", "Gambia"},
    {"LS", "Lesotho"},
    {"CM", "Cameroon"},
    {"MA", "Morocco"},
    {"GN", "Guinea"},
    {"CD", "Congo"},
    {"SZ", "Swaziland"},
    {"BF", "Burkina Faso"},
    {"SO", "Somalia"},
    {"SL", "Sierra Leone"},
    {"NE", "Niger"},
    {"CF", "Central African Republic"},
    {"TG", "Togo"},
    {"GA", "Gabon"},
    {"SS", "South Sudan"},
    {"BI", "Burundi"},
    {"GQ", "Equatorial Guinea"},
    {"SC", "Seychelles"},
    {"SN", "Senegal"},
    {"DZ", "Algeria"},
    {"MR", "Mauritania"},
    {"DJ", "Djibouti"},
    {"RE", "Reunion"},
    {"YT", "Mayotte"},
    {"TD", "Chad"},
    {"ET", "Ethiopia"},
    {"GW", "Guinea-Bissau"},
    {"KM", "Comoros"},
    {"ST", "Sao Tome and Principe"},
    {"ER", "Eritrea"},
    {"CA", "Canada"},
    {"AU", "Australia"},
    {"CN", "China"},
    {"JP", "Japan"},
    {"TH", "Thailand"},
    {"IN", "India"},
    {"MY", "Malaysia"},
    {"KR", "South Korea"},
    {"SG", "Singapore"},
    {"TW", "Taiwan"},
    {"HK", "Hong Kong"},
    {"PH", "Philippines"},
    {"VN", "Vietnam"},
    {"KH", "Cambodia"},
    {"NZ", "New Zealand"},
    {"BD", "Bangladesh"},
    {"PK", "Pakistan"},
    {"MN", "Mongolia"},
    {"ID", "Indonesia"},
    {"PG", "Papua New Guinea"},
    {"AF", "Afghanistan"},
    {"FR", "France"},
    {"NP", "Nepal"},
    {"TK", "Tokelau"},
    {"US", "United States"},
    {"MM", "Myanmar"},
    {"MO", "Macao"},
    {"MV", "Maldives"},
    {"NC", "New Caledonia"},
    {"FJ", "Fiji"},
    {"WF", "Wallis and Futuna"},
    {"LA", "Laos"},
    {"LK", "Sri Lanka"},
    {"BN", "Brunei"},
    {"AE", "United Arab Emirates"},
    {"BT", "Bhutan"},
    {"NR", "Nauru"},
    {"GU", "Guam"},
    {"WS", "Samoa"},
    {"FM", "Micronesia"},
    {"PF", "French Polynesia"},
    {"TL", "Timor-Leste"},
    {"TO", "Tonga"},
    {"DE", "Germany"},
    {"MP", "Northern Mariana Islands"},
    {"GI", "Gibraltar"},
    {"VG", "British Virgin Islands"},
    {"NU", "Niue"},
    {"SB", "Solomon Islands"},
    {"VU", "Vanuatu"},
    {"IL", "Israel"},
    {"PW", "Palau"},
    {"NF", "Norfolk Island"},
    {"GB", "United Kingdom"},
    {"NL", "Netherlands"},
    {"KI", "Kiribati"},
    {"SE", "Sweden"},
    {"ES", "Spain"},
    {"PA", "Panama"},
    {"AS", "American Samoa"},
    {"TR", "Turkey"},
    {"EE", "Estonia"},
    {"RU", "Russia"},
    {"DK", "Denmark"},
    {"PT", "Portugal"},
    {"IT", "Italy"},
    {"AL", "Albania"},
    {"LT", "Lithuania"},
    {"LU", "Luxembourg"},
    {"SI", "Slovenia"},
    {"CH", "Switzerland"},
    {"CK", "Cook Islands"},
    {"FI", "Finland"},
    {"MH", "Marshall Islands"},
    {"KP", "North Korea"},
    {"NO", "Norway"},
    {"TV", "Tuvalu"},
    {"IO", "Chagos Islands"},
    {"RO", "Romania"},
    {"PR", "Puerto Rico"},
    {"GD", "Grenada"},
    {"KN", "Saint Kitts and Nevis"},
    {"AG", "Antigua and Barbuda"},
    {"BL", "Saint Barthelemy"},
    {"MF", "Saint Martin"},
    {"JM", "Jamaica"},
    {"VC", "Saint Vincent and the Grenadines"},
    {"BS", "Bahamas"},
    {"DM", "Dominica"},
    {"KY", "Cayman Islands"},
    {"LC", "Saint Lucia"},
    {"BB", "Barbados"},
    {"BM", "Bermuda"},
    {"BR", "Brazil"},
    {"TC", "Turks and Caicos"},
    {"VI", "U.S. Virgin Islands"},
    {"PM", "Saint Pierre and Miquelon"},
    {"AI", "Anguilla"},
    {"MQ", "Martinique"},
    {"GP", "Guadeloupe"},
    {"CZ", "Czech Republic"},
    {"BE", "Belgium"},
    {"MS", "Montserrat"},
    {"AT", "Austria"},
    {"IE", "Ireland"},
    {"DO", "Dominican Republic"},
    {"MX", "Mexico"},
    {"PY", "Paraguay"},
    {"GT", "Guatemala"},
    {"CO", "Colombia"},
    {"AR", "Argentina"},
    {"CL", "Chile"},
    {"HN", "Honduras"},
    {"EC", "Ecuador"},
    {"BO", "Bolivia"},
    {"SV", "El Salvador"},
    {"PE", "Peru"},
    {"CR", "Costa Rica"},
    {"NI", "Nicaragua"},
    {"UY", "Uruguay"},
    {"VE", "Venezuela"},
    {"SR", "Suriname"},
    {"BZ", "Belize"},
    {"CW", "Curaçao"},
    {"GF", "French Guiana"},
    {"TT", "Trinidad and Tobago"},
    {"SX", "Sint Maarten"},
    {"GY", "Guyana"},
    {"BQ", "Bonaire, Sint Eustatius and Saba"},
    {"AW", "Aruba"},
    {"HT", "Haiti"},
    {"CU", "Cuba"},
    {"PS", "Palestinian Territory"},
    {"MD", "Moldova"},
    {"BG", "Bulgaria"},
    {"IQ", "Iraq"},
    {"PL", "Poland"},
    {"UA", "Ukraine"},
    {"CY", "Cyprus"},
    {"AM", "Armenia"},
    {"GE", "Georgia"},
    {"SK", "Slovakia"},
    {"KZ", "Kazakhstan"},
    {"LV", "Latvia"},
    {"HU", "Hungary"},
    {"JO", "Jordan"},
    {"MT", "Malta"},
    {"GR", "Greece"},
    {"SA", "Saudi Arabia"},
    {"IR", "Iran"},
    {"SY", "Syria"},
    {"LB", "Lebanon"},
    {"AZ", "Azerbaijan"},
    {"OM", "Oman"},
    {"RS", "Serbia"},
    {"IS", "Iceland"},
    {"MK", "Macedonia"},
    {"LI", "Liechtenstein"},
    {"HR", "Croatia"},
    {"JE", "Jersey"},
    {"BA", "Bosnia and Herzegovina"},
    {"KG", "Kyrgyzstan"},
    {"IM", "Isle of Man"},
    {"YE", "Yemen"},
    {"BY", "Belarus"},
    {"QA", "Qatar"},
    {"KW", "Kuwait"},
    {"SM", "San Marino"},
    {"ME", "Montenegro"},
    {"BH", "Bahrain"},
    {"GL", "Greenland"},
    {"MC", "Monaco"},
    {"TJ", "Tajikistan"},
    {"UZ", "Uzbekistan"},
    {"GG", "Guernsey"},
    {"AD", "Andorra"},
    {"FO", "Faroe Islands"},
    {"FK", "Falkland Islands"},
    {"TM", "Turkmenistan"},
    {"VA", "Vatican City"},
    {"AX", "Aland Islands"},
    {"EU", "Europe"},
};
static_assert(std::size(kCountries) == 238);

struct CountryTexts {
  std::array<std::string, 256> codes;
  std::array<std::string, 256> names;
  std::array<std::string, 256> flags;

  CountryTexts() {
    for (size_t i = 0; i < 256; ++i) {
      if (i < std::size(kCountries)) {
        codes[i] = kCountries[i].code;
        names[i] = kCountries[i].name;
        for (char letter : codes[i]) {
          // U+1F1E6 + (letter - 'A'), in UTF-8: F0 9F 87 (A6 + n).
          const unsigned n = static_cast<unsigned>(letter - 'A');
          flags[i] += "\xF0\x9F\x87";
          flags[i] += static_cast<char>(0xA6 + n);
        }
      } else {
        codes[i] = i == kUnknownCountry ? "??" : "";
        names[i] = "Unknown";
      }
    }
  }
};

const CountryTexts& Texts() {
  static const CountryTexts texts;
  return texts;
}

// The committed text is plain base64 of one long run, without line breaks;
// its "=" padding is cut before decoding.
std::vector<uint8_t> DecodeBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  const std::string bytes = Base64Decode(text);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct RangeTables {
  std::vector<uint32_t> v4Starts;
  std::vector<uint8_t> v4Index;
  std::vector<std::pair<uint64_t, uint64_t>> v6Starts;
  std::vector<uint8_t> v6Index;

  RangeTables() {
    const std::vector<uint8_t> packed = DecodeBase64(std::string_view(kCountryRangeData, kCountryRangeDataSize));
    std::vector<uint8_t> data;
    if (PngZlibDecompress(data, packed.data(), packed.size()) != 0) data.clear();
    size_t at = 0;
    bool ok = true;
    auto varint = [&]() -> uint64_t {
      uint64_t value = 0;
      for (unsigned shift = 0; shift < 64; shift += 7) {
        if (at >= data.size()) break;
        const uint8_t byte = data[at++];
        value |= uint64_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
      }
      ok = false;
      return 0;
    };
    auto byte = [&]() -> uint8_t {
      if (at >= data.size()) {
        ok = false;
        return kUnknownCountry;
      }
      return data[at++];
    };
    const uint64_t v4Count = varint();
    uint64_t start = 0;
    for (uint64_t i = 0; ok && i < v4Count; ++i) {
      start += varint();
      v4Starts.push_back(static_cast<uint32_t>(start));
      v4Index.push_back(byte());
    }
    const uint64_t v6Count = ok ? varint() : 0;
    uint64_t high = 0;
    for (uint64_t i = 0; ok && i < v6Count; ++i) {
      high += varint();
      const uint64_t low = varint();
      v6Starts.emplace_back(high, low);
      v6Index.push_back(byte());
    }
    // Damaged data must still leave every address inside a range.
    if (!ok || v4Starts.empty() || v4Starts.front() != 0) {
      v4Starts.assign(1, 0);
      v4Index.assign(1, kUnknownCountry);
    }
    if (!ok || v6Starts.empty() || v6Starts.front() != std::pair<uint64_t, uint64_t>{0, 0}) {
      v6Starts.assign(1, {0, 0});
      v6Index.assign(1, kUnknownCountry);
    }
  }
};

const RangeTables& Ranges() {
  static const RangeTables tables;
  return tables;
}

uint32_t ReadBe32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(p[i]);
  return v;
}

uint64_t ReadBe64(const char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | static_cast<uint8_t>(p[i]);
  return v;
}

uint8_t IndexOfIpv4(uint32_t v) {
  const RangeTables& t = Ranges();
  auto above = std::upper_bound(t.v4Starts.begin(), t.v4Starts.end(), v);
  return t.v4Index[static_cast<size_t>(above - t.v4Starts.begin()) - 1];
}

int FindCode(std::string_view code) {
  std::string upper(code);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Only assigned countries: the unassigned slots' empty code names none.
  for (size_t i = 0; i < std::size(kCountries); ++i) {
    if (upper == kCountries[i].code) return static_cast<int>(i);
  }
  return -1;
}

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v & 0xFF)};
}

std::string Be64(uint64_t v) {
  std::string s(8, '\0');
  for (int i = 7; i >= 0; --i, v >>= 8) s[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
  return s;
}

}  // namespace

const std::string& CountryCode(uint32_t index) { return Texts().codes[index & 0xFF]; }
const std::string& CountryName(uint32_t index) { return Texts().names[index & 0xFF]; }
const std::string& CountryFlag(uint32_t index) { return Texts().flags[index & 0xFF]; }

bool IsKnownCountryCode(std::string_view code) { return FindCode(code) >= 0; }

uint8_t CountryIndexOfAddress(const PackedAddress& address) {
  if (IsPackedIpv4(address)) return IndexOfIpv4(ReadBe32(address.data()));
  if (!IsPackedIpv6(address)) return kUnknownCountry;
  const auto* b = reinterpret_cast<const uint8_t*>(address.data());
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0) return IndexOfIpv4(~ReadBe32(address.data() + 12));
  if (b[0] == 0x20 && b[1] == 0x02) return IndexOfIpv4(ReadBe32(address.data() + 2));
  const RangeTables& t = Ranges();
  const std::pair<uint64_t, uint64_t> v{ReadBe64(address.data()), ReadBe64(address.data() + 8)};
  auto above = std::upper_bound(t.v6Starts.begin(), t.v6Starts.end(), v);
  return t.v6Index[static_cast<size_t>(above - t.v6Starts.begin()) - 1];
}

const std::string& CountryCodeOfAddress(const PackedAddress& address) {
  return CountryCode(CountryIndexOfAddress(address));
}
const std::string& CountryNameOfAddress(const PackedAddress& address) {
  return CountryName(CountryIndexOfAddress(address));
}
const std::string& CountryFlagOfAddress(const PackedAddress& address) {
  return CountryFlag(CountryIndexOfAddress(address));
}

PropertyMap CountryAddressRanges(std::string_view code) {
  PropertyMap map;
  const int index = FindCode(code);
  if (index < 0) return map;
  const RangeTables& t = Ranges();
  for (size_t i = 0; i + 1 < t.v4Starts.size(); ++i) {
    if (t.v4Index[i] == index) map.Set(Value(Be32(t.v4Starts[i])), Value(Be32(t.v4Starts[i + 1])));
  }
  for (size_t i = 0; i + 1 < t.v6Starts.size(); ++i) {
    if (t.v6Index[i] != index) continue;
    map.Set(Value(Be64(t.v6Starts[i].first) + Be64(t.v6Starts[i].second)),
            Value(Be64(t.v6Starts[i + 1].first) + Be64(t.v6Starts[i + 1].second)));
  }
  return map;
}

}  // namespace bh
