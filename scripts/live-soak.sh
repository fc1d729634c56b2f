#!/usr/bin/env bash
# Broadcasts with the test-pattern camera and the tone microphone for 30 minutes against
# the development back end (free ports) while a second user chats once a second. Prints the
# resident memory every minute, then its rise after the first 5 minutes, the recording's
# duration against the wall clock, and the chat lines sent and shown.
# Usage: scripts/live-soak.sh [--minutes N]
exec "$(dirname "${BASH_SOURCE[0]}")/live-faultrun.sh" --soak "$@"
