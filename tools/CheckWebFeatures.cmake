# Checks the include rule of web/ (run with cmake -DSOURCE_DIR=<root> -P):
# the shared folders (front, handler, render, site, access) never include a
# feature folder, and a feature folder (every other folder of web/: pages,
# forums, feeds, ...) includes the shared folders and itself, never another
# feature. Features reach the shared code through registration (page
# handler type ids, markup writer installers), so nothing shared needs to
# know them. Files at the top of web/ (the module's id table) are shared
# too. Prints every include that breaks the rule and fails.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckWebFeatures: pass -DSOURCE_DIR=<source root>")
endif()

set(shared_folders front handler render site access)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/web/*.h ${SOURCE_DIR}/web/*.cpp ${SOURCE_DIR}/web/*.inc)
list(SORT sources)
set(broken "")
foreach(source IN LISTS sources)
  if(source MATCHES "^web/([^/]+)/")
    set(own ${CMAKE_MATCH_1})
    list(FIND shared_folders ${own} ownShared)
  else()
    set(own "")
    set(ownShared 0)
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"web/")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "\"web/([^/\"]+)/")
      continue()
    endif()
    set(used ${CMAKE_MATCH_1})
    if(used STREQUAL own)
      continue()
    endif()
    list(FIND shared_folders ${used} usedShared)
    if(usedShared GREATER -1)
      continue()
    endif()
    string(STRIP "${line}" line)
    if(ownShared GREATER -1)
      string(APPEND broken "\n  ${source}: the shared code web/${own} includes the feature web/${used}: ${line}")
    else()
      string(APPEND broken "\n  ${source}: the feature web/${own} includes another feature, web/${used}: ${line}")
    endif()
  endforeach()
endforeach()

if(broken)
  list(JOIN shared_folders ", " shared_text)
  message(FATAL_ERROR "web/ feature folders: includes that break the rule (a feature may use "
                      "${shared_text} and itself; the shared folders use no feature):${broken}")
endif()
list(LENGTH sources count)
message(STATUS "web/ feature folders: ${count} files keep the include rule")
