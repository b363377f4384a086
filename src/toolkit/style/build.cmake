# The application's Quick Controls style (module TesmoraStyle): Button, CheckBox, TextField,
# ScrollBar and Dialog drawn from AppTheme; every other control falls back to Basic. Toolkit
# selects it before the first QML engine loads, so a page's plain `Button` is themed.
qt_add_library(tesmora_style STATIC)
qt_add_qml_module(tesmora_style
  URI TesmoraStyle
  VERSION 1.0
  QML_FILES
    ${CMAKE_CURRENT_LIST_DIR}/Button.qml
    ${CMAKE_CURRENT_LIST_DIR}/CheckBox.qml
    ${CMAKE_CURRENT_LIST_DIR}/TextField.qml
    ${CMAKE_CURRENT_LIST_DIR}/ScrollBar.qml
    ${CMAKE_CURRENT_LIST_DIR}/Dialog.qml
  IMPORTS QtQuick.Controls.Basic
  NO_PLUGIN
  OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/TesmoraStyle
)
target_link_libraries(tesmora_style PRIVATE Qt6::Quick Qt6::QuickControls2)
target_link_libraries(tesmora_core PUBLIC tesmora_style)
