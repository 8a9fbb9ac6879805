# The public API's encoder timed as a user's program calls it, for the Python
# module's benchmark (bench/python_module_bench.py).
if(TARGET skarvel_lib)
  add_executable(api_encode_bench ${CMAKE_CURRENT_LIST_DIR}/api_encode_bench.cpp)
  target_link_libraries(api_encode_bench PRIVATE skarvel::skarvel)
  skarvel_target_options(api_encode_bench)
endif()
