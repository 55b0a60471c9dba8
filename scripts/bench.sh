#!/usr/bin/env bash
# The benchmark command: builds Release with the benchmarks into build-bench,
# runs them briefly and prints a short table: frames per second and ns per
# frame for the bare loop, two reads per frame and the library, their
# ratios, the cost of requests, the counted costs and the footprint.
# Then end to end through a peer process on a real socket: a stream of
# events one write per frame against a bare reader, and request round trips
# against plain socket calls, with their ratios and targets; and the same two
# counted in instructions by callgrind, which do not swing with the load.
# ctel::Session's round trip beside the plain client's, and its reconnect
# after a simulator restart beside a client that reconnects at once.
# Settings: CTEL_BENCH_MIN_TIME (seconds per benchmark, default 0.1),
# CTEL_BENCH_REPETITIONS (default 5) and CTEL_BENCH_CPUS ("reader,peer": the
# two CPUs the end-to-end ends are pinned to; default the last two). The receive table shows the best and
# the median of the repetitions: on a shared machine other load only ever
# adds time, so the best run is the closest to what the code itself costs.
# Elsewhere the table shows medians. The raw results are left in
# build-bench/bench-*.json.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
min_time=${CTEL_BENCH_MIN_TIME:-0.1}
reps=${CTEL_BENCH_REPETITIONS:-5}
out=build-bench

bash scripts/deps.sh python3 binutils qemu-user valgrind >/dev/null

echo "== building Release into $out" >&2
cmake --preset bench >/dev/null  # Release into build-bench
cmake --build "$out" -j"$jobs" --target ctel transport_bench requests_bench decode_bench \
  stream_bench roundtrip_bench phonebook_bench telmuxd-sim ctel_cli startup_bench startup_floor \
  startup_bare session_bench >/dev/null

run() {
  local name=$1
  shift
  echo "== running $name" >&2
  "$out/bench/$name" --benchmark_min_time="$min_time" --benchmark_repetitions="$reps" \
    "$@" \
    --benchmark_out="$out/bench-$name.json" --benchmark_out_format=json >"$out/bench-$name.log" 2>&1
}
run transport_bench
run requests_bench --benchmark_filter='^(Request|Encode|Copy|Memcpy)/(Register|PhonePreferences)'
run decode_bench
# The phone book's writes swing with the disk: twice the runs, interleaved
# at random, so that a slow spell of the disk falls on both sides alike
# (the later settings win over run's own).
run phonebook_bench --benchmark_min_time=0.1 --benchmark_repetitions=$((2 * reps)) \
  --benchmark_enable_random_interleaving=true
# End to end through a peer process: plain programs that print one JSON object.
echo "== running stream_bench" >&2
"$out/bench/stream_bench" >"$out/bench-stream_bench.json"
echo "== running roundtrip_bench" >&2
"$out/bench/roundtrip_bench" "$out/tools/telmuxd-sim/telmuxd-sim" >"$out/bench-roundtrip_bench.json"
echo "== running session_bench" >&2
"$out/bench/session_bench" "$out/tools/telmuxd-sim/telmuxd-sim" >"$out/bench-session_bench.json"
echo "== running startup_bench" >&2
"$out/bench/startup_bench" "$out/tools/ctel/ctel" "$out/bench/startup_floor" "$out/bench/startup_bare" \
  "$out/tools/telmuxd-sim/telmuxd-sim" >"$out/bench-startup_bench.json"

# The same two counted: each program once under callgrind, every counted
# phase a profile of its own (bench::StartCounting), split into the bare
# floor, the transport and the library by scripts/instructions.py.
echo "== counting instructions (callgrind)" >&2
rm -rf "$out/callgrind"
mkdir -p "$out/callgrind"
count() {
  local name=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out/callgrind/$name.%p" "$out/bench/$name" "$@" \
    >"$out/bench-$name-counted.json" 2>"$out/bench-$name-callgrind.log"
}
count stream_bench instructions
count roundtrip_bench --instructions
count session_bench --instructions
python3 scripts/instructions.py "$out"/callgrind/* >"$out/bench-instructions.json"

# The device's footprint: libctel built for 32-bit big-endian PowerPC
# (Release, into $out-ppc) and the memory per client measured under qemu-ppc.
echo "== building the PowerPC libctel into $out-ppc" >&2
sysroot=$(bash scripts/ppc-deps.sh)
cmake --preset bench-ppc -DCTEL_PPC_SYSROOT="$sysroot" >/dev/null  # Release into build-bench-ppc
cmake --build --preset bench-ppc -j"$jobs" --target ctel footprint >/dev/null
qemu-ppc -L "$sysroot" "$out-ppc/bench/footprint" >"$out/bench-footprint-ppc.json"

text=$(size -B "$out/src/libctel.so" | awk 'NR == 2 {print $1}')
ppc_text=$(powerpc-linux-gnu-size -B "$out-ppc/src/libctel.so" | awk 'NR == 2 {print $1}')
python3 - "$out" "$text" "$ppc_text" <<'EOF'
import json, os, sys

out, text, ppc_text = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def load(name):
    with open(os.path.join(out, f"bench-{name}.json")) as f:
        data = json.load(f)
    runs, every = {}, {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        key = b.get("run_name", b["name"]).replace("/manual_time", "").replace("/repeats:1", "")
        if b.get("run_type") == "iteration":
            every.setdefault(key, []).append(b)
            runs.setdefault(key, b)  # a single run stands for itself
        elif b.get("aggregate_name") == "median":
            runs[key] = b  # medians stand for repeated runs
    return data["context"], runs, every

ctx, tr, tr_every = load("transport_bench")
_, rq, _ = load("requests_bench")
_, dec, _ = load("decode_bench")

def load_plain(name):
    with open(os.path.join(out, f"bench-{name}.json")) as f:
        return json.load(f)

pbctx, pb, _ = load("phonebook_bench")
st = load_plain("stream_bench")
rt = load_plain("roundtrip_bench")

def best(name, key="ns/frame"):
    runs = tr_every.get(name)
    return min(b[key] for b in runs) * 1e9 if runs else None

def ns(runs, name, key="ns/frame"):
    b = runs.get(name)
    if b is None:
        return None
    if key == "time":
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        return b["real_time"] * scale
    return b[key] * 1e9

def fmt(v, form="8.1f"):
    return format(v, form) if v is not None else "       -"

load_avg = ", ".join(f"{x:.1f}" for x in ctx.get("load_avg", []))
print(f"\nctel benchmarks: Release, {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, "
      f"load {load_avg}; {os.environ.get('CTEL_BENCH_REPETITIONS', '5')} runs of each\n")

print("Receiving through a local socket, the same 256 KiB of frames each way")
print(f"  {'ns per frame, best (median)':32} {'(a) bare':>14} {'(b) 2 reads':>13} {'(c) ctel':>14} "
      f"{'c/a':>12} {'b/c':>6} {'ctel frames/s':>14}")
frames = [("CallProgress21", "call progress 21, 5 B"),
          ("CallInfo20AllStrings", "call info 20, all texts, 83 B"),
          ("ListEntry65", "list entry 65, 57 B")]
def pair(lo, med, form):
    if lo is None or med is None:
        return "-"
    return f"{format(lo, form)} ({format(med, form)})"
for key, label in frames:
    names = [f"{w}/{key}" for w in ("Bare", "TwoReads", "Library")]
    (a, b, c), (ma, mb, mc) = [best(n) for n in names], [ns(tr, n) for n in names]
    ca = pair(c / a, mc / ma, ".1f") + "x" if a and c and ma and mc else "-"
    bc = f"{b / c:5.0f}x" if b and c else "-"
    rate = f"{1e3 / c:10.1f} M/s" if c else "-"
    print(f"  {label:32} {pair(a, ma, '5.1f'):>14} {pair(b, mb, '.0f'):>13} {pair(c, mc, '5.1f'):>14} "
          f"{ca:>12} {bc:>6} {rate:>14}")
print("  targets: fixed layout c/a <= 5 (a tripwire: its floor is the transport interface, two calls")
print("  per frame); b/c > 100; with texts c/a <= 4. b/c and frames/s from the best runs\n")

def verdict(ok):
    return "holds" if ok else "MISSED"

print(f"End to end: a peer process writes one frame per write(), 7 call progress : 2 list entry : "
      f"1 call info ({st['frame_bytes_avg']:.1f} B average); medians")
print(f"  {'':32} {'bare frames/s':>14} {'ctel frames/s':>14} {'ctel/bare':>10} {'target':>8} {'':>7}")
for key, label in [("two_cpus", f"full speed, CPUs {st['reader_cpu']:.0f} and {st['peer_cpu']:.0f}"),
                   ("one_cpu", f"full speed, both on CPU {st['reader_cpu']:.0f}")]:
    b, c = st[f"full.{key}.bare.frames_per_s"], st[f"full.{key}.ctel.frames_per_s"]
    print(f"  {label:32} {b / 1e3:10.0f} k/s {c / 1e3:10.0f} k/s {c / b:9.1%} {'>= 95%':>8} "
          f"{verdict(c / b >= 0.95):>7}")
print(f"  {'reader CPU per frame':32} {'bare ns':>14} {'ctel ns':>14} {'added':>10} {'target':>8} {'':>7} "
      f"{'transport ns':>13}")
for key, label in [("full.two_cpus", "full speed, two CPUs"), ("full.one_cpu", "full speed, one CPU"),
                   ("rate.two_cpus", "1,000 events/s, two CPUs"), ("rate.one_cpu", "1,000 events/s, one CPU")]:
    b, c = st[f"{key}.bare.cpu_ns_per_frame"], st[f"{key}.ctel.cpu_ns_per_frame"]
    t = st.get(f"{key}.transport.cpu_ns_per_frame")
    added = (c - b) / b
    print(f"  {label:32} {b:14.0f} {c:14.0f} {added:+9.1%} {'<= 10%':>8} {verdict(added <= 0.10):>7} "
          f"{format(t, '13.0f') if t else '-':>13}")
print("  bare: poll(), then 64 KiB reads until a short read, frames sliced out; ctel: msgio_SocketList_Run,")
print("  decoders and handlers; transport: the same loop and receive calls without the library. CPU: the")
print("  reader's user + system time (getrusage). added: ctel over bare. At 1,000 events/s the three")
print("  readers run side by side, each on a thread of the reader's CPU.\n")

print(f"Round trip: a {rt['request_bytes']:.0f}-byte request answered at once by a peer process with an "
      f"{rt['answer_bytes']:.0f}-byte frame; medians of p50 and p99")
print(f"  {'us per round trip':32} {'plain':>8} {'polled':>8} {'ctel':>8} {'ctel/plain':>11} {'target':>8} "
      f"{'':>7} {'ctel/polled':>12}")
for where, label in [("two_cpus", "two CPUs"), ("one_cpu", "one CPU")]:
    for q, target in [("p50", 1.10), ("p99", 1.25)]:
        p, pq, c = (rt[f"own.{where}.{w}.{q}_us"] for w in ("plain", "polled", "ctel"))
        print(f"  {label + ', ' + q:32} {p:8.1f} {pq:8.1f} {c:8.1f} {c / p:10.2f}x "
              f"{'<= ' + format(target, '.2f') + 'x':>8} {verdict(c / p <= target):>7} {c / pq:11.2f}x")
for where, label in [("two_cpus", "two CPUs"), ("one_cpu", "one CPU")]:
    for q in ("p50", "p99"):
        vals = [rt.get(f"sim.{where}.{w}.{q}_us") for w in ("plain", "polled", "ctel")]
        if all(vals):
            p, pq, c = vals
            print(f"  {'telmuxd-sim, ' + label + ', ' + q:32} {p:8.1f} {pq:8.1f} {c:8.1f} {c / p:10.2f}x "
                  f"{'':>8} {'':>7} {c / pq:11.2f}x")
print("  plain: one write() and blocking read() calls; polled: the same with a poll() before the read,")
print("  as an event loop (and the transport's loop) waits; ctel: the request function, then")
print("  msgio_SocketList_Run until the answer has reached its handler. telmuxd-sim: for information.\n")

se = load_plain("session_bench")
print("ctel::Session: the same profile request and peer process through the session and through")
print("the plain client (ctel::Client); medians of p50 and p99")
print(f"  {'us per round trip':32} {'client':>8} {'session':>8} {'sess/client':>12} {'target':>8} {'':>7}")
for where, label in [("two_cpus", "two CPUs"), ("one_cpu", "one CPU")]:
    for q, target in [("p50", 1.10), ("p99", None)]:
        c, s_ = se[f"{where}.client.{q}_us"], se[f"{where}.session.{q}_us"]
        gate = f"{'<= ' + format(target, '.2f') + 'x':>8} {verdict(s_ / c <= target):>7}" if target else ""
        print(f"  {label + ', ' + q:32} {c:8.1f} {s_:8.1f} {s_ / c:11.2f}x {gate}".rstrip())
se_ins = load_plain("instructions")
se_trips = load_plain("session_bench-counted")["round_trips"]
ci, si = (sum(se_ins.get(f"session_roundtrip.{w}", {}).values()) / se_trips for w in ("client", "session"))
print(f"  {'instructions per round trip':32} {ci:8.0f} {si:8.0f} {si / ci:11.2f}x {'':>8} {'':>7}"
      f" (+{si - ci:.0f}, callgrind)")
print(f"  {'ms from the close to an answer':32} {'floor':>8} {'session':>8} {'':>12} {'target':>8} {'':>7}")
fl, sm = se["reconnect.floor.median_ms"], se["reconnect.session.median_ms"]
print(f"  {'telmuxd-sim restarted, median':32} {fl:8.1f} {sm:8.1f} {'':>12} {'<= 250':>8} "
      f"{verdict(sm <= 250):>7}")
print(f"  {'the worst of ' + format(se['reconnect.restarts'], '.0f'):32} "
      f"{se['reconnect.floor.max_ms']:8.1f} {se['reconnect.session.max_ms']:8.1f}")
print("  session: its request and completion, Session::Run until the completion ran; instructions: the")
print("  whole program's per round trip, counted as below. Restarted: telmuxd-sim's restart with a pause")
print("  of 0 (it listens again at once); the session reconnects with its default back-off (50 ms, drawn")
print("  between half and all of it), registers again, and a user list made at the close is answered;")
print("  floor: a client that connects again every ms, registers and asks.\n")

ins = load_plain("instructions")
events = load_plain("stream_bench-counted")["counted.events"]
trips = load_plain("roundtrip_bench-counted")["round_trips"]
print("Instructions, counted by callgrind (they do not swing with the load): per event of the same")
print("stream, one event per round of the loop as at 1,000 events/s, and per round trip")
print(f"  {'instructions':32} {'per event':>10} {'per round trip':>15} {'target per event':>17} {'':>7}")
ev = {k: v / events for k, v in ins.get("events.ctel", {}).items()}
trip = {k: v / trips for k, v in ins.get("roundtrip.ctel", {}).items()}
ev["bare"] = sum(ins.get("events.bare", {}).values()) / events
trip["bare"] = sum(ins.get("roundtrip.plain", {}).values()) / trips
for key, label, target in [("bare", "bare", None), ("transport", "ctel: transport", 300),
                           ("library", "ctel: library", 300), ("application", "ctel: handlers", None)]:
    e, t = ev.get(key, 0), trip.get(key, 0)
    gate = f"{'<= ' + str(target):>17} {verdict(e <= target):>7}" if target else ""
    print(f"  {label:32} {e:10.0f} {t:15.0f} {gate}".rstrip())
print("  bare: the bare reader and the plain round trip, whole. ctel, split by where the instructions")
print("  run: transport, the platform stand-ins (msgio, datastruct); library, libctel; handlers, the")
print("  benchmark's own loop and handlers. A C library call (malloc, memcpy, a system call's wrapper)")
print("  counts for its caller. These rows gate; the timed rows above are what users feel.\n")

su = load_plain("startup_bench")
print(f"Tool start-up: ctel against telmuxd-sim beside a floor program that links the same outside")
print(f"libraries (Mini-XML, SQLite, expat, the C++ runtime); medians of {su['runs']:.0f} runs")
print(f"  {'ms per run, wall (CPU)':32} {'floor':>13} {'ctel':>13} {'ctel/floor':>11} {'target':>8} {'':>7} "
      f"{'bare C':>13}")
for key, label, target in [("users", "ctel users", 1.5), ("version", "ctel --version: start-up alone", 1.3)]:
    f, c, b = (su[f"{key}.{w}.wall_ms"] for w in ("floor", "ctel", "bare"))
    fc, cc, bc = (su[f"{key}.{w}.cpu_ms"] for w in ("floor", "ctel", "bare"))
    print(f"  {label:32} {f:6.2f} ({fc:4.2f}) {c:6.2f} ({cc:4.2f}) {c / f:10.2f}x "
          f"{'<= ' + format(target, '.1f') + 'x':>8} {verdict(c / f <= target):>7} {b:6.2f} ({bc:4.2f})")
print("  users: start, the user-list request, its answer, the end; floor: bench/startup_floor, the")
print("  same request bytes and answer from a small C++ client; bare C: bench/startup_bare, the same")
print("  from C alone, for information. The programs run from the build tree, one after the other.\n")

print(f"Phone book: a typical entry ({pbctx.get('entry_bytes', '?')} bytes stored), each call beside its floor "
      f"with the same text; medians")
print(f"  {'us per call':32} {'floor':>10} {'ctel':>10} {'ctel/floor':>11} {'target':>8} {'':>7}")
for key, floor, label, target in [
        ("Write", "Store", "write a new entry", 1.2), ("Update", "Store", "write it again (update)", 1.2),
        ("Read", "Floor", "read it", 1.15), ("List10000", "Floor", "list a book of 10,000 entries", 1.15)]:
    s_, c_ = ns(pb, f"{key}/{floor}", "time"), ns(pb, f"{key}/Library", "time")
    if s_ is None or c_ is None:
        continue
    scale, unit = (1e6, "ms") if key == "List10000" else (1e3, "us")
    print(f"  {label:32} {s_ / scale:7.1f} {unit} {c_ / scale:7.1f} {unit} {c_ / s_:10.2f}x "
          f"{'<= ' + format(target, '.1f' if round(target, 1) == target else '.2f') + 'x':>8} "
          f"{verdict(c_ / s_ <= target):>7}")
store_read = ns(pb, "Read/Store", "time")
if store_read:
    print(f"  {'read it: the store call alone':32} {store_read / 1e3:7.1f} us")
store_list = ns(pb, "List10000/Store", "time")
if store_list:
    print(f"  {'list it: the store calls alone':32} {store_list / 1e6:7.1f} ms")
count = ns(pb, "Count/6", "time")
if count:
    print(f"  {'count a book of 10,000 entries':32} {'':>10} {count / 1e3:7.1f} us")
print("  floor: the pb_* call alone; for a read or a list, the pb_* calls and Mini-XML's load of the")
print("  same text (in UTF-8), what the stored format fixes. ctel: the ctel_Book_* call with Mini-XML")
print("  and the Latin-1 conversion (a list counts the book and reads every entry). Every write is a")
print("  synced commit.\n")

print("Requests")
print(f"  {'ns per request':32} {'encode':>8} {'buf+copy':>8} {'memcpy':>8} {'enc/copy':>9} "
      f"{'to peer':>8} {'requests/s':>11}")
for key, label in [("Register_8B", "register, 8 B"),
                   ("PhonePreferences11_244B", "11 phone preferences, 244 B")]:
    enc, cp = ns(rq, f"Encode/{key}", "time"), ns(rq, f"Copy/{key}", "time")
    mc, req = ns(rq, f"Memcpy/{key}", "time"), ns(rq, f"Request/{key}", "time")
    ratio = f"{enc / cp:8.1f}x" if enc and cp else "        -"
    rate = f"{1e6 / req:7.0f} k/s" if req else "-"
    print(f"  {label:32} {fmt(enc)} {fmt(cp)} {fmt(mc)} {ratio} {fmt(req)} {rate:>11}")
print("  encode: fields into a send buffer, released unsent; buf+copy: the same buffer filled")
print("  by memcpy from the finished frame; to peer: the whole request through the socket.")
print("  target: enc/copy <= 2\n")

def counter(runs, name, key):
    b = runs.get(name)
    return b.get(key) if b else None

def count(v):
    return "-" if v is None else f"{v:g}"

def row(label, value):
    print(f"  {label:50} {value}")

print("Costs, counted")
row("system calls per read pass over n waiting frames",
    ", ".join(f"n={n}: {count(counter(tr, f'Pass/{n}', 'syscalls/pass'))}"
              for n in (1, 10, 100, 1000, 10000)))
row("system calls per 256 KiB block (call progress)",
    f"bare {count(counter(tr, 'Bare/CallProgress21', 'syscalls/block'))}, "
    f"ctel {count(counter(tr, 'Library/CallProgress21', 'syscalls/block'))}, "
    f"two reads {count(counter(tr, 'TwoReads/CallProgress21', 'syscalls/block'))}")
row("blocks taken per event (client cache or heap)",
    ", ".join(f"type {t}: {count(counter(dec, f'DecodeFrame/{k}', 'allocs/frame'))}"
              for k, t in [("CallProgress21", "21"), ("CallInfo20AllStrings", "20"),
                           ("ListEntry65", "65")]))
row("heap allocations per request",
    ", ".join(f"{t}: {count(counter(rq, f'Encode/{k}', 'allocs/req'))}"
              for k, t in [("Register_8B", "register"),
                           ("PhonePreferences11_244B", "phone preferences")]))
row("copies of a frame between socket and decoder",
    count(counter(tr, 'Library/CallProgress21', 'copies/frame')))
print()

fp = tr.get("Footprint_Client/iterations:1", {})
rss = tr.get("Footprint_Resident/iterations:1", {})
print("Footprint")
row("libctel.so text", f"{text:,} bytes; PowerPC {ppc_text:,} bytes")
if fp:
    row("per client after typical traffic",
        f"{fp['library_per_client_B']:.0f} bytes: record {fp['client_record_B']:.0f}, "
        f"receive buffer {fp['rx_buffer_B']:.0f}, blocks kept for reuse {fp['kept_blocks_B']:.0f}")
    row("per connection in the transport stand-in", f"{fp['transport_per_connection_B']:,.0f} bytes")
with open(os.path.join(out, "bench-footprint-ppc.json")) as f:
    ppc = json.load(f)
row("per client after typical traffic, PowerPC",
    f"{ppc['client_record_B'] + ppc['rx_buffer_B'] + ppc['kept_blocks_B']} bytes: "
    f"record {ppc['client_record_B']}, receive buffer {ppc['rx_buffer_B']}, "
    f"blocks kept {ppc['kept_blocks_B']}")
if rss:
    row(f"resident memory over {rss['frames'] / 1e6:.0f} million frames",
        f"{rss['rss_before_KiB']:,.0f} KiB before, {rss['rss_after_KiB']:,.0f} KiB after "
        f"({rss['rss_growth_KiB']:+,.0f} KiB)")
EOF
