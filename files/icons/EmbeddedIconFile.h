#pragma once
// The stored form of an embedded icon picture: the PNG file compressed
// with gzip framing, cut into SHA-1 verified blocks named after the icon,
// and scrambled. The packing tool writes it, the icon code reads it.
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

class EmbeddedImageSource;

// The PNG file of the icon in the largest stored size not above `size`
// (the smallest stored size when all are above it); empty when the id has
// none. Damaged data throws the stream's exceptions.
std::string LoadEmbeddedIconFile(const EmbeddedImageSource& source, uint32_t id, uint32_t size);
// The same from the program's own images.
std::string LoadEmbeddedIconFile(uint32_t id, uint32_t size);

// The stored form of a PNG file for the icon `id`.
std::string PackEmbeddedIcon(std::string_view png, uint32_t id);

}  // namespace bh
