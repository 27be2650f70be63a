# zelmor_layer(<folder> [DEPENDS <lower folders>...])
#
# Called from a folder's own CMakeLists.txt. Builds the folder's sources into
# the library zelmor_<folder> and hands its *_test.cpp files to the one
# unit-test binary. Files are globbed (CONFIGURE_DEPENDS), so a file added to
# the folder is picked up without editing CMake. DEPENDS names the folders
# whose libraries this one uses; each must come earlier in ZELMOR_LAYERS.
function(zelmor_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "DEPENDS")
  list(FIND ZELMOR_LAYERS ${folder} own_rank)
  if(own_rank LESS 0)
    message(FATAL_ERROR "${folder}/ is not listed in ZELMOR_LAYERS")
  endif()
  foreach(lower ${ARG_DEPENDS})
    list(FIND ZELMOR_LAYERS ${lower} lower_rank)
    if(lower_rank LESS 0 OR NOT lower_rank LESS own_rank)
      message(FATAL_ERROR "${folder}/ may not depend on ${lower}/: only on folders listed before it in ZELMOR_LAYERS")
    endif()
  endforeach()

  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources)
  set(tests)
  foreach(src ${all_sources})
    if(src MATCHES "_test\\.cpp$")
      list(APPEND tests ${src})
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZELMOR_TEST_SOURCES ${tests})
  # For the include check: what this layer's sources may include.
  set_property(GLOBAL PROPERTY ZELMOR_DEPENDS_${folder} "${ARG_DEPENDS}")
  # A file named *_avx2.cpp holds code entered only where the processor has AVX2.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    foreach(src ${sources})
      if(src MATCHES "_avx2\\.cpp$")
        set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS -mavx2)
      endif()
    endforeach()
  endif()

  list(TRANSFORM ARG_DEPENDS PREPEND zelmor_ OUTPUT_VARIABLE lower_libraries)
  if(sources)
    add_library(zelmor_${folder} STATIC ${sources})
    target_include_directories(zelmor_${folder} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(zelmor_${folder} PUBLIC ${lower_libraries})
  else()
    # A folder of headers only.
    add_library(zelmor_${folder} INTERFACE)
    target_include_directories(zelmor_${folder} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(zelmor_${folder} INTERFACE ${lower_libraries})
  endif()
endfunction()
