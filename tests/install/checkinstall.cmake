# Installs the build into PREFIX and checks the desktop integration: the program, a desktop file
# that desktop-file-validate accepts (when it is installed), the MIME type of *.vmr, and the icons.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

foreach(file bin/velmora share/applications/velmora.desktop share/mime/packages/velmora.xml
             share/icons/hicolor/scalable/apps/velmora.svg
             share/icons/hicolor/scalable/mimetypes/application-x-velmora.svg
             share/icons/hicolor/32x32/apps/velmora.png share/icons/hicolor/256x256/apps/velmora.png)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(READ "${PREFIX}/share/applications/velmora.desktop" desktop)
foreach(line "Exec=velmora %f" "MimeType=application/x-velmora;" "Icon=velmora")
  string(FIND "${desktop}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "velmora.desktop lacks the line ${line}")
  endif()
endforeach()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${PREFIX}/share/applications/velmora.desktop"
                  OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
else()
  message(STATUS "desktop-file-validate is not installed: the desktop file is not validated")
endif()

# The shared-MIME-info database built from the package file must know *.vmr.
find_program(UPDATE_MIME_DATABASE update-mime-database)
if(UPDATE_MIME_DATABASE)
  execute_process(COMMAND "${UPDATE_MIME_DATABASE}" "${PREFIX}/share/mime" RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "update-mime-database: ${out}")
  endif()
  file(READ "${PREFIX}/share/mime/globs2" globs)
  string(FIND "${globs}" "application/x-velmora:*.vmr" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the MIME database has no glob *.vmr for application/x-velmora")
  endif()
  file(READ "${PREFIX}/share/mime/subclasses" subclasses)
  string(FIND "${subclasses}" "application/x-velmora application/vnd.sqlite3" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "application/x-velmora is no sub-class of application/vnd.sqlite3")
  endif()
endif()
