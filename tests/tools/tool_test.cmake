# Runs faultek-data on the sample packets: cmake -DTOOL=... -DFIXTURES=... -DWORK=... -P tool_test.cmake

# dump shows fixed-point values with their declared decimals and a point, and
# SQL timestamps as dates with their time (a packet of our own)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/kinds.xml" "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
  "<FIELD attrname=\"Price\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"8\"/>"
  "<FIELD attrname=\"Stamp\" fieldtype=\"SQLdateTime\"/></FIELDS><PARAMS/></METADATA><ROWDATA>"
  "<ROW Price=\"646.5\" Stamp=\"20050101T13:45:10250\"/></ROWDATA></DATAPACKET>")
execute_process(COMMAND "${TOOL}" dump "${WORK}/kinds.xml" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "646\\.50" OR NOT out MATCHES "2005-01-01 13:45:10\\.250")
  message(FATAL_ERROR "dump shows fixed-point or timestamp values wrongly (${rc}): ${out}${err}")
endif()
if(NOT EXISTS "${FIXTURES}/industry.cds")
  message(STATUS "sample packets not found in ${FIXTURES}; tool test skipped")
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run_tool expect_ok)
  execute_process(COMMAND "${TOOL}" ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_ok AND NOT rc EQUAL 0)
    message(FATAL_ERROR "faultek-data ${ARGN} failed (${rc}): ${err}")
  endif()
  if(NOT expect_ok)
    if(rc EQUAL 0)
      message(FATAL_ERROR "faultek-data ${ARGN} should have failed")
    endif()
    string(STRIP "${err}" err)
    if(err STREQUAL "" OR err MATCHES "\n")
      message(FATAL_ERROR "faultek-data ${ARGN} should say what went wrong in one line, said: '${err}'")
    endif()
  endif()
  set(tool_out "${out}" PARENT_SCOPE)
endfunction()

function(expect_same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${a}" "${b}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${a} differs from ${b}")
  endif()
endfunction()

# binary -> XML -> binary, byte for byte
run_tool(TRUE convert "${FIXTURES}/industry.cds" "${WORK}/industry.xml")
expect_same("${WORK}/industry.xml" "${FIXTURES}/industry.xml")
run_tool(TRUE convert "${FIXTURES}/industry.xml" "${WORK}/industry.cds")
expect_same("${WORK}/industry.cds" "${FIXTURES}/industry.cds")

run_tool(TRUE dump "${FIXTURES}/industry.cds")
if(NOT tool_out MATCHES "Computer Software" OR NOT tool_out MATCHES "IND_NAME")
  message(FATAL_ERROR "dump shows no records: ${tool_out}")
endif()
run_tool(TRUE dump "${FIXTURES}/Products.cds")
run_tool(TRUE check "${FIXTURES}/industry.cds")
run_tool(TRUE check "${WORK}/industry.xml")

# compact merges the history of a logged packet
run_tool(TRUE compact "${FIXTURES}/Products.cds" "${WORK}/products.cds")
run_tool(TRUE dump "${WORK}/products.cds")
if(NOT tool_out MATCHES "записей: 8" OR tool_out MATCHES "CHANGE_LOG")
  message(FATAL_ERROR "compact kept the history: ${tool_out}")
endif()

# a truncated copy, a missing file, a bad command and a bad target all fail
execute_process(COMMAND head -c 150 "${FIXTURES}/industry.cds" OUTPUT_FILE "${WORK}/truncated.cds" RESULT_VARIABLE rc)
file(SIZE "${WORK}/truncated.cds" small)
if(NOT rc EQUAL 0 OR NOT small EQUAL 150)
  message(FATAL_ERROR "could not make a truncated copy")
endif()
run_tool(FALSE check "${WORK}/truncated.cds")
run_tool(FALSE dump "${WORK}/truncated.cds")
run_tool(FALSE check "${WORK}/missing.cds")
run_tool(FALSE no-such-command)
run_tool(FALSE convert "${FIXTURES}/industry.cds" "${WORK}/industry.txt")
run_tool(FALSE convert "${FIXTURES}/industry.cds")
message(STATUS "faultek-data tool test passed")
