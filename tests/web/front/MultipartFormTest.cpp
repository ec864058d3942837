// Multipart form bodies and list paging values.
#include <gtest/gtest.h>

#include "web/front/MultipartForm.h"

namespace bh {
namespace {

TEST(MultipartFormTest, Fields) {
  const std::string body =
      "preamble\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=text\r\nContent-Type: text/plain\r\n\r\n"
      "line one\r\nline\ttwo\x01\r\n\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nSecond\r\n"
      "--XyZ\r\nContent-Disposition: form-data; filename=\"f.txt\"\r\n\r\nno name\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"bare\"\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"a\tb\"\r\n\r\nx\r\n"
      "--XyZ--\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"after\"\r\n\r\nignored\r\n";
  for (const char* type : {"multipart/form-data; boundary=XyZ", "multipart/form-data;BOUNDARY=\"XyZ\"",
                           "multipart/form-data; charset=x; Boundary=XyZ; boundary=other"}) {
    const PropertyMap form = ParseMultipartForm(type, body);
    EXPECT_EQ(form.GetByName("title"), Value("Second")) << type;
    EXPECT_EQ(form.GetByName("text"), Value("line one\r\nline\ttwo_\r\n"));
    EXPECT_EQ(form.GetByName("bare"), Value(""));
    EXPECT_EQ(form.GetByName("a    b"), Value("x"));
    EXPECT_FALSE(form.FindByName("after"));
    EXPECT_EQ(form.size(), 4u);
  }
}

TEST(MultipartFormTest, OddBodies) {
  const struct {
    const char* type;
    const char* body;
    size_t fields;
  } table[] = {
      {"multipart/form-data", "--b\r\nContent-Disposition: form-data; name=x\r\n\r\n1\r\n", 0},
      {"multipart/form-data; boundary=b", "", 0},
      {"multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data; name=x\r\n\r\n1", 1},
      {"multipart/form-data; boundary=b", "--b\n\n--b\r\n\r\n--b--", 0},
      {"multipart/form-data; boundary=b", "Content-Disposition: form-data; name=x\r\n\r\nwhole", 1},
      {"multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data; name=x\r\n\r\na--bc\r\n", 1},
  };
  for (const auto& row : table) EXPECT_EQ(ParseMultipartForm(row.type, row.body).size(), row.fields) << row.body;
  const PropertyMap cut = ParseMultipartForm("multipart/form-data; boundary=b",
                                             "--b\r\nContent-Disposition: form-data; name=x\r\n\r\na--bc\r\n");
  EXPECT_EQ(cut.GetByName("x"), Value("a")) << "a delimiter inside a line cuts the text";
}

PropertyMap Expected(std::initializer_list<std::pair<std::string, std::string>> entries) {
  PropertyMap map;
  for (const auto& [key, value] : entries) map.Set(Value(key), Value(value));
  return map;
}

TEST(MultipartFormTest, Paging) {
  EXPECT_TRUE(PageListPaging(1, 1, PropertyMap()).empty());
  EXPECT_TRUE(PageListPaging(3, 0, PropertyMap()).empty());
  for (uint32_t page : {0u, 1u}) {
    EXPECT_EQ(PageListPaging(page, 3, PropertyMap()),
              Expected({{"page", "1"}, {"pagecount", "3"}, {"lastpage", "3"}, {"nextpage1", "2"},
                        {"nextpagelink1", "?p=2"}, {"nextpage2", "3"}, {"nextpagelink2", "?p=3"}}));
  }
  const PropertyMap last = PageListPaging(5, 5, PropertyMap());
  EXPECT_EQ(last.GetByName("firstpage"), Value("1"));
  EXPECT_EQ(last.GetByName("prevpage4"), Value("1"));
  EXPECT_FALSE(last.FindByName("prevpage5"));
  EXPECT_FALSE(last.FindByName("lastpage"));
  EXPECT_FALSE(last.FindByName("nextpage1"));

  const PropertyMap middle = PageListPaging(20, 40, PropertyMap());
  EXPECT_EQ(middle.GetByName("prevpage1"), Value("19"));
  EXPECT_EQ(middle.GetByName("prevpage10"), Value("10"));
  EXPECT_FALSE(middle.FindByName("prevpage11"));
  EXPECT_EQ(middle.GetByName("nextpage10"), Value("30"));
  EXPECT_FALSE(middle.FindByName("nextpage11"));

  const PropertyMap beyond = PageListPaging(7, 5, PropertyMap());
  EXPECT_EQ(beyond.GetByName("page"), Value("7"));
  EXPECT_EQ(beyond.GetByName("prevpage6"), Value("1"));
  EXPECT_FALSE(beyond.FindByName("prevpage7"));
  EXPECT_FALSE(beyond.FindByName("nextpage1"));

  PropertyMap query;
  query.Set(Value("sort"), Value("name"));
  query.Set(Value("p"), Value("2"));
  const std::string link = PageListPaging(2, 5, query).GetByName("nextpagelink1").GetString();
  EXPECT_NE(link.find("sort=name"), std::string::npos);
  EXPECT_NE(link.find("p=3"), std::string::npos);
}

}  // namespace
}  // namespace bh
