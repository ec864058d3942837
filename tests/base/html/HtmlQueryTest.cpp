#include "base/html/HtmlQuery.h"

#include <gtest/gtest.h>

#include "base/html/HtmlParser.h"

namespace bh {
namespace {

const char kPage[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Low Mill &amp; the Weir</title>
  <div><meta itemprop="title" content="nested, not found"></div>
  <meta itemprop="name headline" content="Crossing the Weir">
  <meta itemprop="title" content="The Weir">
  <meta itemprop="subtitle	extra" content="tab separated">
  <link rel="stylesheet" href="/site.css">
  <link rel="alternate" type="application/atom+xml" href="/atom.xml">
  <link rel="alternate" type="application/rss+xml" title="Notes" href="/feed.xml">
</head>
<head><meta name="author" content="second head"></head>
<body><p class="lead intro">Hello</p></body>
</html>)";

PropertyMap Tag(const char* name) {
  PropertyMap s;
  s.Set(Value(int32_t{0}), Value(name));
  return s;
}

PropertyMap With(PropertyMap s, const char* key, const char* value) {
  s.Set(Value(key), Value(value));
  return s;
}

std::string Attribute(const PropertyMap& element, const char* name) { return element.GetByName(name).GetString(); }

TEST(HtmlQuery, FindsOnASmallPage) {
  const ValueList page = ParseHtml(kPage);
  const PropertyMap& feed = FindHtmlElement(
      page, {Tag("html"), Tag("head"), With(With(Tag("link"), "rel", "alternate"), "type", "application/rss+xml")});
  EXPECT_EQ(Attribute(feed, "href"), "/feed.xml");
  EXPECT_EQ(Attribute(feed, "title"), "Notes");

  EXPECT_EQ(Attribute(FindHtmlElement(page, {Tag("html"), Tag("head"), With(Tag("meta"), "itemprop", " title")}),
                      "content"),
            "The Weir");
  EXPECT_EQ(Attribute(FindHtmlElement(page, {Tag("html"), Tag("head"), With(Tag("meta"), "itemprop", " headline")}),
                      "content"),
            "Crossing the Weir");
  // Part of a longer word, a tab separator, and a deeper element: no match.
  EXPECT_TRUE(FindHtmlElement(page, {Tag("html"), Tag("head"), With(Tag("meta"), "itemprop", " head")}).empty());
  EXPECT_TRUE(FindHtmlElement(page, {Tag("html"), Tag("head"), With(Tag("meta"), "itemprop", " extra")}).empty());
  // Only the first head is searched.
  EXPECT_TRUE(FindHtmlElement(page, {Tag("html"), Tag("head"), With(Tag("meta"), "name", "author")}).empty());
  EXPECT_TRUE(FindHtmlElement(page, {Tag("HTML")}).empty());
  EXPECT_TRUE(FindHtmlElement(page, {}).empty());

  const PropertyMap& title = FindHtmlElement(page, {Tag("html"), Tag("head"), Tag("title")});
  EXPECT_EQ(title.Get(Value(int32_t{1})).GetList().at(0).GetString(), "Low Mill &amp; the Weir");
  EXPECT_EQ(Attribute(FindHtmlElement(page, {Tag("html"), Tag("body"), With(PropertyMap(), "class", " intro")}),
                      "class"),
            "lead intro");
  // An empty selector takes the first node, here the text before <html>.
  EXPECT_TRUE(FindHtmlElement(page, {PropertyMap()}).empty());
  EXPECT_EQ(Attribute(FindHtmlElement(page, {With(Tag("html"), "lang", "en")}), "lang"), "en");
  // Wanting Empty matches a missing attribute.
  PropertyMap noLang = Tag("html");
  noLang.Set(Value("lang"), Value());
  EXPECT_TRUE(FindHtmlElement(page, {noLang}).empty());
}

}  // namespace
}  // namespace bh
