#pragma once
// IFactory: the class factory of one service. A service holds class
// registrations keyed by (type, class) and makes objects from property maps
// whose "type" and "class" entries select the registration.
#include <functional>
#include <utility>

#include "core/Exception.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObj.h"
#include "core/object/ISetup.h"
#include "core/object/PropertyMap.h"
#include "core/ids/CoreIds.h"

namespace bh {

static_assert(kTypeKey == HashName("type") && kClassKey == HashName("class"));

// What a class factory makes: the new object with one reference, and the
// properties its set-up did not use.
struct CreatedObject {
  InterfacePtr<IObj> object;
  PropertyMap remaining;
};

using PropertyMapPair = std::pair<PropertyMap, PropertyMap>;
// The property pass of a registration; every class registers the
// pass-through, which answers its two maps unchanged.
using PropertyPass = std::function<PropertyMapPair(PropertyMap properties, PropertyMap extra,
                                                   const ConstructionStack& stack)>;
using ClassFactory = std::function<CreatedObject(PropertyMap properties, const ConstructionStack& stack)>;

PropertyPass PassThroughProperties();

struct IFactory : IObj {
  static constexpr InterfaceId kId = 0xd06afd26u;

  class Exception : public bh::Exception {
   public:
    using bh::Exception::Exception;
  };
  // No class is registered under the (type, class) of a request.
  class UnknownObjTypeException : public Exception {
   public:
    UnknownObjTypeException() : Exception("unknown object type") {}
  };

  // Finds the class by the "type" and "class" ids and runs its property pass.
  virtual PropertyMapPair InitProperties(PropertyMap properties, PropertyMap extra,
                                         const ConstructionStack& stack) = 0;
  // Finds the class by the UInt32 keys "type" and "class" (a missing "class"
  // reads as Empty and finds the class registered without one) and runs its
  // factory. Unknown: UnknownObjTypeException; the properties are consumed.
  virtual CreatedObject Create(PropertyMap properties, const ConstructionStack& stack) = 0;
  // The same, with the entries keyed by the strings "class" and "type".
  virtual CreatedObject CreateByName(PropertyMap properties, const ConstructionStack& stack) = 0;
  // Stores both callables under (type, class); a second registration of a
  // key replaces the first.
  virtual void Register(const Value& type, const Value& classId, const PropertyPass& pass,
                        const ClassFactory& factory) = 0;

 protected:
  ~IFactory() = default;
};
static_assert(IFactory::kId == HashName("IFactory"));

}  // namespace bh
