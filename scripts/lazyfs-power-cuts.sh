#!/usr/bin/env bash
# Power cuts on LazyFS, a FUSE file system that holds written data until it is synced and drops
# every unsynced byte on command (its build script lives outside this repository).
#
#   scripts/lazyfs-power-cuts.sh LAZYFS_BIN KETRA_BIN [TRIALS] [LANES]
#
# Each lane mounts LazyFS of its own. A trial runs ketra on ARCHIVES (default 40) small archives
# in a fresh directory of the mount, stops it (SIGSTOP) at a random moment of such a run, drops
# LazyFS's unsynced data (lazyfs::clear-cache), kills the run, unmounts and mounts again, and runs
# ketra once more. That run must end with exit status 0 and leave the day files, ledger,
# fingerprints and error report of a clean run on an ordinary disk, every line once. A trial that
# does not keeps, in $WORK/failed/LANE-TRIAL: the state the cut left (cut/), the state after the
# re-run (after/), the re-run's console and standard error (rerun.out, rerun.err, rc), a listing
# of the sizes of both states and the LazyFS logs of the two mounts; a LazyFS that hangs also
# its threads' stacks (with gdb) and one that dies is noted (lazyfs-died). STRACE=1 runs the
# re-run under strace, keeping its failed calls (rerun.strace). Progress goes to
# $WORK/lane-N.log, one line per trial; the totals to standard output at the end. A file
# $WORK/stop ends every lane after its trial in hand.
# Everything lives under ${WORK:-/tmp/ketra-lazyfs}; the mounts are removed at the end.
# MODE=cut drops the unsynced data at a random moment; MODE=crash has LazyFS kill itself at the
# first operation of a random kind on a random one of the program's files (its cache lost with
# it), when it is met before the run ends (else the cut comes at the end); MODE=mixed (the
# default) alternates them. Environment: ARCHIVES, SEED, WORK, MODE, LOG_OPS=1 (LazyFS logs every
# operation: slower).
#
# LazyFS (at a47a5ba) has faults of its own that end a re-run with exit status 1, so look at the
# failed calls before blaming the program: "Datei nicht gefunden" from the journal's emptying is
# ftruncate(fd, 0) answered with ENOENT (its lfs_truncate returns -errno when an uninitialised
# result happens to be -1); "Geräte-E/A-Fehler" followed by a rollback's failure is LazyFS dying
# under the run (ENOTCONN, lazyfs-died); a run that never ends is LazyFS deadlocked (its stacks).
# In each, the next run on an ordinary disk must still file every line once.
set -u
lazyfs=$(realpath "$1") ketra=$(realpath "$2") trials=${3:-100} lanes=${4:-1}
work=${WORK:-/tmp/ketra-lazyfs}
archives=${ARCHIVES:-40}
seed=${SEED:-$$}
log_ops=${LOG_OPS:-0}
mode=${MODE:-mixed}

# The archives ex01DDMM2015.gz, one a day from 1 November 2015: each holds lines of its day and
# of the next (so that two archives write to one day file), every fifth one a line that does not
# split into nine fields (for the error report).
make_archives() {
  local logs=$1 i day month name
  mkdir -p "$logs"
  for ((i = 0; i < archives; i++)); do
    day=$(date -u -d "2015-11-01 +$i days" +%d)
    month=$(date -u -d "2015-11-01 +$i days" +%m)
    name=ex01$day${month}2015.gz
    awk -v seed=$((seed + i)) -v i="$i" 'BEGIN {
      srand(seed); n = 40 + int(rand() * 360)
      for (k = 0; k < n; k++) {
        t = 86400 * i + 3600 * 6 + int(k * 86400 / n)
        d = int(t / 86400); s = t % 86400
        if (d < 30) { dd = d + 1; mm = "Nov"; yy = 2015 }
        else if (d < 61) { dd = d - 29; mm = "Dec"; yy = 2015 }
        else { dd = d - 60; mm = "Jan"; yy = 2016 }
        printf "192.0.2.%d - - [%02d/%s/%d:%02d:%02d:%02d +0000] \"GET /page/%d/%d HTTP/1.1\" 200 %d \"-\" \"Agent/1.0 (x)\"\n",
          k % 250 + 1, dd, mm, yy, int(s / 3600), int(s / 60) % 60, s % 60, i, k,
          100 + k
      }
      if (i % 5 == 4) printf "192.0.2.9 - - [%02d/%s/%d:23:59:59 +0000] \"GET /short\"\n", dd, mm, yy
    }' | gzip -9n >"$logs/$name"
    touch -d "2015-11-01 +$i days" "$logs/$name"
  done
}

# What a trial compares: the day files, the ledger, the fingerprints and the error report (less
# the times of its records).
state_of() { (cd "$1" && for f in *.dls ketra.shn ketra.fpr; do
  [ -e "$f" ] && printf '%s %s\n' "$f" "$(md5sum <"$f" | cut -c1-32)"; done
  [ -e ketra.err ] && printf 'ketra.err %s\n' \
    "$(grep -av '^[0-9][0-9]-[0-9][0-9]-[0-9]\{4\} [0-9:]\{8\}.$' ketra.err | md5sum | cut -c1-32)"); }
sizes_of() { (cd "$1" && for f in *.dls ketra.shn ketra.fpr ketra.err ketra.jnl ketra.log; do
  [ -e "$f" ] && printf '%s %s\n' "$f" "$(stat -c %s "$f")"; done); }

# Whether process $1 runs (a child that ended but was not waited for does not).
running() { [ -e "/proc/$1" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]; }

# Whether process $1 ends within $2 seconds.
ended() { local i; for ((i = 0; i < $2 * 20; i++)); do running "$1" || return 0; sleep 0.05; done; return 1; }

# Sends LazyFS of lane $1 the command $2; false when nobody reads it (LazyFS has died).
# shellcheck disable=SC2016
command_lane() { timeout 5 bash -c 'echo "$1" >"$2"' _ "$2" "$work/lane$1/faults.fifo"; }

# A LazyFS that answers no more: its threads' stacks go to $3/lazyfs-stacks.txt (when gdb is
# there), then it is killed, which fails every request it held.
keep_hang() {
  mkdir -p "$3"
  command -v gdb >/dev/null && timeout 60 gdb -p "$2" -batch -ex "thread apply all bt 12" >"$3/lazyfs-stacks.txt" 2>&1
  kill -KILL "$2" 2>/dev/null
}

mount_lane() {  # mount_lane LANE SESSION: starts LazyFS, its pid in lane_pid
  local lane=$1 session=$2 d=$work/lane$1
  printf '[faults]\nfifo_path="%s"\nfifo_path_completed="%s"\n[cache]\napply_eviction=false\n[cache.simple]\ncustom_size="256mb"\nblocks_per_page=1\n[filesystem]\nlog_all_operations=%s\nlogfile=""\n' \
    "$d/faults.fifo" "$d/done.fifo" "$([ "$log_ops" = 1 ] && echo true || echo false)" >"$d/config.toml"
  "$lazyfs" "$d/mnt" --config-path "$d/config.toml" -o modules=subdir -o subdir="$d/root" -f \
    >"$d/lazyfs-$session.log" 2>&1 &
  lane_pid=$!
  for _ in $(seq 100); do mountpoint -q "$d/mnt" && return 0; sleep 0.05; done
  echo "lane $lane: LazyFS did not mount" >&2
  return 1
}
unmount_lane() {  # unmount_lane LANE PID
  fusermount3 -u "$work/lane$1/mnt" 2>/dev/null || fusermount3 -uz "$work/lane$1/mnt" 2>/dev/null
  kill "$2" 2>/dev/null
  wait "$2" 2>/dev/null
}

run_lane() {
  local lane=$1 d=$work/lane$1 session=0 pid t dir start end rc rrc verdict alive
  local -i cut_us max_us=$2 failed=0
  RANDOM=$((seed + lane))
  rm -rf "$d" && mkdir -p "$d/root" "$d/mnt"
  # LazyFS reads no command before its notices have a reader: this lane's stays open.
  mkfifo "$d/faults.fifo" "$d/done.fifo"
  exec 7<>"$d/done.fifo"
  mount_lane "$lane" $session || return 1
  pid=$lane_pid
  for ((t = 1; t <= trials; t++)); do
    [ -e "$work/stop" ] && break
    dir=$d/mnt/t$t
    mkdir -p "$dir" && echo "$work/logs" >"$dir/ketra.pfd" && sync "$dir/ketra.pfd"
    cut_us=$(((RANDOM * 32768 + RANDOM) % max_us))
    how="cut"
    if [ "$mode" = crash ] || { [ "$mode" = mixed ] && ((t % 2 == 0)); }; then
      # LazyFS kills itself at the first operation of a kind on a file of a kind.
      local ops=(write fsync truncate create rename unlink) when=(before after)
      local files=(ketra.jnl ketra.shn ketra.fpr ketra.err "$(printf '201511%02d' $((RANDOM % 30 + 1))).dls" ketra.gz ketra.tmp ketra.w1)
      how="crash::timing=${when[RANDOM % 2]}::op=${ops[RANDOM % 6]}::from_rgx=t$t/${files[RANDOM % 8]}"
      command_lane "$lane" "lazyfs::$how"
    fi
    (cd "$dir" && exec "$ketra" </dev/null >"$d/first.out" 2>"$d/first.err") &
    local run=$!
    if [ "$how" = cut ]; then
      sleep "$(awk -v u="$cut_us" 'BEGIN { printf "%.6f", u / 1e6 }')"
    else
      for _ in $(seq 500); do
        if ! running "$run" || ! running "$pid"; then break; fi
        sleep 0.02
      done
    fi
    kill -STOP "$run" 2>/dev/null
    verdict=ok
    # The power fails: every byte not synced is gone.
    if running "$pid" && { ! command_lane "$lane" lazyfs::clear-cache || ! read -r -t 20 -u 7 _; }; then
      verdict="lazyfs-hung-at-cut"
    fi
    kill -KILL "$run" 2>/dev/null
    if ! ended "$run" 15; then
      # A request that LazyFS never answers holds the run: only the daemon's end frees it.
      verdict="lazyfs-hung-at-cut"
    fi
    [ "$verdict" != ok ] && keep_hang "$lane" "$pid" "$work/failed/$lane-$t"
    wait "$run" 2>/dev/null
    rc=$?
    alive=yes
    running "$pid" || alive=no
    unmount_lane "$lane" "$pid"
    local before=$session
    session=$((session + 1))
    rm -rf "$d/cut" && cp -a "$d/root/t$t" "$d/cut"
    mount_lane "$lane" $session || return 1
    pid=$lane_pid
    # The re-run's console stays outside the mount, so that it outlives a LazyFS that dies.
    local wrap=()
    [ "${STRACE:-0}" = 1 ] && wrap=(strace -f -Z -qq -o "$d/rerun.strace")
    (cd "$dir" && exec "${wrap[@]}" "$ketra" </dev/null >"$d/rerun.out" 2>"$d/rerun.err") &
    run=$!
    if ! ended "$run" 120; then
      verdict="$verdict lazyfs-hung-at-rerun"
      keep_hang "$lane" "$pid" "$work/failed/$lane-$t"
    fi
    wait "$run"
    rrc=$?
    if [ "$rrc" != 0 ]; then
      verdict="$verdict rerun-exit-$rrc"
    elif [ "$(state_of "$dir")" != "$(state_of "$work/ref")" ]; then
      verdict="$verdict files-differ"
    fi
    local died=no
    running "$pid" || { died=yes; verdict="$verdict lazyfs-died"; }
    verdict=${verdict#ok }
    echo "trial $t $how cut_us $cut_us first_rc $rc lazyfs_alive_at_cut $alive verdict $verdict" >>"$work/lane-$lane.log"
    if [ "$verdict" != ok ]; then
      failed+=1
      local keep=$work/failed/$lane-$t
      mkdir -p "$keep"
      cp -a "$d/cut" "$keep/cut"
      # A dead mount shows nothing: what reached the backing folder is what is left.
      if [ $died = yes ]; then cp -a "$d/root/t$t" "$keep/after"; else cp -a "$dir" "$keep/after"; fi
      cp "$d/rerun.out" "$d/rerun.err" "$keep/"
      [ -e "$d/rerun.strace" ] && cp "$d/rerun.strace" "$keep/"
      echo "$rrc" >"$keep/rc"
      { echo "# cut"; sizes_of "$keep/cut"; echo "# after"; sizes_of "$keep/after"; echo "# ref"; sizes_of "$work/ref"; } >"$keep/sizes"
      cp "$d/lazyfs-$before.log" "$keep/lazyfs-cut.log"
      cp "$d/lazyfs-$session.log" "$keep/lazyfs-rerun.log"
      if [ $died = yes ]; then
        # The mount is gone with its daemon: start again.
        unmount_lane "$lane" "$pid"
        session=$((session + 1))
        mount_lane "$lane" $session || return 1
        pid=$lane_pid
      fi
    fi
    rm -rf "$dir" "$d/cut" "$d/rerun.strace"
    rm -f "$d/lazyfs-$before.log"
  done
  unmount_lane "$lane" "$pid"
  echo "$failed" >"$d/failed"
}

mkdir -p "$work"
rm -rf "$work/logs" "$work/ref" "$work/failed" "$work/stop" "$work"/lane-*.log
make_archives "$work/logs"
mkdir -p "$work/ref" && echo "$work/logs" >"$work/ref/ketra.pfd"
(cd "$work/ref" && "$ketra" </dev/null >out 2>&1) || { echo "the clean run failed" >&2; exit 1; }

# How long a whole run on LazyFS takes: the cuts fall within it.
rm -rf "$work/lane0" && mkdir -p "$work/lane0/root" "$work/lane0/mnt"
mount_lane 0 probe || exit 1
mkdir -p "$work/lane0/mnt/probe" && echo "$work/logs" >"$work/lane0/mnt/probe/ketra.pfd"
start=$(date +%s%N)
(cd "$work/lane0/mnt/probe" && "$ketra" </dev/null >out 2>&1) || echo "the clean run on LazyFS failed" >&2
end=$(date +%s%N)
unmount_lane 0 "$lane_pid"
max_us=$(((end - start) / 1000 + 1))
echo "archives $archives, seed $seed, a run on LazyFS takes ${max_us} us"

for ((lane = 0; lane < lanes; lane++)); do run_lane "$lane" "$max_us" & done
wait
total=0
for ((lane = 0; lane < lanes; lane++)); do total=$((total + $(cat "$work/lane$lane/failed" 2>/dev/null || echo 0))); done
echo "trials: $(cat "$work"/lane-*.log | wc -l), failed: $total (kept in $work/failed)"
