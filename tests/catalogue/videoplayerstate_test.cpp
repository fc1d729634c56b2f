// The player's rules: which skin state a player condition shows, the time texts and the time
// under a point of the track.
#include <vexilon/catalogue/videoplayerstate.h>

#include <gtest/gtest.h>
#include <limits>

using vexilon::catalogue::VideoPlayerState;
using P = QMediaPlayer;

// One player condition and its expected state; each row is checked twice, windowed and in full
// screen.
struct StateCase {
    P::PlaybackState playback;
    P::MediaStatus status;
    bool failed;
    bool enabled;
    const char* windowed;  // the name in windowed mode; full screen appends "AndFullScreen"
};

TEST(VideoPlayerState, ConditionsMapToTheSkinStates) {
    // The rows pin down an order of precedence: disabled beats an error, and an error beats the
    // playback state. LoadingMedia gives "loading" even while playing, whereas BufferingMedia
    // depends on the playback state: "loading" when stopped, "buffering" when playing, "paused"
    // when paused.
    const StateCase cases[] = {
        {P::StoppedState, P::NoMedia, false, true, "uninitialized"},
        {P::PlayingState, P::LoadingMedia, false, true, "loading"},  // play() before the first picture
        {P::StoppedState, P::LoadingMedia, false, true, "loading"},
        {P::StoppedState, P::BufferingMedia, false, true, "loading"},
        {P::StoppedState, P::LoadedMedia, false, true, "ready"},
        {P::StoppedState, P::EndOfMedia, false, true, "ready"},
        {P::PlayingState, P::BufferedMedia, false, true, "playing"},
        {P::PlayingState, P::LoadedMedia, false, true, "playing"},
        {P::PlayingState, P::BufferingMedia, false, true, "buffering"},
        {P::PlayingState, P::StalledMedia, false, true, "buffering"},
        {P::PausedState, P::BufferedMedia, false, true, "paused"},
        {P::PausedState, P::BufferingMedia, false, true, "paused"},
        {P::StoppedState, P::InvalidMedia, false, true, "playbackError"},
        {P::PlayingState, P::BufferedMedia, true, true, "playbackError"},  // an error outranks what went before
        {P::StoppedState, P::LoadingMedia, true, true, "playbackError"},
        {P::PlayingState, P::BufferedMedia, false, false, "disabled"},
        {P::StoppedState, P::InvalidMedia, true, false, "disabled"},
    };
    for (const StateCase& c : cases) {
        // Names the row in a failure message, as both expectations are shared by all rows.
        SCOPED_TRACE(c.windowed);
        EXPECT_EQ(VideoPlayerState::stateFor(c.playback, c.status, c.failed, c.enabled, false).toStdString(), c.windowed);
        EXPECT_EQ(VideoPlayerState::stateFor(c.playback, c.status, c.failed, c.enabled, true).toStdString(),
                  std::string(c.windowed) + "AndFullScreen");
    }
}

TEST(VideoPlayerState, TimeTexts) {
    // Part seconds are cut off, not rounded, so 999 ms is still "0:00". Hours appear from 3600000
    // ms on, and minutes then get two digits: 3723000 ms is 1 h, 2 min and 3 s, "1:02:03". A
    // negative time reads as zero.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0:00"},       {999, "0:00"},        {1000, "0:01"},      {59999, "0:59"},     {60000, "1:00"},
        {754000, "12:34"}, {3599999, "59:59"},   {3600000, "1:00:00"}, {3723000, "1:02:03"}, {-5000, "0:00"},
        {36000000, "10:00:00"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(VideoPlayerState::timeText(ms).toStdString(), text) << ms;
}

TEST(VideoPlayerState, TimeUnderAPointOfTheTrack) {
    struct Case {
        double x, width;
        qint64 duration, expected;
    };
    // The time is the point's share of the width times the duration: 100 of 200 is half, so 5000
    // of 10000 ms. A zero width would otherwise divide by zero, and NaN needs its own row because
    // it compares false with both ends of the track.
    const Case cases[] = {
        {0, 200, 10000, 0},     {100, 200, 10000, 5000}, {200, 200, 10000, 10000},
        {-30, 200, 10000, 0},   {260, 200, 10000, 10000},  // outside the track: its ends
        {50, 0, 10000, 0},      {50, 200, 0, 0},           // no track, no video yet
        {std::numeric_limits<double>::quiet_NaN(), 200, 10000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoPlayerState::timeAt(c.x, c.width, c.duration), c.expected) << c.x << " / " << c.width;
}
