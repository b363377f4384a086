import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Tesmora

// A dialog on the card colour with radius 16, a white title and a dimmed page behind it.
T.Dialog {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))

    padding: 24
    font: AppTheme.bodyMedium.font

    background: Rectangle {
        color: AppTheme.card
        radius: AppTheme.cardRadius
    }

    header: Text {
        text: control.title
        visible: control.title
        elide: Text.ElideRight
        font: AppTheme.headlineSmall.font
        color: AppTheme.onBackground
        padding: 24
        bottomPadding: 0
        textFormat: Text.PlainText
    }

    T.Overlay.modal: Rectangle { color: AppTheme.scrim }
    T.Overlay.modeless: Rectangle { color: AppTheme.scrim }
}
