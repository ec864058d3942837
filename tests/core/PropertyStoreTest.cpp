// Properties of tree objects: IProp over the property map, its change hook,
// the property listeners, the generic objects' set-up and the default
// message handler.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/object/DefaultFaces.h"
#include "core/object/ObjectImpl.h"
#include "core/registry/GenericObjects.h"
#include "tests/core/TestObjects.h"

namespace bh {
namespace {

using testing::Make;

// A property object that records every OnChanged.
class Hooked : public PropertyObjectBase {
 public:
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override {
    changes += key.ToString() + ":" + Text(newValue) + "<" + Text(oldValue) + " ";
    PropertyObjectBase::OnChanged(key, newValue, oldValue);
  }
  static std::string Text(const Value& v) { return v.IsEmpty() ? "E" : v.ToString(); }
  std::string changes;
};

TEST(PropertyStore, SetChangesOnlyOnRealChangesAndAnswersTheFormerValue) {
  Uncounted<Hooked> obj;
  IProp* prop = &obj;
  EXPECT_TRUE(prop->Set(Value(7u), Value(int64_t{5})).IsEmpty());  // new key
  const Value same = prop->Set(Value(7u), Value(5u));               // equal across kinds
  EXPECT_EQ(same, 5u);
  EXPECT_EQ(prop->GetRef(Value(7u)).Type(), ValueType::Int64);  // the stored kind stays
  EXPECT_EQ(prop->Set(Value(7u), Value(6u)), 5u);
  EXPECT_EQ(prop->Set(Value(7u), Value()), 6u);  // Empty removes
  EXPECT_TRUE(prop->Set(Value(7u), Value()).IsEmpty());
  EXPECT_TRUE(prop->Get(Value(7u)).IsEmpty());
  EXPECT_EQ(obj.changes, "7:5<E 7:6<5 7:E<6 ");
}

// IProp::Set removes on Empty only; Absent is a value like any other there,
// unlike PropertyMap::Set, which erases on Absent.
TEST(PropertyStore, OnlyEmptyRemovesAProperty) {
  Uncounted<Hooked> obj;
  IProp* prop = &obj;
  const Value key("k");
  prop->Set(key, Value(ValueType::Absent));
  EXPECT_TRUE(prop->Get(key).IsAbsent());
  PropertyMap map;
  map.Set(key, Value(1u));
  map.Set(key, Value(ValueType::Absent));
  EXPECT_FALSE(map.Contains(key));
  EXPECT_TRUE(prop->Set(key, Value()).IsAbsent());
  std::string keys;
  prop->ForEach(0, [&](const Value& k, const Value&) { keys += k.ToString(); });
  EXPECT_EQ(keys, "");
  EXPECT_EQ(obj.changes, "k:<E k:E< ");
}

TEST(PropertyStore, ForEachVisitsInKeyOrderAndGetRefMissIsEmpty) {
  Uncounted<PropertyObject> obj;
  IProp* prop = &obj;
  prop->Set(Value("s"), Value(3u));
  prop->Set(Value(10u), Value(2u));
  prop->Set(Value(2u), Value(1u));
  std::string seen;
  prop->ForEach(0, [&](const Value& k, const Value& v) { seen += k.ToString() + "=" + v.ToString() + ";"; });
  EXPECT_EQ(seen, "2=1;10=2;s=3;");
  EXPECT_TRUE(prop->GetRef(Value(99u)).IsEmpty());
  EXPECT_THROW(prop->ForEach(0, IProp::Visitor()), std::bad_function_call);
}

// Listeners are held by value inside a harness object (not counted).
class Watcher : public ObjectImpl<ObjectImplRoot, IPropObs> {
 public:
  void OnPropertyChanged(const ObjRef<IObj>& source, const Value& key, const Value& newValue,
                         const Value&) override {
    *trace += name + "(" + key.ToString() + "=" + newValue.ToString() + ") ";
    EXPECT_EQ(source.Get(), expectedSource);
    if (onCall) onCall();
  }
  std::string name;
  std::string* trace = nullptr;
  IObj* expectedSource = nullptr;
  std::function<void()> onCall;
};

class PropertyListeners : public ::testing::Test {
 protected:
  PropertyListeners() {
    for (int i = 0; i < 3; ++i) {
      w[i].name = std::string(1, static_cast<char>('a' + i));
      w[i].trace = &trace;
      w[i].expectedSource = obj->Identity();
    }
  }
  IKeyObs* keys() { return obj.get(); }
  IObsProp* all() { return obj.get(); }
  IProp* prop() { return obj.get(); }

  std::unique_ptr<Uncounted<PropertyObject>> obj = std::make_unique<Uncounted<PropertyObject>>();
  Uncounted<Watcher> w[3];  // ascending addresses: a < b < c
  std::string trace;
};

TEST_F(PropertyListeners, KeyListenersFirstThenAllInAddressOrder) {
  all()->AddListener(&w[2]);
  all()->AddListener(&w[0]);
  keys()->AddKeyListener(Value(1u), &w[1]);
  prop()->Set(Value(1u), Value(5u));
  prop()->Set(Value(2u), Value(6u));
  prop()->Set(Value(2u), Value(6u));  // no change: nobody is told
  EXPECT_EQ(trace, "b(1=5) a(1=5) c(1=5) a(2=6) c(2=6) ");
  all()->RemoveListener(&w[0]);
  all()->RemoveListener(&w[2]);
  keys()->RemoveKeyListener(Value(1u), &w[1]);
}

TEST_F(PropertyListeners, RemovalAdditionAndNestingDuringAWalk) {
  for (auto& x : w) all()->AddListener(&x);
  w[0].onCall = [&] {
    if (trace == "a(1=1) ") {
      all()->RemoveListener(&w[1]);  // later one: not called now
      prop()->Set(Value(2u), Value(2u));  // nested walk ends before this one goes on
    }
  };
  w[2].onCall = [&] { all()->AddListener(&w[1]); };  // waits for the next change
  prop()->Set(Value(1u), Value(1u));
  EXPECT_EQ(trace, "a(1=1) a(2=2) c(2=2) c(1=1) ");
  trace.clear();
  w[0].onCall = nullptr;
  w[2].onCall = nullptr;
  prop()->Set(Value(1u), Value(3u));
  EXPECT_EQ(trace, "a(1=3) b(1=3) c(1=3) ");
  for (auto& x : w) all()->RemoveListener(&x);
}

TEST_F(PropertyListeners, KeyEntryLivesWhileItsWalkRuns) {
  const Value key(1u);
  keys()->AddKeyListener(key, &w[0]);
  keys()->AddKeyListener(key, &w[1]);
  w[0].onCall = [&] {
    keys()->RemoveKeyListener(key, &w[0]);
    keys()->RemoveKeyListener(key, &w[1]);
    keys()->AddKeyListener(Value(2u), &w[2]);  // a key with no entry before
  };
  prop()->Set(key, Value(1u));
  EXPECT_EQ(trace, "a(1=1) ");
  prop()->Set(key, Value(2u));  // the entry is gone with its last listener
  EXPECT_EQ(trace, "a(1=1) ");
  prop()->Set(Value(2u), Value(9u));
  EXPECT_EQ(trace, "a(1=1) c(2=9) ");
  keys()->RemoveKeyListener(Value(2u), &w[2]);
  keys()->RemoveKeyListener(Value(3u), &w[2]);  // no such entry: nothing
}

// A listener that removes the changed key: the listeners after it still get
// a valid new value (the map's own entry is gone by then).
TEST_F(PropertyListeners, NewValueOutlivesAListenerThatErasesTheKey) {
  all()->AddListener(&w[0]);
  all()->AddListener(&w[1]);
  w[0].onCall = [&] {
    if (prop()->Get(Value(1u)).IsTrue()) prop()->Set(Value(1u), Value());
  };
  prop()->Set(Value(1u), Value(std::string(64, 'v')));
  EXPECT_EQ(trace, "a(1=" + std::string(64, 'v') + ") a(1=) b(1=) b(1=" + std::string(64, 'v') + ") ");
  all()->RemoveListener(&w[0]);
  all()->RemoveListener(&w[1]);
}

// A listener that drops the last reference to the object it watches: the
// object lives until the walk is over.
TEST(PropertyListenersOnCounted, ObjectOutlivesTheWalkThatReleasesIt) {
  testing::EventLog log;
  testing::gLog = &log;
  Uncounted<Watcher> first, second;
  std::string trace;
  InterfacePtr<IObj> obj = Make<testing::TestLeaf>("N");
  for (Watcher* x : {static_cast<Watcher*>(&first), static_cast<Watcher*>(&second)}) {
    x->name = x == &first ? "1" : "2";
    x->trace = &trace;
    x->expectedSource = obj.Get();
    CastTo<IObsProp>(obj.Get())->AddListener(x);
  }
  Watcher* earlier = &first < &second ? static_cast<Watcher*>(&first) : &second;
  IProp* prop = CastTo<IProp>(obj.Get());
  earlier->onCall = [&] { obj.Reset(); };
  prop->Set(Value(5u), Value(1u));
  EXPECT_EQ(trace.size(), 14u);  // both listeners were told
  EXPECT_EQ(log.Joined(), "free:N");
  testing::gLog = nullptr;
}

TEST(DefaultFaces, EmptyPropertiesAndSetupDefaults) {
  struct Bare : ObjectImpl<ObjectImplRoot, EmptyProperties, SetupDefaults> {};
  Uncounted<Bare> bare;
  IProp* prop = CastTo<IProp>(bare.Identity());
  ISetup* setup = CastTo<ISetup>(bare.Identity());
  ASSERT_TRUE(prop && setup);
  EXPECT_TRUE(prop->Set(Value(1u), Value(2u)).IsEmpty());
  EXPECT_TRUE(prop->Get(Value(1u)).IsEmpty());
  EXPECT_TRUE(prop->GetRef(Value(1u)).IsEmpty());
  int visits = 0;
  prop->ForEach(0, [&](const Value&, const Value&) { ++visits; });
  EXPECT_EQ(visits, 0);
  PropertyMap props = MakePropertyMap(Value(1u), Value(2u), Value(3u), Value(4u));
  const PropertyMap back = setup->Setup(std::move(props), ConstructionStack{nullptr});
  EXPECT_TRUE(props.empty());
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(CastTo<IObj>(prop), bare.Identity());
  EXPECT_EQ(bare.Cast(IOwned::kId), nullptr);
}

TEST(GenericObjects, SetupStoresPropertiesAndJoinsTheContainer) {
  const ConstructionStack none;
  InterfacePtr<IObj> container = ContainerObject::Create(PropertyMap(), none);
  const PropertyMap props = MakePropertyMap(Value("a"), Value(1u), Value("b"), Value(2u));
  CreatedObject leaf = MakeObject<PropertyObject>(props, none);
  EXPECT_TRUE(leaf.remaining.empty());
  EXPECT_EQ(CastTo<IProp>(leaf.object.Get())->Get(Value("b")), 2u);
  EXPECT_FALSE(CastTo<IOwned>(leaf.object.Get())->GetOwner());

  CreatedObject child = MakeObject<PropertyObject>(props, ConstructionStack{container});
  EXPECT_EQ(CastTo<IChildList>(container.Get())->Count(), 1);
  EXPECT_EQ(CastTo<IChildList>(container.Get())->GetChild(0), child.object.Get());
  EXPECT_EQ(CastTo<IOwned>(child.object.Get())->GetOwner().Get(), container.Get());
  CastTo<ISetup>(container.Get())->Destroy(PropertyMap());
}

TEST(GenericObjects, DefaultMessageHandlerAnswersAbsent) {
  Uncounted<PropertyObject> obj;
  IMsg* msg = CastTo<IMsg>(obj.Identity());
  ASSERT_NE(msg, nullptr);
  for (const Value& argument : {Value(), Value(ValueType::Absent), Value("x")}) {
    const Value answer = msg->Handle(Value(HashName("level_name")), argument);
    EXPECT_TRUE(answer.IsAbsent());
    PropertyMap store = MakePropertyMap(Value(1u), Value(2u));
    store.Set(Value(1u), answer);  // an unhandled answer removes the entry
    EXPECT_FALSE(store.Contains(Value(1u)));
  }
}

}  // namespace
}  // namespace bh
