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
struct ByteRange;
class WordBreakEngine;
class Regex;
class SearchText;
class TextMatcher;
class EpisodeRange;
class FilterRule;
struct DiffMarkers;
class OverLimitException;
class JobScheduler;
class Requeue;
struct JobHandles;

}  // namespace bh
