#!/bin/bash
# Quorvane on a SLURM allocation: one rank per task, the console fed from a file, the engine's
# answers written to a file. Submit with `sbatch docs/slurm/quorvane.sbatch` from the directory
# that holds commands.uci (and, for the per-rank logs, a directory Error).
#
# What to change for your site: the partition and account, the number of nodes and tasks, the
# time limit, the module that provides Open MPI (the one the engine was built with), the
# engine's path (the same on every node), and the subnet of the nodes' cluster network.
#SBATCH --job-name=quorvane
#SBATCH --partition=compute
#SBATCH --account=myproject
#SBATCH --nodes=2
#SBATCH --ntasks-per-node=8
#SBATCH --cpus-per-task=1
#SBATCH --time=00:30:00
#SBATCH --output=quorvane-%j.err

set -euo pipefail
module load openmpi 2>/dev/null || true

engine=$HOME/quorvane/build/quorvane-mpi
subnet=10.1.0.0/24

# mpirun takes the nodes and the task count from the allocation (no hostfile, no -np needed);
# standard input and output belong to rank 0. One core per task, and no binding.
#
# commands.uci, for example:
#   uci
#   isready
#   position startpos moves e2e4 e7e5
#   go movetime 60000
# At the end of its input the engine stops a running search at once (nobody is left to read the
# answer), so the input is kept open until every go of the file has its bestmove, then ends with
# quit.
answers=answers-"$SLURM_JOB_ID".uci
searches=$(grep -c '^go' commands.uci) || true
answered() {
  local n
  n=$(grep -c '^bestmove' "$answers" 2>/dev/null) || true
  [ "${n:-0}" -ge "${searches:-0}" ]
}
{
  cat commands.uci
  until answered; do sleep 1; done
  echo quit
} | mpirun --bind-to none \
  --mca btl_tcp_if_include "$subnet" --mca oob_tcp_if_include "$subnet" \
  "$engine" >"$answers"

# With srun instead (Open MPI built with SLURM's PMI support):
#   { ...as above... } | srun --cpu-bind=none --input=0 "$engine" >"$answers"
# --input=0 sends standard input to task 0 only, the master.
#
# A pipe instead of a file, for a program that talks to the engine as it runs (its own path):
#   mkfifo to-engine
#   my-driver >to-engine &
#   mpirun --bind-to none ... "$engine" <to-engine >"$answers"
