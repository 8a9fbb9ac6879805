# skarvel_decode: loads images through the helper program skarvel-decode,
# which runs DevIL in its own process under time and memory limits.
#
# The helper is built without the sanitizers: it exists to contain crashes
# of the uninstrumented library, and its address-space limit cannot coexist
# with the sanitizer's shadow memory. Programs find it beside themselves, so
# it goes to the shared bin folder of the build tree.
add_executable(skarvel-decode
  ${CMAKE_CURRENT_LIST_DIR}/decode_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode_protocol.cpp)
target_include_directories(skarvel-decode PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(skarvel-decode PRIVATE PkgConfig::DEVIL)
target_compile_options(skarvel-decode PRIVATE -fno-sanitize=all)
target_link_options(skarvel-decode PRIVATE -fno-sanitize=all)
set_target_properties(skarvel-decode PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
skarvel_target_options(skarvel-decode)
install(TARGETS skarvel-decode RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

add_library(skarvel_decode STATIC
  ${CMAKE_CURRENT_LIST_DIR}/isolated_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode_protocol.cpp)
target_include_directories(skarvel_decode PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(skarvel_decode PUBLIC PkgConfig::DEVIL)
target_compile_definitions(skarvel_decode PRIVATE SKARVEL_DECODER_BUILD_PATH="$<TARGET_FILE:skarvel-decode>")
add_dependencies(skarvel_decode skarvel-decode)
skarvel_target_options(skarvel_decode)
