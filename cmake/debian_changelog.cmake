# Writes the Debian changelog from NEWS.md, at every build (cmake -P):
#
#   cmake -DNEWS=NEWS.md -DVERSION=2.2.0 -DPACKAGE=zelk -DMAINTAINER='Name <address>'
#         -DSOURCE_DIR=... -DOUTPUT=changelog -DEPOCH_OUTPUT=source_date_epoch -P debian_changelog.cmake
#
# A version of NEWS.md is a heading "## VERSION" or "## VERSION (YYYY-MM-DD)",
# and each of its paragraphs or list items becomes an item of the version's
# entry. A dated version's entry takes its date (at midnight, UTC); the
# newest, undated, takes SOURCE_DATE_EPOCH, or else the time of the last
# commit of SOURCE_DIR, or else NEWS.md's own, so that two builds of the same
# sources write the same bytes. The newest version must be VERSION. That
# time is written to EPOCH_OUTPUT too, for cpack (which dates the files in
# the packages by SOURCE_DATE_EPOCH). Files are rewritten only when their
# bytes change.
cmake_minimum_required(VERSION 3.20)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(newest_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_program(git_program git)
  set(failed 1)
  if(git_program)
    execute_process(COMMAND ${git_program} -C ${SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE newest_epoch RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(failed OR NOT newest_epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP ${NEWS} newest_epoch "%s" UTC)
  endif()
endif()
if(NOT newest_epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a count of seconds: ${newest_epoch}")
endif()

# The seconds since 1970 of midnight, UTC, of a civil date (the days from
# the civil date, by eras of 400 years, as Howard Hinnant counts them).
function(epoch_of_date year month day out)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  if(month GREATER 2)
    math(EXPR shifted_month "${month} - 3")
  else()
    math(EXPR shifted_month "${month} + 9")
  endif()
  math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR seconds "(${era} * 146097 + ${day_of_era} - 719468) * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# The date as Debian's changelog writes it; string(TIMESTAMP) formats the
# time that SOURCE_DATE_EPOCH says.
function(changelog_date epoch out)
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(${out} "${date}" PARENT_SCOPE)
endfunction()

file(READ ${NEWS} news)
set(changelog "")
set(entry_version "")
set(entry_items "")
set(item "")
set(newest "")
# Ends the item being read, if any, as "  * first line" and "    more".
macro(end_item)
  if(NOT item STREQUAL "")
    string(APPEND entry_items "  * ${item}\n")
    set(item "")
  endif()
endmacro()
macro(end_entry)
  end_item()
  if(NOT entry_version STREQUAL "")
    if(entry_items STREQUAL "")
      message(FATAL_ERROR "${NEWS}: version ${entry_version} has no news")
    endif()
    if(entry_day STREQUAL "")
      if(NOT changelog STREQUAL "")
        message(FATAL_ERROR "${NEWS}: version ${entry_version} is older than another but has no date")
      endif()
      set(epoch ${newest_epoch})
    else()
      epoch_of_date(${entry_year} ${entry_month} ${entry_day} epoch)
    endif()
    changelog_date(${epoch} date)
    string(APPEND changelog "${PACKAGE} (${entry_version}) unstable; urgency=medium\n\n${entry_items}\n"
      " -- ${MAINTAINER}  ${date}\n\n")
    if(newest STREQUAL "")
      set(newest ${entry_version})
      set(written_epoch ${epoch})
    endif()
  endif()
endmacro()
# Line by line, with no list between: a line may hold ";" or brackets.
while(NOT news STREQUAL "")
  string(FIND "${news}" "\n" end)
  if(end EQUAL -1)
    set(line "${news}")
    set(news "")
  else()
    string(SUBSTRING "${news}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${news}" ${end} -1 news)
  endif()
  if(line MATCHES "^## ")
    end_entry()
    if(NOT line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+)( \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\))?$")
      message(FATAL_ERROR "${NEWS}: not a version heading: ${line}")
    endif()
    set(entry_version ${CMAKE_MATCH_1})
    set(entry_year ${CMAKE_MATCH_3})
    set(entry_month ${CMAKE_MATCH_4})
    set(entry_day ${CMAKE_MATCH_5})
    # Without the leading zeros, which math() would read as octal.
    string(REGEX REPLACE "^0" "" entry_month "${entry_month}")
    string(REGEX REPLACE "^0" "" entry_day "${entry_day}")
    set(entry_items "")
  elseif(entry_version STREQUAL "")
    # The words before the first version are about the file.
  elseif(line STREQUAL "")
    end_item()
  elseif(line MATCHES "^- (.*)")
    end_item()
    set(item "${CMAKE_MATCH_1}")
  elseif(item STREQUAL "")
    set(item "${line}")
  else()
    string(STRIP "${line}" line)
    string(APPEND item "\n    ${line}")
  endif()
endwhile()
end_entry()
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${NEWS}: the newest version is '${newest}', not ${VERSION}")
endif()

string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}")
file(WRITE ${OUTPUT}.new "${changelog}")
configure_file(${OUTPUT}.new ${OUTPUT} COPYONLY)
file(WRITE ${EPOCH_OUTPUT}.new "${written_epoch}\n")
configure_file(${EPOCH_OUTPUT}.new ${EPOCH_OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.new ${EPOCH_OUTPUT}.new)
