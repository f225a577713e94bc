#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# Renders a sequence as a Slurm array job: the frame list cut into one contiguous chunk per task
# (radialwarp-render --chunk), each task on the processors Slurm gives it. Submit it with the
# array's size and radialwarp-render's own arguments, a --frames list among them:
#
#   sbatch --array=0-3 radialwarp-array.sbatch \
#       --texture /shots/a/plate.####.exr --frames 1001-1192 -o /shots/a/undistorted.####.exr
#
# Task I (SLURM_ARRAY_TASK_ID, from 0) of N renders chunk I+1 of N, on SLURM_CPUS_PER_TASK
# threads. The array is 0-(N-1), one index per chunk: another start or a step is refused (the
# chunks would not cover the list). A task's log (--output below) holds its radialwarp-render
# lines: what it is to do, each frame as it lands, what it did, and any frame that failed; a task
# with a missing or damaged plate renders nothing and fails, which sacct and squeue show as the
# task's FAILED state with exit code 1. The program is radialwarp-render on PATH, or
# $RADIALWARP_RENDER. See docs/farm.md for the memory and processor time a task needs.
#
#SBATCH --job-name=radialwarp
#SBATCH --output=radialwarp-%A_%a.log
#SBATCH --cpus-per-task=4
#SBATCH --mem=2G
set -euo pipefail

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ] || [ -z "${SLURM_ARRAY_TASK_COUNT:-}" ]; then
  echo "radialwarp-array.sbatch: not an array task: submit it with sbatch --array=0-N" >&2
  exit 2
fi
if [ "${SLURM_ARRAY_TASK_MIN:-0}" != 0 ] || [ "${SLURM_ARRAY_TASK_STEP:-1}" != 1 ] ||
  [ "${SLURM_ARRAY_TASK_MAX:-$((SLURM_ARRAY_TASK_COUNT - 1))}" != $((SLURM_ARRAY_TASK_COUNT - 1)) ]; then
  echo "radialwarp-array.sbatch: --array must be 0-(N-1), one index per chunk, not" \
    "${SLURM_ARRAY_TASK_MIN:-?}-${SLURM_ARRAY_TASK_MAX:-?}:${SLURM_ARRAY_TASK_STEP:-?}" >&2
  exit 2
fi
program=${RADIALWARP_RENDER:-radialwarp-render}
threads=${SLURM_CPUS_PER_TASK:-$(nproc)}
exec "$program" "$@" --chunk "$((SLURM_ARRAY_TASK_ID + 1))/$SLURM_ARRAY_TASK_COUNT" \
  --threads "$threads"
