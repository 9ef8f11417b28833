# The program's image resources (":/images/..."), compiled into velmora_app.
# Tool-bar icons that the freedesktop icon theme has are taken at build time from Debian's
# public-domain tango-icon-theme (the running desktop's theme is asked first, QIcon::fromTheme);
# the lock icons and the window icon are our own drawings (tools/makeicons), kept in images/.
set(VELMORA_TANGO_DIR /usr/share/icons/Tango/24x24/actions
    CACHE PATH "Folder of the Tango theme's 24-pixel action icons")

set(tango_icons
  filenew=document-new fileopen=document-open filesave=document-save
  editundo=edit-undo editredo=edit-redo editcut=edit-cut editcopy=edit-copy editpaste=edit-paste
  textbold=format-text-bold textitalic=format-text-italic textunder=format-text-underline)
set(own_icons filedecrypt fileencrypt formatencrypt niblock32)

set(entries "")
foreach(pair IN LISTS tango_icons)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 ours)
  list(GET parts 1 theme)
  set(source "${VELMORA_TANGO_DIR}/${theme}.png")
  if(EXISTS "${source}")
    string(APPEND entries "    <file alias=\"images/${ours}.png\">${source}</file>\n")
  else()
    message(WARNING "${source} is missing (scripts/install-deps.sh installs tango-icon-theme): "
                    "the action shows the desktop theme's icon or none")
  endif()
endforeach()
foreach(ours IN LISTS own_icons)
  string(APPEND entries
         "    <file alias=\"images/${ours}.png\">${CMAKE_CURRENT_LIST_DIR}/images/${ours}.png</file>\n")
endforeach()

file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/images.qrc" CONTENT
"<!DOCTYPE RCC>
<RCC version=\"1.0\">
<qresource prefix=\"/\">
${entries}</qresource>
</RCC>
")
target_sources(velmora_app PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/images.qrc")
