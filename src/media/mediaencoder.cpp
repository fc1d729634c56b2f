/*
 * Encodes camera frames and sound on a worker thread and hands them back as FLV tag bodies.
 * MediaEncoder computes stream times from an epoch shared by picture and sound, then queues calls
 * to EncoderWorker, whose signals return to the owner's thread. Calls and results carry a
 * generation number, raised by open() and stop(), so leftovers of an earlier run are recognised
 * and dropped. Pushes count only between start() or reconfigure() and stop(). The queue keeps its
 * order, so a run's sequence headers precede its media.
 */
#include <vexilon/media/mediaencoder.h>

#include <vexilon/media/encoders.h>
#include <vexilon/media/preview.h>
#include <vexilon/media/sources.h>
#include <vexilon/protocol/flv.h>

namespace vexilon::media {

namespace {

QByteArray toQByteArray(const flv::Bytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

flv::ByteView view(const QByteArray& b)
{
    return {reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size())};
}

}  // namespace

// Lives on the worker thread; every member is touched only there.
class EncoderWorker : public QObject {
    Q_OBJECT
public:
    // The sequence headers carry headerTs: 0 for a new stream, the stream's time now
    // when a running stream changes its settings.
    void open(quint64 gen, const CaptureSettings& s, bool audio, const QByteArray& preset, quint32 headerTs)
    {
        gen_ = gen;
        video_ = std::make_unique<H264Encoder>();
        audio_.reset();
        QString err;
        if (!video_->open(s, preset.constData(), &err)) {
            // With both encoders null, the frames still to come for this run are ignored.
            video_.reset();
            emit failed(gen, err);
            return;
        }
        const QByteArray seq = toQByteArray(flv::avcSequenceHeaderFromExtradata(view(video_->extradata())));
        // A decoder needs SPS and PPS before the first picture. The tag counts as a key frame, and
        // its capture time is 0 because it holds no picture.
        emit videoTag(gen, headerTs, seq, true, 0);
        if (audio) {
            audio_ = std::make_unique<AacEncoder>();
            if (!audio_->open(kAudioSampleRate, 64000, &err)) {
                audio_.reset();
                emit failed(gen, err);
                return;
            }
            emit audioTag(gen, headerTs, toQByteArray(flv::aacSequenceHeader(view(audio_->audioSpecificConfig()))));
        }
    }

    void close(quint64 gen)
    {
        // A close for another run must not take away the encoders now open.
        if (gen != gen_)
            return;
        video_.reset();
        audio_.reset();
    }

    void encodeVideo(quint64 gen, const QImage& sensorFrame, qint64 ptsMs, qint64 captureNs)
    {
        if (gen != gen_ || !video_)
            return;
        for (const VideoPacket& p : video_->encode(uprightFrame(sensorFrame), ptsMs, captureNs)) {
            const auto type = p.keyFrame ? flv::FrameType::Key : flv::FrameType::Inter;
            // The tag is timed by dts and carries pts minus dts as its composition offset, which
            // is 0 while the encoder uses no B-frames.
            const QByteArray body = toQByteArray(
                flv::avcNaluTag(view(p.annexB), type, static_cast<std::int32_t>(p.ptsMs - p.dtsMs)));
            emit videoTag(gen, static_cast<quint32>(p.dtsMs), body, p.keyFrame, p.captureNs);
        }
    }

    void encodeAudio(quint64 gen, const QByteArray& pcm, qint64 startMs, qint64 captureNs)
    {
        if (gen != gen_ || !audio_)
            return;
        // One hand-over for all the frames of a chunk: fewer wake-ups of the UI thread.
        QList<quint32> times;
        QList<QByteArray> bodies;
        for (const AudioPacket& p : audio_->encode(pcm, startMs, captureNs)) {
            times.append(static_cast<quint32>(p.ptsMs));
            bodies.append(toQByteArray(flv::aacRawTag(view(p.raw))));
        }
        // A chunk too short to fill an AAC frame gives no packet, and then nothing is sent.
        if (!times.isEmpty())
            emit audioTags(gen, times, bodies);
    }

signals:
    void videoTag(quint64 gen, quint32 ts, const QByteArray& body, bool key, qint64 captureNs);
    void audioTag(quint64 gen, quint32 ts, const QByteArray& body);
    void audioTags(quint64 gen, const QList<quint32>& ts, const QList<QByteArray>& bodies);
    void failed(quint64 gen, const QString& reason);

private:
    quint64 gen_ = 0;
    std::unique_ptr<H264Encoder> video_;
    std::unique_ptr<AacEncoder> audio_;
};

MediaEncoder::MediaEncoder(QObject* parent)
    : QObject(parent), pendingVideo_(std::make_shared<std::atomic<int>>(0))
{
    thread_.setObjectName(QStringLiteral("MediaEncoder"));
    // Created without a parent, since an object that has one cannot be moved to another thread.
    worker_ = new EncoderWorker;
    worker_->moveToThread(&thread_);
    // Lets the worker be deleted as its own thread ends, not from the owner's thread.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // With this object as context the handlers run in its thread and may use its members. A tag
    // can already be waiting there when stop() is called, hence the check on arrival.
    connect(worker_, &EncoderWorker::videoTag, this,
            [this](quint64 gen, quint32 ts, const QByteArray& body, bool key, qint64 captureNs) {
                if (gen == generation_ && running_) {
                    // After new settings the encoders start over; the stream's times never go back.
                    lastVideoTs_ = std::max(lastVideoTs_, ts);
                    emit videoTag(lastVideoTs_, body, key, captureNs);
                }
            });
    connect(worker_, &EncoderWorker::audioTag, this, [this](quint64 gen, quint32 ts, const QByteArray& body) {
        if (gen == generation_ && running_) {
            lastAudioTs_ = std::max(lastAudioTs_, ts);
            emit audioTag(lastAudioTs_, body);
        }
    });
    connect(worker_, &EncoderWorker::audioTags, this,
            [this](quint64 gen, const QList<quint32>& times, const QList<QByteArray>& bodies) {
                // Checked again for each tag, because a receiver of audioTag may stop or
                // reconfigure the encoder in the middle of the list.
                for (qsizetype i = 0; i < times.size() && gen == generation_ && running_; ++i) {
                    lastAudioTs_ = std::max(lastAudioTs_, times[i]);
                    emit audioTag(lastAudioTs_, bodies[i]);
                }
            });
    connect(worker_, &EncoderWorker::failed, this, [this](quint64 gen, const QString& reason) {
        if (gen == generation_)
            emit failed(reason);
    });
    thread_.start();
}

MediaEncoder::~MediaEncoder()
{
    thread_.quit();
    // Without waiting, the thread object would be destroyed while the worker might still be
    // encoding.
    thread_.wait();
}

void MediaEncoder::start(const CaptureSettings& settings, bool withAudio)
{
    open(settings, withAudio, -1);
}

void MediaEncoder::reconfigure(const CaptureSettings& settings)
{
    // Keeping the epoch makes the stream's time run on. The arguments are evaluated before open()
    // calls stop(), which clears running_. When nothing runs, this amounts to a start with the
    // last audio choice.
    open(settings, withAudio_, running_ ? epochNs_ : -1);
}

void MediaEncoder::open(const CaptureSettings& settings, bool withAudio, qint64 epochNs)
{
    // Queues the old run's close ahead of the new open.
    stop();
    settings_ = settings;
    withAudio_ = withAudio;
    running_ = true;
    epochNs_ = epochNs;
    // A new stream counts from 0; a reconfigured one keeps its last times, which the tag handlers
    // use as a lower bound.
    if (epochNs < 0)
        lastVideoTs_ = lastAudioTs_ = 0;
    lastVideoPtsMs_ = -1;
    // A change 12.5 s into the stream gives 12500. Capture times must come from the same clock as
    // monotonicNs() for this to fit.
    const quint32 headerTs =
        epochNs < 0 ? 0 : static_cast<quint32>(std::max<qint64>(0, (monotonicNs() - epochNs) / 1'000'000));
    const quint64 gen = ++generation_;
    // Frames of the old run may still be queued; they count down the old counter, which they
    // share, and leave the new one alone.
    pendingVideo_ = std::make_shared<std::atomic<int>>(0);
    QMetaObject::invokeMethod(worker_, [w = worker_, gen, settings, withAudio, preset = preset_, headerTs] {
        w->open(gen, settings, withAudio, preset, headerTs);
    }, Qt::QueuedConnection);
}

void MediaEncoder::stop()
{
    if (!running_)
        return;
    running_ = false;
    // Sent with the old number, so it must come before the increment that makes late results
    // stale.
    QMetaObject::invokeMethod(worker_, [w = worker_, gen = generation_] { w->close(gen); }, Qt::QueuedConnection);
    ++generation_;
}

qint64 MediaEncoder::epoch(qint64 captureNs)
{
    // The first picture or sound to arrive sets time 0 for both, which keeps them in step.
    if (epochNs_ < 0)
        epochNs_ = captureNs;
    return epochNs_;
}

void MediaEncoder::pushVideo(const QImage& sensorFrame, qint64 captureNs)
{
    if (!running_ || sensorFrame.isNull())
        return;
    // Two frames may be waiting or in work. Beyond that new ones are dropped, so a slow encoder
    // causes gaps instead of growing delay and memory.
    if (pendingVideo_->load() >= 2) {
        ++dropped_;
        return;
    }
    // Frames go on the stream on the class's frame grid (a camera's ticks jitter, and two of
    // them can come a few milliseconds apart): a frame takes the nearest slot of the grid,
    // and one whose slot is taken already is a burst and skipped. A player whose clock runs
    // at the stream's frame rate never sees two frames in one interval.
    qint64 ptsMs = std::max<qint64>(0, (captureNs - epoch(captureNs)) / 1'000'000);
    if (settings_.frameRate > 0) {
        // At 10 frames per second the interval is 100 ms: 260 ms becomes 300, and a next frame at
        // 340 ms also becomes 300 and is skipped.
        const qint64 interval = 1000 / settings_.frameRate;
        ptsMs = (ptsMs + interval / 2) / interval * interval;
        if (lastVideoPtsMs_ >= 0 && ptsMs <= lastVideoPtsMs_)
            return;
    }
    // Reached only by accepted frames, so one dropped for backlog leaves its slot free.
    lastVideoPtsMs_ = ptsMs;
    pendingVideo_->fetch_add(1);
    QMetaObject::invokeMethod(worker_, [w = worker_, gen = generation_, sensorFrame, ptsMs, captureNs,
                                        pending = pendingVideo_] {
        w->encodeVideo(gen, sensorFrame, ptsMs, captureNs);
        // Counted down even when the worker skipped the frame as stale, or the limit would stay
        // used up.
        pending->fetch_sub(1);
    }, Qt::QueuedConnection);
}

void MediaEncoder::pushAudio(const QByteArray& s16Mono, qint64 captureNs)
{
    if (!running_ || !withAudio_ || s16Mono.isEmpty())
        return;
    // The sound of a chunk ends at its capture time, so it began its duration earlier.
    const qint64 durationNs = (s16Mono.size() / 2) * 1'000'000'000LL / kAudioSampleRate;
    // For example, 8820 bytes are 4410 samples, which at 44100 Hz last 100 ms.
    const qint64 begin = captureNs - durationNs;
    // Sound that began before the epoch, as when a picture came first, is placed at 0.
    const qint64 startMs = std::max<qint64>(0, (begin - epoch(begin)) / 1'000'000);
    QMetaObject::invokeMethod(worker_, [w = worker_, gen = generation_, s16Mono, startMs, captureNs] {
        w->encodeAudio(gen, s16Mono, startMs, captureNs);
    }, Qt::QueuedConnection);
}

amf0::Properties MediaEncoder::metaData(const CaptureSettings& s, bool withAudio)
{
    amf0::Properties p;
    // Rounded down to even as in H264Encoder::open, so that the announced size is the encoded one:
    // 321 becomes 320.
    p.emplace_back("width", amf0::Value::number(s.size.width() & ~1));
    p.emplace_back("height", amf0::Value::number(s.size.height() & ~1));
    p.emplace_back("framerate", amf0::Value::number(s.frameRate));
    // FLV's codec numbers: 7 is AVC, and 10 below is AAC.
    p.emplace_back("videocodecid", amf0::Value::number(7));
    // Bytes per second to kbit/s: 38000 gives 304.
    p.emplace_back("videodatarate", amf0::Value::number(s.bandwidthBytes * 8 / 1000.0));
    if (withAudio) {
        p.emplace_back("audiocodecid", amf0::Value::number(10));
        p.emplace_back("audiosamplerate", amf0::Value::number(kAudioSampleRate));
        p.emplace_back("audiosamplesize", amf0::Value::number(16));
        p.emplace_back("stereo", amf0::Value::boolean(false));
        // In kbit/s; has to agree with the 64000 the worker passes to AacEncoder::open.
        p.emplace_back("audiodatarate", amf0::Value::number(64));
    }
    p.emplace_back("encoder", amf0::Value::string("Vexilon libavcodec"));
    return p;
}

}  // namespace vexilon::media

#include "mediaencoder.moc"
