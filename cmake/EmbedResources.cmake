# Writes a C++ source that holds files as byte arrays, named as resources.
#
#   cmake -DLIST=<embed list> -DOUTPUT=<file.cpp> -P EmbedResources.cmake
#
# The list has one "NAME file" pair a line; files are relative to the list.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ByteArray.cmake)

get_filename_component(base "${LIST}" DIRECTORY)
file(STRINGS "${LIST}" lines REGEX "^[^#]")
set(arrays "")
set(table "")
set(index 0)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([A-Za-z0-9_]+)[ \t]+(.+)$" matched "${line}")
  if(NOT matched)
    message(FATAL_ERROR "${LIST}: cannot read the line '${line}'")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(file "${base}/${CMAKE_MATCH_2}")
  velmor_byte_array("${file}" bytes)
  string(APPEND arrays "const unsigned char resource${index}[] = {\n    ${bytes}\n};\n")
  string(APPEND table "    {\"${name}\", resource${index}, sizeof resource${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(CONFIGURE OUTPUT "${OUTPUT}.new" CONTENT [=[
// Generated from @LIST@ by EmbedResources.cmake; do not edit.
#include "platform/linux/embedded_resources.h"

#include <cstring>

namespace {
@arrays@
const EmbeddedResource kResources[] = {
@table@};
} // namespace

const EmbeddedResource* FindEmbeddedResource(const char* name) {
    for (const EmbeddedResource& resource : kResources) {
        if (std::strcmp(resource.name, name) == 0) {
            return &resource;
        }
    }
    return nullptr;
}
]=] @ONLY)
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
