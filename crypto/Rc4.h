#pragma once
// RC4 with the first 1024 keystream bytes discarded (RC4-drop[1024]), for the
// enciphered feed payloads and the remote-login exchange between sites. The
// early keystream of RC4 is biased; dropping it is what makes the variant
// usable at all. The same call enciphers and deciphers.
#include <string>
#include <string_view>

namespace bh {

// The data XORed with the keystream that follows the first 1024 bytes. The
// key must hold at least one byte; an empty key gives the empty string, so
// the data never goes out unenciphered.
std::string Rc4Drop1024(std::string_view data, std::string_view key);

}  // namespace bh
