// SPDX-License-Identifier: MIT
#pragma once

// Whether the SSE2 loops of the byte scans are built. A portable build
// (DIALVANE_PORTABLE) leaves them out, so the byte loops that every other
// processor runs are built and tested on amd64 too.
#if defined(__SSE2__) && !defined(DIALVANE_PORTABLE)
#define DIALVANE_SSE2 1
#endif
