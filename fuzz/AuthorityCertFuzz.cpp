// Authority key certificates read against an authority object; random
// input can never carry a valid certification.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/object/IProp.h"
#include "core/registry/GenericObjects.h"
#include "onion/directory/AuthorityCertificate.h"
#include "onion/directory/DirectoryKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  bh::PropertyMap properties;
  properties.SetById(bh::dirkey::kIdHash, bh::Value(std::string(20, '\x11')));
  bh::InterfacePtr<bh::IObj> authority = bh::ContainerObject::Create(std::move(properties), bh::ConstructionStack{});
  if (bh::AuthorityCertParser(bh::CastTo<bh::IProp>(authority.Get()), input)) __builtin_trap();
  return 0;
}
