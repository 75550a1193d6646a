#!/usr/bin/env bash
# Generation on several machines, tested for real on this one: each test host
# is a network namespace with its own sshd on a private veth address
# (10.250.N.2, this machine's end 10.250.N.1; no other address is used) and
# its own disk (a folder mounted, in that host's namespaces only, over the
# folder every host works in). A copy of the engine, datagen, the set script,
# a network and the openings goes to each host; datagen_set.sh then plays a
# small set there with GNU parallel over ssh (SSHLOGIN). In the middle of a
# shard one host is killed (every process in it, and its link taken down);
# the run ends with shards missing, the host comes back with its disk, and
# the same command resumes the set. The set collected here must then equal,
# shard for shard, the same seeds played on one machine with another number
# of workers. Everything is torn down afterwards, on failure too.
#
#   tools/datagen/multihost_test.sh        (as root; make tools-deps first)
#
# Environment: BUILD_DIR [build] holds datagen and zelun; KEEP=1 keeps the
# scratch folder (its path is printed). Exits 0 when the sets agree.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${BUILD_DIR:-build}")

host_count=3
seeds=40001-40006
positions=5000
nodes=1000
settings=(seeds=$seeds positions=$positions nodes=$nodes random_plies_odd=6 random_plies_even=8
          network=networks/test.nnue openings=../shared/data/openings)
network=networks/nn-62ef826d1a6d.nnue
openings=../shared/data/openings
first_net=201  # hosts get 10.250.201.0/24, 10.250.202.0/24, ...
victim=2       # the host killed in the middle of a shard

fail() { echo "multihost test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (network namespaces and an sshd per host)"
for tool in ip ssh ssh-keygen /usr/sbin/sshd parallel rsync unshare; do
  command -v "$tool" > /dev/null || fail "$tool is missing: make tools-deps"
done
[ -x "$build/datagen" ] && [ -x "$build/zelun" ] || fail "$build/datagen and $build/zelun are missing: make build"
[ -f "$network" ] || fail "no $network"
[ -d "$openings" ] || fail "no $openings"
if ip -o addr show | grep -q ' inet 10\.250\.'; then
  fail "an address in 10.250.0.0/16 is already in use here: another run of this test, or the machine's own"
fi

work=$(mktemp -d /tmp/zelun-multihost.XXXXXX)
tag=$(( $$ % 100000 ))
namespaces=() links=() run_pid=
host_address() { echo "10.250.$(( first_net + $1 - 1 )).2"; }

# Kills every process of a test host: the machine dies, its disk stays.
kill_host() {  # host
  local ns=zelun-mh$tag-$1 pids
  pids=$(ip netns pids "$ns" 2> /dev/null || true)
  [ -z "$pids" ] || kill -9 $pids 2> /dev/null || true
}
teardown() {
  local status=$?
  [ -n "$run_pid" ] && kill -TERM -- -"$run_pid" 2> /dev/null || true
  for i in $(seq "$host_count"); do kill_host "$i"; done
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2> /dev/null || true; done
  for link in "${links[@]}"; do ip link del "$link" 2> /dev/null || true; done
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
  exit "$status"
}
trap teardown EXIT
trap 'exit 130' INT TERM

# A machine's files: the repository's tools and build as a clone has them,
# the network inside the repository, the openings beside it, a set folder.
make_site() {  # folder
  mkdir -p "$1/repo/tools/datagen" "$1/repo/build" "$1/repo/networks" "$1/shared/data" "$1/sets"
  cp tools/datagen/datagen_set.sh "$1/repo/tools/datagen/"
  cp "$build/datagen" "$build/zelun" "$1/repo/build/"
  cp -r "$openings" "$1/shared/data/"
}
make_site "$work/local"
cp "$network" "$work/local/repo/networks/test.nnue"  # inside the repository: the set script copies it to each host
make_site "$work/single"
cp "$network" "$work/single/repo/networks/test.nnue"
mkdir -p "$work/site"  # where every host sees its own disk

# Keys and the servers' settings.
mkdir -p "$work/ssh"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/client_key"
cp "$work/ssh/client_key.pub" "$work/ssh/authorized_keys"
cat > "$work/ssh/sshd_config" << EOF
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile none
PrintMotd no
EOF
cat > "$work/ssh/config" << EOF
Host 10.250.*
  User root
  IdentityFile $work/ssh/client_key
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
  BatchMode yes
  ConnectTimeout 5
  ServerAliveInterval 2
  ServerAliveCountMax 3
EOF
export PARALLEL_SSH="ssh -F $work/ssh/config"
mkdir -p /run/sshd  # the server's privilege separation folder

start_sshd() {  # host
  local ns=zelun-mh$tag-$1 address; address=$(host_address "$1")
  ip netns exec "$ns" unshare --mount --propagation private \
    sh -c "mount --bind '$work/host-$1' '$work/site' && exec /usr/sbin/sshd -D -e -f '$work/ssh/sshd_config' -o ListenAddress=$address" \
    >> "$work/sshd-$1.log" 2>&1 &
  disown $!  # killed with its host, which is no failure of this script
  for _ in $(seq 50); do
    $PARALLEL_SSH "$address" true 2> /dev/null && return 0
    sleep 0.2
  done
  fail "the sshd of host $1 ($address) does not answer: see $work/sshd-$1.log"
}

sshlogin=
for i in $(seq "$host_count"); do
  ns=zelun-mh$tag-$i outside=zmh${tag}o$i inside=zmh${tag}i$i net=10.250.$(( first_net + i - 1 ))
  ip netns add "$ns"
  namespaces+=("$ns")
  ip link add "$outside" type veth peer name "$inside"
  links+=("$outside")
  ip link set "$inside" netns "$ns"
  ip addr add "$net.1/24" dev "$outside"
  ip link set "$outside" up
  ip netns exec "$ns" ip addr add "$net.2/24" dev "$inside"
  ip netns exec "$ns" ip link set "$inside" up
  ip netns exec "$ns" ip link set lo up
  make_site "$work/host-$i"  # the engine, datagen, the set script and the openings
  start_sshd "$i"
  sshlogin+=${sshlogin:+,}1/$(host_address "$i")
done
echo "hosts: $sshlogin (network namespaces zelun-mh$tag-1..$host_count)"
echo "set: ${settings[*]}"

# The set on the hosts, one shard at a time on each, one worker per shard;
# the job log says which host played which shard.
run_set() {  # log, job log
  (cd "$work/local/repo" && PARALLEL="--joblog $2" SSHLOGIN=$sshlogin REMOTE_REPO="$work/site/repo" THREADS=1 STATUS_SECONDS=5 \
     exec setsid tools/datagen/datagen_set.sh ../sets/multi "${settings[@]}") > "$1" 2>&1 &
  run_pid=$!
}
record_count() { if [ -f "$1" ]; then echo $(( $(stat -c %s "$1") / 32 )); else echo 0; fi; }

run_set "$work/run1.log" "$work/jobs1.log"
victim_shard=
for _ in $(seq 1500); do
  for f in "$work/host-$victim/sets/multi"/shard-*.bin; do
    [ -f "$f" ] || continue
    n=$(record_count "$f")
    if [ "$n" -ge $(( positions / 5 )) ] && [ "$n" -lt $(( positions * 4 / 5 )) ]; then victim_shard=$f; break 2; fi
  done
  sleep 0.1
done
[ -n "$victim_shard" ] || fail "host $victim never got into the middle of a shard: see $work/run1.log"
kill_host "$victim"
# Its end of the link goes down too, so that connections to it time out as to
# a machine gone; the route to it stays on this machine's end.
ip netns exec "zelun-mh$tag-$victim" ip link set "zmh${tag}i$victim" down
echo "killed host $victim ($(host_address "$victim")) with $(basename "$victim_shard") at $(record_count "$victim_shard") of $positions records"

status=0
wait "$run_pid" || status=$?
run_pid=
echo "first run: exit $status; $(grep -a 'seeds' "$work/run1.log" | tail -1)"
[ "$status" -ne 0 ] || fail "the first run claims a complete set though a host died in it"

# The host comes back with its disk; the same command goes on with the set.
ip netns exec "zelun-mh$tag-$victim" ip link set "zmh${tag}i$victim" up
start_sshd "$victim"
run_set "$work/run2.log" "$work/jobs2.log"
status=0
wait "$run_pid" || status=$?
run_pid=
echo "resumed run: exit $status; $(grep -a 'seeds' "$work/run2.log" | tail -1)"
[ "$status" -eq 0 ] || { cat "$work/run2.log" >&2; fail "the resumed run did not complete the set"; }
for run in 1 2; do
  awk -F '\t' -v run="$run" 'NR > 1 && match($9, /--shard [0-9]+/) {
    print "  run " run ": shard " substr($9, RSTART + 8, RLENGTH - 8) " on " $2 ", exit " $7 }' "$work/jobs$run.log"
done

# The killed host's own part of its shard, continued there: what the kill
# left (a torn record, a game without its index line) is cut off, and play
# goes on from the next game.
victim_seed=$(basename "$victim_shard" .bin)
victim_seed=${victim_seed#shard-}
$PARALLEL_SSH "$(host_address "$victim")" \
  "cd '$work/site/repo' && THREADS=1 tools/datagen/datagen_set.sh ../sets/multi --shard $victim_seed" ||
  fail "shard $victim_seed could not be continued on host $victim"
echo "  shard $victim_seed continued on host $victim: $(grep -a 'going on from' "$work/host-$victim/sets/multi/shard-$victim_seed.log" || echo 'started again')"

# The same seeds on one machine, three workers a shard.
(cd "$work/single/repo" && THREADS=3 tools/datagen/datagen_set.sh ../sets/one "${settings[@]}") > "$work/single.log" 2>&1 ||
  { cat "$work/single.log" >&2; fail "the single-machine run failed"; }

differ=0
continued="$work/host-$victim/sets/multi/shard-$victim_seed" reference="$work/single/sets/one/shard-$victim_seed"
if cmp -s "$continued.bin" "$reference.bin" && cmp -s "$continued.games" "$reference.games"; then
  echo "  shard $victim_seed as continued on host $victim: identical to one machine's"
else
  echo "  shard $victim_seed as continued on host $victim: DIFFERENT from one machine's"
  differ=1
fi
for seed in $(seq "${seeds%-*}" "${seeds#*-}"); do
  a="$work/local/sets/multi/shard-$seed" b="$work/single/sets/one/shard-$seed"
  if cmp -s "$a.bin" "$b.bin" && cmp -s "$a.games" "$b.games"; then verdict=identical; else verdict=DIFFERENT; differ=1; fi
  echo "  shard $seed: $(record_count "$a.bin") records, $(sha1sum < "$a.bin" | cut -c1-12); one machine $(record_count "$b.bin"), $(sha1sum < "$b.bin" | cut -c1-12): $verdict"
done
tools/datagen/collect_set.sh "$work/local/sets/multi" "$work/multi.bin" > /dev/null
tools/datagen/collect_set.sh "$work/single/sets/one" "$work/one.bin" > /dev/null
if cmp -s "$work/multi.bin" "$work/one.bin"; then echo "collected sets: identical ($(record_count "$work/multi.bin") records)"; else echo "collected sets: DIFFERENT"; differ=1; fi
[ "$differ" -eq 0 ] || fail "the set played on the hosts differs from the one played on one machine"
echo "multihost test passed"
