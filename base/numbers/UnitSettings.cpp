#include "base/numbers/UnitSettings.h"

#include "base/misc/ContainerOps.h"
#include "base/numbers/DisplayStyle.h"
#include "base/settings/AppSettings.h"
#include "base/text/ProcessLocale.h"

namespace bh {

namespace {

using Kind = SettingDeclaration::Kind;
using Choices = std::vector<std::pair<Value, std::string>>;

// The integers of the declarations and the style maps are 32-bit signed.
Value Int(int32_t v) { return Value(v); }
Value Str(std::string s) { return Value(std::move(s)); }

SettingDeclaration Declare(Kind kind, Value defaultValue, int32_t minimum, int32_t maximum,
                           std::string displayName, std::string description, Choices choices = {}) {
  SettingDeclaration d;
  d.kind = kind;
  d.defaultValue = std::move(defaultValue);
  d.minimum = minimum;
  d.maximum = maximum;
  d.displayName = std::move(displayName);
  d.description = std::move(description);
  d.choices = std::move(choices);
  d.group = "System";
  return d;
}

Choices SeparatorChoices() {
  return {{Str(","), "Comma"}, {Str("."), "Period"}, {Str(" "), "Space"}, {Str(""), "None"}};
}

Choices UnitChoices() { return {{Int(0), "1"}, {Int(1), "K"}, {Int(2), "M"}, {Int(3), "G"}, {Int(4), "T"}}; }

struct Use {
  bool bytes;
  uint32_t styleIndex;
  uint32_t separator;
  uint32_t maximumUnit;
  uint32_t base1024;
};

constexpr Use kUses[] = {
    {false, 0, unit_setting::kThousandsSeparator, unit_setting::kMaximumUnit, unit_setting::kBase1024},
    {false, 1, unit_setting::kChartThousandsSeparator, unit_setting::kChartMaximumUnit,
     unit_setting::kChartBase1024},
    {true, 0, unit_setting::kBytesThousandsSeparator, unit_setting::kBytesMaximumUnit,
     unit_setting::kBytesBase1024},
    {true, 1, unit_setting::kChartBytesThousandsSeparator, unit_setting::kChartBytesMaximumUnit,
     unit_setting::kChartBytesBase1024},
};

struct Derived {
  bool bytes;
  uint32_t index;
  std::vector<std::pair<Value, Value>> overrides;
};

}  // namespace

Value SettingSchemaEntry(const SettingDeclaration& d) {
  Value description(d.description);
  if (!d.choices.empty()) {
    ValueList withChoices{description};
    for (const auto& [stored, label] : d.choices) withChoices.emplace_back(MakeValuePair(stored, Value(label)));
    description = Value(std::move(withChoices));
  }
  const uint32_t kind = d.kind == Kind::Integer ? kSettingKindInteger : kSettingKindString;
  return Value(ValueList{Value(kind), d.defaultValue, Value(d.minimum), Value(d.maximum), Value(d.displayName),
                         std::move(description), Value(d.group)});
}

std::vector<std::pair<uint32_t, SettingDeclaration>> UnitSettingDeclarations() {
  namespace s = unit_setting;
  const std::string places = "Maximum digits on the right of a decimal";
  const std::string groups = "Separates blocks of 3 digits";
  const std::string base = "Use base-1024 units";
  const Value localeSeparator = Str(LocaleThousandsSeparator());
  return {
      {s::kUseBigK, Declare(Kind::Integer, Int(1), 0, 1, "Use Big K", "Use a capital K for consistency")},
      {s::kOmitI, Declare(Kind::Integer, Int(1), 0, 1, "Omit \"i\"", "Don't use i to express base-1024 units")},
      {s::kDecimalCharacter,
       Declare(Kind::String, Str(LocaleDecimalPoint()), 1, 1, "Decimal Character",
               "Separates whole from decimal numbers", {{Str("."), "Period"}, {Str(","), "Comma"}})},
      {s::kPlaces100,
       Declare(Kind::Integer, Int(0), 0, 8, "Maximum Decimal Places With Interger Units 100+", places)},
      {s::kPlaces10, Declare(Kind::Integer, Int(1), 0, 8, "Maximum Decimal Places With Interger Units 10+", places)},
      {s::kPlacesUnder10,
       Declare(Kind::Integer, Int(2), 0, 8, "Maximum Decimal Places With Interger Units Under 10", places)},
      {s::kThousandsSeparator,
       Declare(Kind::String, localeSeparator, 0, 1, "Thousands Separator", groups, SeparatorChoices())},
      {s::kMaximumUnit, Declare(Kind::Integer, Int(4), 0, 4, "Maximum Unit", "Largest unit for display of numbers",
                                UnitChoices())},
      {s::kBase1024, Declare(Kind::Integer, Int(0), 0, 1, "Base-1024 Units", base)},
      {s::kChartThousandsSeparator,
       Declare(Kind::String, Str(""), 0, 1, "Chart Thousands Separator", groups, SeparatorChoices())},
      {s::kChartMaximumUnit, Declare(Kind::Integer, Int(4), 0, 4, "Chart Maximum Unit",
                                     "Largest unit for display of numbers in charts", UnitChoices())},
      {s::kChartBase1024, Declare(Kind::Integer, Int(0), 0, 1, "Chart Base-1024 Units", base)},
      {s::kBytesThousandsSeparator,
       Declare(Kind::String, localeSeparator, 0, 1, "Bytes Thousands Separator", groups, SeparatorChoices())},
      {s::kBytesMaximumUnit, Declare(Kind::Integer, Int(4), 0, 4, "Bytes Maximum Unit",
                                     "Largest unit for display of bytes", UnitChoices())},
      {s::kBytesBase1024, Declare(Kind::Integer, Int(0), 0, 1, "Bytes Base-1024 Units", base)},
      {s::kChartBytesThousandsSeparator,
       Declare(Kind::String, Str(""), 0, 1, "Chart Bytes Thousands Separator", groups, SeparatorChoices())},
      {s::kChartBytesMaximumUnit, Declare(Kind::Integer, Int(4), 0, 4, "Chart Bytes Maximum Unit",
                                          "Largest unit for display of bytes in charts", UnitChoices())},
      {s::kChartBytesBase1024, Declare(Kind::Integer, Int(0), 0, 1, "Chart Bytes Base-1024 Units", base)},
  };
}

PropertyMap MakePropertyMapFromPairs(const std::pair<Value, Value>* pairs, size_t count) {
  PropertyMap map;
  for (size_t i = 0; i < count; ++i) map.try_emplace(pairs[i].first, pairs[i].second);
  return map;
}

void UnitSettings::Register() {
  std::vector<uint32_t> ids;
  for (const auto& [id, declaration] : UnitSettingDeclarations()) {
    host_.DeclareSetting(id, declaration);
    ids.push_back(id);
  }
  if (unsubscribe_) {
    auto previous = std::move(unsubscribe_);
    unsubscribe_ = nullptr;
    previous();
  }
  unsubscribe_ = host_.Subscribe(ids, [this] { OnSettingChanged(); });
  Apply();
}

void UnitSettings::Apply() {
  namespace s = unit_setting;
  uint32_t flags = 0;
  if (host_.GetSetting(s::kUseBigK).IsTrue()) flags |= kUnitFlagBigK;
  if (host_.GetSetting(s::kOmitI).IsTrue()) flags |= kUnitFlagNoI;
  SetUnitFlags(flags);

  const Value decimal = host_.GetSetting(s::kDecimalCharacter);
  const Value places100 = host_.GetSetting(s::kPlaces100);
  const Value places10 = host_.GetSetting(s::kPlaces10);
  const Value places1 = host_.GetSetting(s::kPlacesUnder10);
  for (const Use& use : kUses) {
    const std::pair<Value, Value> pairs[] = {
        {style_key::kDecimal, decimal},
        {style_key::kPlaces100, places100},
        {style_key::kPlaces10, places10},
        {style_key::kPlaces1, places1},
        {style_key::kMaxUnit, host_.GetSetting(use.maximumUnit)},
        {style_key::kSeparator, host_.GetSetting(use.separator)},
        {style_key::kBase, Int(host_.GetSetting(use.base1024).IsTrue() ? 2 : 10)},
    };
    const PropertyMap map = MakePropertyMapFromPairs(pairs, std::size(pairs));
    if (use.bytes) SetByteStyle(use.styleIndex, map);
    else SetNumberStyle(use.styleIndex, map);
  }

  // Derived forms, each style 0 with some keys laid over it.
  const Derived derived[] = {
      {false, 3, {{style_key::kMaxUnit, Int(0)}, {style_key::kMinUnit, Int(0)}}},
      {true, 3, {{style_key::kMaxUnit, Int(0)}, {style_key::kMinUnit, Int(0)}}},
      {false, 2, {{style_key::kFixed, Int(1)}}},
      {true, 2, {{style_key::kFixed, Int(1)}}},
      {true, 5, {{style_key::kBase, Int(2)}, {style_key::kMaxUnit, Int(1)}, {style_key::kMinUnit, Int(1)}}},
      {true, 6, {{style_key::kBase, Int(2)}, {style_key::kMaxUnit, Int(4)}, {style_key::kMinUnit, Int(1)}}},
      {true, 7, {{style_key::kMaxUnit, Int(4)}, {style_key::kMinUnit, Int(1)}}},
      {true, 10, {{style_key::kFixed, Int(1)}, {style_key::kMinUnit, Int(1)}}},
      {true, 11, {{style_key::kMinUnit, Int(1)}}},
  };
  for (const Derived& d : derived) {
    const PropertyMap overlay = MakePropertyMapFromPairs(d.overrides.data(), d.overrides.size());
    if (d.bytes) SetByteStyle(d.index, MergeProperties(overlay, GetByteStyleMap(0)));
    else SetNumberStyle(d.index, MergeProperties(overlay, GetNumberStyleMap(0)));
  }
}

void UnitSettings::OnSettingChanged() {
  if (pendingCancel_) {
    auto cancel = std::move(pendingCancel_);
    pendingCancel_ = nullptr;
    cancel();
  }
  pendingCancel_ = host_.ScheduleAt(host_.MonotonicNanoseconds() + kUnitSettingsReapplyDelayNs,
                                    [this] { RunScheduledApply(); });
}

void UnitSettings::RunScheduledApply() {
  pendingCancel_ = nullptr;
  Apply();
}

void UnitSettings::Stop() {
  if (unsubscribe_) {
    auto unsubscribe = std::move(unsubscribe_);
    unsubscribe_ = nullptr;
    unsubscribe();
  }
  if (pendingCancel_) {
    auto cancel = std::move(pendingCancel_);
    pendingCancel_ = nullptr;
    cancel();
  }
}

}  // namespace bh
