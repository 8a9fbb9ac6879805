# The BC7 benchmark: our encoder's three efforts against bc7enc (from
# richgel999/bc7enc_rdo, built outside the project) on the same photographs.
# Point the build at a checkout of that repository with
#   -DSKARVEL_PEER_BC7ENC_RDO=/path/to/bc7enc_rdo
# Without it the benchmark measures ours alone and says the peer is missing.
set(SKARVEL_PEER_BC7ENC_RDO "" CACHE PATH "A checkout of richgel999/bc7enc_rdo for the BC7 benchmark")
find_path(BC7_BENCH_STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb)
if(BC7_BENCH_STB_INCLUDE_DIR AND TARGET skarvel_lib)
  # corpus_bench.cpp: folders of PNG files at their own sizes (--corpus), and
  # DDS files of any encoder measured through our reader (--measure).
  add_executable(bc7_bench ${CMAKE_CURRENT_LIST_DIR}/bc7_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/bc7_bench_peers.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/corpus_bench.cpp)
  target_include_directories(bc7_bench PRIVATE ${BC7_BENCH_STB_INCLUDE_DIR})
  # Ours through the public API; the codecs' static library only for the
  # line naming the instruction set the encoder runs, which the API does not tell.
  target_link_libraries(bc7_bench PRIVATE skarvel::skarvel skarvel_codecs Threads::Threads)
  skarvel_target_options(bc7_bench)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bc7_bench_peers.cpp PROPERTIES COMPILE_OPTIONS "-w")
  if(SKARVEL_PEER_BC7ENC_RDO)
    if(EXISTS ${SKARVEL_PEER_BC7ENC_RDO}/bc7enc.cpp AND EXISTS ${SKARVEL_PEER_BC7ENC_RDO}/rgbcx.cpp)
      # The peer's own sources, compiled from its folder with its own flags
      # (-O3, as its release build), into the benchmark alone.
      add_library(bc7_bench_bc7enc STATIC ${SKARVEL_PEER_BC7ENC_RDO}/bc7enc.cpp ${SKARVEL_PEER_BC7ENC_RDO}/rgbcx.cpp)
      target_include_directories(bc7_bench_bc7enc PUBLIC ${SKARVEL_PEER_BC7ENC_RDO})
      target_compile_options(bc7_bench_bc7enc PRIVATE -O3 -fno-strict-aliasing -w)
      execute_process(COMMAND git -C ${SKARVEL_PEER_BC7ENC_RDO} log -1 --format=%h\ %cs
                      OUTPUT_VARIABLE bc7enc_version OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT bc7enc_version)
        set(bc7enc_version "unknown commit")
      endif()
      target_link_libraries(bc7_bench PRIVATE bc7_bench_bc7enc)
      target_compile_definitions(bc7_bench PRIVATE SKARVEL_HAVE_BC7ENC_RDO
                                 SKARVEL_BC7ENC_RDO_VERSION="richgel999/bc7enc_rdo ${bc7enc_version}")
    else()
      message(WARNING "SKARVEL_PEER_BC7ENC_RDO=${SKARVEL_PEER_BC7ENC_RDO} holds no bc7enc.cpp and rgbcx.cpp")
    endif()
  endif()
else()
  message(STATUS "bc7_bench skipped: libstb-dev and the shared library are needed")
endif()
