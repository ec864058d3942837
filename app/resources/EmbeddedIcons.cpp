// The built-in icon pictures, packed from resources/icons by the build
// (tools/pack_icons.cpp), registered for the icon code before the program
// starts.
#include "files/icons/EmbeddedImages.h"

namespace bh {
namespace {

#include "EmbeddedIconData.inc"

const bool kRegistered = (RegisterEmbeddedImages(kEmbeddedIcons), true);

}  // namespace
}  // namespace bh
