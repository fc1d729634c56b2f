#pragma once
// The demo world that a first start seeds: accounts, rankings, channels and a handful of
// short H.264/AAC FLV videos with their covers, made here with libavcodec/libavformat.

#include <QString>

namespace vexilon::devserver {

class Store;

inline constexpr char kDefaultCoverName[] = "default_cover.jpg";

struct SeedResult {
    quint32 demoId = 0;
    int videos = 0;
};

// Fills an empty store; mediaDir receives the files.
bool seedDemoWorld(Store& store, const QString& mediaDir, const QString& demoDigest,
                   SeedResult* result, QString* error);

// A test-pattern video of the given length (H.264 + AAC in FLV); `variant` picks colours
// and tone.
bool writeTestVideo(const QString& path, double seconds, int variant, QString* error);
// A test-pattern JPEG picture.
bool writeTestJpeg(const QString& path, int width, int height, int variant, QString* error);

// The client's password digest for a text of Latin-1 characters: MD5 of those bytes as
// 32 lower-case hex digits. Empty for other texts.
QString passwordDigest(const QString& password);

}  // namespace vexilon::devserver
