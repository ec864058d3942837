// A relay's microdescriptor as the directory downloads it: the onion key,
// the identity key and the family line read into a relay row.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/registry/ClassRegistration.h"
#include "onion/directory/DirectoryEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bh::CreatedObject made = bh::MakeObject<bh::onion::DirectoryEntry>(bh::PropertyMap(), bh::ConstructionStack{});
  auto* row = static_cast<bh::onion::DirectoryEntry*>(bh::CastTo<bh::IProp>(made.object.Get()));
  row->ParseMicrodescriptor(std::string_view(reinterpret_cast<const char*>(data), size));
  if (row->Get(bh::Value(BH_ID("pubkey"))).GetString().size() > 32) __builtin_trap();
  bh::CastTo<bh::ISetup>(made.object.Get())->Destroy(bh::PropertyMap());
  return 0;
}
