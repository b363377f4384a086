import QtQuick

Window {
    width: 1280
    height: 720
    visible: true
    title: "Tesmora"
    color: "#0F0F23"
}
