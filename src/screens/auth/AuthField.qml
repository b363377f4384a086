import QtQuick
import QtQuick.Controls
import Tesmora

// A labelled text field of the account pages with its validation message under it and an
// optional eye button that toggles hidden input.
Column {
    id: field
    property string label
    property string icon
    property alias text: input.text
    property alias input: input
    property string errorText
    property bool hidden: false
    property bool hasEye: false
    property bool compact: false
    signal eyeClicked()
    signal accepted()
    spacing: 4

    Text {
        text: field.label
        color: AppTheme.muted
        font.pixelSize: field.compact ? 12 : 13
        textFormat: Text.PlainText
    }
    TextField {
        id: input
        width: field.width
        height: field.compact ? 40 : 46
        color: AppTheme.onBackground
        topPadding: 0
        bottomPadding: 0
        leftPadding: 40
        rightPadding: field.hasEye ? 40 : 10
        font.pixelSize: field.compact ? 14 : 15
        echoMode: field.hidden ? TextInput.Password : TextInput.Normal
        onAccepted: field.accepted()
        background: Rectangle {
            radius: AppTheme.fieldRadius
            color: AppTheme.fieldFill
            border.width: field.errorText.length ? AppTheme.fieldErrorBorderWidth
                          : input.activeFocus ? AppTheme.fieldFocusedBorderWidth : 1
            border.color: field.errorText.length ? AppTheme.fieldErrorBorder
                          : input.activeFocus ? AppTheme.fieldFocusedBorder : AppTheme.fieldEnabledBorder
        }
        ThemeIcon {
            anchors.verticalCenter: parent.verticalCenter
            x: 10
            name: field.icon
            color: AppTheme.muted
            size: 20
        }
        ThemeIcon {
            objectName: "eyeButton"
            visible: field.hasEye
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: 10
            // Open eye while hidden, crossed eye while shown.
            name: field.hidden ? "visibility" : "visibility_off"
            color: AppTheme.muted
            size: 20
            MouseArea { anchors.fill: parent; anchors.margins: -6; cursorShape: Qt.PointingHandCursor; onClicked: field.eyeClicked() }
        }
    }
    Text {
        visible: field.errorText.length > 0
        text: field.errorText
        color: AppTheme.error
        font.pixelSize: 12
        textFormat: Text.PlainText
    }
}
