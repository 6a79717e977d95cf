#!/usr/bin/env bash
# Perft speed of quorvane-perft against Stockfish's "go perft" on the same positions, one core
# each: the initial position at depth 6 and Kiwipete (line 2 of tests/data/perft.epd) at depth 5.
#   bench/perft_vs_stockfish.sh [BUILD_DIR]      (default: build)
# Stockfish's start-up (network loading) is measured with "go perft 1" and taken off its time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
perft="$build/quorvane-perft"
[ -x "$perft" ] || { echo "no $perft: build the Release tree first (scripts/build)" >&2; exit 2; }

stockfish=$(command -v stockfish || true)
[ -z "$stockfish" ] && [ -x /usr/games/stockfish ] && stockfish=/usr/games/stockfish

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

# Runs Stockfish's "go perft DEPTH" on FEN; prints its wall-clock seconds and its node count.
stockfish_run() {
  local fen=$1 depth=$2 start end nodes
  start=$(now)
  nodes=$(printf 'position fen %s\ngo perft %s\nquit\n' "$fen" "$depth" | "$stockfish" |
          sed -n 's/^Nodes searched: \([0-9]*\).*/\1/p')
  end=$(now)
  echo "$(calc "$end - $start") $nodes"
}

initial="rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
kiwipete=$(sed -n 2p "$root/tests/data/perft.epd" | cut -d';' -f1 | sed 's/ *$//')

if [ -z "$stockfish" ]; then
  echo "stockfish is not installed (Debian package: stockfish); printing our figures only"
fi

for case in "initial|$initial|6" "kiwipete|$kiwipete|5"; do
  IFS='|' read -r name fen depth <<<"$case"
  out=$("$perft" "$depth" "$fen" 2>&1)
  nodes=$(echo "$out" | sed -n 's/^nodes \([0-9]*\)$/\1/p')
  ours=$(echo "$out" | sed -n 's/^time \([0-9.]*\) s.*/\1/p')
  ours_rate=$(calc "$nodes / $ours / 1000000")
  printf '%-9s depth %s: %s nodes, quorvane %.3f s (%.1f Mnodes/s)' "$name" "$depth" "$nodes" \
    "$ours" "$ours_rate"
  if [ -n "$stockfish" ]; then
    read -r base _ <<<"$(stockfish_run "$fen" 1)"
    read -r total their_nodes <<<"$(stockfish_run "$fen" "$depth")"
    theirs=$(calc "($total - $base) < 0.001 ? 0.001 : $total - $base")
    theirs_rate=$(calc "$nodes / $theirs / 1000000")
    ratio=$(calc "$theirs / $ours")
    printf ', stockfish %.3f s (%.1f Mnodes/s), ratio %.2f' "$theirs" "$theirs_rate" "$ratio"
    [ "$their_nodes" = "$nodes" ] || printf ' (stockfish counted %s nodes)' "$their_nodes"
  fi
  printf '\n'
done
