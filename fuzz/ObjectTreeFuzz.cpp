// Serialised Values and the object trees built from them: the reader must
// end every input with a value, a stream exception or a factory exception,
// never a crash, a hang or an allocation the input did not pay for.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/ObjectTree.h"
#include "core/registry/IFactory.h"
#include "core/registry/ServiceRegistry.h"
#include "files/stream/IStrm.h"
#include "files/stream/MemoryReadStream.h"
#include "files/stream/MemoryStream.h"
#include "files/stream/ObjectTreeStream.h"
#include "files/stream/ValueStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bh;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    MemoryReadStream in(bytes);
    ValueReader reader(in);
    try {
      for (int i = 0; i < 64; ++i) {
        const Value value = reader.ReadValue();
        // What was read writes again.
        if (IsStorable(value)) {
          MemoryStream out;
          ValueWriter(out).WriteValue(value);
        }
      }
    } catch (const IStrm::Exception&) {
    }
  }
  {
    MemoryReadStream in(bytes);
    ValueReader reader(in);
    try {
      InterfacePtr<IObj> built =
          BuildObjectTree(nullptr, reader, *ServiceRegistry::GetFactory(service::kRoot), {}, {});
      if (built) DestroyObject(built.Get());
    } catch (const IStrm::Exception&) {
    } catch (const IFactory::Exception&) {
    }
  }
  return 0;
}
