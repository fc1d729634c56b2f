import QtQuick

// A panel without the setup method its row names.
Item {}
