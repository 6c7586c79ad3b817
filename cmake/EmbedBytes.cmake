# Writes a C++ source that holds one file's bytes as an array.
#
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DNAME=<array> -DHEADER=<header>
#
# The array is NAMESPACE::NAME, its size NAMESPACE::NAMESize; HEADER declares them.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ByteArray.cmake)

velmor_byte_array("${INPUT}" bytes)
get_filename_component(source "${INPUT}" NAME)
file(CONFIGURE OUTPUT "${OUTPUT}.new" CONTENT [=[
// Generated from @source@ by EmbedBytes.cmake; do not edit.
#include "@HEADER@"

namespace @NAMESPACE@ {
const unsigned char @NAME@[] = {
    @bytes@
};
const std::size_t @NAME@Size = sizeof @NAME@;
} // namespace @NAMESPACE@
]=] @ONLY)
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
