# Fails when a file of the program includes a part of platform/ by its path from the source
# root, which its include path would otherwise let through: the program sees platform_api only.
#   cmake -DROOT=<source dir> -P program_includes.cmake
file(GLOB_RECURSE sources
  ${ROOT}/app/* ${ROOT}/render/* ${ROOT}/scene/* ${ROOT}/picking/* ${ROOT}/overlay/*)
set(found "")
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]platform/")
  foreach(line ${includes})
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the program includes the platform's private parts:${found}")
endif()
