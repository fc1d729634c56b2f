#!/usr/bin/env bash
# Publishes with the test-pattern camera through a fault proxy whose uplink is first free
# (10 s, to measure the stream's rate), then throttled to three quarters of that rate (60 s; another
# share with --throttle-percent), then free again (30 s), against the development back end on free ports. Prints the frames
# dropped, the audio frames lost, the recording's decode errors, the largest
# capture-to-socket delay, and whether dropping stopped after recovery.
# Usage: scripts/live-congestion.sh [--throttle-seconds N] [--recover-seconds N] [--throttle-percent P]
exec "$(dirname "${BASH_SOURCE[0]}")/live-faultrun.sh" --congestion "$@"
