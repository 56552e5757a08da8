#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command on one processor: the first this process may run on, which
# need not be processor 0 in a container or a cpuset.
set -eu
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
exec taskset --cpu-list "$cpu" "$@"
