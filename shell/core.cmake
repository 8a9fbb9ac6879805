add_library(skarvel_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_state.cpp)
foreach(src paths.cpp settings.cpp)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${src})
    target_sources(skarvel_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${src})
  endif()
endforeach()
target_include_directories(skarvel_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(skarvel_core PUBLIC skarvel_log skarvel_platform PkgConfig::DEVIL)
skarvel_target_options(skarvel_core)
