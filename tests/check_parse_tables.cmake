# Fails when the committed parse tables are not what make_parse_tables writes
# from the grammar table. Regenerate them with:
#   cmake --build build --target parse_tables
execute_process(COMMAND ${GENERATOR} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_parse_tables failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMMITTED} ${OUTPUT} RESULT_VARIABLE diff)
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "src/parser/parse_tables.inc is out of date; regenerate it with: cmake --build build --target parse_tables")
endif()
