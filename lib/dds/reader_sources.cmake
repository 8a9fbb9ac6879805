# The DDS reader's sources, in one place for every build that compiles them:
# the reader library, the decoding helper (built without the sanitizers) and
# the fuzzing build (with clang's). The standalone list adds the BC7 decoder
# the reader shares with the block codecs.
set(SKARVEL_DDS_READER_SOURCES
  ${PROJECT_SOURCE_DIR}/lib/codecs/bc1_3/bc1_3_decode.cpp
  ${PROJECT_SOURCE_DIR}/lib/codecs/bc4_5/bc4_5_decode.cpp
  ${PROJECT_SOURCE_DIR}/lib/codecs/bc6h_7/bc6h_decode.cpp
  ${PROJECT_SOURCE_DIR}/lib/dds/channel_masks.cpp
  ${PROJECT_SOURCE_DIR}/lib/dds/dds_pixel_format.cpp
  ${PROJECT_SOURCE_DIR}/lib/dds/dds_reader.cpp
  ${PROJECT_SOURCE_DIR}/lib/dds/dds_reader_error.cpp
  ${PROJECT_SOURCE_DIR}/lib/dds/dxgi_formats.cpp
  ${PROJECT_SOURCE_DIR}/lib/dds/mask_pixels.cpp)
set(SKARVEL_DDS_READER_STANDALONE_SOURCES
  ${SKARVEL_DDS_READER_SOURCES}
  ${PROJECT_SOURCE_DIR}/lib/codecs/bc6h_7/bc7_decode.cpp
  ${PROJECT_SOURCE_DIR}/lib/codecs/bc6h_7/bc7_tables.cpp)
