# The DDS reader's decoding speed against Pillow's (bench/dds_read_bench.py).
if(TARGET skarvel_lib)
  add_executable(dds_read_bench ${CMAKE_CURRENT_LIST_DIR}/dds_read_bench.cpp)
  target_link_libraries(dds_read_bench PRIVATE skarvel::skarvel)
  skarvel_target_options(dds_read_bench)
endif()
