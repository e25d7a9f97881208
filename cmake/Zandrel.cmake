# Helpers that keep each folder's CMakeLists to a line or two: a folder is one library
# (or one test binary) made of the sources it holds, so adding a module needs no build edit.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
add_compile_definitions(QT_NO_KEYWORDS)

# zandrel_library(<target> [DEPS <targets...>])
# A static library of every .cpp in the calling folder; its include root is src/ (or the
# folder given by INCLUDE_ROOT) so that headers are included as "platform/rtl/Format.h".
function(zandrel_library target)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT ARG_INCLUDE_ROOT)
    set(ARG_INCLUDE_ROOT ${PROJECT_SOURCE_DIR}/src)
  endif()
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(sources)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${ARG_INCLUDE_ROOT})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    # A folder whose modules are still to come: an interface library keeps the chain linkable.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${ARG_INCLUDE_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# zandrel_test(<target> [DEPS <targets...>] [WIDGETS])
# One GoogleTest binary of every .cpp in the calling folder, registered with CTest as one test.
# WIDGETS runs it on the offscreen platform. Tests get a private HOME, XDG folders and
# LOCALAPPDATA below the build tree so they never touch the user's own files.
function(zandrel_test target)
  cmake_parse_arguments(ARG "WIDGETS" "TIMEOUT" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} zandrel_testmain GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    ZANDREL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    ZANDREL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    ZANDREL_TESTS_DIR="${CMAKE_BINARY_DIR}/tests")
  add_test(NAME ${target} COMMAND ${target})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env "ZANDREL_TEST_ROOT=${CMAKE_BINARY_DIR}/testroot/${target}")
  if(ARG_WIDGETS)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${env}")
endfunction()
