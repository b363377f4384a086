# The application's Quick Controls style (module TesmoraStyle): Button, CheckBox, TextField,
# ScrollBar, Dialog, ComboBox, ItemDelegate, Menu, MenuItem and ToolTip drawn from AppTheme; every
# other control falls back to Basic. Toolkit selects it before the first QML engine loads, so a
# page's plain `Button` is themed.
set(_tesmora_style_files Button.qml CheckBox.qml TextField.qml ScrollBar.qml Dialog.qml ComboBox.qml
  ItemDelegate.qml Menu.qml MenuItem.qml ToolTip.qml)
set(_tesmora_style_paths)
foreach(f ${_tesmora_style_files})
  # The module's qmldir names each file relative to itself.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/${f} PROPERTIES QT_RESOURCE_ALIAS ${f})
  list(APPEND _tesmora_style_paths ${CMAKE_CURRENT_LIST_DIR}/${f})
endforeach()
qt_add_library(tesmora_style ${TESMORA_LIBRARY_KIND})
qt_add_qml_module(tesmora_style
  URI TesmoraStyle
  VERSION 1.0
  QML_FILES ${_tesmora_style_paths}
  IMPORTS QtQuick.Controls.Basic
  NO_PLUGIN
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/TesmoraStyle
)
target_link_libraries(tesmora_style PRIVATE Qt6::Quick)
target_link_libraries(tesmora_core PUBLIC tesmora_style)
