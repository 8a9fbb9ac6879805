# skarvel_dds_export: DDS export of a picture.
add_library(skarvel_dds_export STATIC
  ${CMAKE_CURRENT_LIST_DIR}/export_dds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_result.cpp)
target_include_directories(skarvel_dds_export PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(skarvel_dds_export PUBLIC skarvel_dds_codec skarvel_core skarvel_image)
skarvel_target_options(skarvel_dds_export)
