# The DDS reader's sources, in one place for every build that compiles them:
# the reader library, the decoding helper (built without the sanitizers) and
# the fuzzing build (with clang's). The standalone list adds the BC7 decoder
# the reader shares with the codec library.
set(SKARVEL_DDS_READER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bc1_3_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc4_5_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc6h_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel_masks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dds_pixel_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dds_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dds_reader_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dxgi_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mask_pixels.cpp)
set(SKARVEL_DDS_READER_STANDALONE_SOURCES
  ${SKARVEL_DDS_READER_SOURCES}
  ${CMAKE_CURRENT_LIST_DIR}/bc7_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc7_tables.cpp)
