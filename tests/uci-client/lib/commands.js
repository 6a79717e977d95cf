// Engine commands by short name, for the match script and the client test.
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..')
// The standard build tree; QUORVANE_BUILD_DIR points at another one (a developer's own),
// relative to the repository root or absolute.
export const BUILD = path.resolve(ROOT, process.env.QUORVANE_BUILD_DIR || 'build')
const STANDARD_BUILD = BUILD === path.join(ROOT, 'build')

// An executable on PATH or in /usr/games (where Debian puts its chess engines), or null.
export function findProgram(name) {
  if (name.includes('/')) return fs.existsSync(name) ? path.resolve(name) : null
  const dirs = (process.env.PATH ?? '').split(':').concat(['/usr/games'])
  for (const dir of dirs) {
    const candidate = path.join(dir || '.', name)
    try {
      fs.accessSync(candidate, fs.constants.X_OK)
      if (fs.statSync(candidate).isFile()) return candidate
    } catch {
      // not here
    }
  }
  return null
}

export function mpiBuilt() {
  return fs.existsSync(path.join(BUILD, 'quorvane-mpi'))
}

// Turns a short name into { argv, label }:
//   quorvane            build/quorvane, one process
//   mpi:N               Quorvane on N MPI processes (scripts/quorvane-mpi N)
//   anything else       a command line split at blanks, its program looked up on PATH and in
//                       /usr/games (for example "stockfish")
export function engineCommand(engineName) {
  if (engineName === 'quorvane') {
    return { argv: [path.join(BUILD, 'quorvane')], label: 'Quorvane' }
  }
  const mpi = /^mpi:([1-9]\d*)$/.exec(engineName)
  if (mpi) {
    const label = `Quorvane-${mpi[1]}ranks`
    if (STANDARD_BUILD) return { argv: [path.join(ROOT, 'scripts/quorvane-mpi'), mpi[1]], label }
    // The same start as the wrapper's, on the other tree.
    const root = process.getuid?.() === 0 ? ['--allow-run-as-root'] : []
    const argv = ['mpirun', ...root, '--oversubscribe', '-np', mpi[1], path.join(BUILD, 'quorvane-mpi')]
    return { argv: [findProgram('mpirun') ?? 'mpirun', ...argv.slice(1)], label }
  }
  const [program, ...args] = engineName.trim().split(/\s+/)
  const found = findProgram(program)
  if (found === null) throw new Error(`engine "${program}" not found on PATH or in /usr/games`)
  return { argv: [found, ...args], label: path.basename(found) }
}
