#pragma once
// Class declarations of the base module.

namespace bh {

class Charset;
struct CharsetEntry;
class TextSpan;
struct TextIndexMap;
struct WordOptions;
struct DisplayStyle;
struct SettingDeclaration;
class UnitSettingsHost;
class UnitSettings;
struct CalendarTime;
class SharedRandomEngine;
struct HtmlEntity;
struct Url;
struct JsonCursor;
class JSONParsingException;
class XMLParserException;
class XmlTokenizer;
class XmlParser;
class FeedReader;

}  // namespace bh
