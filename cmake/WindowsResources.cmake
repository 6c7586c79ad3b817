# The Windows program's resources: the logo, the icons and the manifest,
# compiled into the executable from resources/velmor.rc.

# The resource compiler needs the toolkit's include folder and defines.
if(wxWidgets_CONFIG_EXECUTABLE)
  # The resource compiler needs the toolkit's include folder and defines.
  execute_process(COMMAND ${wxWidgets_CONFIG_EXECUTABLE} --rescomp OUTPUT_VARIABLE rescomp
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(FIND "${rescomp}" " " first_space)
  string(SUBSTRING "${rescomp}" ${first_space} -1 rescomp)
  set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} ${rescomp}")
endif()
enable_language(RC)

# Adds the resources to `target`, with their files found by full path and the
# manifest's processor architecture matching the executable's (a mismatched
# common-controls dependency fails to load).
function(velmor_windows_resources target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(manifest_arch amd64)
  else()
    set(manifest_arch x86)
  endif()
  set(res ${PROJECT_SOURCE_DIR}/resources)
  set(gen ${PROJECT_BINARY_DIR}/generated)
  file(READ ${res}/velmor.manifest manifest)
  string(REPLACE "processorArchitecture=\"x86\"" "processorArchitecture=\"${manifest_arch}\""
         manifest "${manifest}")
  file(WRITE ${gen}/velmor.manifest "${manifest}")
  file(READ ${res}/velmor.rc script)
  string(REGEX REPLACE "\"(main\\.ico|tray\\.ico|logo\\.bmp)\"" "\"${res}/\\1\"" script "${script}")
  string(REPLACE "\"velmor.manifest\"" "\"${gen}/velmor.manifest\"" script "${script}")
  file(WRITE ${gen}/velmor.rc "${script}")
  set_property(SOURCE ${gen}/velmor.rc APPEND PROPERTY OBJECT_DEPENDS
               ${res}/main.ico ${res}/tray.ico ${res}/logo.bmp ${gen}/velmor.manifest)
  target_sources(${target} PRIVATE ${gen}/velmor.rc)
endfunction()
