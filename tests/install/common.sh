# Helpers of the install checks: a scratch folder removed on exit, failures
# that name what was wrong, and the installed suite started offscreen on a
# throw-away profile.
set -euo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expect_eq() {  # WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}

# start_offscreen BIN_DIR: the installed suite starts, paints its window and
# ends (start-up probe), on its own profile and lock folder.
start_offscreen() {
  local profile
  profile=$(mktemp -d "$work/profile-XXXXXX")
  mkdir -m 700 "$profile/run"
  local err status=0
  err=$(LOCALAPPDATA="$profile" XDG_RUNTIME_DIR="$profile/run" QT_QPA_PLATFORM=offscreen \
        KESTROVA_STARTUP_PROBE=1 timeout 300 "$1/kestrova-suite" 2>&1 >/dev/null) || status=$?
  expect_eq "installed suite exit status" "$status" 0
  case "$err" in
    *first-paint-ms*) ;;
    *) fail "installed suite did not paint its window: $err" ;;
  esac
}

# check_convert BIN_DIR: the installed kestrova-convert reads a drawing (a
# route of its fuller build, reached through the hand-over) and a JSON file.
check_convert() {
  printf '{"schema_version": 1}' > "$work/plan.kdraw"
  printf '{"a": 1}' > "$work/data.json"
  expect_eq "kestrova-convert --check plan.kdraw" "$("$1/kestrova-convert" --check "$work/plan.kdraw" 2>&1)" ok
  expect_eq "kestrova-convert --check data.json" "$("$1/kestrova-convert" --check "$work/data.json" 2>&1)" ok
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
