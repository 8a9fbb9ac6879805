# The conversion benchmark: skarvel-cli against ImageMagick on one folder of
# photographs (DDS, PNG, JPEG, TGA). Not a test: run it with
#   cmake --build build --target bench_convert
# With -DSKARVEL_BENCH_BASELINE_CLI=/other/build/bin/skarvel-cli, that other
# build is measured beside this one in the same run, on the photographs as
# PNG, JPEG, TGA and BMP files converted to PNG, JPEG and DDS.
find_program(SKARVEL_BENCH_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(SKARVEL_BENCH_BASELINE_CLI "" CACHE FILEPATH
    "another skarvel-cli build, with its skarvel-decode beside it, that bench_convert measures beside this one")
if(SKARVEL_BENCH_PYTHON AND TARGET skarvel-cli)
  set(bench_convert_arguments --cli $<TARGET_FILE:skarvel-cli>)
  if(SKARVEL_BENCH_BASELINE_CLI)
    list(APPEND bench_convert_arguments --baseline-cli ${SKARVEL_BENCH_BASELINE_CLI} --count 12
         --inputs jpg,png,tga,bmp --formats png,jpg,dds,dds:dxt1 --magick dds)
  endif()
  add_custom_target(bench_convert
    COMMAND ${SKARVEL_BENCH_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/convert/convert_bench.py ${bench_convert_arguments}
    DEPENDS skarvel-cli skarvel-decode
    USES_TERMINAL
    COMMENT "Converting photographs with skarvel-cli and its peers")
endif()
