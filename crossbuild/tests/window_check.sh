#!/usr/bin/env bash
# One check with real windows drawn by Wine under Xvfb, answered by key
# presses (xdotool): the conduit's action dialog, and the real installer's
# message boxes (real USER32, stand-in HotSync DLLs), whose texts
# test_helper.exe reads. Screenshots go to ARTIFACTS, or ARTIFACTS/hostile
# with HOTSYNC_HOSTILE set. Run under xvfb-run. BIN_DIR holds the
# deliverables: build/mingw/bin, or the unpacked release zip
# (scripts/check-packages.sh).
#   window_check.sh BIN_DIR TEST_BIN_DIR ARTIFACTS
set -uo pipefail
# Absolute paths: the programs run from folders of their own.
mkdir -p "$3${HOTSYNC_HOSTILE:+/hostile}"
bin="$(cd "$1" && pwd)"
tests="$(cd "$2" && pwd)"
artifacts="$(cd "$3${HOTSYNC_HOSTILE:+/hostile}" && pwd)"
wine_dir="$(cd "$(dirname "$0")/../wine" && pwd)"
source "$wine_dir/env.sh"
run="$wine_dir/run.sh"
failures=0
checks=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

check() {  # name expected actual
  checks=$((checks + 1))
  if [ "$2" == "$3" ]; then echo "ok   $1"; else failures=$((failures + 1)); echo "FAIL $1: expected '$2', got '$3'"; fi
}

# Waits for a top-level window with this exact title; prints its id.
wait_window() {
  for _ in $(seq 1 120); do
    id="$(xdotool search --name "^$1\$" 2>/dev/null | head -1)"
    [ -n "$id" ] && { sleep 1; echo "$id"; return 0; }
    sleep 0.5
  done
  return 1
}

press() {  # window keys...
  local id="$1"
  shift
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  xdotool key --delay 150 "$@"
}

# ---- The action dialog: opened on "handheld overwrites desktop" (type 2);
# Alt+D picks "desktop overwrites handheld", Alt+S ticks "Set as default",
# Enter is OK: type 3, permanent.
(cd "$tests" && bash "$run" configure_demo.exe 2 >"$scratch/configure.out" 2>/dev/null) &
demo=$!
if id="$(wait_window "Change HotSync Action")"; then
  import -window root "$artifacts/action_dialog.png"
  press "$id" alt+d alt+s
  sleep 1
  import -window root "$artifacts/action_dialog_answered.png"
  press "$id" Return
else
  echo "the action dialog did not appear"
fi
wait $demo
check "action dialog: OK with desktop overwrites handheld, set as default" \
  "result 0 kind 1 type 3" "$(tr -d '\r' <"$scratch/configure.out")"

# ---- The real installer: one user; Y answers the question, Enter closes
# the success box that follows the five-second wait.
root="$scratch/HotSync"
mkdir -p "$root/Ada" "$scratch/dist"
printf '[user1]\nname = Ada\nid = 7\ndirectory = Ada\n' >"$root/users.ini"
cp "$bin/Lenfol.dll" "$bin/installer.exe" "$scratch/dist/"
echo "handheld application" >"$scratch/dist/Lenfol.prc"
(cd "$scratch/dist" && HOTSYNC_ROOT="$root" WINEPATH="Z:${tests//\//\\}" bash "$run" installer.exe >/dev/null 2>&1) &
installer=$!
if id="$(wait_window "Lensfolio: Installer")"; then
  import -window root "$artifacts/installer_question.png"
  press "$id" y
else
  echo "the installer's question did not appear"
fi
if id="$(wait_window "Lensfolio: Success")"; then
  import -window root "$artifacts/installer_success.png"
  press "$id" Return
else
  echo "the installer's success box did not appear"
fi
wait $installer
check "installer exit code" "0" "$?"
check "installer registered the conduit" "1" "$(grep -c '^\[LnFo\]' "$root/conduits.ini" 2>/dev/null)"
check "installer copied the conduit" "yes" \
  "$(cmp -s "$bin/Lenfol.dll" "$root/Ada/Lenfol/Conduit/Lenfol.dll" && echo yes)"

# The text of the box with this title, as the box shows it.
box_text() {
  bash "$run" "$tests/test_helper.exe" box-text "$1" 2>/dev/null | tr -d '\r'
}

# Runs installer.exe of folder $1 from folder $2 for the one user "Ada" of a
# fresh HotSync directory $3: Y answers the question, then the closing box
# titled $4 is shot as $5.png, read into $box and closed.
run_installer() {
  local from="$1" cwd="$2" hotsync="$3" title="$4" shot="$5" id
  mkdir -p "$hotsync/Ada"
  printf '[user1]\nname = Ada\nid = 7\ndirectory = Ada\n' >"$hotsync/users.ini"
  (cd "$cwd" && HOTSYNC_ROOT="$hotsync" WINEPATH="Z:${tests//\//\\}" \
     bash "$run" "$from/installer.exe" >/dev/null 2>&1) &
  local installer=$!
  box=""
  if id="$(wait_window "Lensfolio: Installer")"; then press "$id" y; else echo "no question"; fi
  if id="$(wait_window "$title")"; then
    import -window root "$artifacts/$shot.png"
    box="$(box_text "$title")"
    press "$id" Return
  else
    echo "the box \"$title\" did not appear"
    # Whatever box came in its place, so that the installer ends.
    id="$(xdotool search --name '^Lensfolio: ' 2>/dev/null | head -1)"
    [ -z "$id" ] || press "$id" Return
  fi
  wait $installer
}

windows() { echo "Z:${1//\//\\}"; }
# How many LnFo registrations the HotSync directory $1 holds.
registrations() { cat "$1/conduits.ini" 2>/dev/null | grep -c '^\[LnFo\]'; }

# ---- The real installer started from another folder (a shortcut, a prompt):
# no Lenfol.dll there, so it stops before registering anything.
mkdir -p "$scratch/elsewhere"
run_installer "$scratch/dist" "$scratch/elsewhere" "$scratch/HotSync2" "Lensfolio: Copy Error" \
  installer_copy_error
check "installer from another folder: the box names that folder" \
  "Could not copy Lenfol.dll from $(windows "$scratch/elsewhere"). Start the installer from the folder that holds Lenfol.dll and Lenfol.prc." \
  "$box"
check "installer from another folder: nothing registered" "0" "$(registrations "$scratch/HotSync2")"

# ---- The real installer in a folder holding what the release zip holds, no
# Lenfol.prc: the conduit is installed, the box says Lenfol.prc is not queued.
mkdir -p "$scratch/unzipped"
for file in Lenfol.dll installer.exe uninstaller.exe README.txt; do
  [ -f "$bin/$file" ] && cp "$bin/$file" "$scratch/unzipped/"
done
run_installer "$scratch/unzipped" "$scratch/unzipped" "$scratch/HotSync3" \
  "Lensfolio: Handheld Install Error" installer_not_queued
check "installer without Lenfol.prc: the box says it was not queued" \
  "The conduit is installed, but Lenfol.prc was not queued for the handheld: there is no Lenfol.prc in $(windows "$scratch/unzipped"). Put Lenfol.prc there and run the installer again." \
  "$box"
check "installer without Lenfol.prc: the conduit registered and copied" "1 yes" \
  "$(registrations "$scratch/HotSync3") $(cmp -s "$bin/Lenfol.dll" "$scratch/HotSync3/Ada/Lenfol/Conduit/Lenfol.dll" && echo yes)"
check "installer without Lenfol.prc: nothing queued" "no" \
  "$([ -e "$scratch/HotSync3/Ada/install.queue" ] && echo yes || echo no)"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
