// Start lines for matches: short, common openings in UCI notation. Each is played twice in a
// match, once with either engine on white, so the engines' colours balance and a deterministic
// engine does not repeat one game over and over.
import fs from 'node:fs'

export const OPENINGS = [
  'e2e4 e7e5 g1f3 b8c6 f1b5 a7a6', // Spanish
  'e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3', // Sicilian
  'd2d4 d7d5 c2c4 e7e6 b1c3 g8f6', // Queen's Gambit Declined
  'd2d4 g8f6 c2c4 g7g6 b1c3 f8g7 e2e4 d7d6', // King's Indian
  'e2e4 e7e6 d2d4 d7d5 b1c3', // French
  'e2e4 c7c6 d2d4 d7d5 b1c3 d5e4 c3e4', // Caro-Kann
  'c2c4 e7e5 b1c3 g8f6 g2g3', // English
  'e2e4 e7e5 g1f3 b8c6 f1c4 f8c5', // Italian
  'd2d4 g8f6 c2c4 e7e6 b1c3 f8b4', // Nimzo-Indian
  'g1f3 d7d5 g2g3 g8f6 f1g2 c7c6', // Reti
]

// Opening lines from a file: one line of UCI moves each; blank lines and lines starting with '#'
// are skipped.
export function readOpenings(file) {
  return fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#'))
}
