# velmor_byte_array(FILE OUT): sets OUT to FILE's bytes as the body of a C++
# array ("0x4d,0x5a,..."), sixteen to a line; an empty file is an error.
# Included by the scripts that embed files in the Linux executables.
function(velmor_byte_array file out)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "${file} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
