#!/usr/bin/env bash
# Makes the window's pictures in docs/ under Xvfb, from the window's test against the local server:
# the start, a download under way, the success with the folder, the settings dialog, a manifest with
# its justification.
#   scripts/window-screenshots.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
test -x "$build/bin/app_MainWindow_test" || { echo "build app_MainWindow_test first" >&2; exit 1; }
export TARVIX_SCREENSHOTS="$root/docs"
export QT_QPA_PLATFORM=xcb
# A Brazilian desktop: Qt's own texts and the dates in Portuguese.
export LANG=pt_BR.UTF-8 LC_ALL=
xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/app_MainWindow_test" \
    onePressOnTheFileRoadThenTheFolderButtons "slowCallKeepsPaintingAndCancels:during the manifest" \
    settingsDialogWritesTheFileAndTheWindowFollows operationNotPerformedSendsItsJustification
ls -l "$root"/docs/window*.png
