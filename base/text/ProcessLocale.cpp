#include "base/text/ProcessLocale.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace bh {

void InitProcessLocale() {
  if (std::setlocale(LC_ALL, "")) {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return;
  }
  if (!std::setlocale(LC_ALL, "C.UTF-8")) std::setlocale(LC_ALL, "C");
}

std::string LocaleThousandsSeparator() {
  const std::lconv* lc = std::localeconv();
  if (!lc || !lc->thousands_sep) return " ";
  const char c = lc->thousands_sep[0];
  if (c == '\0') return std::string();
  if (c == ',' || c == '.' || c == ' ') return std::string(1, c);
  return " ";
}

std::string LocaleDecimalPoint() {
  const std::lconv* lc = std::localeconv();
  if (lc && lc->decimal_point && lc->decimal_point[0] == ',') return ",";
  return ".";
}

}  // namespace bh
