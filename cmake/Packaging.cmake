# The Debian package, made from an installation to the prefix:
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
# Everything the install() rules of the project put in place is packaged,
# so a new installed file (a thumbnailer entry, say) needs no change here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Skarvel developers")
set(CPACK_PACKAGE_CONTACT "Skarvel developers <dev@skarvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch image converter for BMP, DDS, JPEG, PNG, PSD and TGA")
set(CPACK_PACKAGE_DESCRIPTION
    "Skarvel converts pictures between BMP, DDS, JPEG, PNG, PSD and TGA, one or
many at a time, for people who move pictures into and out of the DDS
texture format. DDS output comes from Skarvel's own texture compressor:
DXT3 with a full mip-map chain where the sides allow it, else
uncompressed 32-bit.

The desktop program, skarvel, asks for the files in an Open dialog with a
preview, and for the destination and format in a Save As dialog.
skarvel-cli does the same for scripts and terminals. Every picture is
decoded in a helper process of its own, so a malformed file fails alone.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the programs are linked with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian package: configure with -DCMAKE_INSTALL_PREFIX=/usr for one that installs to /usr")
endif()

include(CPack)
