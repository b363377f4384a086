import QtQuick
import QtQuick.Templates as T
import Tesmora

// A small dark label above the control it explains.
T.ToolTip {
    id: control

    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 4
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 6
    padding: 8
    leftPadding: 10
    rightPadding: 10
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent
    delay: 400
    font: AppTheme.labelMedium.font

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: AppTheme.onSurface
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        radius: AppTheme.smallRadius
        color: AppTheme.divider
    }
}
