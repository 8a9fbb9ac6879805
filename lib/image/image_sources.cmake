# The picture codecs' sources, in one place for every build that compiles
# them: the image library, the decoding helper (built without the
# sanitizers) and the fuzzing build (with clang's).
set(SKARVEL_IMAGE_SOURCES
  ${PROJECT_SOURCE_DIR}/lib/image/picture.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/file_type.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/bmp_read.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/bmp_write.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/dds_picture.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/jpeg_codec.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/png_codec.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/psd_read.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/psd_write.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/tga_read.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/tga_write.cpp
  ${PROJECT_SOURCE_DIR}/lib/image/versions.cpp)
