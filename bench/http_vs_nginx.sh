#!/bin/bash
# Requests per second and 99th-percentile latency of the HTTP server
# (bench_HttpServerBench) against nginx, both on loopback serving the same
# 1 KiB body to wrk with keep-alive, with 1 and with 64 connections.
#
#   bench/http_vs_nginx.sh [path/to/bench_HttpServerBench] [seconds per run]
#
# Build the server first with an optimised configuration:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBH_BENCH=ON
#   cmake --build build/release --target bench_HttpServerBench
# nginx runs with a configuration of its own in a temporary folder: one
# worker, no daemon, its pid and log files beside the configuration.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
server_bin=${1:-$here/build/release/bench_HttpServerBench}
seconds=${2:-10}
nginx_bin=${NGINX:-/usr/sbin/nginx}
wrk_bin=${WRK:-/usr/bin/wrk}

for tool in "$server_bin" "$nginx_bin" "$wrk_bin"; do
  if [[ ! -x $tool ]]; then
    echo "missing: $tool" >&2
    exit 2
  fi
done

work=$(mktemp -d /tmp/bh-http-bench.XXXXXX)
# nginx's worker may run as another user: it must be able to read the file.
chmod 755 "$work"
server_pid=
nginx_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The same 1 KiB body for both servers (the bench program makes the same
# bytes: "0123456789abcdef" repeated).
mkdir -p "$work/www"
chmod 755 "$work/www"
printf '0123456789abcdef%.0s' $(seq 64) > "$work/www/file"
chmod 644 "$work/www/file"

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

# --- nginx
nginx_port=$(free_port)
mkdir -p "$work/nginx/tmp"
cat > "$work/nginx/nginx.conf" <<EOF
worker_processes 1;
daemon off;
master_process on;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  keepalive_requests 100000000;
  keepalive_timeout 60s;
  default_type text/plain;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
EOF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
wait_for_port "$nginx_port"

# --- our server
server_port=$(free_port)
"$server_bin" --port "$server_port" > "$work/server.log" 2>&1 &
server_pid=$!
wait_for_port "$server_port"

# The body each answers must be the same 1 KiB.
for port in "$nginx_port" "$server_port"; do
  size=$(curl -s --noproxy '*' "http://127.0.0.1:$port/file" | wc -c)
  if [[ $size -ne 1024 ]]; then
    echo "port $port answered $size bytes, not 1024" >&2
    exit 1
  fi
done

# wrk's "Requests/sec" and the 99% line of its latency distribution, in ms.
run_wrk() {  # port connections -> "rps p99ms"
  local port=$1 connections=$2 threads=1
  ((connections > 1)) && threads=4
  local out
  out=$("$wrk_bin" -t"$threads" -c"$connections" -d"${seconds}s" --latency "http://127.0.0.1:$port/file")
  if grep -q 'Non-2xx\|Socket errors' <<<"$out"; then
    echo "wrk reported errors on port $port:" >&2
    echo "$out" >&2
  fi
  local rps p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  # wrk prints units: us, ms or s.
  p99=$(awk -v v="$p99" 'BEGIN {
    if (v ~ /us$/) { sub(/us$/, "", v); print v / 1000 }
    else if (v ~ /ms$/) { sub(/ms$/, "", v); print v + 0 }
    else if (v ~ /s$/) { sub(/s$/, "", v); print v * 1000 }
    else print v }')
  echo "$rps $p99"
}

printf '%-12s %-8s %14s %12s\n' server conns 'requests/s' 'p99 ms'
declare -A result
for connections in 1 64; do
  for name in brindlehost nginx; do
    port=$server_port
    [[ $name == nginx ]] && port=$nginx_port
    read -r rps p99 < <(run_wrk "$port" "$connections")
    result[$name-$connections]="$rps $p99"
    printf '%-12s %-8s %14s %12s\n' "$name" "$connections" "$rps" "$p99"
  done
done

echo
printf '%-8s %22s %22s\n' conns 'requests/s ours/nginx' 'p99 ours/nginx'
for connections in 1 64; do
  read -r our_rps our_p99 <<<"${result[brindlehost-$connections]}"
  read -r ngx_rps ngx_p99 <<<"${result[nginx-$connections]}"
  awk -v c="$connections" -v a="$our_rps" -v b="$ngx_rps" -v p="$our_p99" -v q="$ngx_p99" \
    'BEGIN { printf "%-8s %22.2f %22.2f\n", c, (b > 0 ? a / b : 0), (q > 0 ? p / q : 0) }'
done
