# Compiler warnings and sanitizers for every target of the project.
# Targets call skarvel_target_options(<target>).
function(skarvel_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  # GCC 12 at -O3 takes the copies it inlines from std::string's operator+
  # and std::vector's insert for overlapping or overflowing ones (GCC bugs
  # 105329, 105651, 106199, fixed in GCC 13). The same code is checked by
  # these warnings at -O2 (RelWithDebInfo, Debian's own flags) and by Clang.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
                           $<$<CONFIG:Release>:-Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread>)
  endif()
  if(SKARVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(SKARVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
