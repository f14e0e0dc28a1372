/* bcrypt from Openwall's crypt_blowfish (public domain), as libxcrypt carries it. */
#ifndef DOMUS_CRYPT_BLOWFISH_H
#define DOMUS_CRYPT_BLOWFISH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hashes phrase with a "$2a$", "$2b$" or "$2y$" setting into output (at least 61 bytes), using
   scratch (at least 8192 bytes). On failure output is left as it was and errno is set. */
void crypt_bcrypt_a_rn(const char* phrase, size_t phr_size, const char* setting, size_t set_size, uint8_t* output,
                       size_t out_size, void* scratch, size_t scr_size);

/* A "$2a$NN$" setting with count NN (4 to 31) and a salt from 16 random bytes; output holds at
   least 30 bytes. On failure output is left as it was and errno is set. */
void gensalt_bcrypt_a_rn(unsigned long count, const uint8_t* rbytes, size_t nrbytes, uint8_t* output, size_t o_size);

#ifdef __cplusplus
}
#endif

#endif
