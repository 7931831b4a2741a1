# ft_library(name DIR dir [DEPS ...]): one library per layer, from every .cpp in its folder.
function(ft_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# ft_tests(dir DEPS ...): one test program per *_test.cpp in dir, each test case a CTest test.
include(GoogleTest)
function(ft_tests dir)
  cmake_parse_arguments(ARG "" "" "DEPS;SERIAL" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  foreach(src ${tests})
    get_filename_component(stem "${src}" NAME_WE)
    get_filename_component(group "${dir}" NAME)
    set(exe "${group}_${stem}")
    add_executable(${exe} "${src}")
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    # SERIAL names test programs that drive many simulated phones at once: they run alone,
    # since beside a full parallel run their phones' protocol waits can run out.
    set(serial FALSE)
    if(stem IN_LIST ARG_SERIAL)
      set(serial TRUE)
    endif()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      # The group is the label (CI runs some groups again under ThreadSanitizer). Two
      # environment properties: a ";" inside one ENVIRONMENT value would be lost on the way.
      PROPERTIES LABELS "${group}"
                 RUN_SERIAL ${serial}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                 ENVIRONMENT_MODIFICATION "FT_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
