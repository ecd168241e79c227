# Regenerates the committed parse tables: runs make_parse_tables into a
# temporary file beside OUTPUT and puts it in OUTPUT's place only when the
# generator succeeds, so that a grammar with a conflict leaves the committed
# tables as they were. The target parse_tables runs this:
#   cmake --build build --target parse_tables
set(temporary ${OUTPUT}.tmp)
execute_process(COMMAND ${GENERATOR} OUTPUT_FILE ${temporary} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${temporary})
  message(FATAL_ERROR "make_parse_tables failed (${rc}); ${OUTPUT} is left as it was")
endif()
file(RENAME ${temporary} ${OUTPUT})
