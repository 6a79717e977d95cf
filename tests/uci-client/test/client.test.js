// Quorvane under a UCI client library it was not written with (node-uci), refereed by chess.js:
// a whole interface session and one short self-play game under a clock, first with one process,
// then on two MPI processes when build/quorvane-mpi exists.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { engineCommand, mpiBuilt } from '../lib/commands.js'
import { EnginePlayer, within } from '../lib/engine.js'
import { playGame } from '../lib/game.js'
import { findMove, gameFrom, pvFault, pvOf } from '../lib/rules.js'

const MIDDLEGAME = 'r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 0 7'

// node-uci's go() and stop() look for "bestmove" only in the last line of each chunk they read,
// so they miss it when another line follows in the same chunk. With several processes the node
// count travels round every process and its "info nodes" line usually comes right after bestmove;
// there the answer is read line by line, as Cute Chess and other interfaces read an engine.
const readerFor = (engineName) => (engineName.startsWith('mpi:') ? 'lines' : 'library')

// Moves are read strictly, as the protocol writes them: a promotion letter in lower case (e7e8q).
const NOTATION = { uppercasePromotion: false }

// On failure the message carries the end of the engine transcript.
function check(player, condition, message) {
  assert.ok(condition, `${message}\n--- last lines with ${player.label}:\n${player.tail()}\n---`)
}

// The info lines of a reply as node-uci parsed them (library reader), or parsed here from the raw
// lines in the library's form (line reader).
function infoOf(reply) {
  if (reply.info) return reply.info
  return reply.lines
    .filter((line) => line.startsWith('info score'))
    .map((line) => {
      const score = /\bscore (cp|mate) (-?\d+)/.exec(line)
      const depth = /\bdepth (\d+)/.exec(line)
      return { score: score ? { unit: score[1], value: Number(score[2]) } : {}, depth: depth ? Number(depth[1]) : undefined, pv: pvOf(line) ?? '' }
    })
}

// The search's info lines: every score is in centipawns with a depth, and every move of every
// principal variation is legal in the position reached (interfaces replay the whole line, for
// example to show it in SAN).
function checkInfo(player, fen, info, note) {
  const scored = info.filter((entry) => entry.score !== undefined)
  check(player, scored.length > 0, 'the search reported no "info score" line')
  for (const entry of scored) {
    check(player, entry.score.unit === 'cp' && Number.isInteger(entry.score.value), `score not in centipawns: ${JSON.stringify(entry)}`)
    check(player, Number.isInteger(entry.depth), `score line without depth: ${JSON.stringify(entry)}`)
    checkPv(player, fen, entry.pv ?? '', note)
  }
}

function checkPv(player, fen, pv, note) {
  const problem = pvFault(fen, pv, NOTATION)
  if (problem === null) return
  note(`engine fault: pv "${pv}" from ${fen}: ${problem.text}`)
  check(player, false, `pv "${pv}" from ${fen}: ${problem.text}`)
}

async function session(engineName, note) {
  const { argv, label } = engineCommand(engineName)
  const player = new EnginePlayer(argv, label)
  try {
    await player.start()
    const engine = player.engine
    check(player, engine.id.name === 'Quorvane 1.06 JA (Stelvar alpha)', `id name: ${engine.id.name}`)
    check(player, engine.id.author === 'Brantel', `id author: ${engine.id.author}`)
    await within(engine.isready(), 10000, 'second isready')
    await player.newGame()

    // A move under a clock, as in a game: the answer is legal and inside the mover's time.
    const opening = ['e2e4', 'e7e5', 'g1f3']
    const reader = readerFor(engineName)
    // A minute each: the engine spends a twentieth of it (3 s), time enough to finish its first
    // iteration (depth 6) even on a slow, busy machine, so that info lines can be checked.
    const clockMs = 60000
    const reply = await player.think({ moves: opening, wtime: clockMs, btime: clockMs, winc: 100, binc: 100, waitMs: clockMs, reader })
    check(player, !reply.missing, 'no bestmove after go with a clock')
    check(player, reply.elapsedMs < clockMs / 10, `bestmove after ${Math.round(reply.elapsedMs)} ms with ${clockMs} ms on the clock`)
    const afterOpening = gameFrom(null, opening)
    check(player, findMove(afterOpening, reply.bestmove, NOTATION) !== null, `illegal bestmove ${reply.bestmove}`)
    checkInfo(player, afterOpening.fen(), infoOf(reply), note)

    // Analysis of a FEN position until the interface says stop.
    await within(engine.position(MIDDLEGAME), 10000, 'position fen')
    const mark = player.mark()
    engine.goInfinite({ wtime: 600000, btime: 600000 })
    await sleep(500)
    const stopped = reader === 'library' ? await within(engine.stop(), 5000, 'stop') : await player.stopSearch()
    check(player, findMove(gameFrom(MIDDLEGAME), stopped.bestmove, NOTATION) !== null, `illegal bestmove after stop: ${stopped.bestmove}`)
    const scoreLines = player.linesSince(mark).filter((line) => line.startsWith('info score'))
    check(player, scoreLines.length > 0, 'no "info score" line in half a second of analysis')
    for (const line of scoreLines) checkPv(player, MIDDLEGAME, pvOf(line) ?? '', note)

    const end = await player.quit()
    check(player, !end.forced && end.code === 0, `quit: ${JSON.stringify(end)}`)
  } finally {
    await player.kill()
  }
}

async function selfPlay(engineName, note) {
  const { argv, label } = engineCommand(engineName)
  const white = new EnginePlayer(argv, `${label} (white)`)
  const black = new EnginePlayer(argv, `${label} (black)`)
  try {
    await Promise.all([white.start(), black.start()])
    const game = await playGame({ white, black, baseMs: 5000, incMs: 100, maxPlies: 60, reader: readerFor(engineName), ...NOTATION })
    const fault = game.fault ? `${game.fault.side} ${game.fault.kind}: ${game.fault.detail}\n${game.fault.transcript}` : ''
    assert.ok(game.fault === null, fault)
    for (const bad of game.pvFaults) {
      note(`engine fault at ply ${bad.ply} (${bad.side}): "${bad.line}": ${bad.text}`)
      assert.fail(`ply ${bad.ply}, ${bad.side}: "${bad.line}": ${bad.text}`)
    }
    assert.ok(game.moves.length > 0, 'no move was played')
    for (const player of [white, black]) {
      const end = await player.quit()
      check(player, !end.forced && end.code === 0, `quit: ${JSON.stringify(end)}`)
    }
    return game
  } finally {
    await Promise.all([white.kill(), black.kill()])
  }
}

describe('one process (build/quorvane)', () => {
  test('a whole interface session', { timeout: 60000 }, (t) => session('quorvane', (text) => t.diagnostic(text)))
  test('a self-play game at 5 s + 0.1 s', { timeout: 90000 }, async (t) => {
    const game = await selfPlay('quorvane', (text) => t.diagnostic(text))
    t.diagnostic(`${game.result} (${game.reason}) after ${game.plies} plies`)
  })
})

describe('two MPI processes (scripts/quorvane-mpi 2)', { skip: mpiBuilt() ? false : 'build/quorvane-mpi not built' }, () => {
  test('a whole interface session', { timeout: 60000 }, (t) => session('mpi:2', (text) => t.diagnostic(text)))
  test('a self-play game at 5 s + 0.1 s', { timeout: 90000 }, async (t) => {
    const game = await selfPlay('mpi:2', (text) => t.diagnostic(text))
    t.diagnostic(`${game.result} (${game.reason}) after ${game.plies} plies`)
  })
})
