# The texture compressor: raw pixels in, a DDS file out through a byte sink.
add_library(skarvel_dds_codec STATIC
  ${CMAKE_CURRENT_LIST_DIR}/compress_dds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dds_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dxt_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_pixels.cpp)
target_include_directories(skarvel_dds_codec PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(skarvel_dds_codec PRIVATE Threads::Threads)
skarvel_target_options(skarvel_dds_codec)
# The block encoder is the hot loop of every DXT3 export; it gets the
# optimiser's full effort in every build but the debug one.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(skarvel_dds_codec PRIVATE -O3)
endif()
