/* Stands in for libxcrypt's byteorder.h: the two loads crypt_blowfish.c may use. */
#ifndef DOMUS_CRYPT_BYTEORDER_H
#define DOMUS_CRYPT_BYTEORDER_H

#include <stdint.h>

static inline uint32_t le32_to_cpu(const unsigned char* buf) {
  return (uint32_t)buf[0] | ((uint32_t)buf[1] << 8) | ((uint32_t)buf[2] << 16) | ((uint32_t)buf[3] << 24);
}

static inline uint32_t be32_to_cpu(const unsigned char* buf) {
  return ((uint32_t)buf[0] << 24) | ((uint32_t)buf[1] << 16) | ((uint32_t)buf[2] << 8) | (uint32_t)buf[3];
}

#endif
