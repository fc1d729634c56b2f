/*
 * Generates synthetic pictures and sound, and decides whether those or the hardware sources are
 * handed out. Both generators run on a timer: a tick makes a frame or a block of samples, stamps
 * it with the shared monotonic clock and emits it, sound passing through the gain step first. The
 * choice of source rests on one process-wide mode that is read at each query, so changing it
 * affects sources created later and leaves existing ones alone. The test camera needs a capture
 * mode before it can start.
 */
#include <vexilon/media/sources.h>

#include <QDateTime>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "sources_qt.h"

namespace vexilon::media {

qint64 monotonicNs()
{
    // Started once, by the first call, with initialisation that the language makes thread-safe;
    // readings count from that moment.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed();
}

// ---- AudioSource --------------------------------------------------------------------

void AudioSource::setGain(int gain)
{
    gain_ = std::clamp(gain, 0, 100);
}

void AudioSource::deliver(QByteArray pcm, qint64 captureNs)
{
    // At 50 the samples pass untouched. Otherwise each is scaled by gain/50 in int and clamped: at
    // gain 100 a sample of 20000 becomes 40000 and is cut to 32767 instead of wrapping negative.
    if (gain_ != 50) {
        auto* s = reinterpret_cast<qint16*>(pcm.data());
        const qsizetype n = pcm.size() / 2;
        const int g = gain_;
        for (qsizetype i = 0; i < n; ++i) {
            const int v = s[i] * g / 50;
            s[i] = static_cast<qint16>(std::clamp(v, -32768, 32767));
        }
    }
    emit pcmCaptured(pcm, captureNs);
}

// ---- TestPatternCamera --------------------------------------------------------------

void TestPatternCamera::drawCaptureCode(QPainter& p, QSize size, quint32 value)
{
    // A width of 250 gives cells of 15 pixels and a left margin of 5. The highest bit comes first:
    // loop index 17 falls in row 1, column 1 if its bit is one, and two rows lower if it is zero,
    // so each bit paints exactly one white cell.
    const int cell = std::max(1, size.width() / kCaptureCodeColumns);
    const int left = (size.width() - cell * kCaptureCodeColumns) / 2;
    const int top = size.height() - 4 * cell;
    p.fillRect(0, top, size.width(), 4 * cell, Qt::black);
    for (int bit = 0; bit < 32; ++bit) {
        const bool one = (value >> (31 - bit)) & 1u;
        const int row = bit / kCaptureCodeColumns;
        const int x = left + (bit % kCaptureCodeColumns) * cell;
        if (one)
            p.fillRect(x, top + row * cell, cell, cell, Qt::white);
        else
            p.fillRect(x, top + (row + 2) * cell, cell, cell, Qt::white);
    }
}

TestPatternCamera::TestPatternCamera(int index, QObject* parent) : VideoSource(parent), index_(index)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TestPatternCamera::tick);
}

void TestPatternCamera::setCaptureMode(QSize portraitSize, int frameRate)
{
    size_ = portraitSize;
    fps_ = frameRate;
    // Also changes the pace of a running timer. The guard prevents a division by zero; start()
    // refuses such a rate as well.
    if (fps_ > 0)
        timer_.setInterval(1000 / fps_);
}

void TestPatternCamera::start()
{
    if (size_.isEmpty() || fps_ <= 0)
        return;
    timer_.start(1000 / fps_);
}

void TestPatternCamera::stop()
{
    timer_.stop();
}

QImage TestPatternCamera::renderFrame(quint64 n) const
{
    const int w = size_.width();
    const int h = size_.height();
    // Drawn upright in portrait, then turned a quarter counter-clockwise into the sensor's
    // orientation.
    QImage upright(w, h, QImage::Format_RGB32);
    const QColor base = index_ == 0 ? QColor(30, 70, 160) : QColor(150, 60, 30);
    upright.fill(base);
    QPainter p(&upright);
    // Colour bars across the top third.
    static const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    const int barW = std::max(1, w / 7);
    for (int i = 0; i < 7; ++i)
        p.fillRect(i * barW, 0, barW, h / 3, bars[i]);
    // A square that moves one step per frame, bouncing between the edges.
    const int box = std::max(8, w / 6);
    // At least 1, so the modulo below has no zero divisor. With w = 240 the box is 40 and span
    // 200: frame 150 draws at x = 150, and frame 250, on its way back, at 400 - 250 = 150.
    const int span = std::max(1, w - box);
    const int pos = static_cast<int>(n % (2 * span));
    const int x = pos < span ? pos : 2 * span - pos;
    p.fillRect(x, h / 3 + 4, box, box, Qt::white);
    // The clock and the frame number.
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(std::max(10, h / 14));
    p.setFont(f);
    // One reading feeds both the clock text and the code strip, so they show the same millisecond.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    p.drawText(QRect(0, h / 2, w, h / 8), Qt::AlignCenter,
               QDateTime::fromMSecsSinceEpoch(nowMs).time().toString(QStringLiteral("HH:mm:ss.zzz")));
    p.drawText(QRect(0, h * 5 / 8, w, h / 8), Qt::AlignCenter, QString::number(n));
    drawCaptureCode(p, QSize(w, h), static_cast<quint32>(nowMs));
    p.end();
    return upright.transformed(QTransform().rotate(-90));
}

void TestPatternCamera::tick()
{
    // Read before rendering, so drawing time doesn't shift the capture stamp. Neither start() nor
    // stop() resets frames_, so numbering continues across a restart.
    const qint64 now = monotonicNs();
    emit frameCaptured(renderFrame(frames_++), now);
}

// ---- ToneMicrophone -----------------------------------------------------------------

ToneMicrophone::ToneMicrophone(QObject* parent) : AudioSource(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    // 50 ms of sound at a time: about two AAC frames, and few wake-ups.
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &ToneMicrophone::tick);
}

void ToneMicrophone::start()
{
    // A repeated start must not disturb a running tone. Clock and sample count are reset together
    // because tick() compares them.
    if (timer_.isActive())
        return;
    clock_.start();
    samples_ = 0;
    timer_.start();
}

void ToneMicrophone::stop()
{
    timer_.stop();
}

void ToneMicrophone::tick()
{
    // As many samples as real time has produced since the start, so the rate is exact
    // even when timer ticks come late.
    const qint64 due = clock_.nsecsElapsed() * kAudioSampleRate / 1'000'000'000;
    // At 50 ms, due is 2205. If the next tick comes only at 120 ms, due is 5292 and this block
    // catches up with 3087 samples.
    const qint64 count = due - samples_;
    if (count <= 0)
        return;
    QByteArray pcm(count * 2, Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (qint64 i = 0; i < count; ++i) {
        const qint64 t = samples_ + i;
        const double freq = (t / kAudioSampleRate) % 2 == 0 ? 440.0 : 660.0;
        // Accumulating the phase keeps the wave continuous when the frequency switches at a second
        // boundary; computing it from t would cause a jump.
        phase_ += 2 * std::numbers::pi * freq / kAudioSampleRate;
        if (phase_ > 2 * std::numbers::pi)
            phase_ -= 2 * std::numbers::pi;
        s[i] = static_cast<qint16>(8000 * std::sin(phase_));
    }
    samples_ = due;
    deliver(std::move(pcm), monotonicNs());
}

// ---- MediaDevices -------------------------------------------------------------------

namespace {
MediaDevices::Mode g_mode = MediaDevices::Mode::Automatic;
int g_simCameras = 2;
}  // namespace

void MediaDevices::setMode(Mode mode) { g_mode = mode; }
MediaDevices::Mode MediaDevices::mode() { return g_mode; }
void MediaDevices::setSimulatedCameraCount(int n) { g_simCameras = std::clamp(n, 1, 2); }

bool MediaDevices::usesTestCamera()
{
    switch (g_mode) {
    case Mode::Simulated: return true;
    case Mode::Hardware: return false;
    case Mode::Automatic: break;
    }
    return QtCameraSource::deviceCount() == 0;
}

bool MediaDevices::usesToneMicrophone()
{
    switch (g_mode) {
    case Mode::Simulated: return true;
    case Mode::Hardware: return false;
    case Mode::Automatic: break;
    }
    return !QtMicrophoneSource::deviceExists();
}

int MediaDevices::cameraCount()
{
    // Hardware mode without a camera gives 0, so createCamera() then returns null for every index.
    return usesTestCamera() ? g_simCameras : QtCameraSource::deviceCount();
}

bool MediaDevices::hasMicrophone()
{
    // In Automatic mode one of the two conditions holds, so only Hardware mode can yield false.
    return usesToneMicrophone() || QtMicrophoneSource::deviceExists();
}

std::unique_ptr<VideoSource> MediaDevices::createCamera(int index, QObject* parent)
{
    if (index < 0 || index >= cameraCount())
        return nullptr;
    if (usesTestCamera())
        return std::make_unique<TestPatternCamera>(index, parent);
    return std::make_unique<QtCameraSource>(index, parent);
}

std::unique_ptr<AudioSource> MediaDevices::createMicrophone(QObject* parent)
{
    if (!hasMicrophone())
        return nullptr;
    if (usesToneMicrophone())
        return std::make_unique<ToneMicrophone>(parent);
    return std::make_unique<QtMicrophoneSource>(parent);
}

}  // namespace vexilon::media
