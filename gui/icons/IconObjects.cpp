#include "gui/icons/IconObjects.h"

#include <map>

#include "winsys/draw/Graphics.h"

namespace bh {

platform::ObjectHandle IconObjectFor(const platform::IconHandle& picture) {
  platform::Graphics* g = platform::Graphics::Current();
  if (!picture || !g) return 0;
  // Keyed by the picture, which the map keeps alive so that its address
  // names no other picture later. A handle from an earlier drawing layer
  // no longer shows this picture and is made again.
  static std::map<const platform::ArgbIcon*, std::pair<platform::IconHandle, platform::ObjectHandle>> made;
  auto& entry = made[picture.get()];
  if (entry.second && g->IconPicture(entry.second) == picture) return entry.second;
  entry = {picture, g->IconFromPicture(picture)};
  return entry.second;
}

}  // namespace bh
