# skarvel_shell: the driver (entry, message loop, pass, shutdown) and the
# batch conversion.
add_library(skarvel_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/driver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch.cpp)
target_include_directories(skarvel_shell PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(skarvel_shell PUBLIC
  skarvel_core skarvel_ui skarvel_dds_export skarvel_log skarvel_platform PkgConfig::DEVIL)
if(TARGET skarvel_decode)
  target_link_libraries(skarvel_shell PUBLIC skarvel_decode)
  target_compile_definitions(skarvel_shell PRIVATE SKARVEL_ISOLATED_DECODE)
endif()
skarvel_target_options(skarvel_shell)
