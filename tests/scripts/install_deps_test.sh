#!/usr/bin/env bash
# scripts/install-deps on a fake package manager (dpkg-query, apt-get and
# sudo first on PATH, the installed packages files in a folder): what each
# mode asks apt for, the wait while another process holds the lock, and
# what it does with packages it cannot install.
#   install_deps_test.sh SOURCE_DIR
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/installed"
# dpkg-query -W -f=... NAME: installed when its file is there.
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
[ -f "$FAKE_DIR/installed/${!#}" ] && printf 'install ok installed'
exit 0
FAKE
# apt-get: logs its arguments; fails with the lock message while the lock
# count is above 0; installs every package not named in "unavailable".
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_DIR/apt.log"
n=$(cat "$FAKE_DIR/lock" 2>/dev/null || echo 0)
if [ "$n" -gt 0 ]; then
  echo $((n - 1)) >"$FAKE_DIR/lock"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
install=0
for a in "$@"; do
  case "$a" in
    install) install=1 ;;
    -*|DPkg::*) ;;
    *) if [ $install -eq 1 ]; then
         if grep -qx "$a" "$FAKE_DIR/unavailable" 2>/dev/null; then
           echo "E: Unable to locate package $a" >&2
           exit 100
         fi
         touch "$FAKE_DIR/installed/$a"
       fi ;;
  esac
done
exit 0
FAKE
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
export FAKE_DIR=$work PATH="$work/bin:$PATH"
fail=0

# run NAME EXPECTED_STATUS ARGS...: resets the log, runs, checks the status.
run() {
  local name=$1 want=$2
  shift 2
  rm -f "$work/apt.log"
  out=$("$src/scripts/install-deps" "$@" 2>&1)
  status=$?
  if [ $status -ne "$want" ]; then
    echo "$name: exit $status, not $want:"
    echo "$out"
    fail=1
  fi
}
expect() {  # NAME PATTERN TEXT: the text holds the pattern
  grep -qE -e "$2" <<<"$3" || { echo "$1: no '$2' in:"; echo "$3"; fail=1; }
}
refuse() {  # NAME PATTERN TEXT: the text does not hold it
  if grep -qE -e "$2" <<<"$3"; then echo "$1: '$2' in:"; echo "$3"; fail=1; fi
}

# Everything there: no apt at all.
touch "$work/installed/"{g++,cmake,make,python3-matplotlib}
run "all there" 0 --case
[ ! -f "$work/apt.log" ] || { echo "all there: apt-get ran:"; cat "$work/apt.log"; fail=1; }

# The main job's packages only, with a lock that another process holds for
# the first two tries: it waits, with the lock timeout given to apt.
rm -f "$work/installed/"{g++,python3-matplotlib}
echo 2 >"$work/lock"
SECONDS=0
run "lock held twice" 0 --case
expect "lock held twice" "waiting up to 300 s" "$out"
expect "lock held twice" "DPkg::Lock::Timeout=300 install .*g\+\+" "$(cat "$work/apt.log")"
refuse "lock held twice" "ngspice|clang|numpy|gtest|benchmark" "$(cat "$work/apt.log")"
[ -f "$work/installed/g++" ] && [ -f "$work/installed/python3-matplotlib" ] ||
  { echo "lock held twice: not installed"; fail=1; }

# A lock never released: it gives up after its wait, naming the package.
rm -f "$work/installed/g++"
echo 1000 >"$work/lock"
KAVEL_APT_LOCK_WAIT=3 run "lock never released" 1 --case
expect "lock never released" "could not install: g\+\+" "$out"
echo 0 >"$work/lock"

# The plot library out of reach leaves the plots out, not the job.
rm -f "$work/installed/python3-matplotlib"
echo python3-matplotlib >"$work/unavailable"
run "no matplotlib" 0 --case
expect "no matplotlib" "could not install python3-matplotlib; the plots are left out" "$out"
[ -f "$work/installed/g++" ] || { echo "no matplotlib: g++ not installed with it"; fail=1; }

# A required package out of reach fails it.
rm -f "$work/installed/cmake"
echo cmake >"$work/unavailable"
run "no cmake" 1 --case
expect "no cmake" "could not install: cmake" "$out"

# The tests' packages are the default set.
rm -f "$work/unavailable"
run "default" 0
expect "default" "install .*ngspice" "$(cat "$work/apt.log")"
run "bad option" 2 --all
exit $fail
