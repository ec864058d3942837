// The ids of interfaces, property keys, services and registered words are
// fixed numbers that stored data and other classes rely on.
#include <gtest/gtest.h>

#include "core/object/IChildIndex.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IObsCont.h"
#include "core/object/IObsProp.h"
#include "core/object/IOwned.h"
#include "core/object/IProp.h"
#include "core/object/ISetup.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/IEventLog.h"
#include "core/registry/IFactory.h"
#include "core/registry/ServiceRegistry.h"

namespace bh {
namespace {

struct Id {
  const char* what;
  uint32_t actual;
  uint32_t expected;
};

TEST(InterfaceIds, MatchTheFixedNumbers) {
  const Id ids[] = {
      {"IObj", IObj::kId, 0x7c867449u},          {"IProp", IProp::kId, 0x0d55ceefu},
      {"ISetup", ISetup::kId, 0xb83eebbfu},      {"IOwned", IOwned::kId, 0xb8004cebu},
      {"IMsg", IMsg::kId, 0x7c866df5u},          {"IFactory", IFactory::kId, 0xd06afd26u},
      {"IObsProp", IObsProp::kId, 0x889a1f53u},  {"IPropObs", IPropObs::kId, 0xfaaf79b3u},
      {"IObsCont", IObsCont::kId, 0x8892f186u},  {"IContObs", IContObs::kId, 0x0aeb0306u},
      {"IChildList", IChildList::kId, 0x0d4ea122u}, {"IKeyObs", IKeyObs::kId, 0x5cd682b9u},
      {"IChildIndex", IChildIndex::kId, 0x640e81a7u}, {"IEventLog", IEventLog::kId, 0x464fa272u},
  };
  for (const Id& id : ids) EXPECT_EQ(id.actual, id.expected) << id.what;
}

TEST(InterfaceIds, NamedIdsAreHashesOfTheirWords) {
  const struct {
    const char* word;
    uint32_t id;
  } words[] = {
      // interfaces named only by number elsewhere
      {"ISocket", 0xc0c7dab7u}, {"IAsyncFile", 0x7be269ccu}, {"IAsyncStrm", 0x7be9ba52u},
      {"ICont", 0x0d4ea122u}, {"IStrm", 0x0d577cf4u}, {"IProducer", 0x4fda6352u}, {"IMainLoop", 0x611695edu},
      // keys and markers
      {"type", kTypeKey}, {"class", kClassKey}, {"name", 0x7c9b0c46u}, {"not", kNotMarker},
      // services
      {"sites", service::kSites}, {"widgets", service::kWidgets}, {"users", service::kUsers},
      {"ports", service::kPorts}, {"transfers", service::kTransfers}, {"bandwidth", service::kBandwidth},
      {"stats", service::kStats}, {"acme", service::kAcme}, {"dns", service::kDns}, {"ddns", service::kDdns},
      {"TOR", service::kTor}, {"library", service::kLibrary}, {"chat", service::kChat},
      {"feeds", service::kFeeds},
      // a few registered type words
      {"window", 0x251efe5du}, {"box", 0x0b88628eu}, {"port", 0x7c9c614au}, {"mainwnd", 0xb43a47f3u},
      {"session", 0x8c23ce89u}, {"circuit", 0xc5b9f8b8u}, {"chat_user", 0x395b5e63u},
  };
  for (const auto& w : words) EXPECT_EQ(HashName(w.word), w.id) << w.word;
}

TEST(InterfaceIds, ConstantsOfTheGenericClasses) {
  EXPECT_EQ(kPropertyObjectType, 0xae0dd6e8u);
  EXPECT_EQ(kContainerObjectType, 0xae0913c4u);
  EXPECT_EQ(service::kRoot, 0u);
  EXPECT_EQ(service::kPageDb, 0x14364a08u);
}

}  // namespace
}  // namespace bh
