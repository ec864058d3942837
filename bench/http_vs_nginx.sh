#!/bin/bash
# Requests per second, 99th-percentile latency and bytes per second of the
# HTTP server (bench_HttpServerBench) and of a whole site road
# (bench_SiteStaticBench: site front, session, router, built-in static file
# with its entity tag) against nginx with one worker and with two, all on
# loopback serving the same bodies to wrk with keep-alive: a 1 KiB body
# ("/file") and a 1 MiB body ("/big"), each with 1 and with 64 connections.
# Then the many-connections row: 10,000 keep-alive connections (or the most
# the descriptor limit allows) opened in one burst, ours against nginx with
# one worker, printing the ratio of requests per second, both 99th
# percentiles and both counts of answers slower than 1 s (wrk's "timeout"
# with --timeout 1s); each round has both, taking turns at going first.
# MANY_ONLY=1 runs that row alone.
#
#   bench/http_vs_nginx.sh [path/to/bench_HttpServerBench] [seconds per run] [rounds]
#
# SERVER_CPUS=list runs every server on those processors (taskset), and
# WRK_CPUS=list runs wrk on others: with SERVER_CPUS=6 ours, all of whose
# threads then share one processor, meets nginx's one worker on equal
# terms; unset, the servers run where the system puts them.
#
# SEND_BUFFER=bytes gives the bench server's accepted sockets that send
# buffer (see bench/HttpServerBench.cpp); nginx leaves the system's
# automatic sizing on.
#
# Build the server first with an optimised configuration:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBH_BENCH=ON
#   cmake --build build/release --target bench_HttpServerBench bench_SiteStaticBench
# SITE=path/to/bench_SiteStaticBench picks the site program (default: beside
# the server); without it the site road is left out.
# Each nginx runs with a configuration of its own in a temporary folder: no
# daemon, its pid and log files beside the configuration. On a machine that
# others share, several rounds (the servers take turns going first) show
# how much the figures move; the summary takes the median of the rounds.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
server_bin=${1:-$here/build/release/bench_HttpServerBench}
site_bin=${SITE:-$(dirname "$server_bin")/bench_SiteStaticBench}
seconds=${2:-10}
rounds=${3:-1}
nginx_bin=${NGINX:-/usr/sbin/nginx}
wrk_bin=${WRK:-/usr/bin/wrk}
server_pin=()
wrk_pin=()
[[ -n ${SERVER_CPUS:-} ]] && server_pin=(taskset -c "$SERVER_CPUS")
[[ -n ${WRK_CPUS:-} ]] && wrk_pin=(taskset -c "$WRK_CPUS")

for tool in "$server_bin" "$nginx_bin" "$wrk_bin"; do
  if [[ ! -x $tool ]]; then
    echo "missing: $tool" >&2
    exit 2
  fi
done

work=$(mktemp -d /tmp/bh-http-bench.XXXXXX)
# nginx's worker may run as another user: it must be able to read the files.
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The same bodies for every server (the bench program makes the same
# bytes: "0123456789abcdef" repeated).
mkdir -p "$work/www"
chmod 755 "$work/www"
printf '0123456789abcdef%.0s' $(seq 64) > "$work/www/file"
for _ in $(seq 1024); do cat "$work/www/file"; done > "$work/www/big"
chmod 644 "$work/www/file" "$work/www/big"

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for_port() {  # port: up to 10 s, then fail
  local port=$1
  for _ in $(seq 100); do
    if curl -s -o /dev/null --noproxy '*' "http://127.0.0.1:$port/file"; then return 0; fi
    sleep 0.1
  done
  echo "nothing answers on port $port" >&2
  return 1
}

declare -A port_of

start_nginx() {  # name workers [worker connections]
  local name=$1 workers=$2 connections=${3:-1024} dir=$work/$1 port
  port=$(free_port)
  mkdir -p "$dir/tmp"
  cat > "$dir/nginx.conf" <<CONF
worker_processes $workers;
daemon off;
master_process on;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
worker_rlimit_nofile $((connections + 100));
events { worker_connections $connections; }
http {
  access_log off;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  keepalive_requests 100000000;
  keepalive_timeout 60s;
  default_type text/plain;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
CONF
  "${server_pin[@]}" "$nginx_bin" -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" &
  pids+=($!)
  wait_for_port "$port"
  port_of[$name]=$port
}

# Every server and wrk may use as many descriptors as the system allows.
ulimit -n "$(ulimit -Hn)"
many=$(($(ulimit -n) - 200))
((many > 10000)) && many=10000

start_nginx nginx-1w 1
start_nginx nginx-2w 2
start_nginx nginx-many 1 $((many + 500))

server_port=$(free_port)
"${server_pin[@]}" "$server_bin" --port "$server_port" --send-buffer "${SEND_BUFFER:-0}" > "$work/server.log" 2>&1 &
pids+=($!)
wait_for_port "$server_port"
port_of[brindlehost]=$server_port
servers=(brindlehost nginx-1w nginx-2w)
ours_list=(brindlehost)

# The site sends back a session cookie to whoever has none: wrk names the
# site's own session, as a returning browser would.
declare -A header_of
if [[ -x $site_bin ]]; then
  site_port=$(free_port)
  "${server_pin[@]}" "$site_bin" --port "$site_port" > "$work/site.log" 2>&1 &
  pids+=($!)
  wait_for_port "$site_port"
  port_of[site]=$site_port
  header_of[site]="Cookie: $(sed -n 's/^cookie: //p' "$work/site.log")"
  servers=(brindlehost site nginx-1w nginx-2w)
  ours_list=(brindlehost site)
fi

# Every server must answer the same bodies.
for name in "${servers[@]}"; do
  for path in file:1024 big:1048576; do
    size=$(curl -s --noproxy '*' "http://127.0.0.1:${port_of[$name]}/${path%%:*}" | wc -c)
    if [[ $size -ne ${path##*:} ]]; then
      echo "$name answered $size bytes for /${path%%:*}, not ${path##*:}" >&2
      exit 1
    fi
  done
done

# wrk's "Requests/sec", the 99% line of its latency distribution in ms, and
# its transfer rate in MiB/s.
run_wrk() {  # port path connections [header] -> "rps p99ms MiB/s"
  local port=$1 path=$2 connections=$3 header=${4:-} threads=1
  ((connections > 1)) && threads=4
  local out extra=()
  [[ -n $header ]] && extra=(-H "$header")
  out=$("${wrk_pin[@]}" "$wrk_bin" -t"$threads" -c"$connections" -d"${seconds}s" --latency "${extra[@]}" "http://127.0.0.1:$port/$path")
  if grep -q 'Non-2xx\|Socket errors' <<<"$out"; then
    echo "wrk reported errors on port $port:" >&2
    echo "$out" >&2
  fi
  awk '
    function ms(v) {
      if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 }
      if (v ~ /ms$/) { sub(/ms$/, "", v); return v + 0 }
      if (v ~ /s$/) { sub(/s$/, "", v); return v * 1000 }
      return v + 0 }
    function mib(v) {
      if (v ~ /GB$/) { sub(/GB$/, "", v); return v * 1024 }
      if (v ~ /MB$/) { sub(/MB$/, "", v); return v + 0 }
      if (v ~ /KB$/) { sub(/KB$/, "", v); return v / 1024 }
      sub(/B$/, "", v); return v / 1048576 }
    /^Requests\/sec:/ { rps = $2 }
    $1 == "99%" { p99 = ms($2) }
    /^Transfer\/sec:/ { rate = mib($2) }
    END { print rps, p99, rate }' <<<"$out"
}

cases=("file 1" "file 64" "big 1" "big 64")
[[ ${MANY_ONLY:-0} == 1 ]] && rounds=0
declare -A samples  # name|path|conns -> "rps p99 rate" lines

printf '%-6s %-12s %-5s %-6s %14s %10s %10s\n' round server path conns 'requests/s' 'p99 ms' 'MiB/s'
for round in $(seq "$rounds"); do
  for c in "${cases[@]}"; do
    read -r path connections <<<"$c"
    # The servers take turns at going first, so a slow spell of the
    # machine does not always land on the same one.
    order=("${servers[@]}")
    shift_by=$(((round - 1) % ${#servers[@]}))
    order=("${order[@]:shift_by}" "${order[@]:0:shift_by}")
    for name in "${order[@]}"; do
      read -r rps p99 rate < <(run_wrk "${port_of[$name]}" "$path" "$connections" "${header_of[$name]:-}")
      samples[$name|$path|$connections]+="$rps $p99 $rate"$'\n'
      printf '%-6s %-12s %-5s %-6s %14s %10s %10s\n' "$round" "$name" "$path" "$connections" "$rps" "$p99" "$rate"
    done
  done
done

median() {  # column -> median of that column of stdin
  sort -g -k"$1" | awk -v k="$1" '{ v[NR] = $k } END { print ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

if ((rounds > 0)); then
  echo
  echo "median of $rounds round(s); ours / nginx with one worker, and / nginx with two"
  printf '%-12s %-5s %-6s %12s %12s %12s %12s %12s %12s\n' server path conns 'rps/1w' 'rps/2w' 'p99/1w' 'p99/2w' 'MiB/s/1w' 'MiB/s/2w'
fi
((rounds > 0)) && for name in "${ours_list[@]}"; do
for c in "${cases[@]}"; do
  read -r path connections <<<"$c"
  figures=()
  for column in 1 2 3; do
    ours=$(printf '%s' "${samples[$name|$path|$connections]}" | median "$column")
    one=$(printf '%s' "${samples[nginx-1w|$path|$connections]}" | median "$column")
    two=$(printf '%s' "${samples[nginx-2w|$path|$connections]}" | median "$column")
    figures+=("$(awk -v a="$ours" -v b="$one" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')")
    figures+=("$(awk -v a="$ours" -v b="$two" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')")
  done
  printf '%-12s %-5s %-6s %12s %12s %12s %12s %12s %12s\n' "$name" "$path" "$connections" "${figures[@]}"
done
done

# The many-connections row: every client opens its connection in the same
# burst. wrk counts an answer slower than its --timeout as a "timeout".
run_many() {  # port -> "rps p99ms timeouts"
  local out
  out=$("${wrk_pin[@]}" "$wrk_bin" -t4 -c"$many" -d"${seconds}s" --timeout 1s --latency "http://127.0.0.1:$1/file")
  awk '
    function ms(v) {
      if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 }
      if (v ~ /ms$/) { sub(/ms$/, "", v); return v + 0 }
      if (v ~ /s$/) { sub(/s$/, "", v); return v * 1000 }
      return v + 0 }
    /^Requests\/sec:/ { rps = $2 }
    $1 == "99%" { p99 = ms($2) }
    /Socket errors:/ { for (i = 1; i <= NF; ++i) if ($i == "timeout") timeouts = $(i + 1) }
    END { print rps, p99, timeouts + 0 }' <<<"$out"
}

many_rounds=${3:-1}
echo
echo "many connections: $many, file, ${seconds} s each, $many_rounds round(s) taking turns at going first"
printf '%-6s %-12s %14s %10s %14s\n' round server 'requests/s' 'p99 ms' 'slower than 1s'
for round in $(seq "$many_rounds"); do
  if ((round % 2)); then
    read -r ours_rps ours_p99 ours_slow < <(run_many "${port_of[brindlehost]}")
    read -r ng_rps ng_p99 ng_slow < <(run_many "${port_of[nginx-many]}")
  else
    read -r ng_rps ng_p99 ng_slow < <(run_many "${port_of[nginx-many]}")
    read -r ours_rps ours_p99 ours_slow < <(run_many "${port_of[brindlehost]}")
  fi
  printf '%-6s %-12s %14s %10s %14s\n' "$round" brindlehost "$ours_rps" "$ours_p99" "$ours_slow"
  printf '%-6s %-12s %14s %10s %14s\n' "$round" nginx-1w "$ng_rps" "$ng_p99" "$ng_slow"
  printf '%-6s rps/1w %s\n' "$round" "$(awk -v a="$ours_rps" -v b="$ng_rps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
done
