#!/bin/bash
# Requests per second of a 10 KB wiki page through the whole road of a page
# view (bench_PageViewBench: server, site front, session, page view, page
# engine, markup, template) against nginx with one worker serving the same
# rendered bytes as a file, with wrk on loopback, keep-alive, 1 and 64
# connections.
#
#   bench/pageview_vs_nginx.sh [path/to/bench_PageViewBench] [seconds per run]
#
# CACHE=0 runs the page view with the file-read cache off (every request
# reads the page's files); by default it is on, as in a running program.
# Build first with an optimised configuration:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBH_BENCH=ON
#   cmake --build build/release --target bench_PageViewBench
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
server_bin=${1:-$here/build/release/bench_PageViewBench}
seconds=${2:-10}
nginx_bin=${NGINX:-/usr/sbin/nginx}
wrk_bin=${WRK:-/usr/bin/wrk}

for tool in "$server_bin" "$nginx_bin" "$wrk_bin"; do
  if [[ ! -x $tool ]]; then
    echo "missing: $tool" >&2
    exit 2
  fi
done

work=$(mktemp -d /tmp/bh-pageview-bench.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The site: a protection that lets guests read, and one page of about
# 10 KB of markup.
site=$work/site
mkdir -p "$site/0_site/settings" "$site/wiki/0_page"
cat > "$site/0_site/settings/protection.txt" <<'TEXT'
def_protection:public
[public]
view:20
browse_disabled:70
feed:20
edit:40
create:40
view_log:70
history:20
historyfull:70
TEXT
printf '1' > "$site/wiki/0_page/current.txt"
printf 'title:A wiki page\n\n' > "$site/wiki/0_page/settings.txt"
{
  printf 'user:ann\ntime:1700000000\n\n'
  for i in $(seq 40); do
    printf 'Paragraph %d of the page: [b]some bold words[/b], plain text and [i]a little italic[/i] to render.\n\n' "$i"
    printf 'More words follow here so that the page reaches its size, line %d.\n\n' "$i"
  done
} > "$site/wiki/0_page/1.txt"

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
wait_for_port() {  # port path: up to 10 s, then fail
  for _ in $(seq 100); do
    if curl -s -o /dev/null --noproxy '*' "http://127.0.0.1:$1/$2"; then return 0; fi
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  return 1
}

server_port=$(free_port)
"$server_bin" --port "$server_port" --site "$site" --cache "${CACHE:-1}" > "$work/server.log" 2>&1 &
pids+=($!)
wait_for_port "$server_port" wiki
# One session for the whole run, as a browser keeps its cookie.
sid=$(curl -s -D - -o /dev/null --noproxy '*' "http://127.0.0.1:$server_port/wiki" |
  sed -n 's/^[Ss]et-[Cc]ookie: sid=\([a-z2-7]*\).*/\1/p')
mkdir -p "$work/www"
chmod 755 "$work/www"
curl -s --noproxy '*' -H "Cookie: sid=$sid" "http://127.0.0.1:$server_port/wiki" > "$work/www/wiki"
chmod 644 "$work/www/wiki"
echo "page: $(wc -c < "$work/www/wiki") bytes, session $sid"

nginx_dir=$work/nginx
mkdir -p "$nginx_dir/tmp"
nginx_port=$(free_port)
cat > "$nginx_dir/nginx.conf" <<CONF
worker_processes 1;
daemon off;
master_process on;
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $nginx_dir/tmp/body;
  proxy_temp_path $nginx_dir/tmp/proxy;
  fastcgi_temp_path $nginx_dir/tmp/fastcgi;
  uwsgi_temp_path $nginx_dir/tmp/uwsgi;
  scgi_temp_path $nginx_dir/tmp/scgi;
  keepalive_requests 100000000;
  keepalive_timeout 60s;
  default_type text/html;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
"$nginx_bin" -p "$nginx_dir" -c "$nginx_dir/nginx.conf" -e "$nginx_dir/error.log" &
pids+=($!)
wait_for_port "$nginx_port" wiki

run_wrk() {  # port connections -> requests per second
  local port=$1 connections=$2 threads=1 out
  ((connections > 1)) && threads=4
  out=$("$wrk_bin" -t"$threads" -c"$connections" -d"${seconds}s" -H "Cookie: sid=$sid" "http://127.0.0.1:$port/wiki")
  if grep -q 'Non-2xx\|Socket errors' <<<"$out"; then
    echo "wrk reported errors on port $port:" >&2
    echo "$out" >&2
  fi
  awk '/^Requests\/sec:/ { print $2 }' <<<"$out"
}

printf '%-6s %14s %14s %8s\n' conns 'page view r/s' 'nginx r/s' ratio
for connections in 1 64; do
  ours=$(run_wrk "$server_port" "$connections")
  theirs=$(run_wrk "$nginx_port" "$connections")
  printf '%-6s %14s %14s %8s\n' "$connections" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')"
done
