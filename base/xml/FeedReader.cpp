#include "base/xml/FeedReader.h"

#include <string_view>

#include "base/text/Charset.h"
#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/xml/XMLParserException.h"

namespace bh {

namespace {

const Value kNameKey(int32_t{0});
const Value kTextKey(int32_t{1});

// The charset named by an XML declaration's text ("xml version=... encoding=
// 'name'"), or "" when it names none.
std::string DeclaredCharset(std::string_view declaration) {
  if (declaration.size() < 4 || !EqualsNoCase(declaration.substr(0, 4), "xml ")) return std::string();
  const size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return std::string();
  std::string_view rest = declaration.substr(at + 8);
  const size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return std::string();
  rest.remove_prefix(eq + 1);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return std::string();
  const size_t close = rest.find(rest.front(), 1);
  if (close == std::string_view::npos) return std::string();
  return std::string(rest.substr(1, close - 1));
}

enum class PiResult { Ok, Unclosed };

// Removes every "<?...?>" (also one that the removal of another brings
// together, as in "<<?a?>?b?>"), noting the charset of the last XML
// declaration that names one. One pass: a removal only joins the byte
// before it with the bytes after it.
PiResult RemoveProcessingInstructions(std::string& content, std::string& charset) {
  if (content.find("<?") == std::string::npos) return PiResult::Ok;
  std::string out;
  out.reserve(content.size());
  const size_t n = content.size();
  size_t i = 0;
  while (i < n) {
    size_t bodyStart;
    if (content[i] == '?' && !out.empty() && out.back() == '<') {
      out.pop_back();
      bodyStart = i + 1;
    } else if (content[i] == '<' && i + 1 < n && content[i + 1] == '?') {
      bodyStart = i + 2;
    } else {
      out.push_back(content[i++]);
      continue;
    }
    // "?>" may share its '?' with the opening "<?".
    const size_t close = content.find("?>", bodyStart - 1);
    if (close == std::string::npos) return PiResult::Unclosed;
    if (close > bodyStart) {
      const std::string declared =
          DeclaredCharset(TrimBlanks(TextSpan(content.data() + bodyStart, content.data() + close)).View());
      if (!declared.empty()) charset = declared;
    }
    i = close + 2;
  }
  content.swap(out);
  return PiResult::Ok;
}

// The element map of a child, in place: the map itself, or the last map of a
// list of them.
PropertyMap& ElementMapOf(Value& entry) {
  if (entry.Type() == ValueType::List) {
    ValueList& list = entry.MutableList();
    if (list.empty()) list.emplace_back(PropertyMap());
    return list.back().MutableMap();
  }
  return entry.MutableMap();
}

}  // namespace

FeedReader::FeedReader() { SetLenientEntities(true); }

ValueList FeedReader::TakeResult() {
  ValueList result = std::move(items_);
  items_.clear();
  result.emplace_back(std::move(feed_));
  feed_.clear();
  return result;
}

bool FeedReader::OnStartElement(const PropertyMap& attributes, ElementForm form) {
  const std::string name = ToLowerAscii(attributes.Get(kNameKey).GetString());
  const bool empty = form == ElementForm::Empty;
  switch (state_) {
    case State::SeekingRoot:
      if (empty) return true;
      if (name == "rss") {
        state_ = State::InRss;
        atom_ = false;
        return true;
      }
      if (name == "feed") {
        state_ = State::InFeed;
        atom_ = true;
        return true;
      }
      return false;
    case State::InRss:
      if (empty) return true;
      if (name == "channel") {
        state_ = State::InFeed;
        return true;
      }
      return false;
    case State::InFeed:
      if (empty) return true;
      if (name == (atom_ ? "entry" : "item")) {
        state_ = State::InItem;
        return true;
      }
      if (name.empty()) return false;
      feed_.Set(Value(name), Value(attributes));
      feedElement_ = name;
      state_ = State::InFeedElement;
      return true;
    case State::InItem: {
      if (name.empty()) return false;
      Value& entry = item_.FindOrInsert(Value(name));
      if (!entry.IsTrue()) {
        entry = Value(attributes);
      } else if (entry.Type() == ValueType::List) {
        entry.MutableList().emplace_back(attributes);
      } else {
        ValueList pair;
        pair.push_back(std::move(entry));
        pair.emplace_back(attributes);
        entry = Value(std::move(pair));
      }
      if (!empty) {
        itemElement_ = name;
        state_ = State::InItemElement;
      }
      return true;
    }
    default: return false;
  }
}

void FeedReader::OnText(std::string text) {
  if (state_ == State::InItemElement)
    ElementMapOf(item_.FindOrInsert(Value(itemElement_))).Set(kTextKey, Value(std::move(text)));
  else if (state_ == State::InFeedElement)
    ElementMapOf(feed_.FindOrInsert(Value(feedElement_))).Set(kTextKey, Value(std::move(text)));
}

void FeedReader::OnEndElement() {
  switch (state_) {
    case State::InItemElement:
      state_ = State::InItem;
      itemElement_.clear();
      break;
    case State::InItem:
      state_ = State::InFeed;
      if (!item_.empty()) {
        if (atom_) item_.Set(Value("feedfmt"), Value("atom"));
        items_.emplace_back(std::move(item_));
      }
      item_.clear();
      break;
    case State::InFeedElement:
      state_ = State::InFeed;
      feedElement_.clear();
      break;
    case State::InFeed:
      if (atom_) {
        feed_.Set(Value("feedfmt"), Value("atom"));
        state_ = State::Done;
      } else {
        state_ = State::InRss;
      }
      break;
    case State::InRss: state_ = State::Done; break;
    default: break;
  }
}

Value ParseFeed(std::string content, PropertyMap transport) {
  std::string charset;
  if (RemoveProcessingInstructions(content, charset) == PiResult::Unclosed) return Value("XML header not closed");
  const std::string& announced = transport.GetByName("charset").GetString();
  if (!announced.empty()) charset = announced;
  if (charset.empty()) charset = "utf-8";
  const int32_t index = Charset::Find(charset);
  if (index < 0) return Value("Unsupported character encoding: \"" + charset + "\"");

  const TextSpan trimmed = TrimBlanks(TextSpan(content));
  bool error = false;
  const std::string text = Charset::Decode(trimmed.View(), static_cast<uint32_t>(index), &error);
  if (error) return Value("Character encoding error");
  content.clear();
  content.shrink_to_fit();

  FeedReader reader;
  try {
    reader.Feed(text);
  } catch (const XMLParserException& e) {
    return Value("Error parsing feed XML: code " + IntToString(e.code) + " @ pos " + IntToString(e.position) +
                 " line " + IntToString(e.line) + " col " + IntToString(e.column));
  }
  if (reader.CurrentState() != FeedReader::State::Done) return Value("No RSS feed found in content");
  return Value(reader.TakeResult());
}

}  // namespace bh
