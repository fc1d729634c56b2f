#pragma once
// H.264 (libx264) and AAC (FFmpeg's own encoder) through libavcodec. Single-threaded
// objects: MediaEncoder runs them on its worker thread.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include <vexilon/media/capturesettings.h>

namespace vexilon::media {

struct VideoPacket {
    QByteArray annexB;         // one access unit, NAL units behind start codes
    std::int64_t ptsMs = 0;    // presentation time
    std::int64_t dtsMs = 0;    // decoding time (equal without B-frames)
    bool keyFrame = false;
    qint64 captureNs = 0;      // capture time of the frame, for latency figures
};

struct AudioPacket {
    QByteArray raw;            // one raw AAC frame
    std::int64_t ptsMs = 0;
    qint64 captureNs = 0;
};

class H264Encoder {
public:
    H264Encoder();
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // settings.size is the encoded (portrait) size. preset: "ultrafast" or "veryfast".
    bool open(const CaptureSettings& settings, const char* preset = "ultrafast", QString* error = nullptr);
    bool isOpen() const;
    // The encoder's global header: SPS and PPS in Annex B form.
    QByteArray extradata() const;
    // Encodes one upright frame of any size and format (scaled to the encoded size).
    // Packets come out at once (zero latency, no B-frames).
    std::vector<VideoPacket> encode(const QImage& upright, std::int64_t ptsMs, qint64 captureNs = 0);
    std::vector<VideoPacket> flush();
    CaptureSettings settings() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

class AacEncoder {
public:
    AacEncoder();
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    // Mono input at sampleRate; bitRate in bits per second.
    bool open(int sampleRate = 44100, int bitRate = 64000, QString* error = nullptr);
    bool isOpen() const;
    // AudioSpecificConfig, the AAC sequence header.
    QByteArray audioSpecificConfig() const;
    // Appends 16-bit mono samples; returns the frames completed. ptsMs of the first
    // sample ever given is startMs; later times follow from the sample count.
    std::vector<AudioPacket> encode(const QByteArray& s16Mono, std::int64_t startMs, qint64 captureNs = 0);
    int sampleRate() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace vexilon::media
