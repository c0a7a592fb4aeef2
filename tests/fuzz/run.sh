#!/bin/sh
# Builds the libFuzzer targets of the loopback listeners (the broker's and the sign-in's) with clang and runs them side by side for a bounded time.
#   tests/fuzz/run.sh [seconds per target, default 30] [build folder, default build/fuzz]
# Exits 0 when no target crashed within its time (finding no new coverage is not a failure),
# 1 on a crash, leak, time-out or failed build, and 77 when clang or libFuzzer is missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-30}
out=${2:-$root/build/fuzz}
mkdir -p "$out"
out=$(cd "$out" && pwd)
targets="request_head hook_input sign_in_request"

cxx=
for c in ${FUZZ_CXX:-} clang++-14 clang++; do
  if command -v "$c" >/dev/null 2>&1; then cxx=$c; break; fi
done
probe="$out/probe"
if [ -z "$cxx" ] || ! printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' |
    "$cxx" -x c++ -fsanitize=fuzzer - -o "$probe" >/dev/null 2>&1; then
  echo "fuzz: skipped, no clang++ with libFuzzer (Debian: clang-14 libclang-rt-14-dev)" >&2
  exit 77
fi
rm -f "$probe"

# A ninja file, so objects build in parallel and a second run rebuilds only what changed.
esc() { printf '%s' "$1" | sed 's/\$/$$/g; s/ /$ /g; s/:/$:/g'; }
broker=$(esc "$root/src/broker")
netsrc=$(esc "$root/src/net")
accounts=$(esc "$root/src/accounts")
base=$(esc "$root/libs/base")
glib_cflags=$(pkg-config --cflags glib-2.0)
glib_libs=$(pkg-config --libs glib-2.0)
fuzz=$(esc "$here")
{
  echo "cxx = $cxx"
  echo "sanitize = -fsanitize=address,undefined -fno-sanitize-recover=undefined"
  echo "cxxflags = -std=c++20 -g -O1 -fsanitize=fuzzer-no-link \$sanitize -I$(esc "$root/src") -I$(esc "$root/framework/include") -I$base/include $glib_cflags"
  echo "rule cxx"
  echo "  command = \$cxx \$cxxflags -MMD -MF \$out.d -c \$in -o \$out"
  echo "  depfile = \$out.d"
  echo "  deps = gcc"
  echo "  description = CXX \$in"
  echo "rule link"
  echo "  command = \$cxx -fsanitize=fuzzer \$sanitize -o \$out \$in \$libs"
  echo "  description = LINK \$out"
  for f in request hook_input decision summary; do
    echo "build obj/$f.o: cxx $broker/$f.cpp"
  done
  for f in request_head header form; do
    echo "build obj/net_$f.o: cxx $netsrc/$f.cpp"
  done
  echo "build obj/sign_in_request.o: cxx $accounts/sign_in_request.cpp"
  for f in utf8 text json; do
    echo "build obj/base_$f.o: cxx $base/src/$f.cpp"
  done
  for t in $targets; do echo "build obj/${t}_fuzz.o: cxx $fuzz/${t}_fuzz.cpp"; done
  base_objects="obj/base_utf8.o obj/base_text.o obj/base_json.o"
  net_objects="obj/net_request_head.o obj/net_header.o"
  echo "build request_head_fuzz: link obj/request_head_fuzz.o $net_objects obj/request.o $base_objects"
  echo "  libs = -lfmt $glib_libs"
  echo "build hook_input_fuzz: link obj/hook_input_fuzz.o obj/hook_input.o obj/decision.o" \
       "obj/summary.o $base_objects"
  echo "  libs = -lfmt $glib_libs"
  echo "build sign_in_request_fuzz: link obj/sign_in_request_fuzz.o obj/sign_in_request.o" \
       "$net_objects obj/net_form.o $base_objects"
  echo "  libs = -lfmt $glib_libs"
} >"$out/build.ninja"
ninja -C "$out"

for t in $targets; do
  corpus="$out/corpus/$t"
  mkdir -p "$corpus"
  # Seeds are copied, so the fuzzer's own finds never land in the source tree.
  cp "$here/seeds/$t"/* "$corpus"/
  rm -f "$out/$t".log "$out/$t"-crash-* "$out/$t"-leak-* "$out/$t"-timeout-* "$out/$t"-oom-*
  # -error_exitcode keeps a crash from ever looking like the skip code above.
  "$out/${t}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 -error_exitcode=1 \
    -timeout_exitcode=1 -artifact_prefix="$out/$t-" "$corpus" >"$out/$t.log" 2>&1 &
  echo $! >"$out/$t.pid"
done

failed=0
for t in $targets; do
  if wait "$(cat "$out/$t.pid")"; then
    echo "fuzz $t: $(grep '^Done ' "$out/$t.log" | tail -n 1)"
  else
    failed=1
    echo "fuzz $t: FAILED; the end of $out/$t.log:" >&2
    tail -n 60 "$out/$t.log" >&2
    for a in "$out/$t"-*; do
      [ -f "$a" ] && echo "reproduce: $out/${t}_fuzz $a" >&2
    done
  fi
  rm -f "$out/$t.pid"
done
exit $failed
