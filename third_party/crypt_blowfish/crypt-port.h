/* Stands in for libxcrypt's crypt-port.h: only what crypt_blowfish.c needs, outside libxcrypt. */
#ifndef DOMUS_CRYPT_PORT_H
#define DOMUS_CRYPT_PORT_H

#include <assert.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* One entry point serves every "$2a$", "$2b$" and "$2y$" setting; "$2x$" is never used. */
#define INCLUDE_bcrypt 0
#define INCLUDE_bcrypt_a 1
#define INCLUDE_bcrypt_x 0
#define INCLUDE_bcrypt_y 0

#if defined(__GNUC__)
#define ARG_UNUSED(x) x __attribute__((__unused__))
#else
#define ARG_UNUSED(x) x
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define XCRYPT_USE_BIGENDIAN 1
#else
#define XCRYPT_USE_BIGENDIAN 0
#endif

/* The sizes libxcrypt gives its callers' buffers. */
#define CRYPT_OUTPUT_SIZE 384
#define ALG_SPECIFIC_SIZE 8192

#include "crypt_blowfish.h"

#endif
