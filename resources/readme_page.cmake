# Renders README.md as a page of its own: cmark's HTML (raw HTML left out)
# inside a UTF-8 document.
#   cmake -DCMARK=... -DINPUT=README.md -DTEMPLATE=readme_page.html.in -DOUTPUT=... -P readme_page.cmake
execute_process(COMMAND ${CMARK} --to html --safe ${INPUT} OUTPUT_VARIABLE BODY
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmark failed on ${INPUT}: ${result}")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
