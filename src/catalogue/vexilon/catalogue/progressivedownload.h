#pragma once
// Stored videos play as progressive downloads. Qt Multimedia's GStreamer back end reads a
// network address through a uridecodebin in streaming mode, where the FLV demuxer runs in
// push mode; GStreamer 1.22's demuxer frees the seek event too early on that road (a
// use-after-free on every seek: "gst_mini_object_unref: assertion ... failed", and now and
// then a crash). With download buffering the demuxer pulls from the download (a temporary
// file that fetches byte ranges as needed), seeks through its own path, and the player's
// buffer progress is the share of the file that has arrived.
//
// enable() installs, once per process, a hook on GstBin's "element-added" that turns on
// "download" for every uridecodebin as it is added, before it has its address.

namespace vexilon::catalogue::progressivedownload {

void enable();
// Whether enable() has run and the hook is in place.
bool enabled();

}  // namespace vexilon::catalogue::progressivedownload
