import QtQuick

// A row renderer of the video square (the three lists each have their own, all alike).
SquareRow {}
