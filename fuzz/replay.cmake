# The suite's side of the fuzz targets: each target's source built with the
# normal compiler and a replay main, run over its seed corpus as a test.
#   pelmo_fuzz_replay(name SOURCE file.cpp LIBS lib ... CORPUS folder)
function(pelmo_fuzz_replay name)
    cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "LIBS" ${ARGN})
    add_executable(${name}_replay ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS} pelmo_test_env)
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${ARG_CORPUS})
    set_tests_properties(${name}_replay PROPERTIES TIMEOUT 300)
endfunction()
