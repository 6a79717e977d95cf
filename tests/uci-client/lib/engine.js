// One UCI engine as an interface sees it, spoken to through node-uci. The player adds what an
// interface needs around the library: a transcript of every line in both directions (for fault
// reports), time limits on every wait so a silent engine cannot hang the caller, the time each
// search took by the client's wall clock, and a clean (or forced) end of the process.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { performance } from 'node:perf_hooks'
import { Engine } from 'node-uci'

const TRANSCRIPT_LIMIT = 20000

// node-uci starts an executable without arguments. A command with arguments gets a small wrapper
// script, exactly as one writes it for an interface that only takes a path.
// Answers { file, dir }: the path to start and the wrapper's directory (null without wrapper).
function executableFor(argv) {
  if (argv.length === 1) return { file: argv[0], dir: null }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvane-uci-'))
  const file = path.join(dir, 'engine')
  const quoted = argv.map((word) => `'${word.replaceAll("'", "'\\''")}'`).join(' ')
  fs.writeFileSync(file, `#!/bin/sh\nexec ${quoted} "$@"\n`, { mode: 0o755 })
  return { file, dir }
}

export class Timeout extends Error {}

// Resolves like `promise`, or rejects with Timeout after `ms` milliseconds.
export function within(promise, ms, what) {
  let timer
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Timeout(`${what}: no answer within ${Math.round(ms)} ms`)), ms)
  })
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer))
}

export class EnginePlayer {
  // argv: the engine command, program first; label: a name for reports.
  constructor(argv, label = path.basename(argv[0])) {
    this.argv = argv
    this.label = label
    this.transcript = []
    this.stderr = ''
    this.exit = null
    this.waiters = []
    this.startedAt = performance.now()
  }

  // Starts the process and runs the handshake (uci ... uciok) and the first isready.
  async start({ timeoutMs = 30000 } = {}) {
    const { file, dir } = executableFor(this.argv)
    this.wrapperDir = dir
    this.engine = new Engine(file)
    const write = this.engine.write.bind(this.engine)
    // The library spawns the process right before its first write, so that is where the
    // transcript attaches.
    this.engine.write = (command) => {
      this.attach()
      this.note('>', command)
      write(command)
    }
    await within(this.engine.init(), timeoutMs, `${this.label}: uci`)
    await within(this.engine.isready(), timeoutMs, `${this.label}: first isready`)
    return this
  }

  attach() {
    const proc = this.engine.proc
    if (!proc || this.attached === proc) return
    this.attached = proc
    let partial = ''
    proc.stdout.on('data', (chunk) => {
      partial += chunk
      const lines = partial.split('\n')
      partial = lines.pop()
      for (const line of lines) this.note('<', line)
    })
    proc.stderr.setEncoding('utf8')
    proc.stderr.on('data', (chunk) => {
      this.stderr = (this.stderr + chunk).slice(-4000)
    })
    proc.on('exit', (code, signal) => {
      this.exit = { code, signal }
      if (this.wrapperDir) fs.rmSync(this.wrapperDir, { recursive: true, force: true })
      for (const look of this.waiters.splice(0)) look()
    })
  }

  note(direction, line) {
    this.transcript.push({ ms: performance.now() - this.startedAt, direction, line })
    for (const look of this.waiters.splice(0)) look()
  }

  // Forgets old transcript lines between games, so a long match stays small; marks taken
  // before are void.
  trim() {
    if (this.transcript.length > TRANSCRIPT_LIMIT) this.transcript.splice(0, this.transcript.length - 200)
  }

  // Index into the transcript, to cut out the lines of one exchange later.
  mark() {
    return this.transcript.length
  }

  // Engine lines received since `mark`.
  linesSince(mark) {
    return this.transcript.slice(mark).filter((entry) => entry.direction === '<').map((entry) => entry.line)
  }

  // The last `count` transcript lines as text, both directions, with the time since start, and
  // the end of the engine's error stream when it wrote any.
  tail(count = 40) {
    const lines = this.transcript
      .slice(-count)
      .map(({ ms, direction, line }) => `${String(Math.round(ms)).padStart(8)} ms ${direction} ${line}`)
    if (this.stderr.trim() !== '') lines.push('error stream (end):', ...this.stderr.trimEnd().split('\n').slice(-10))
    return lines.join('\n')
  }

  async newGame({ timeoutMs = 30000 } = {}) {
    await within(this.engine.ucinewgame(), timeoutMs, `${this.label}: ucinewgame/isready`)
  }

  // One move under a clock, as an interface plays it: "position startpos moves ...", isready,
  // then "go wtime .. btime .. winc .. binc ..". Waits for bestmove at most `waitMs`.
  // reader 'library': the library's go() reads the answer (what a node-uci program sees);
  // reader 'lines': every complete line is looked at for "bestmove", as line-based interfaces
  // such as Cute Chess read an engine.
  // Answers { bestmove, ponder, info, lines, elapsedMs } or { missing: true, lines, elapsedMs };
  // info: the library's parse of the info lines (library reader only); lines: the engine lines
  // received since the go.
  async think({ moves, wtime, btime, winc, binc, waitMs, reader = 'library', timeoutMs = 30000 }) {
    await within(this.engine.position('startpos', moves), timeoutMs, `${this.label}: position/isready`)
    const mark = this.mark()
    const started = performance.now()
    let going
    if (reader === 'library') {
      going = this.engine.go({ wtime, btime, winc, binc })
    } else {
      going = this.nextLine(mark, (line) => /^bestmove\s/.test(line.trim())).then((line) => {
        const [, bestmove, ponder] = /^bestmove (\S+)(?: ponder (\S+))?/.exec(line.trim())
        return { bestmove, ponder }
      })
      this.engine.write(`go wtime ${wtime} btime ${btime} winc ${winc} binc ${binc}`)
    }
    going.catch(() => {})
    try {
      const answer = await within(going, waitMs, `${this.label}: go`)
      return { ...answer, lines: this.linesSince(mark), elapsedMs: performance.now() - started }
    } catch (error) {
      if (!(error instanceof Timeout)) throw error
      return { missing: true, lines: this.linesSince(mark), elapsedMs: performance.now() - started }
    }
  }

  // Ends a goInfinite() search with "stop" and answers { bestmove, ponder } from the first
  // bestmove line after it, reading every complete line (see `think` for the readers).
  async stopSearch({ timeoutMs = 5000 } = {}) {
    const mark = this.mark()
    this.engine.emitter?.emit('stop')
    delete this.engine.emitter
    const answer = this.nextLine(mark, (line) => /^bestmove\s/.test(line.trim()))
    this.engine.write('stop')
    const line = await within(answer, timeoutMs, `${this.label}: stop`)
    const [, bestmove, ponder] = /^bestmove (\S+)(?: ponder (\S+))?/.exec(line.trim())
    return { bestmove, ponder }
  }

  // The first complete engine line at or after transcript index `mark` that satisfies `test`;
  // rejects when the process ends first.
  nextLine(mark, test) {
    return new Promise((resolve, reject) => {
      const look = () => {
        for (let i = mark; i < this.transcript.length; ++i) {
          const { direction, line } = this.transcript[i]
          if (direction === '<' && test(line)) return resolve(line)
        }
        if (this.exit !== null) return reject(new Error(`engine ended: ${JSON.stringify(this.exit)}`))
        this.waiters.push(look)
      }
      look()
    })
  }

  // quit, then wait for the process to end; a process still running after `timeoutMs` is
  // terminated. Answers { code, signal, forced }.
  async quit({ timeoutMs = 5000 } = {}) {
    const proc = this.engine?.proc
    if (!proc) return this.exit ?? { code: null, signal: null, forced: false }
    if (this.exit === null) {
      const ended = new Promise((resolve) => proc.once('exit', resolve))
      try {
        await within(this.engine.quit(), timeoutMs, `${this.label}: quit`)
      } catch {
        await this.kill(proc, ended)
        return { ...this.exit, forced: true }
      }
    }
    return { ...this.exit, forced: false }
  }

  // Ends a process that does not answer: SIGTERM (mpirun then takes its ranks down), SIGKILL
  // after three seconds.
  async kill(proc = this.engine?.proc, ended = null) {
    if (!proc || proc.pid === undefined || this.exit !== null) return
    ended ??= new Promise((resolve) => proc.once('exit', resolve))
    proc.kill('SIGTERM')
    try {
      await within(ended, 3000, 'terminate')
    } catch {
      proc.kill('SIGKILL')
      await within(ended, 3000, 'kill').catch(() => {})
    }
  }
}
