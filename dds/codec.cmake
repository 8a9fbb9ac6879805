# The texture compressor: raw pixels in, a DDS file out through a byte sink.
# One unit per block format (format_*.cpp, listed in formats_table.cpp), per
# block codec (dxt_block: colour; explicit_alpha_block; interpolated_block and
# its endpoint search: BC4 and DXT5 alpha), plus the header, the chain and its filters.
add_library(skarvel_dds_codec STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bc7_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc7_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc7_encode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc7_fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc7_mode6_lanes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc7_partition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc7_rotation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc7_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/block_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colour_polish.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compress_dds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compress_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dds_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dxt_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dxt_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/explicit_alpha_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_bc4_bc5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_bc7.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_dxt1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_dxt3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_dxt5.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_uncompressed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instruction_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpolated_block.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpolated_lanes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpolated_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/level_effects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mip_chain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mip_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_pixels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/three_colour_block.cpp)
target_include_directories(skarvel_dds_codec PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(skarvel_dds_codec PRIVATE Threads::Threads)
skarvel_target_options(skarvel_dds_codec)
# The block encoder is the hot loop of every DXT3 export; it gets the
# optimiser's full effort in every build but the debug one.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_compile_options(skarvel_dds_codec PRIVATE -O3)
endif()
# The BC7 encoder's estimates choose with comparisons inside loops that run
# across partitions: without trapping maths the compiler may vectorise them
# (results are the same; floating-point exceptions are never looked at).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bc7_encode.cpp ${CMAKE_CURRENT_LIST_DIR}/bc7_fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc7_mode6_lanes.cpp ${CMAKE_CURRENT_LIST_DIR}/bc7_partition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bc7_rotation.cpp PROPERTIES COMPILE_OPTIONS -fno-trapping-math)
# No floating-point contraction, so every variant of the encoder gives the
# same bytes whatever instructions it may use.
target_compile_options(skarvel_dds_codec PRIVATE -ffp-contract=off)

# On x86-64 the block encoders (DXT and BC7) are built twice more, for AVX2
# (x86-64-v3) and for AVX-512 (x86-64-v4) processors, and the widest the
# processor runs is chosen at run time (instruction_set.h). Each file keeps
# the codec library's flags: the BC7 ones get -fno-trapping-math from their
# source property above.
function(skarvel_codec_variant name march)
  string(TOUPPER ${name} upper)
  set(sources dxt_block.cpp interpolated_search.cpp interpolated_lanes.cpp colour_polish.cpp bc7_encode.cpp bc7_fit.cpp
    bc7_mode6_lanes.cpp bc7_partition.cpp bc7_rotation.cpp)
  list(TRANSFORM sources PREPEND ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/)
  add_library(skarvel_codec_${name} OBJECT ${sources})
  target_include_directories(skarvel_codec_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(skarvel_codec_${name} PRIVATE SKARVEL_CODEC_VARIANT=${name} SKARVEL_HAVE_${upper})
  target_compile_options(skarvel_codec_${name} PRIVATE -march=${march} -ffp-contract=off)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(skarvel_codec_${name} PRIVATE -O3)
  endif()
  skarvel_target_options(skarvel_codec_${name})
  if(name STREQUAL "avx512" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 takes the lanes that AVX-512 intrinsics leave undefined for
    # uninitialised data (a false warning in its own headers).
    target_compile_options(skarvel_codec_${name} PRIVATE -Wno-uninitialized -Wno-maybe-uninitialized)
  endif()
  # The codec library goes into libskarvel too, so lib/CMakeLists.txt
  # builds it position independent: these objects join it.
  set_target_properties(skarvel_codec_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_sources(skarvel_dds_codec PRIVATE $<TARGET_OBJECTS:skarvel_codec_${name}>)
  target_compile_definitions(skarvel_dds_codec PUBLIC SKARVEL_HAVE_${upper})
endfunction()

if(NOT SKARVEL_DXT_SIMD)
  # As another processor builds it: no x86 vector instructions named, and
  # SIMDe in its portable form.
  target_compile_options(skarvel_dds_codec PRIVATE -U__SSE__ -U__SSE2__ -U__AVX2__ -DSIMDE_NO_NATIVE)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  skarvel_codec_variant(avx2 x86-64-v3)
  skarvel_codec_variant(avx512 x86-64-v4)
endif()
