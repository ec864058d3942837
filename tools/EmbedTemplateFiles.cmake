# Writes the C++ table of the built-in template files: one entry per file
# below RESOURCE_ROOT/templates, named by its path relative to RESOURCE_ROOT
# ("templates/static/site.css"). Run with cmake -P at build time.
file(GLOB_RECURSE files RELATIVE ${RESOURCE_ROOT} ${RESOURCE_ROOT}/templates/*)
list(SORT files)
set(text "// Generated from resources/templates; do not edit.\n")
foreach(name IN LISTS files)
  file(READ ${RESOURCE_ROOT}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND text "{\"${name}\", std::string_view(\"${escaped}\", ${size})},\n")
endforeach()
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
