# skarvel_dds_reader: DDS files of every format and layout into 8-bit RGBA.
# No dependencies beyond the BC7 decoder of the codec library.
include(${CMAKE_CURRENT_LIST_DIR}/reader_sources.cmake)
add_library(skarvel_dds_reader STATIC ${SKARVEL_DDS_READER_SOURCES})
target_include_directories(skarvel_dds_reader PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(skarvel_dds_reader PUBLIC skarvel_dds_codec)
skarvel_target_options(skarvel_dds_reader)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(skarvel_dds_reader PRIVATE -O3)
endif()
