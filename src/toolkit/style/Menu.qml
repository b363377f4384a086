import QtQuick
import QtQuick.Templates as T
import Tesmora

// A menu on the surface colour with rounded corners and a faint border.
T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 0
    topPadding: 6
    bottomPadding: 6

    delegate: MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 44
        radius: AppTheme.fieldRadius
        color: AppTheme.surface
        border.color: AppTheme.withOpacity(AppTheme.onSurface, 0.12)
    }
}
