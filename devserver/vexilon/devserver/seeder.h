#pragma once
// The demo world that a first start seeds: accounts, rankings, channels and a few dozen
// H.264/AAC FLV videos with their covers, made here with libavcodec/libavformat.

#include <QString>

namespace vexilon::devserver {

class Store;

inline constexpr char kDefaultCoverName[] = "default_cover.jpg";

struct SeedResult {
    quint32 demoId = 0;
    int videos = 0;
};

// The full demo catalogue adds this many videos to the landscape channel and to the demo
// account, so that the app's lists have pages to turn.
// With them the newest ranking holds 25 public videos, the landscape channel 21 and the demo
// account 11 (two of them public).
inline constexpr int kCatalogueChannelVideos = 19;
inline constexpr int kCatalogueOwnVideos = 9;
// The length of the full catalogue's videos (a key frame every second).
inline constexpr double kCatalogueVideoSeconds = 24.0;

// Fills an empty store; mediaDir receives the files. Without `fullCatalogue` only the six
// videos of the small world are made.
bool seedDemoWorld(Store& store, const QString& mediaDir, const QString& demoDigest,
                   SeedResult* result, QString* error, bool fullCatalogue = true);

// A test-pattern video of the given length (H.264 + AAC in FLV); `variant` picks colours
// and tone.
bool writeTestVideo(const QString& path, double seconds, int variant, QString* error);
// The same video copied from the machine's cache of them (made there first if need be).
bool copyTestVideo(const QString& path, double seconds, int variant, QString* error);
// A test-pattern JPEG picture: frame `frameIndex` of the pattern of writeTestVideo.
bool writeTestJpeg(const QString& path, int width, int height, int variant, QString* error,
                   int frameIndex = 3);

// The client's password digest for a text of Latin-1 characters: MD5 of those bytes as
// 32 lower-case hex digits. Empty for other texts.
QString passwordDigest(const QString& password);

}  // namespace vexilon::devserver
