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
# commands.uci, for example (no quit at the end: at the end of its input the engine finishes the
# running search, writes its bestmove and ends; a quit would end it at once, search or not):
#   uci
#   isready
#   position startpos moves e2e4 e7e5
#   go movetime 60000
mpirun --bind-to none \
  --mca btl_tcp_if_include "$subnet" --mca oob_tcp_if_include "$subnet" \
  "$engine" <commands.uci >answers-"$SLURM_JOB_ID".uci

# With srun instead (Open MPI built with SLURM's PMI support):
#   srun --cpu-bind=none --input=0 "$engine" <commands.uci >answers-"$SLURM_JOB_ID".uci
# --input=0 sends standard input to task 0 only, the master.
#
# A pipe instead of a file, for a program that talks to the engine as it runs (its own path):
#   mkfifo to-engine
#   my-driver >to-engine &
#   mpirun --bind-to none ... "$engine" <to-engine >answers-"$SLURM_JOB_ID".uci
