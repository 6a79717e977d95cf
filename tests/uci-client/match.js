// Plays a match between two UCI engines under a clock and writes the games as PGN. Started by
// scripts/match; `node match.js --help` lists the options.
import fs from 'node:fs'
import os from 'node:os'

import { engineCommand } from './lib/commands.js'
import { EnginePlayer } from './lib/engine.js'
import { CRASH, ILLEGAL, TIME, parseTimeControl, playGame } from './lib/game.js'
import { OPENINGS, readOpenings } from './lib/openings.js'

const USAGE = `usage: scripts/match [options]
  --games N            games to play (default 10)
  --tc BASE[+INC]      clock per side in seconds, plus increment per move (default 5+0.1)
  --first ENGINE       first engine (default quorvane)
  --second ENGINE      second engine (default quorvane)
  --option1 NAME=VALUE setoption for the first engine before the games (repeatable)
  --option2 NAME=VALUE the same for the second engine
  --pgn FILE           where the games go (default match.pgn)
  --max-plies N        adjudicate a draw after N plies played by the engines (default 300)
  --openings FILE|none start lines, one line of UCI moves each (default: ten built-in
                       openings, each played with both colours); none: the start position
  --margin MS          time a move may come after the clock ran out before it loses (default 0)
  --reader lines|library
                       how bestmove is read: every complete line, like Cute Chess (default), or
                       node-uci's go() as it is
  --lenient-promotion  read a promotion written in upper case (e7e8Q) as e7e8q, as polyglot and
                       Cute Chess read it, and count it in the summary; by default it loses the
                       game as an illegal move, as the protocol writes promotions in lower case
ENGINE: quorvane (build/quorvane), mpi:N (Quorvane on N MPI processes through
scripts/quorvane-mpi N), or a UCI engine command such as stockfish.
The first engine has white in odd games (1, 3, ...). Exit status 1 when a game was lost by an
illegal move, on time or by an engine failure, or when an info line's principal variation held a
move that is not legal in the position it is reached in.`

function parseArguments(args) {
  const options = {
    games: 10,
    tc: '5+0.1',
    first: 'quorvane',
    second: 'quorvane',
    option1: [],
    option2: [],
    pgn: 'match.pgn',
    maxPlies: 300,
    openings: null,
    margin: 0,
    reader: 'lines',
    uppercasePromotion: false,
  }
  const names = { '--max-plies': 'maxPlies' }
  for (let i = 0; i < args.length; ++i) {
    const arg = args[i]
    if (arg === '--help' || arg === '-h') {
      console.log(USAGE)
      process.exit(0)
    }
    if (arg === '--lenient-promotion') {
      options.uppercasePromotion = true
      continue
    }
    const key = names[arg] ?? arg.replace(/^--/, '')
    if (!arg.startsWith('--') || !(key in options) || i + 1 >= args.length) {
      console.error(`${arg}: unknown option or missing value\n${USAGE}`)
      process.exit(2)
    }
    const value = args[++i]
    if (Array.isArray(options[key])) options[key].push(value)
    else if (typeof options[key] === 'number') options[key] = Number(value)
    else options[key] = value
  }
  for (const key of ['games', 'maxPlies', 'margin']) {
    if (!Number.isInteger(options[key]) || options[key] < 0) {
      console.error(`--${key}: not a whole number\n${USAGE}`)
      process.exit(2)
    }
  }
  if (!['lines', 'library'].includes(options.reader)) {
    console.error(`--reader: lines or library\n${USAGE}`)
    process.exit(2)
  }
  return options
}

// One side of the match: the command, its settings, the running player and its tally.
class Side {
  constructor(engineName, settings) {
    const { argv, label } = engineCommand(engineName)
    this.engineName = engineName
    this.argv = argv
    this.label = label
    this.settings = settings
    this.tally = { wins: 0, draws: 0, losses: 0, [ILLEGAL]: 0, [TIME]: 0, [CRASH]: 0, pv: 0, uppercase: 0 }
    this.clocksLeft = []
  }

  async start() {
    this.player = new EnginePlayer(this.argv, this.label)
    await this.player.start()
    for (const setting of this.settings) {
      const at = setting.indexOf('=')
      if (at < 1) throw new Error(`option "${setting}" is not NAME=VALUE`)
      await this.player.engine.setoption(setting.slice(0, at), setting.slice(at + 1))
    }
    const ranks = /^mpi:(\d+)$/.exec(this.engineName)
    this.name = (this.player.engine.id.name ?? this.label) + (ranks ? ` (${ranks[1]} processes)` : '')
  }

  async restart() {
    await this.player.kill()
    await this.start()
  }
}

function median(values) {
  if (values.length === 0) return 0
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}

function today() {
  const now = new Date()
  const pad = (n) => String(n).padStart(2, '0')
  return `${now.getFullYear()}.${pad(now.getMonth() + 1)}.${pad(now.getDate())}`
}

async function main() {
  const options = parseArguments(process.argv.slice(2))
  const { baseMs, incMs } = parseTimeControl(options.tc)
  const openings = (options.openings === null ? OPENINGS : options.openings === 'none' ? [''] : readOpenings(options.openings))
    .map((line) => line.split(/\s+/).filter(Boolean))
  const first = new Side(options.first, options.option1)
  const second = new Side(options.second, options.option2)
  await Promise.all([first.start(), second.start()])
  console.log(`${first.name} (first) against ${second.name} (second): ${options.games} games at ${options.tc}`)

  const pgn = fs.createWriteStream(options.pgn)
  let failed = false
  try {
    for (let game = 0; game < options.games; ++game) {
      const firstIsWhite = game % 2 === 0
      const [white, black] = firstIsWhite ? [first, second] : [second, first]
      const opening = openings[Math.floor(game / 2) % openings.length]
      const played = await playGame({
        white: white.player,
        black: black.player,
        baseMs,
        incMs,
        maxPlies: options.maxPlies,
        opening,
        marginMs: options.margin,
        reader: options.reader,
        uppercasePromotion: options.uppercasePromotion,
        headers: {
          Event: 'Quorvane match',
          Site: os.hostname(),
          Date: today(),
          Round: game + 1,
          White: white.name,
          Black: black.name,
          TimeControl: options.tc,
        },
      })
      pgn.write(`${played.pgn}\n`)

      const points = { '1-0': [1, 0], '0-1': [0, 1], '1/2-1/2': [0.5, 0.5] }[played.result]
      for (const [side, score] of [[white, points[0]], [black, points[1]]]) {
        if (score === 1) side.tally.wins += 1
        else if (score === 0) side.tally.losses += 1
        else side.tally.draws += 1
      }
      // Every move of every principal variation must be legal in the position it is reached in.
      for (const bad of played.pvFaults) {
        failed = true
        ;(bad.side === 'white' ? white : black).tally.pv += 1
        console.log(`  ${bad.side}, ply ${bad.ply}: "${bad.line}": ${bad.text}`)
      }
      for (const move of played.uppercase) (move.side === 'white' ? white : black).tally.uppercase += 1
      white.clocksLeft.push(played.clockLeftMs.white)
      black.clocksLeft.push(played.clockLeftMs.black)
      const seconds = (ms) => (ms / 1000).toFixed(1)
      console.log(
        `game ${game + 1}/${options.games}: ${white.name} - ${black.name}  ${played.result}  ${played.reason}, ${played.plies} plies; ` +
          `clock left ${seconds(played.clockLeftMs.white)} s / ${seconds(played.clockLeftMs.black)} s`,
      )
      if (played.fault) {
        failed = true
        const loser = played.fault.side === 'white' ? white : black
        loser.tally[played.fault.kind] += 1
        console.log(`  ${loser.label}: ${played.fault.kind}: ${played.fault.detail}\n  last lines:\n${played.fault.transcript.replace(/^/gm, '    ')}`)
        // An engine that missed its move or died starts afresh for the next game.
        if (played.fault.broken) await loser.restart()
      }
      first.player.trim()
      second.player.trim()
    }
  } finally {
    await Promise.all([first.player.quit(), second.player.quit()])
    await new Promise((resolve) => pgn.end(resolve))
  }

  console.log(`\n${options.games} games at ${options.tc}, PGN in ${options.pgn}`)
  for (const [role, side] of [['first', first], ['second', second]]) {
    const t = side.tally
    console.log(
      `${role.padEnd(6)} ${side.name}: ${t.wins} wins, ${t.draws} draws, ${t.losses} losses; ` +
        `illegal moves ${t[ILLEGAL]}, time losses ${t[TIME]}, engine failures ${t[CRASH]}` +
        (t.uppercase ? `; promotions written in upper case ${t.uppercase}` : '') +
        (t.pv ? `; info lines with an illegal pv move ${t.pv}` : '') +
        `; median clock left at the end of a game ${(median(side.clocksLeft) / 1000).toFixed(1)} s`,
    )
  }
  const f = first.tally
  console.log(`score of first: ${f.wins + f.draws / 2} / ${options.games}`)
  process.exitCode = failed ? 1 : 0
}

main().catch((error) => {
  console.error(`scripts/match: ${error?.message ?? String(error)}`)
  process.exit(2)
})
