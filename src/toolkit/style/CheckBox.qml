import QtQuick
import QtQuick.Shapes
import QtQuick.Templates as T
import Tesmora

// An accent check box: an outlined rounded square, filled with the accent and a white tick when
// checked. The hand cursor over box and label while enabled.
T.CheckBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 6
    spacing: 8
    font: AppTheme.bodyMedium.font

    indicator: Rectangle {
        objectName: "checkIndicator"
        implicitWidth: 20
        implicitHeight: 20
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 4
        color: control.checked ? AppTheme.primary : "transparent"
        border.width: 2
        border.color: !control.enabled ? AppTheme.disabledForeground
                      : control.checked || control.visualFocus ? AppTheme.primary : AppTheme.muted

        Shape {
            anchors.fill: parent
            visible: control.checkState === Qt.Checked
            ShapePath {
                strokeColor: AppTheme.onPrimary
                strokeWidth: 2.5
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 5; startY: 10.5
                PathLine { x: 8.5; y: 14 }
                PathLine { x: 15; y: 6.5 }
            }
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? AppTheme.onBackground : AppTheme.disabledForeground
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }

    HoverHandler { cursorShape: AppTheme.clickCursor(control.enabled) }
}
