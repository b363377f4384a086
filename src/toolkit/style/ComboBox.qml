import QtQuick
import QtQuick.Templates as T
import Tesmora

// A filled drop-down (field colour, radius 12, a chevron at the end) whose list opens on the
// surface colour: every row white text, the chosen one tinted with the accent, the hovered one
// with the hover overlay.
T.ComboBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding, 40)
    leftPadding: 12
    rightPadding: 12 + indicator.width
    font: AppTheme.bodyMedium.font

    delegate: ItemDelegate {
        width: ListView.view ? ListView.view.width : implicitWidth
        text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                               : modelData
        highlighted: control.highlightedIndex === index
        checked: control.currentIndex === index
        font: control.font
        hoverEnabled: control.hoverEnabled
    }

    indicator: ThemeIcon {
        x: control.width - width - 8
        y: (control.height - height) / 2
        name: control.popup.visible ? "expand_less" : "expand_more"
        color: control.enabled ? AppTheme.onSurface : AppTheme.disabledForeground
        size: 22
    }

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? AppTheme.onSurface : AppTheme.disabledForeground
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 40
        radius: AppTheme.fieldRadius
        color: AppTheme.fieldFill
        border.width: control.visualFocus ? AppTheme.fieldFocusedBorderWidth : 1
        border.color: control.visualFocus ? AppTheme.fieldFocusedBorder : AppTheme.fieldEnabledBorder
    }

    popup: T.Popup {
        y: control.height + 4
        width: control.width
        height: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 320)
        topPadding: 6
        bottomPadding: 6
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
        }
        background: Rectangle {
            radius: AppTheme.fieldRadius
            color: AppTheme.surface
            border.color: AppTheme.withOpacity(AppTheme.onSurface, 0.12)
        }
    }
}
