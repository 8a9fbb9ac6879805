# The conversion benchmark: skarvel-cli against ImageMagick on one folder of
# photographs (DDS, PNG, JPEG, TGA). Not a test: run it with
#   cmake --build build --target bench_convert
find_program(SKARVEL_BENCH_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(SKARVEL_BENCH_PYTHON AND TARGET skarvel-cli)
  add_custom_target(bench_convert
    COMMAND ${SKARVEL_BENCH_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/convert/convert_bench.py --cli $<TARGET_FILE:skarvel-cli>
    DEPENDS skarvel-cli skarvel-decode
    USES_TERMINAL
    COMMENT "Converting photographs with skarvel-cli and ImageMagick")
endif()
