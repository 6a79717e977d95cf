// One game between two EnginePlayers under a Fischer clock, refereed by the rules library: every
// bestmove must be a legal move of the game position and must arrive before the mover's clock runs
// out. The game ends on the rules (mate, stalemate, threefold repetition, fifty-move rule,
// insufficient material), on a fault (illegal move, time loss, an engine that dies), or by
// adjudication as a draw after `maxPlies` plies.
import { Chess } from 'chess.js'
import { playMove, pvFault, pvOf, verdict } from './rules.js'

// Extra wait after the clock has run out, to tell a late bestmove from a missing one.
const LATE_GRACE_MS = 2000

// Faults that lose the game.
export const ILLEGAL = 'illegal move'
export const TIME = 'time forfeit'
export const CRASH = 'engine failure'

// Reads "5+0.1" (seconds plus increment in seconds) or "5" into milliseconds.
export function parseTimeControl(text) {
  const match = /^(\d+(?:\.\d+)?)(?:\+(\d+(?:\.\d+)?))?$/.exec(text)
  if (!match) throw new Error(`time control "${text}" is not BASE or BASE+INC in seconds`)
  return { baseMs: Math.round(Number(match[1]) * 1000), incMs: Math.round(Number(match[2] ?? 0) * 1000) }
}

// Plays one game. `opening`: UCI moves played before the engines take over. `reader`: see
// EnginePlayer.think. `uppercasePromotion`: read e7e8Q as e7e8q instead of losing the game.
// Answers { result, reason, plies, pgn, fault, pvFaults, uppercase, moves }:
// - fault: null, or { side: 'white' | 'black', kind, detail, broken, transcript } for a game lost
//   by a fault (broken: the engine needs a new start);
// - pvFaults: info lines whose principal variation is not a legal sequence, as
//   { ply, side, index, text, line } (reported, not a loss);
// - uppercase: the promotions written with a capital letter that `uppercasePromotion` let through.
export async function playGame({
  white,
  black,
  baseMs,
  incMs,
  maxPlies = 300,
  opening = [],
  marginMs = 0,
  reader = 'library',
  uppercasePromotion = false,
  headers = {},
}) {
  const chess = new Chess()
  const moves = []
  for (const text of opening) {
    if (playMove(chess, text) === null) throw new Error(`opening move ${text} is not legal`)
    moves.push(text)
  }
  const clock = { w: baseMs, b: baseMs }
  const record = []
  const pvFaults = []
  const uppercase = []
  let outcome = null
  let fault = null

  await white.newGame()
  await black.newGame()

  while (outcome === null) {
    outcome = verdict(chess)
    if (outcome !== null) break
    if (moves.length - opening.length >= maxPlies) {
      outcome = { result: '1/2-1/2', reason: `draw adjudicated at the ply limit (${maxPlies})` }
      break
    }
    const side = chess.turn()
    const sideName = side === 'w' ? 'white' : 'black'
    const player = side === 'w' ? white : black
    const left = clock[side]
    // broken: the engine did not answer or died, so it needs a new start before another game.
    const lose = (kind, detail, broken = false) => {
      fault = { side: sideName, kind, detail, broken, transcript: player.tail(30) }
      outcome = { result: side === 'w' ? '0-1' : '1-0', reason: `${sideName} ${kind}` }
    }

    let reply
    try {
      reply = await player.think({
        moves,
        wtime: Math.max(0, Math.round(clock.w)),
        btime: Math.max(0, Math.round(clock.b)),
        winc: incMs,
        binc: incMs,
        waitMs: left + marginMs + LATE_GRACE_MS,
        reader,
      })
    } catch (error) {
      lose(CRASH, `${error?.message ?? `engine ended (${error})`}; exit ${JSON.stringify(player.exit)}`, true)
      break
    }
    if (reply.missing) {
      lose(TIME, `no bestmove ${Math.round(reply.elapsedMs)} ms after go, with ${Math.round(left)} ms on the clock`, true)
      break
    }
    clock[side] -= reply.elapsedMs
    if (clock[side] + marginMs < 0) {
      lose(TIME, `bestmove ${reply.bestmove} after ${Math.round(reply.elapsedMs)} ms, with ${Math.round(left)} ms on the clock`)
      break
    }
    clock[side] += incMs

    const fen = chess.fen()
    for (const line of reply.lines) {
      const pv = pvOf(line)
      if (pv === null) continue
      const problem = pvFault(fen, pv, { uppercasePromotion })
      if (problem !== null) pvFaults.push({ ply: moves.length + 1, side: sideName, ...problem, line })
    }
    const played = playMove(chess, reply.bestmove, { uppercasePromotion })
    if (played === null) {
      lose(ILLEGAL, `bestmove ${JSON.stringify(reply.bestmove)} in ${fen}`)
      break
    }
    const uci = played.from + played.to + (played.promotion ?? '')
    if (uci !== reply.bestmove) uppercase.push({ ply: moves.length + 1, side: sideName, move: reply.bestmove })
    moves.push(uci)
    record.push({ move: reply.bestmove, san: played.san, elapsedMs: reply.elapsedMs, clockBeforeMs: left })
  }

  return {
    ...outcome,
    plies: moves.length,
    pgn: toPgn(chess, { ...headers, Result: outcome.result, Termination: outcome.reason }, opening.length, record),
    fault,
    pvFaults,
    uppercase,
    moves: record,
    clockLeftMs: { white: clock.w, black: clock.b },
  }
}

// The game as PGN, with each engine move's thinking time as a comment ("{0.25s}").
function toPgn(chess, headers, openingPlies, record) {
  const history = chess.history()
  const lines = Object.entries(headers).map(([key, value]) => `[${key} "${String(value).replaceAll('"', "'")}"]`)
  const words = []
  history.forEach((san, ply) => {
    if (ply % 2 === 0) words.push(`${ply / 2 + 1}.`)
    words.push(san)
    if (ply >= openingPlies) {
      const entry = record[ply - openingPlies]
      if (entry) words.push(`{${(entry.elapsedMs / 1000).toFixed(2)}s}`)
    } else if (ply === openingPlies - 1) {
      words.push('{opening}')
    }
  })
  words.push(headers.Result)
  const body = []
  let line = ''
  for (const word of words) {
    if (line.length + word.length + 1 > 79) {
      body.push(line)
      line = word
    } else {
      line = line ? `${line} ${word}` : word
    }
  }
  if (line) body.push(line)
  return `${lines.join('\n')}\n\n${body.join('\n')}\n`
}
