# The picture codecs' sources, in one place for every build that compiles
# them: the image library, the decoding helper (built without the
# sanitizers) and the fuzzing build (with clang's).
set(SKARVEL_IMAGE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bmp_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bmp_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dds_picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psd_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psd_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tga_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tga_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/versions.cpp)
