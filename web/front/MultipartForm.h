#pragma once
// Text fields of a POST body sent as multipart/form-data, and the page
// navigation values of long lists.
#include <cstdint>
#include <string_view>

#include "core/object/PropertyMap.h"

namespace bh {

struct HttpRequestHead;

// Field name to field text; a later part of the same name wins. Names lose
// their line breaks (as '_') and tabs (as four blanks); texts keep line
// breaks and tabs but no other control bytes. Any body parses: one that
// makes no sense gives an empty or partial map.
PropertyMap ParseMultipartForm(std::string_view contentType, std::string_view body);
PropertyMap ParseMultipartForm(const HttpRequestHead& head, std::string_view body);

// "page", "pagecount", "firstpage", "lastpage" and up to ten numbered
// previous and next pages with their query strings ("p" set to the page,
// the other parameters kept); empty for fewer than two pages.
PropertyMap PageListPaging(uint32_t page, uint32_t pageCount, const PropertyMap& query);

}  // namespace bh
