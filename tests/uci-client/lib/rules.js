// Chess rules for the client side, all taken from chess.js: reading a UCI move text against the
// legal moves of a position, checking a principal variation, and the end-of-game verdict.
import { Chess } from 'chess.js'

const MOVE_TEXT = /^([a-h][1-8])([a-h][1-8])([qrbn]?)$/

// The legal move of `chess` that the UCI text names, or null. Strict: the promotion letter must be
// present exactly when the move promotes, in lower case, as the protocol writes it. With
// `uppercasePromotion` a capital letter (e7e8Q) is read as its lower-case one, as polyglot and
// Cute Chess read it.
export function findMove(chess, text, { uppercasePromotion = false } = {}) {
  const normal = uppercasePromotion && /^.{4}[QRBN]$/.test(text ?? '') ? text.slice(0, 4) + text[4].toLowerCase() : text
  const parts = MOVE_TEXT.exec(normal ?? '')
  if (!parts) return null
  const [, from, to, promotion] = parts
  for (const move of chess.moves({ verbose: true })) {
    if (move.from === from && move.to === to && (move.promotion ?? '') === promotion) return move
  }
  return null
}

// Plays the UCI move text on `chess`; answers the chess.js move, or null (nothing changes) when
// the text is not a legal move there. `options` as for findMove.
export function playMove(chess, text, options) {
  const move = findMove(chess, text, options)
  if (move === null) return null
  return chess.move({ from: move.from, to: move.to, promotion: move.promotion })
}

// A game built from the start position or a FEN plus UCI moves; throws on an illegal move.
export function gameFrom(fen, moves = []) {
  const chess = fen ? new Chess(fen) : new Chess()
  for (const text of moves) {
    if (playMove(chess, text) === null) throw new Error(`illegal move ${text} in ${chess.fen()}`)
  }
  return chess
}

// Checks a principal variation (UCI moves separated by blanks) from the position `fen`. Answers
// null when every move is legal in turn, else { index, text } for the first bad move (index 0:
// the first move of the line). `options` as for findMove.
export function pvFault(fen, pv, options) {
  const chess = new Chess(fen)
  const moves = pv.trim().split(/\s+/).filter(Boolean)
  if (moves.length === 0) return { index: 0, text: 'empty pv' }
  for (let i = 0; i < moves.length; ++i) {
    if (playMove(chess, moves[i], options) === null) {
      return { index: i, text: `move ${i + 1} of the pv (${moves[i]}) is not legal in ${chess.fen()}` }
    }
  }
  return null
}

// The principal variation of an engine "info" line, or null when it has none.
export function pvOf(line) {
  const match = /^info\s.*?\bpv\s+(.*)$/.exec(line.trim())
  return match ? match[1] : null
}

// The rules' verdict on the position: null while the game goes on, else { result, reason } with
// the result in PGN notation.
export function verdict(chess) {
  if (chess.isCheckmate()) {
    return { result: chess.turn() === 'w' ? '0-1' : '1-0', reason: 'checkmate' }
  }
  if (chess.isStalemate()) return { result: '1/2-1/2', reason: 'stalemate' }
  if (chess.isInsufficientMaterial()) return { result: '1/2-1/2', reason: 'insufficient material' }
  if (chess.isThreefoldRepetition()) return { result: '1/2-1/2', reason: 'threefold repetition' }
  if (chess.isDrawByFiftyMoves()) return { result: '1/2-1/2', reason: 'fifty-move rule' }
  return null
}
