# Redraws the pictures into a scratch folder and compares them byte for byte.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${PYTHON} ${SOURCE}/make_pictures.py ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_pictures.py failed: ${status}")
endif()
foreach(name skarvel-102.ico skarvel-32.png title-112.bmp no-preview-110.bmp)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SCRATCH}/${name} ${SOURCE}/${name}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${name} differs from what make_pictures.py draws")
  endif()
endforeach()
