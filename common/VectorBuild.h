#pragma once
// For loops built several times over, for the vector units of successive x86-64 levels, with the
// widest the processor has chosen at run time (its helpers are always inlined into each build).
// Include in source files only: it also quiets GCC's note that passing vectors of a width the
// default target lacks changes the ABI, which does not apply to inlined helpers.

#if defined(__GNUC__) && defined(__x86_64__)
#define VEK_X86_DISPATCH 1
#else
#define VEK_X86_DISPATCH 0
#endif

#define VEK_ALWAYS_INLINE __attribute__((always_inline)) inline

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
