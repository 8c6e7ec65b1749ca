# --- The user's journeys on a real X server ---------------------------------
# Each journey of tests/xwindow/journeys.py (first start, own account with a
# checked account number, categories three ways, entries in the account book,
# an MT940 import taken over, reports printed to PDF, the XML backup restored
# from the start assistant, closing and opening the database, a saved view
# sorted in the sort dialog and another renamed in its list, the bank-access
# assistant from the assistants' menu and from the account editor up to a
# server where nothing listens, quitting with
# and without turnovers not taken over) drives the sanitizer build on an Xvfb
# of its own with openbox, a fresh home and input through XTest only, and
# reads the windows back by their titles and by OCR. A step that does not
# show what it should, a program that died or a sanitizer report fails the
# journey; each step's screenshot, the program's log and the files it wrote
# go to tests/artefacts/journeys/<journey> in the build tree. Without Xvfb,
# openbox, xdotool, tesseract, ImageMagick or python3-xlib a journey skips
# (77).
if(TARGET zentavo AND CMAKE_CXX_FLAGS MATCHES "fsanitize=address")
  set(_journeys_script ${CMAKE_CURRENT_LIST_DIR}/journeys.py)
  # The journeys are the script's own list, so that a new one is registered
  # when the script changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_journeys_script})
  execute_process(COMMAND /usr/bin/python3 ${_journeys_script} --list
                  OUTPUT_VARIABLE _journeys RESULT_VARIABLE _journeys_listed
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _journeys_listed EQUAL 0)
    message(FATAL_ERROR "tests/xwindow/journeys.py --list failed (${_journeys_listed})")
  endif()
  string(REPLACE "\n" ";" _journeys "${_journeys}")
  foreach(_journey IN LISTS _journeys)
    set(_journey_test app_journey_${_journey}_on_x11)
    add_test(NAME ${_journey_test}
             COMMAND /usr/bin/python3 ${_journeys_script}
                     --program $<TARGET_FILE:zentavo>
                     --artefacts ${CMAKE_BINARY_DIR}/tests/artefacts/journeys
                     ${_journey})
    # A journey keeps the sanitized program and the OCR busy: two cores each.
    set_tests_properties(${_journey_test} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 PROCESSORS 2
                         LABELS "x11;journey")
  endforeach()
  # Journeys that reach what the program cannot do yet: a new category from
  # the menu bar while the category window is open (the main window's menu
  # bar makes the main window the active one). It runs by hand
  # (tests/xwindow/journeys.py --program PROGRAM --artefacts DIR NAME) and
  # go into the suite when those work.
  foreach(_journey categories_from_menu)
    set_tests_properties(app_journey_${_journey}_on_x11 PROPERTIES DISABLED TRUE)
  endforeach()
endif()
