# cmake -DTHUMBNAILER=... -DDOCUMENT=... -DOUTPUT=... -P RenderThumbnail.cmake: the thumbnailer's picture of the
# document at the size of the application's thumbnails (144 pixels), in OUTPUT. A machine without a GL context cannot
# render it: then OUTPUT is removed and the build goes on with a warning.
file(REMOVE ${OUTPUT})
execute_process(COMMAND ${THUMBNAILER} -s 144 ${DOCUMENT} ${OUTPUT} RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(WARNING "the example's thumbnail could not be rendered: ${error}")
endif()
