#include "image/IcoWriter.h"

#include "image/IconDib.h"

namespace bh {
namespace {

void Put16(std::string& s, uint32_t v) {
  s += char(uint8_t(v));
  s += char(uint8_t(v >> 8));
}

void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

}  // namespace

std::string IcoWriter(std::string_view iconDib) {
  if (iconDib.size() < 40) throw ICOCreateException();
  const ImageSize size = IconDibSize(iconDib);
  if (size.width < 1 || size.width > 256 || size.height < 1 || size.height > 256) throw ICOCreateException();
  std::string ico;
  Put16(ico, 0);  // reserved
  Put16(ico, 1);  // type: icon
  Put16(ico, 1);  // one image
  ico += char(uint8_t(size.width));   // 256 is written as 0
  ico += char(uint8_t(size.height));
  ico += '\0';  // colour count
  ico += '\0';  // reserved
  Put16(ico, 1);   // planes
  Put16(ico, 24);  // bit count as the directory states it
  Put32(ico, uint32_t(iconDib.size()));
  Put32(ico, 22);  // offset of the image
  ico.append(iconDib);
  return ico;
}

}  // namespace bh
