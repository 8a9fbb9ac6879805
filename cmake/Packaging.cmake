# The Debian packages, made from an installation to the prefix:
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
# Three packages, one per install component:
#   skarvel         the programs: every install() rule that names no component,
#                   so a new installed file (a thumbnailer entry, say) needs no
#                   change here
#   libskarvel1     the shared library (component "lib")
#   libskarvel-dev  its headers, pkg-config and CMake files and the
#                   unversioned link (component "dev")
#   python3-skarvel the Python module (component "python"), where the build
#                   found pybind11
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Skarvel developers")
set(CPACK_PACKAGE_CONTACT "Skarvel developers <dev@skarvel.invalid>")
# Each package's summary is the first line of its own description:
# CPACK_PACKAGE_DESCRIPTION_SUMMARY would head all three.
set(skarvel_package_summary "batch image converter for BMP, DDS, JPEG, PNG, PSD and TGA")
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

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified lib dev)
if(TARGET skarvel_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
endif()
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME skarvel)
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${skarvel_package_summary}\n${CPACK_PACKAGE_DESCRIPTION}")

set(skarvel_library_package libskarvel${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${skarvel_library_package})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIB_DESCRIPTION
    "Skarvel's texture compressor as a shared library
libskarvel encodes and decodes BC1 to BC7 blocks, makes mip-map chains
and writes DDS textures with Skarvel's own compressor, byte for byte as
skarvel-cli writes them, and reads DDS, BMP, TGA, PSD, PNG and JPEG
files. It has a C++ and a C interface.")
# The shlibs file tells packages built against the library which version
# they need. CPack has no per-package switch for it; it is written for
# files with a SONAME only, which the programs' package has none of.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The dynamic linker's cache is refreshed by dpkg's trigger, as Debian's
# own library packages do it.
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/lib/debian/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libskarvel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${skarvel_library_package} (= ${PROJECT_VERSION})")
# Headers and text files only: nothing for dpkg-shlibdeps to look at.
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "Skarvel's texture compressor: development files
The headers (skarvel/texture.h for C++20, skarvel/skarvel.h for C), the
pkg-config file skarvel.pc and the CMake package (find_package(skarvel),
target skarvel::skarvel) for building programs with libskarvel.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-skarvel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# dpkg-shlibdeps would look for libskarvel1 among the installed packages; the
# module's needs are known: the library of the same version, the Python its
# file name's ABI tag names, NumPy, and the C++ runtime the library pulls in.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${skarvel_library_package} (= ${PROJECT_VERSION}), python3 (>= ${SKARVEL_PYTHON_VERSION}~), \
python3 (<< ${SKARVEL_PYTHON_NEXT_VERSION}), python3-numpy, libc6, libstdc++6, libgcc-s1")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Skarvel's texture compressor for Python
The module skarvel encodes NumPy arrays as BC1 to BC7 blocks and decodes
them, writes DDS textures with mip-map chains and every option of
skarvel-cli, and reads DDS, BMP, TGA, PSD, PNG and JPEG files into arrays.
It releases the GIL and encodes on every core.")

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian package: configure with -DCMAKE_INSTALL_PREFIX=/usr for one that installs to /usr")
endif()

include(CPack)
