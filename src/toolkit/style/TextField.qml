import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Tesmora

// A filled text field: fill 16213E, padding 16, radius 12; no border at rest, the accent (2) when
// focused, the error colour (1) when `error` is set (the `error` property is this style's).
T.TextField {
    id: control
    property bool error: false

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    padding: AppTheme.fieldPadding
    font: AppTheme.bodyLarge.font
    color: enabled ? AppTheme.onBackground : AppTheme.disabledForeground
    selectionColor: AppTheme.primary
    selectedTextColor: AppTheme.onPrimary
    placeholderTextColor: AppTheme.fieldHint
    verticalAlignment: TextInput.AlignVCenter

    PlaceholderText {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 48
        radius: AppTheme.fieldRadius
        color: AppTheme.fieldFill
        border.width: control.error ? AppTheme.fieldErrorBorderWidth
                      : control.activeFocus ? AppTheme.fieldFocusedBorderWidth : (control.enabled ? 1 : 0)
        border.color: control.error ? AppTheme.fieldErrorBorder
                      : control.activeFocus ? AppTheme.fieldFocusedBorder : AppTheme.fieldEnabledBorder
    }
}
