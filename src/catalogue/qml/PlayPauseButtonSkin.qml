// The play/pause toggle: the play picture while the video is not playing, the pause picture
// while it plays (selected).
PlayerButtonSkin {
    pictureName: host.selected ? "pauseButton" : "playButton"
}
